#include "frames/frame.h"

#include <gtest/gtest.h>

#include "frames/errors.h"
#include "frames/limits.h"

namespace {

TEST(Frame, PixelReadsColourWithoutAlpha) {
  frames::Frame frame(3, 2);
  auto row = frame.Row(1);
  row[4 + 0] = 0x30;  // blue
  row[4 + 1] = 0x20;  // green
  row[4 + 2] = 0x10;  // red
  row[4 + 3] = 255;
  EXPECT_EQ(frame.Pixel(1, 1), 0x302010u);
  EXPECT_EQ(frame.Pixel(0, 0), 0u);
  EXPECT_EQ(frame.Row(0).size(), 12u);
}

TEST(Frame, RefusesSizesPastTheLimit) {
  EXPECT_THROW(frames::Frame(frames::kMaxPictureSide + 1, 1), frames::ELimitExceeded);
  EXPECT_THROW(frames::Frame(60000, 60000), frames::ELimitExceeded);
  EXPECT_NO_THROW(frames::Frame(1, 1));
}

}  // namespace
