#include "frames/edit/loop_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace {

struct LoopCountCase {
  const char* name;
  std::string text;
  std::uint16_t loopCount;
};

// The loop counts for the texts users type in the loop edit, including the odd ones.
// clang-format off
const LoopCountCase kLoopCountCases[] = {
    {"zero plays forever", "0", 0},
    {"plain number", "3", 3},
    {"blanks around", " 5 ", 5},
    {"tab, return and newline", "\t7\r\n", 7},
    {"control characters are blanks", "\x01" "8\x1F", 8},
    {"top of the 16 bits", "65535", 65535},
    {"just past 16 bits is held", "65536", 65535},
    {"far past 16 bits is held", "70000", 65535},
    {"int32 max is held", "2147483647", 65535},
    {"negative is held at 0", "-4", 0},
    {"int32 min is held at 0", "-2147483648", 0},
    {"past int32 is no number", "2147483648", 0},
    {"plus sign", "+12", 12},
    {"hexadecimal", "$10", 16},
    {"hexadecimal with 0x", "0xFFFF", 65535},
    {"hex all ones is -1", "$FFFFFFFF", 0},
    {"leading zeros", "0000012", 12},
    {"empty", "", 0},
    {"only blanks", "  \t ", 0},
    {"letters", "abc", 0},
    {"a fraction", "2.5", 0},
    {"space inside", "1 0", 0},
    {"sign without digits", "-", 0},
    {"prefix without digits", "0x", 0},
    {"DEL is no blank", "\x7F" "3", 0},
    {"ideographic space is no blank", "\xE3\x80\x80" "3", 0},
    // Full-width forms, as a Japanese input method types them, read as their ASCII forms.
    {"full-width digit", "３", 3},
    {"full-width digits with blanks around", " １２ ", 12},
    {"half- and full-width digits", "1０", 10},
    {"full-width minus is held at 0", "－４", 0},
    {"full-width plus", "＋１２", 12},
    {"full-width dollar and hex letters", "＄ＦＦ", 255},
    {"full-width 0x and hex letters", "０ｘｆｆ", 255},
    {"full-width letters", "ａｂｃ", 0},
    {"ideographic space before full-width digit", "\xE3\x80\x80" "３", 0},
};
// clang-format on

TEST(ParseLoopCount, FollowsTheLoopEditRules) {
  for (const LoopCountCase& c : kLoopCountCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frames::ParseLoopCount(c.text), c.loopCount) << '"' << c.text << '"';
  }
}

// Browsers play a file once more than its looping extension says, once without one.
TEST(GetLoopExtensionCount, MakesABrowserPlayTheTypedNumberOfTimes) {
  const std::pair<std::uint16_t, std::optional<std::uint16_t>> cases[] = {
      {0, 0}, {1, std::nullopt}, {2, 1}, {3, 2}, {100, 99}, {65535, 65534},
  };
  for (const auto& [plays, count] : cases) {
    EXPECT_EQ(frames::GetLoopExtensionCount(plays), count) << plays;
  }
}

// A file's count read back into the loop edit gives, written again, the same count, or the
// same plays where the edit cannot hold them.
TEST(GetBrowserPlays, InvertsGetLoopExtensionCount) {
  const std::pair<std::int32_t, std::uint16_t> cases[] = {
      {-1, 1}, {0, 0}, {1, 2}, {2, 3}, {99, 100}, {65534, 65535}, {65535, 65535},
  };
  for (const auto& [count, plays] : cases) {
    EXPECT_EQ(frames::GetBrowserPlays(count), plays) << count;
    if (count < 65535) {
      const std::optional<std::uint16_t> back = frames::GetLoopExtensionCount(plays);
      EXPECT_EQ(back.has_value() ? std::int32_t{*back} : -1, count) << count;
    }
  }
}

}  // namespace
