/*
 * Checks the dithering that maps BGRA frames to palette indices against a brute-force dither, for
 * every built SIMD variant. MakeFrame builds random frames of several kinds, some with cleared
 * pixels, and labels each one for failure messages. The parameterised test pairs those frames with
 * random palettes and transparent indices, and compares both the chosen variant and the writer's
 * entry point. A second test runs QuantizeFrame, checks the table and transparent index it
 * returns, and re-dithers over that table.
 */
#include "frames/write/dither.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "frames/write/quantize.h"
#include "tests/frames/write/quantize_oracle.h"

namespace {

using frames::Frame;
using frames::RgbColour;
using frames::detail::Simd;
using quantize_oracle::Channel;
using quantize_oracle::Uniform;

// `kind` names the content and the clearing so that SCOPED_TRACE can say which frame failed.
struct RandomFrame {
  std::string kind;
  Frame frame;
};

// Noise, smooth gradients with a little noise, one flat colour, colours close to the
// palette's and colours at the ends of each channel (large errors, held to 0 .. 255); with
// no cleared pixels, scattered ones, a cleared rectangle or nothing but cleared pixels.
RandomFrame MakeFrame(std::mt19937& random, int width, int height,
                      std::span<const RgbColour> palette) {
  RandomFrame result{"", Frame(width, height)};
  // Content 4 ("near the palette") reads palette entries, so it is only drawn when the palette is
  // non-empty.
  const int content = Uniform(random, 0, palette.empty() ? 3 : 4);
  static const char* const kContents[] = {"noise", "gradient", "flat", "extremes",
                                          "near the palette"};
  // Drawn once per frame, so a "flat" frame has a single colour throughout.
  const RgbColour flat{Channel(Uniform(random, 0, 255)), Channel(Uniform(random, 0, 255)),
                       Channel(Uniform(random, 0, 255))};
  const int noise = Uniform(random, 0, 6);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      RgbColour c;
      switch (content) {
        case 0:
          c = {Channel(Uniform(random, 0, 255)), Channel(Uniform(random, 0, 255)),
               Channel(Uniform(random, 0, 255))};
          break;
        case 1:
          // Red rises with x and green with y; for example, x = 16 in a frame 17 wide gives 16 *
          // 255 / 17 = 240 before noise.
          c = {Channel(x * 255 / width + Uniform(random, -noise, noise)),
               Channel(y * 255 / height + Uniform(random, -noise, noise)),
               Channel(255 - (x + y) * 127 / (width + height) + Uniform(random, -noise, noise))};
          break;
        case 2:
          c = flat;
          break;
        case 3: {
          // Each channel is drawn independently as 0 or 255.
          const auto end = [&] { return Channel(Uniform(random, 0, 1) * 255); };
          c = {end(), end(), end()};
          break;
        }
        default: {
          const RgbColour& p = palette[static_cast<std::size_t>(
              Uniform(random, 0, static_cast<int>(palette.size()) - 1))];
          c = {Channel(p.red + Uniform(random, -noise, noise)),
               Channel(p.green + Uniform(random, -noise, noise)),
               Channel(p.blue + Uniform(random, -noise, noise))};
          break;
        }
      }
      // Pixels are 4 bytes in B, G, R, A order; alpha 255 marks them opaque.
      std::uint8_t* bgra = result.frame.Row(y).data() + x * 4;
      bgra[0] = c.blue;
      bgra[1] = c.green;
      bgra[2] = c.red;
      bgra[3] = 255;
    }
  }
  result.kind = kContents[content];

  // With no palette, every pixel is cleared, because a palette with no colours cannot map an
  // opaque pixel.
  const int clearing = palette.empty() ? 3 : Uniform(random, 0, 3);
  const int left = Uniform(random, 0, width - 1);
  const int top = Uniform(random, 0, height - 1);
  // Drawn from left and top, so the rectangle always holds at least one pixel, even when clearing
  // is not 2.
  const int right = Uniform(random, left, width - 1);
  const int bottom = Uniform(random, top, height - 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Scattered clearing clears about one pixel in five.
      const bool cleared = clearing == 3 || (clearing == 1 && Uniform(random, 0, 4) == 0) ||
                           (clearing == 2 && x >= left && x <= right && y >= top && y <= bottom);
      // Zeroing all four bytes gives alpha 0, which marks the pixel as cleared.
      if (cleared) std::memset(result.frame.Row(y).data() + x * 4, 0, 4);
    }
  }
  static const char* const kClearings[] = {"", ", scattered cleared pixels",
                                           ", a cleared rectangle", ", all cleared"};
  result.kind += kClearings[clearing];
  return result;
}

// Compares the indices with the brute-force dither; reports the first pixel that differs.
void ExpectSameIndices(const Frame& frame, const std::vector<std::uint8_t>& got,
                       const std::vector<std::uint8_t>& expected) {
  // A size mismatch stops the comparison here, before any indexing.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] == expected[i]) continue;
    // Indices are row-major, so i = 40 in a frame 17 wide is (6, 2).
    const auto x = static_cast<int>(i % static_cast<std::size_t>(frame.Width()));
    const auto y = static_cast<int>(i / static_cast<std::size_t>(frame.Width()));
    ADD_FAILURE() << "first difference at (" << x << ", " << y << ") in a row scanned "
                  << (y % 2 == 0 ? "left to right" : "right to left") << ": index " << int{got[i]}
                  << ", brute force " << int{expected[i]};
    // Only the first difference is reported, to keep a failing round readable.
    return;
  }
}

