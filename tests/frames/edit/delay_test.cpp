/*
 * Tests how a typed delay text becomes one delay per frame and how delays are written back as
 * text. Text is first folded from full-width forms to ASCII and then split into comma-separated
 * items, where quotes may protect commas. Each item is parsed as a decimal or hex number, falling
 * back to 10 and clamped to 1..65535, and frames past the last item reuse it. DelayText writes the
 * shortest text that reads back as the same delays, and HalveDelays and DoubleDelays change the
 * speed within the same range.
 */
#include "frames/edit/delay.h"

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// A delay text and the delays expected for frames 0 to 3; three of the four frames check how the
// last item repeats.
struct DelayCase {
  const char* name;
  std::string text;
  std::array<std::int32_t, 4> delays;
};

// The delays of frames 0..3 for the texts users type, including the odd ones.
const DelayCase kDelayCases[] = {
    {"empty", "", {10, 10, 10, 10}},
    {"default edit text", "100,100,100,100", {100, 100, 100, 100}},
    {"one item serves all", "20", {20, 20, 20, 20}},
    {"last item repeats", "20,50", {20, 50, 50, 50}},
    {"extra items ignored", "20,50,80,110,140", {20, 50, 80, 110}},
    {"spaces around items", " 20 , 30", {20, 30, 30, 30}},
    {"trailing comma", "20,", {20, 10, 10, 10}},
    {"leading comma", ",20", {10, 20, 20, 20}},
    {"empty middle item", "20,,30", {20, 10, 30, 30}},
    {"letters", "abc", {10, 10, 10, 10}},
    {"negative", "-5", {1, 1, 1, 1}},
    {"zero", "0", {1, 1, 1, 1}},
    {"above 16 bits", "70000", {65535, 65535, 65535, 65535}},
    {"top of range", "65534,65535", {65534, 65535, 65535, 65535}},
    {"int32 max", "2147483647", {65535, 65535, 65535, 65535}},
    {"past int32", "2147483648", {10, 10, 10, 10}},
    {"int32 min", "-2147483648", {1, 1, 1, 1}},
    {"sign and hex prefixes", "+20,$14,0x14,x14", {20, 20, 20, 20}},
    {"space inside number", "1 0", {10, 10, 10, 10}},
    {"decimal point", "20.5", {10, 10, 10, 10}},
    // Full-width forms, as a Japanese input method types them, read as their ASCII forms.
    {"full-width digits", "２０", {20, 20, 20, 20}},
    {"one full-width digit", "３", {3, 3, 3, 3}},
    {"full-width comma separates", "５０，２０", {50, 20, 20, 20}},
    {"full-width and ASCII commas", "５０，２０,３０", {50, 20, 30, 30}},
    {"half- and full-width digits", "5０", {50, 50, 50, 50}},
    {"full-width minus", "－５", {1, 1, 1, 1}},
    {"full-width plus", "＋２０", {20, 20, 20, 20}},
    {"full-width dollar", "＄１４", {20, 20, 20, 20}},
    {"full-width 0x", "０ｘ１４", {20, 20, 20, 20}},
    {"full-width hex letters and X", "Ｘ１Ｅ,ｘ１ｅ,０Ｘ１ｅ,＄ａＦ", {30, 30, 30, 175}},
    {"full-width quotes quote", "＂２０，３０＂，４０", {10, 40, 40, 40}},
    {"full-width letters", "ａｂｃ", {10, 10, 10, 10}},
    {"full-width point", "２０．５", {10, 10, 10, 10}},
    {"ideographic space",
     "\xE3\x80\x80"
     "20",
     {10, 10, 10, 10}},
    {"ideographic space before full-width digits",
     "\xE3\x80\x80"
     "２０",
     {10, 10, 10, 10}},
    {"quoted item", "\"20\",30", {20, 30, 30, 30}},
    {"unclosed quote", "\"20,30", {10, 10, 10, 10}},
    {"single comma", ",", {10, 10, 10, 10}},
    {"tab and newline trimmed", "\t20\r\n", {20, 20, 20, 20}},
    {"hex all ones is -1", "$FFFFFFFF", {1, 1, 1, 1}},
    {"hex leading zeros free", "$0000000014", {20, 20, 20, 20}},
    {"ninth hex digit", "$100000014", {10, 10, 10, 10}},
    {"negated hex", "-$14", {1, 1, 1, 1}},
    {"negated smallest hex wraps", "-$80000000", {1, 1, 1, 1}},
    {"negated negative hex", "-$FFFFFFEC", {20, 20, 20, 20}},
    {"prefix without digits", "0x", {10, 10, 10, 10}},
    {"sign without digits", "+", {10, 10, 10, 10}},
    {"leading zeros", "0000000000000000020", {20, 20, 20, 20}},
    {"sign after digits", "20-", {10, 10, 10, 10}},
    {"quoted with doubled quote", "\"2\"\"0\",30", {10, 30, 30, 30}},
    {"text after closing quote", "\"20\"x,30", {20, 10, 30, 30}},
};

