#include "frames/load/decode_gif.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct ClipCase {
  const char* name;
  std::int32_t left, top, width, height;
  std::int32_t screenWidth, screenHeight;
  frames::ScreenArea area;
};

// Where an image lands on a 10 x 8 screen (and a few others), edges and overhangs included.
// clang-format off
const ClipCase kClipCases[] = {
    {"inside",                    2, 3,  4, 2,  10, 8,  {2, 3, 6, 5}},
    {"the whole screen",          0, 0, 10, 8,  10, 8,  {0, 0, 10, 8}},
    {"one pixel in the corner",   9, 7,  1, 1,  10, 8,  {9, 7, 10, 8}},
    {"past the right edge",       8, 1,  5, 2,  10, 8,  {8, 1, 10, 3}},
    {"past the bottom edge",      1, 6,  2, 5,  10, 8,  {1, 6, 3, 8}},
    {"larger than the screen",    0, 0, 20, 20, 10, 8,  {0, 0, 10, 8}},
    {"right of the screen",      10, 0,  3, 3,  10, 8,  {10, 0, 10, 3}},
    {"below the screen",          0, 9,  3, 3,  10, 8,  {0, 8, 3, 8}},
    {"16-bit place and size",  65535, 65535, 65535, 65535, 65535, 65535,
                                                        {65535, 65535, 65535, 65535}},
    {"sums past 32 bits",      2147483647, 0, 2147483647, 1, 65535, 1, {65535, 0, 65535, 1}},
    {"negative place",           -3, -2,  5, 4,  10, 8,  {0, 0, 2, 2}},
    {"empty screen",              0, 0,  3, 3,   0, 0,  {0, 0, 0, 0}},
};
// clang-format on

TEST(ClipToScreen, ClipsThePlaceAndSizeToTheScreen) {
  for (const ClipCase& c : kClipCases) {
    SCOPED_TRACE(c.name);
    frames::GifImageRecord image;
    image.left = c.left;
    image.top = c.top;
    image.width = c.width;
    image.height = c.height;
    const frames::ScreenArea area = frames::ClipToScreen(image, c.screenWidth, c.screenHeight);
    EXPECT_EQ(area.left, c.area.left);
    EXPECT_EQ(area.top, c.area.top);
    EXPECT_EQ(area.right, c.area.right);
    EXPECT_EQ(area.bottom, c.area.bottom);
  }
}

}  // namespace