// Parameterised by the SIMD variant passed to DitherFrame.
class DitherFrameOracle : public testing::TestWithParam<Simd> {};

TEST_P(DitherFrameOracle, DithersAsBruteForceOnRandomFrames) {
  struct Size {
    int width;
    int height;
  };
  // The {0, 0} entry draws a random size, so every twelfth round uses an arbitrary frame up to 72
  // x 48.
  static constexpr Size kSizes[] = {{1, 1}, {1, 2}, {2, 1},   {1, 37}, {37, 1}, {2, 2},
                                    {3, 2}, {2, 3}, {17, 13}, {64, 3}, {5, 40}, {0, 0}};
  // A fixed seed makes every round reproducible from the round number in the trace.
  std::mt19937 random(4471);
  for (int round = 0; round < 600; ++round) {
    Size size = kSizes[round % std::size(kSizes)];
    if (size.width == 0) size = {Uniform(random, 1, 72), Uniform(random, 1, 48)};
    quantize_oracle::RandomPalette palette = quantize_oracle::MakePalette(random, round / 2);
    // Now and then nothing but cleared pixels, and no palette, as the writer passes them.
    if (round % 50 == 49) palette = {"none", {}};
    const RandomFrame input = MakeFrame(random, size.width, size.height, palette.colours);
    // Any index from 0 to 255, including ones that collide with palette entries.
    const auto transparentIndex = static_cast<std::uint8_t>(Uniform(random, 0, 255));
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << size.width << " x "
                                    << size.height << " " << input.kind << ", palette "
                                    << palette.kind << ", transparent " << int{transparentIndex});

    const std::vector<std::uint8_t> expected =
        quantize_oracle::Dither(input.frame, palette.colours, transparentIndex);
    // Filled with a byte that DitherFrame must overwrite; any index it skips shows as a
    // difference, unless the brute force also gives 0xA5.
    std::vector<std::uint8_t> indices(expected.size(), 0xA5);
    frames::detail::DitherFrame(input.frame, palette.colours, transparentIndex, indices,
                                GetParam());
    ExpectSameIndices(input.frame, indices, expected);
    // Only the fastest variant is checked against the public call; the 0x5A fill differs from
    // 0xA5, so an unwritten index cannot match by chance.
    if (GetParam() == frames::detail::kFastestSimd) {
      // What the writer calls.
      std::vector<std::uint8_t> written(expected.size(), 0x5A);
      frames::DitherFrame(input.frame, palette.colours, transparentIndex, written);
      EXPECT_EQ(written, indices);
    }
  }
}

// One instance per built variant, named by SimdName.
INSTANTIATE_TEST_SUITE_P(Simd, DitherFrameOracle, testing::ValuesIn(frames::detail::kBuiltSimd),
                         quantize_oracle::SimdName);

TEST(QuantizeFrameOracle, MapsEveryPixelAsTheBruteForceDitherWithItsOwnTable) {
  // With a frame that fits the table, the brute-force dither over the exact table finds
  // every colour at distance 0, so both of QuantizeFrame's paths must match it.
  std::mt19937 random(2718);
  // One palette serves all 40 rounds; it only shapes the "near the palette" content.
  const quantize_oracle::RandomPalette anyPalette = quantize_oracle::MakePalette(random, 8);
  for (int round = 0; round < 40; ++round) {
    // Round 0 in each eight uses a single column and round 1 a single row.
    const int width = round % 8 == 0 ? 1 : Uniform(random, 1, 90);
    const int height = round % 8 == 1 ? 1 : Uniform(random, 1, 60);
    const RandomFrame input = MakeFrame(random, width, height, anyPalette.colours);
    SCOPED_TRACE(testing::Message()
                 << "round " << round << ": " << width << " x " << height << " " << input.kind);
    const frames::IndexedFrame indexed = frames::QuantizeFrame(input.frame);

    bool hasCleared = false;
    for (int y = 0; y < height; ++y) {
      // Byte 3 of each pixel is its alpha.
      for (int x = 0; x < width; ++x) hasCleared |= input.frame.Row(y)[x * 4 + 3] == 0;
    }
    // A cleared pixel uses up one table entry, so at most 255 colours remain.
    ASSERT_LE(indexed.colourCount, hasCleared ? 255 : 256);
    // The transparent entry comes right after the colours; for example, 10 colours with cleared
    // pixels give index 10, and no cleared pixels give -1.
    EXPECT_EQ(indexed.transparentIndex, hasCleared ? indexed.colourCount : -1);
    // Entries past the colour count must be zero.
    for (std::size_t i = static_cast<std::size_t>(indexed.colourCount); i < 256; ++i) {
      EXPECT_EQ(indexed.table[i], RgbColour{}) << i;
    }
    const std::span<const RgbColour> used(indexed.table.data(),
                                          static_cast<std::size_t>(indexed.colourCount));
    const auto transparent = static_cast<std::uint8_t>(hasCleared ? indexed.colourCount : 0);
    ExpectSameIndices(input.frame, indexed.indices,
                      quantize_oracle::Dither(input.frame, used, transparent));
  }
}

}  // namespace
