#include "frames/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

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

// Buffers on either side of 32 MiB come from different allocators; a frame of either kind is
// zeroed, copied, moved, compared and let go like any other, also when copied across.
TEST(Frame, LargeAndSmallBuffersBehaveAlike) {
  const struct {
    std::int32_t width;
    std::int32_t height;
  } sizes[] = {{2896, 2896}, {2897, 2896}, {4000, 3000}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    frames::Frame frame(size.width, size.height);
    const auto bytes = frame.Bytes();
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(size.width) * size.height * 4);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), std::uint8_t{0}),
              static_cast<std::ptrdiff_t>(bytes.size()));
    frame.Row(size.height - 1)[4 * static_cast<std::size_t>(size.width) - 2] = 0x7f;  // red
    frames::Frame copy = frame;
    EXPECT_EQ(copy, frame);
    frames::Frame moved = std::move(copy);
    EXPECT_EQ(moved.Pixel(size.width - 1, size.height - 1), 0x7fu);  // red
    moved = frames::Frame(size.width, size.height - 1, frames::Frame::Unfilled{});
    EXPECT_EQ(moved.Height(), size.height - 1);
    moved = frame;
    EXPECT_EQ(moved, frame);
  }
}

}  // namespace