// In "full-width quotes quote" the folded text reads "20,30" in quotes, followed by 40. The quoted
// first item is not a number, so frame 0 gets 10 and every later frame gets 40.
TEST(GetFrameDelay, FollowsTheDelayTextRules) {
  for (const DelayCase& c : kDelayCases) {
    SCOPED_TRACE(c.name);
    for (std::size_t frame = 0; frame < 4; ++frame) {
      EXPECT_EQ(frames::GetFrameDelay(c.text, frame), c.delays[frame]) << "frame " << frame;
    }
  }
}

// The frame index is far past the last item, which still applies to it.
TEST(GetFrameDelay, FarFramesTakeTheLastItem) {
  EXPECT_EQ(frames::GetFrameDelay("5,6,7", 1000000), 7);
}

// The numbers the writers take: frame for frame what GetFrameDelay reads, for every text of
// the table and for fewer frames than items as for more.
TEST(FrameDelays, AreWhatGetFrameDelayGivesForEachFrame) {
  // A count of 0 must give an empty list, and counts from 1 to 7 fall both below and above the
  // number of items in each text.
  for (const DelayCase& c : kDelayCases) {
    SCOPED_TRACE(c.name);
    for (std::size_t count = 0; count <= 7; ++count) {
      const std::vector<std::int32_t> delays = frames::FrameDelays(c.text, count);
      ASSERT_EQ(delays.size(), count);
      for (std::size_t frame = 0; frame < count; ++frame) {
        EXPECT_EQ(delays[frame], frames::GetFrameDelay(c.text, frame))
            << count << " frames, frame " << frame;
      }
    }
  }
}

// Encodes a code point below 0x10000 as UTF-8 in one to three bytes, with no four-byte form. For
// example 0xE9 becomes 0xC0 | 3 = 0xC3 followed by 0x80 | 0x29 = 0xA9.
std::string Utf8(char32_t code) {
  std::string text;
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
  return text;
}

// Each form from U+FF01 to U+FF5E maps to its code minus 0xFEE0, so U+FF10 becomes 0x30, the digit
// 0. The angle brackets check that the characters around it are left alone.
TEST(FoldFullWidthForms, GivesEachFullWidthFormItsAsciiCharacterAndKeepsTheRest) {
  for (char32_t code = 1; code <= 0xFFFF; ++code) {
    // Surrogate code points are not characters, so their three-byte encodings are not tested.
    if (code >= 0xD800 && code <= 0xDFFF) continue;  // no characters
    const bool fullWidth = code >= 0xFF01 && code <= 0xFF5E;
    const std::string folded = frames::FoldFullWidthForms("<" + Utf8(code) + ">");
    const std::string expected = "<" + (fullWidth ? Utf8(code - 0xFEE0) : Utf8(code)) + ">";
    ASSERT_EQ(folded, expected) << "U+" << std::hex << static_cast<std::uint32_t>(code);
  }
}

TEST(FoldFullWidthForms, KeepsMalformedUtf8AsItIs) {
  const std::string kept[] = {
      "",
      "\xEF",
      "\xEF\xBC",  // a full-width form cut short
      "1\xEF\xBC",
      "\xEF\x3C\x93",  // the second byte no continuation
      "\xEF\xBC\x33",  // nor the third
      "\x93\xBC\xEF",
  };
  // Incomplete or malformed byte sequences come back unchanged, with no byte dropped or replaced.
  for (const std::string& text : kept) EXPECT_EQ(frames::FoldFullWidthForms(text), text);
  // A stray byte does not hide the form after it.
  EXPECT_EQ(frames::FoldFullWidthForms("\xE3\xEF\xBC\x93\xEF"),
            "\xE3"
            "3\xEF");
  // Only full-width forms are folded. Other multibyte characters, the ideographic space among
  // them, stay as they are, which is why an ideographic space before a number makes that item fail
  // to parse.
  EXPECT_EQ(frames::FoldFullWidthForms("５０，２０ あ\xE3\x80\x80１"),
            "50,20 あ\xE3\x80\x80"
            "1");
}

