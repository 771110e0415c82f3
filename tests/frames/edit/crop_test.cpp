#include "frames/edit/crop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "frames/edit/clear_background.h"
#include "tests/support/pixels.h"

namespace {

using frames::PixelRect;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The fitted rectangle is exactly the set of points that MapPreviewPoint maps, for frames of
// every shape in areas of every shape, the empty ones included.
TEST(PreviewDisplayRect, IsWherePointsMap) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int32_t> side(1, 40);
  for (int round = 0; round < 300; ++round) {
    const std::int32_t w = side(random) * (round % 7 == 0 ? 25 : 1);
    const std::int32_t h = side(random);
    const std::int32_t cw = side(random) - 1;
    const std::int32_t ch = side(random) - 1;
    const PixelRect display = frames::PreviewDisplayRect(w, h, cw, ch);
    SCOPED_TRACE(testing::Message() << w << "x" << h << " in " << cw << "x" << ch);
    for (std::int32_t y = -1; y <= ch; ++y) {
      for (std::int32_t x = -1; x <= cw; ++x) {
        const bool inside = x >= display.x && x < display.x + display.width && y >= display.y &&
                            y < display.y + display.height;
        ASSERT_EQ(frames::MapPreviewPoint(w, h, cw, ch, x, y).has_value(), inside) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(frames::PreviewDisplayRect(640, 480, 520, 366), (PixelRect{16, 0, 488, 366}));
  EXPECT_EQ(frames::PreviewDisplayRect(1000, 1, 520, 366), (PixelRect{0, 182, 520, 1}));
}

TEST(MapPreviewRect, SpansBothPixelsHeldToTheFrame) {
  struct Case {
    std::int32_t w, h, cw, ch, fromX, fromY, toX, toY;
    std::optional<PixelRect> expected;
  };
  const std::optional<PixelRect> none;
  const Case cases[] = {
      // 640 x 480 in 520 x 366: 488 x 366 at (16, 0); (260, 183) is pixel (320, 240).
      {640, 480, 520, 366, 16, 0, 260, 183, PixelRect{0, 0, 321, 241}},
      // Either way round: the same rectangle.
      {640, 480, 520, 366, 260, 183, 16, 0, PixelRect{0, 0, 321, 241}},
      // A press without a move: the one pixel.
      {640, 480, 520, 366, 260, 183, 260, 183, PixelRect{320, 240, 1, 1}},
      // The last preview pixel of a reduced frame is short of its last pixel; past the far
      // edge is the last pixel. From the pale margin beyond both edges: the whole frame.
      {640, 480, 520, 366, 16, 0, 503, 365, PixelRect{0, 0, 639, 479}},
      {640, 480, 520, 366, 16, 0, 504, 366, PixelRect{0, 0, 640, 480}},
      {640, 480, 520, 366, 0, -50, 519, 900, PixelRect{0, 0, 640, 480}},
      {640, 480, 520, 366, -kMax, -kMax, kMax, kMax, PixelRect{0, 0, 640, 480}},
      // Both points in the same margin: the column at that edge.
      {640, 480, 520, 366, 2, 10, 5, 100, PixelRect{0, 13, 1, 119}},
      {640, 480, 520, 366, 510, 100, 515, 10, PixelRect{639, 13, 1, 119}},
      // A frame of one row: every drag gives that row.
      {1000, 1, 520, 366, 100, 0, 200, 365, PixelRect{192, 0, 193, 1}},
      // 1 x 1: whatever the drag, the only pixel.
      {1, 1, 520, 366, 0, 0, 519, 365, PixelRect{0, 0, 1, 1}},
      // Enlarged 4 x 3 (122 pixels each from x = 16): the last preview pixel of a frame
      // pixel and the first of the next.
      {4, 3, 520, 366, 137, 121, 138, 122, PixelRect{0, 0, 2, 2}},
      // An area without width or height shows nothing to draw on.
      {10, 10, 0, 366, 0, 0, 5, 5, none},
      {10, 10, 520, 0, 0, 0, 5, 5, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.w << "x" << c.h << " in " << c.cw << "x" << c.ch << " from " << c.fromX << ","
                 << c.fromY << " to " << c.toX << "," << c.toY);
    const auto got = frames::MapPreviewRect(c.w, c.h, c.cw, c.ch, c.fromX, c.fromY, c.toX, c.toY);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.expected);
      EXPECT_TRUE(frames::RectInsideCanvas(*got, c.w, c.h));
    }
  }
}

TEST(RectInsideCanvas, OnlyWhollyInsideAndNotEmpty) {
  struct Case {
    PixelRect rect;
    bool inside;
  };
  const Case cases[] = {
      {{0, 0, 40, 30}, true},      {{39, 29, 1, 1}, true},   {{10, 5, 30, 25}, true},
      {{0, 0, 41, 30}, false},     {{0, 0, 40, 31}, false},  {{40, 0, 1, 1}, false},
      {{0, 30, 1, 1}, false},      {{-1, 0, 2, 2}, false},   {{0, -1, 2, 2}, false},
      {{0, 0, 0, 5}, false},       {{0, 0, 5, 0}, false},    {{0, 0, -5, 5}, false},
      {{kMax, 0, kMax, 1}, false}, {{1, 1, kMax, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.rect.x << "," << c.rect.y << "," << c.rect.width << "," << c.rect.height);
    EXPECT_EQ(frames::RectInsideCanvas(c.rect, 40, 30), c.inside);
  }
}

const std::map<char, std::uint32_t> kLegend = {
    {'W', frames::ColourValue(255, 255, 255)}, {'R', frames::ColourValue(255, 0, 0)},
    {'G', frames::ColourValue(0, 255, 0)},     {'B', frames::ColourValue(0, 0, 255)},
    {'K', frames::ColourValue(0, 0, 0)},
};

// Every pixel of the rectangle comes along in its place, its alpha with it (a cleared pixel
// stays cleared), and nothing from outside it.
TEST(CropFrame, KeepsThePixelsOfTheRectangleOnly) {
  frames::Frame frame = test_support::DrawFrame({"WWWWW", "WRGBW", "WGBRW", "WWWWW"}, kLegend);
  test_support::ClearPixel(frame, 2, 2);
  const frames::Frame cropped = frames::CropFrame(frame, {1, 1, 3, 2});
  ASSERT_EQ(cropped.Width(), 3);
  ASSERT_EQ(cropped.Height(), 2);
  std::map<std::uint32_t, char> names;
  for (const auto& [letter, colour] : kLegend) names[colour] = letter;
  EXPECT_EQ(test_support::Render(cropped, names), (std::vector<std::string>{"RGB", "GKR"}));
  for (std::int32_t y = 0; y < 2; ++y) {
    for (std::int32_t x = 0; x < 3; ++x) {
      EXPECT_EQ(test_support::IsCleared(cropped, x, y), x == 1 && y == 1) << x << "," << y;
      if (x != 1 || y != 1) {
        EXPECT_EQ(cropped.Row(y)[4 * static_cast<std::size_t>(x) + 3], 255);
      }
    }
  }
  // The whole frame and its corners: the same pixels.
  EXPECT_EQ(frames::CropFrame(frame, {0, 0, 5, 4}), frame);
  EXPECT_EQ(frames::CropFrame(frame, {4, 3, 1, 1}).Pixel(0, 0), frame.Pixel(4, 3));
  EXPECT_EQ(frames::CropFrame(frame, {0, 0, 1, 4}).Pixel(0, 3), frame.Pixel(0, 3));
}

}  // namespace
