/*
 * Tests that frames::SizeText writes two sizes as "width x height" for signed and unsigned values,
 * and that two frames::Error messages built from it match their expected text exactly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "frames/errors.h"
#include "frames/frame.h"
#include "frames/limits.h"
#include "frames/write/write_gif.h"

namespace {

TEST(SizeText, WritesWidthCrossHeight) {
  EXPECT_EQ(frames::SizeText(640, 480), "640 x 480");
  // Signed sizes keep their minus sign, so a negative height shows as -1.
  EXPECT_EQ(frames::SizeText(std::int32_t{1}, std::int32_t{-1}), "1 x -1");
  // The largest 64-bit unsigned value is printed in full, with no wrap or cut.
  EXPECT_EQ(frames::SizeText(std::numeric_limits<std::uint64_t>::max(), std::uint64_t{0}),
            "18446744073709551615 x 0");
}

// Messages whose sizes come from SizeText and that no other test pins to the letter.
TEST(SizeText, GivesTheSizesInMessages) {
  // Each case holds a name for the trace, a call that must throw, and its exact message.
  struct MessageCase {
    const char* name;
    std::function<void()> fail;
    std::string message;
  };
  const std::vector<MessageCase> cases = {
      {"frame past the side limit", [] { frames::Frame frame(frames::kMaxPictureSide + 1, 1); },
       "画像が大きすぎます（1048577 x 1、上限 268435456 ピクセル）"},
      {"frames of two sizes",
       [] {
         (void)frames::EncodeAnimatedGif(std::vector<frames::Frame>{{4, 4}, {4, 5}},
                                         std::vector<std::int32_t>{10, 10});
       },
       "フレームの大きさが揃っていません（4 x 4 と 4 x 5）"},
  };
  for (const MessageCase& c : cases) {
    // All cases share one expectation, so the trace names the failing case.
    SCOPED_TRACE(c.name);
    EXPECT_THAT(c.fail, testing::ThrowsMessage<frames::Error>(testing::StrEq(c.message)));
  }
}

}  // namespace
