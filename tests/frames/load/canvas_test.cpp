#include "frames/load/canvas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace {

// A picture whose every pixel tells where it came from: blue = x, green = y, red = 200.
frames::Picture CoordinatePicture(std::int32_t w, std::int32_t h) {
  frames::Picture picture(w, h);
  for (std::int32_t y = 0; y < h; ++y) {
    auto row = picture.Row(y);
    for (std::int32_t x = 0; x < w; ++x) {
      row[4 * x + 0] = static_cast<std::uint8_t>(x);
      row[4 * x + 1] = static_cast<std::uint8_t>(y);
      row[4 * x + 2] = 200;
      row[4 * x + 3] = 255;
    }
  }
  return picture;
}

// The drawn rectangle, found from the frame itself: pixels with red 200.
struct Rect {
  std::int32_t left, top, width, height;
};

Rect DrawnRect(const frames::Frame& frame) {
  std::int32_t left = frame.Width(), top = frame.Height(), right = -1, bottom = -1;
  for (std::int32_t y = 0; y < frame.Height(); ++y) {
    for (std::int32_t x = 0; x < frame.Width(); ++x) {
      if (frame.Row(y)[4 * x + 2] == 200) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
    }
  }
  return {left, top, right - left + 1, bottom - top + 1};
}

struct FitCase {
  std::int32_t canvasW, canvasH, pictureW, pictureH;
  Rect expected;
};

TEST(CreateFrameBitmap, FitsCentresAndRoundsHalfToEven) {
  const FitCase cases[] = {
      {640, 480, 640, 480, {0, 0, 640, 480}},
      {640, 480, 800, 600, {0, 0, 640, 480}},
      {640, 480, 300, 400, {140, 0, 360, 480}},
      {640, 480, 1000, 200, {0, 176, 640, 128}},
      {640, 480, 64, 48, {0, 0, 640, 480}},
      {25, 5, 5, 2, {6, 0, 12, 5}},
      {25, 5, 7, 2, {3, 0, 18, 5}},  // 17.5 goes up to the even 18
      {101, 100, 100, 100, {0, 0, 100, 100}},
      {1000, 10, 10, 1000, {499, 0, 1, 10}},
      {10, 1000, 1000, 10, {0, 499, 10, 1}},
      {1, 1, 300, 200, {0, 0, 1, 1}},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.canvasW << "x" << c.canvasH << " from " << c.pictureW << "x" << c.pictureH);
    const frames::Frame frame =
        frames::CreateFrameBitmap(CoordinatePicture(c.pictureW, c.pictureH), c.canvasW, c.canvasH);
    ASSERT_EQ(frame.Width(), c.canvasW);
    ASSERT_EQ(frame.Height(), c.canvasH);
    const Rect r = DrawnRect(frame);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
  }
}

TEST(CreateFrameBitmap, EveryPixelOpaqueAndBorderBlack) {
  frames::Picture picture = CoordinatePicture(300, 400);
  // A transparent picture pixel must not make the frame transparent.
  picture.Row(0)[3] = 0;
  const frames::Frame frame = frames::CreateFrameBitmap(picture, 640, 480);
  for (std::int32_t y = 0; y < frame.Height(); ++y) {
    for (std::int32_t x = 0; x < frame.Width(); ++x) {
      ASSERT_EQ(frame.Row(y)[4 * x + 3], 255) << x << "," << y;
    }
  }
  EXPECT_EQ(frame.Pixel(0, 0), 0u);
  EXPECT_EQ(frame.Pixel(139, 479), 0u);
  EXPECT_EQ(frame.Pixel(500, 0), 0u);
  // The frame starts unfilled, so every border byte must have been written, above and below
  // a picture as well as beside it.
  for (const auto& [pw, ph] : {std::pair{300, 400}, std::pair{800, 200}}) {
    const frames::Frame fitted = frames::CreateFrameBitmap(CoordinatePicture(pw, ph), 640, 480);
    const Rect drawn = DrawnRect(fitted);
    for (std::int32_t y = 0; y < 480; ++y) {
      for (std::int32_t x = 0; x < 640; ++x) {
        const bool inside = x >= drawn.left && x < drawn.left + drawn.width && y >= drawn.top &&
                            y < drawn.top + drawn.height;
        if (inside) continue;
        ASSERT_EQ(fitted.Pixel(x, y), 0u) << pw << "x" << ph << " at " << x << "," << y;
      }
    }
  }
}

TEST(CreateFrameBitmap, APictureHandedOverGivesTheSameFrame) {
  // Handed over at the canvas size, the picture becomes the frame in place; at any other
  // size it is fitted as a borrowed one is. Either way the bytes are the same, transparent
  // picture pixels made opaque included.
  const std::pair<std::int32_t, std::int32_t> canvases[] = {{64, 48}, {48, 64}, {100, 30}, {1, 1}};
  for (const auto& [w, h] : canvases) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    frames::Picture picture = CoordinatePicture(64, 48);
    picture.Row(0)[3] = 0;
    picture.Row(47)[4 * 63 + 3] = 128;
    const frames::Frame borrowed = frames::CreateFrameBitmap(picture, w, h);
    const frames::Frame handedOver = frames::CreateFrameBitmap(std::move(picture), w, h);
    EXPECT_EQ(handedOver, borrowed);
  }
}

TEST(CreateFrameBitmap, EnlargingRepeatsPixelsReducingDropsThem) {
  const frames::Picture picture = CoordinatePicture(64, 48);
  const frames::Picture copy = picture;
  const frames::Frame enlarged = frames::CreateFrameBitmap(picture, 640, 480);
  EXPECT_EQ(picture, copy) << "the picture was changed";
  for (std::int32_t y = 0; y < 480; y += 7) {
    for (std::int32_t x = 0; x < 640; x += 3) {
      const std::uint32_t pixel = enlarged.Pixel(x, y);
      ASSERT_EQ(pixel >> 16, static_cast<std::uint32_t>(x / 10));
      ASSERT_EQ((pixel >> 8) & 0xFF, static_cast<std::uint32_t>(y / 10));
    }
  }
  // Halving keeps one of each pair of source pixels, unblended.
  const frames::Frame reduced = frames::CreateFrameBitmap(CoordinatePicture(200, 100), 100, 50);
  for (std::int32_t x = 0; x < 100; ++x) {
    const std::uint32_t blue = reduced.Pixel(x, 0) >> 16;
    EXPECT_TRUE(blue == static_cast<std::uint32_t>(2 * x) ||
                blue == static_cast<std::uint32_t>(2 * x + 1))
        << x;
  }
}

}  // namespace
