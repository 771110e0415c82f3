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

namespace {

// Blue and green of pixel (x, y): the source column and row it came from.
std::pair<int, int> SourceOf(const frames::Frame& frame, std::int32_t x, std::int32_t y) {
  const auto pixel = frame.Row(y).subspan(static_cast<std::size_t>(4 * x), 4);
  return {pixel[0], pixel[1]};
}

}  // namespace

// Filling covers the whole canvas: no border, every pixel opaque from the picture, the overflow
// cut alike on both sides (the odd pixel at the end, as the border's odd pixel is).
TEST(CreateFrameBitmap, FillCoversTheCanvasAndCutsTheOverflowAlike) {
  struct Case {
    std::int32_t canvasW, canvasH, pictureW, pictureH;
    std::pair<int, int> topLeft, bottomRight;  // the source pixels at the canvas's corners
  };
  const Case cases[] = {
      {40, 30, 40, 30, {0, 0}, {39, 29}},
      {40, 30, 20, 30, {0, 7}, {19, 22}},  // twice as large: rows 7 to 22 of 30 in view
      {30, 40, 30, 20, {7, 0}, {22, 19}},
      {40, 30, 80, 30, {20, 0}, {59, 29}},  // wider: cut on the left and right only
      {25, 5, 5, 2, {0, 0}, {4, 1}},        // scale 5: 25 x 10, two rows cut above, three below
      // 1000 x 100000 before the cut: rows 499 and 500 (green holds the row's low byte).
      {1000, 10, 10, 1000, {0, 499 % 256}, {9, 500 % 256}},
      {3, 3, 1, 1, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.canvasW << "x" << c.canvasH << " from " << c.pictureW << "x" << c.pictureH);
    const frames::Frame frame =
        frames::CreateFrameBitmap(CoordinatePicture(c.pictureW, c.pictureH), c.canvasW, c.canvasH,
                                  {frames::FitMode::Fill, false});
    ASSERT_EQ(frame.Width(), c.canvasW);
    ASSERT_EQ(frame.Height(), c.canvasH);
    const Rect r = DrawnRect(frame);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.width, c.canvasW);
    EXPECT_EQ(r.height, c.canvasH);
    for (std::size_t alpha = 3; alpha < frame.Bytes().size(); alpha += 4) {
      ASSERT_EQ(frame.Bytes()[alpha], 255);
    }
    EXPECT_EQ(SourceOf(frame, 0, 0), c.topLeft);
    EXPECT_EQ(SourceOf(frame, c.canvasW - 1, c.canvasH - 1), c.bottomRight);
  }
  // Scale 5 over 10 rows placed from -2: canvas rows 0 to 2 show source row 0, rows 3 and 4 row 1.
  const frames::Frame small =
      frames::CreateFrameBitmap(CoordinatePicture(5, 2), 25, 5, {frames::FitMode::Fill, false});
  for (std::int32_t y = 0; y < 5; ++y) EXPECT_EQ(SourceOf(small, 0, y).second, y < 3 ? 0 : 1);
}

// Fitting on transparent draws the picture where padding does, the border cleared instead of
// black; at the canvas's own size there is no border at all.
TEST(CreateFrameBitmap, TransparentFitClearsTheBorder) {
  const frames::Picture picture = CoordinatePicture(30, 40);
  const frames::Frame padded = frames::CreateFrameBitmap(picture, 64, 48);
  const frames::Frame frame =
      frames::CreateFrameBitmap(picture, 64, 48, {frames::FitMode::Transparent, false});
  const Rect r = DrawnRect(frame);
  EXPECT_EQ(r.left, DrawnRect(padded).left);
  EXPECT_EQ(r.width, DrawnRect(padded).width);
  for (std::int32_t y = 0; y < 48; ++y) {
    for (std::int32_t x = 0; x < 64; ++x) {
      const auto pixel = frame.Row(y).subspan(static_cast<std::size_t>(4 * x), 4);
      const bool inside = x >= r.left && x < r.left + r.width;
      if (inside) {
        ASSERT_EQ(pixel[3], 255);
        ASSERT_EQ(padded.Pixel(x, y), frame.Pixel(x, y));
      } else {
        ASSERT_EQ(pixel[0] | pixel[1] | pixel[2] | pixel[3], 0) << x << "," << y;
      }
    }
  }
  frames::Picture same = CoordinatePicture(30, 40);
  EXPECT_EQ(
      frames::CreateFrameBitmap(std::move(same), 30, 40, {frames::FitMode::Transparent, false}),
      CoordinatePicture(30, 40));
}

// With the picture's alpha kept, alpha below 128 arrives cleared (all four bytes 0) and the
// rest opaque in its own colour, never blended; without, everything arrives opaque. Both the
// fitting and the hand-over at the canvas's size.
TEST(CreateFrameBitmap, KeptAlphaClearsTheMostlyTransparentPixels) {
  frames::Picture picture(4, 1);
  const std::uint8_t alphas[] = {0, 127, 128, 254};
  for (std::int32_t x = 0; x < 4; ++x) {
    auto pixel = picture.Row(0).subspan(static_cast<std::size_t>(4 * x), 4);
    pixel[0] = 10;
    pixel[1] = 20;
    pixel[2] = static_cast<std::uint8_t>(100 + x);
    pixel[3] = alphas[x];
  }
  for (const frames::FitMode mode :
       {frames::FitMode::Pad, frames::FitMode::Transparent, frames::FitMode::Fill}) {
    SCOPED_TRACE(static_cast<int>(mode));
    frames::Picture handed = picture;
    const frames::Frame same = frames::CreateFrameBitmap(std::move(handed), 4, 1, {mode, true});
    const frames::Frame doubled = frames::CreateFrameBitmap(picture, 8, 2, {mode, true});
    const frames::Frame opaque = frames::CreateFrameBitmap(picture, 8, 2, {mode, false});
    for (std::int32_t x = 0; x < 8; ++x) {
      SCOPED_TRACE(x);
      const std::int32_t source = x / 2;
      const auto check = [&](const frames::Frame& frame, std::int32_t fx, std::int32_t fy) {
        const auto pixel = frame.Row(fy).subspan(static_cast<std::size_t>(4 * fx), 4);
        if (source < 2) {
          EXPECT_EQ(pixel[0] | pixel[1] | pixel[2] | pixel[3], 0);
        } else {
          EXPECT_EQ(pixel[3], 255);
          EXPECT_EQ(frame.Pixel(fx, fy),
                    frames::ColourValue(static_cast<std::uint8_t>(100 + source), 20, 10));
        }
      };
      check(doubled, x, 1);
      if (x % 2 == 0) check(same, source, 0);
      EXPECT_EQ(opaque.Row(1)[static_cast<std::size_t>(4 * x + 3)], 255);
      EXPECT_EQ(opaque.Pixel(x, 1),
                frames::ColourValue(static_cast<std::uint8_t>(100 + source), 20, 10));
    }
  }
}
