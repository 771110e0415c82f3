/*
 * Checks the GIF image drawing helpers against hand-worked results. ClipToScreen is held to a
 * table of placements, including overhangs, negative places and sums that pass 32 bits.
 * DrawGifImage is compared pixel for pixel with DrawPlainly on seeded random rounds. A small
 * encoded file checks that kept alpha and the opaque default differ only in the alpha of undrawn
 * pixels.
 */
#include "frames/load/decode_gif.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/support/gif_encode.h"

namespace {

// One placement with the screen it lands on and the clipped area expected, given as left, top,
// right, bottom edges rather than a size.
struct ClipCase {
  const char* name;
  std::int32_t left, top, width, height;
  std::int32_t screenWidth, screenHeight;
  // For example, "past the right edge": left 8 plus width 5 gives 13, so right is clipped to the
  // screen width 10.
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
    // "sums past 32 bits" expects left and right both 65535. A left past the screen width is
    // pulled back to it, and the right edge must not wrap.
    const frames::ScreenArea area = frames::ClipToScreen(image, c.screenWidth, c.screenHeight);
    EXPECT_EQ(area.left, c.area.left);
    EXPECT_EQ(area.top, c.area.top);
    EXPECT_EQ(area.right, c.area.right);
    EXPECT_EQ(area.bottom, c.area.bottom);
  }
}

// The plain rule DrawGifImage follows, pixel by pixel: what it is held to.
void DrawPlainly(frames::Frame& target, const frames::GifImageRecord& image,
                 const std::vector<frames::RgbColour>& globalTable, bool useTransparency) {
  // An empty local table means the image falls back to the global one.
  const std::vector<frames::RgbColour>& table =
      image.localColourTable.empty() ? globalTable : image.localColourTable;
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      // The sum is widened to 64 bits so that a left near the 32-bit limit plus x cannot wrap into
      // the screen.
      const std::int64_t screenX = std::int64_t{image.left} + x;
      const std::int64_t screenY = std::int64_t{image.top} + y;
      if (screenX < 0 || screenY < 0 || screenX >= target.Width() || screenY >= target.Height()) {
        continue;
      }
      const std::uint8_t index =
          image.indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                        static_cast<std::size_t>(x)];
      // The transparent check comes before the table lookup. A transparent pixel leaves the
      // target's old bytes, even when its index lies past the table.
      if (useTransparency && index == image.transparentIndex) continue;
      // Indices past a short table draw a default-constructed colour rather than reading out of
      // bounds.
      const frames::RgbColour colour = index < table.size() ? table[index] : frames::RgbColour{};
      // Pixels are four bytes each, stored blue, green, red, alpha, and every drawn pixel is
      // opaque.
      std::uint8_t* pixel = target.Row(static_cast<std::int32_t>(screenY)).data() +
                            4 * static_cast<std::size_t>(screenX);
      pixel[0] = colour.blue;
      pixel[1] = colour.green;
      pixel[2] = colour.red;
      pixel[3] = 255;
    }
  }
}

// Random images (places on and off the screen, tables short of their indices, local or
// global, transparent indices in and beyond them) drawn over random pictures.
TEST(DrawGifImage, DrawsAsThePlainRuleOnRandomImages) {
  // The fixed seed makes every round repeat exactly, so SCOPED_TRACE(round) pinpoints a failure.
  std::mt19937 random(12345);
  auto between = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  auto table = [&] {
    // Sizes from 0 to 256 include an empty table and one shorter than the indices drawn from up to
    // 256 colours.
    std::vector<frames::RgbColour> colours(static_cast<std::size_t>(between(0, 256)));
    for (auto& c : colours) {
      c = {static_cast<std::uint8_t>(between(0, 255)), static_cast<std::uint8_t>(between(0, 255)),
           static_cast<std::uint8_t>(between(0, 255))};
    }
    return colours;
  };
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    // The target is filled with random bytes so that any pixel left untouched or wrongly written
    // shows.
    frames::Frame target(between(1, 40), between(1, 30));
    for (std::uint8_t& byte : target.Bytes()) byte = static_cast<std::uint8_t>(between(0, 255));
    frames::GifImageRecord image;
    image.left = between(-20, 45);
    image.top = between(-20, 35);
    image.width = between(1, 50);
    image.height = between(1, 40);
    if (between(0, 1) == 1) image.localColourTable = table();
    const std::vector<frames::RgbColour> global = table();
    image.transparentIndex = between(-1, 255);
    image.indices.resize(static_cast<std::size_t>(image.width * image.height));
    const int colours = between(1, 256);
    for (std::uint8_t& index : image.indices)
      index = static_cast<std::uint8_t>(between(0, colours - 1));
    const bool useTransparency = between(0, 1) == 1;

    // The copy is taken before either drawing, so both start from the same bytes.
    frames::Frame expected = target;
    DrawPlainly(expected, image, global, useTransparency);
    frames::DrawGifImage(target, image, global, useTransparency);
    ASSERT_EQ(target, expected);
  }
}

}  // namespace

// Kept alpha: the transparent index and the screen the image leaves uncovered have all four
// bytes 0, drawn pixels alpha 255; over black, both are opaque black.
TEST(DecodeGifPicture, KeepsTransparencyWhenAsked) {
  test_support::Gif gif;
  gif.width = 3;
  gif.height = 2;
  gif.globalTable = {{200, 0, 0}, {0, 0, 200}};
  test_support::GifImage image;
  image.width = 2;
  image.height = 2;
  image.indices = {0, 1, 1, 0};
  // In the expected bytes below, every index-1 pixel comes out as all zero, so this control marks
  // index 1 transparent.
  image.control = test_support::GifControl{0, 0, 1};
  gif.images.push_back(image);
  const std::vector<std::byte> file = test_support::EncodeGif(gif);
  const frames::Picture kept = frames::DecodeGifPictureWithAlpha(file, frames::PictureAlpha::Kept);
  const std::vector<std::uint8_t> keptBytes(kept.Bytes().begin(), kept.Bytes().end());
  // Row by row, 3 x 2 BGRA. Index 0 is red 200, stored as 0, 0, 200, 255, and the uncovered third
  // column is all zero.
  EXPECT_EQ(keptBytes, (std::vector<std::uint8_t>{0, 0, 200, 255, 0, 0, 0,   0,   0, 0, 0, 0,  //
                                                  0, 0, 0,   0,   0, 0, 200, 255, 0, 0, 0, 0}));
  // With the default decode, the same transparent and uncovered pixels keep zero colour but get
  // alpha 255.
  const frames::Picture opaque = frames::DecodeGifPicture(file);
  const std::vector<std::uint8_t> opaqueBytes(opaque.Bytes().begin(), opaque.Bytes().end());
  EXPECT_EQ(opaqueBytes,
            (std::vector<std::uint8_t>{0, 0, 200, 255, 0, 0, 0,   255, 0, 0, 0, 255,  //
                                       0, 0, 0,   255, 0, 0, 200, 255, 0, 0, 0, 255}));
}