TEST(SplitDelayText, KeepsItemsAsTyped) {
  using V = std::vector<std::string>;
  // Empty text yields no items at all, while a lone comma yields two empty ones.
  EXPECT_EQ(frames::SplitDelayText(""), V{});
  EXPECT_EQ(frames::SplitDelayText(","), (V{"", ""}));
  EXPECT_EQ(frames::SplitDelayText(" 20 , 30"), (V{" 20 ", " 30"}));
  EXPECT_EQ(frames::SplitDelayText("\"a,b\",c"), (V{"a,b", "c"}));
  EXPECT_EQ(frames::SplitDelayText("\"a\"\"b\""), (V{"a\"b"}));
  // Text after a closing quote starts an item of its own, so "20" followed by x gives the delays
  // 20, 10, 30 in the table.
  EXPECT_EQ(frames::SplitDelayText("\"a\"b,c"), (V{"a", "b", "c"}));
  EXPECT_EQ(frames::SplitDelayText("\"a\","), (V{"a", ""}));
  // A quote that is not at the start of an item is an ordinary character and does not protect the
  // comma after it.
  EXPECT_EQ(frames::SplitDelayText("a \"b,c"), (V{"a \"b", "c"}));
}

TEST(ParseDelay, UsesTheCallersDefaultAndHasNoUpperBound) {
  // Even a caller's default of -3 is raised to 1, yet there is no upper bound here: 70000 passes
  // unchanged, and only GetFrameDelay clamps to 65535.
  EXPECT_EQ(frames::ParseDelay("zz", 7), 7);
  EXPECT_EQ(frames::ParseDelay("zz", -3), 1);
  EXPECT_EQ(frames::ParseDelay("  70000 ", 7), 70000);
  EXPECT_EQ(frames::ParseDelay("$7FFFFFFF", 7), 2147483647);
}

// The text written back into the delay edit: the shortest that gives every frame its delay.
TEST(DelayText, IsTheShortestTextForTheDelays) {
  // Trailing items equal to the one before them are dropped, because the last item repeats:
  // 50,20,20,20 becomes "50,20" and 5,5,6,6 becomes "5,5,6".
  const std::pair<std::vector<std::int32_t>, std::string> cases[] = {
      {{}, ""},
      {{7}, "7"},
      {{50, 20}, "50,20"},
      {{50, 20, 20, 20}, "50,20"},
      {{20, 20, 20}, "20"},
      {{20, 50, 20}, "20,50,20"},
      {{5, 5, 6, 6}, "5,5,6"},
      {{1, 65535, 65535}, "1,65535"},
      {{65535, 1}, "65535,1"},
      {{10, 10, 100, 100, 100, 10}, "10,10,100,100,100,10"},
  };
  for (const auto& [delays, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(frames::DelayText(delays), text);
    EXPECT_EQ(frames::FrameDelays(frames::DelayText(delays), delays.size()), delays);
  }
}

// FrameDelays(DelayText(d), n) == d for lists of every length up to 6 over delays chosen so
// that runs, the ends of the range and the default 10 all occur.
TEST(DelayText, ReadsBackAsTheSameDelays) {
  // The values 1, 10 and 65535 are the two ends of the range and the default that an empty item
  // produces.
  const std::int32_t values[] = {1, 10, 65535};
  for (std::size_t count = 1; count <= 6; ++count) {
    std::size_t combinations = 1;
    for (std::size_t i = 0; i < count; ++i) combinations *= std::size(values);
    for (std::size_t pick = 0; pick < combinations; ++pick) {
      std::vector<std::int32_t> delays;
      // Reads pick as base-3 digits, lowest first: with count 2, pick 5 gives 5 % 3 = 2, which is
      // 65535, and then 5 / 3 = 1, which is 10.
      for (std::size_t rest = pick; delays.size() < count; rest /= std::size(values)) {
        delays.push_back(values[rest % std::size(values)]);
      }
      const std::string text = frames::DelayText(delays);
      ASSERT_EQ(frames::FrameDelays(text, count), delays) << text;
      // Nothing left to drop: a text one item shorter gives other delays.
      if (text.find(',') != std::string::npos) {
        const std::string shorter = text.substr(0, text.rfind(','));
        ASSERT_NE(frames::FrameDelays(shorter, count), delays) << text;
      }
    }
  }
}

// Halving rounds up and never falls below 1 (3 becomes 2, 15 becomes 8). Doubling stops at 65535,
// so 32768 gives 65535 rather than 65536.
TEST(HalveAndDoubleDelays, ChangeTheSpeedWithinTheRange) {
  const std::vector<std::int32_t> delays = {1, 2, 3, 15, 100, 32767, 32768, 65535};
  EXPECT_EQ(frames::HalveDelays(delays),
            (std::vector<std::int32_t>{1, 1, 2, 8, 50, 16384, 16384, 32768}));
  EXPECT_EQ(frames::DoubleDelays(delays),
            (std::vector<std::int32_t>{2, 4, 6, 30, 200, 65534, 65535, 65535}));
  EXPECT_TRUE(frames::HalveDelays({}).empty());
  // Doubled and halved again, every delay below the top comes back.
  EXPECT_EQ(frames::HalveDelays(frames::DoubleDelays(std::vector<std::int32_t>{1, 3, 100, 32767})),
            (std::vector<std::int32_t>{1, 3, 100, 32767}));
}

}  // namespace
