#include "frames/write/quantize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/pixels.h"

namespace {

using frames::Frame;
using frames::RgbColour;

using test_support::ClearPixel;
using test_support::IsCleared;
using test_support::SetPixel;

std::uint32_t TableColour(const frames::IndexedFrame& indexed, std::uint8_t index) {
  const RgbColour& c = indexed.table[index];
  return frames::ColourValue(c.red, c.green, c.blue);
}

// `count` distinct colours spread over the cube, pixel i taking colour i % count.
Frame DistinctColours(std::int32_t width, std::int32_t height, std::uint32_t count) {
  Frame frame(width, height);
  for (std::int32_t i = 0; i < width * height; ++i) {
    const std::uint32_t n = static_cast<std::uint32_t>(i) % count;
    SetPixel(
        frame, i % width, i / width,
        frames::ColourValue(static_cast<std::uint8_t>(n * 97),
                            static_cast<std::uint8_t>(n * 31 + 5), static_cast<std::uint8_t>(n)));
  }
  return frame;
}

// Runs of 1 to 23 pixels, each of one of `count` colours (all of them used), some runs cleared
// when `withCleared`: the flat areas and edges of a drawing, runs ending anywhere in a row.
Frame RunsOfColours(std::int32_t width, std::int32_t height, std::uint32_t count,
                    bool withCleared) {
  Frame frame = DistinctColours(width, height, count);
  std::mt19937 random(count);
  std::int32_t i = static_cast<std::int32_t>(count);  // the first pixels keep every colour
  while (i < width * height) {
    const std::int32_t length = std::uniform_int_distribution<std::int32_t>(1, 23)(random);
    const auto from = static_cast<std::int32_t>(random() % count);
    const std::uint32_t colour = frame.Pixel(from % width, from / width);
    const bool cleared = withCleared && random() % 5 == 0;
    for (std::int32_t k = i; k < std::min(i + length, width * height); ++k) {
      if (cleared) {
        ClearPixel(frame, k % width, k / width);
      } else {
        SetPixel(frame, k % width, k / width, colour);
      }
    }
    i += length;
  }
  return frame;
}

// The frame as the indexed frame shows it: every pixel its table entry's colour.
Frame TableColours(const Frame& frame, const frames::IndexedFrame& indexed) {
  Frame shown(frame.Width(), frame.Height());
  for (std::int32_t y = 0; y < frame.Height(); ++y) {
    for (std::int32_t x = 0; x < frame.Width(); ++x) {
      SetPixel(
          shown, x, y,
          TableColour(indexed, indexed.indices[static_cast<std::size_t>(y * frame.Width() + x)]));
    }
  }
  return shown;
}

TEST(QuantizeFrame, KeepsFramesThatFitTheTableExactly) {
  struct Case {
    std::uint32_t colours;
    bool withCleared;
    bool inRuns;
  };
  const Case cases[] = {{1, false, false},  {1, true, false},    {2, false, false},
                        {255, true, false}, {256, false, false}, {3, false, true},
                        {7, true, true},    {200, true, true},   {256, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colours << (c.withCleared ? " with cleared" : "")
                                    << (c.inRuns ? " in runs" : ""));
    Frame frame = c.inRuns ? RunsOfColours(40, 20, c.colours, c.withCleared)
                           : DistinctColours(40, 20, c.colours);
    if (c.withCleared) {
      // More pixels than colours: every colour survives the clearing.
      ClearPixel(frame, 0, 19);
      ClearPixel(frame, 39, 19);
    }
    const frames::IndexedFrame indexed = frames::QuantizeFrame(frame);
    EXPECT_EQ(indexed.colourCount, static_cast<std::int32_t>(c.colours));
    EXPECT_EQ(indexed.transparentIndex, c.withCleared ? indexed.colourCount : -1);
    ASSERT_EQ(indexed.indices.size(), 800u);
    std::size_t wrong = 0;
    for (std::int32_t y = 0; y < 20; ++y) {
      for (std::int32_t x = 0; x < 40; ++x) {
        const std::uint8_t index = indexed.indices[static_cast<std::size_t>(y * 40 + x)];
        if (IsCleared(frame, x, y)) {
          wrong += index == indexed.transparentIndex ? 0 : 1;
        } else {
          wrong += index < indexed.colourCount && TableColour(indexed, index) == frame.Pixel(x, y)
                       ? 0
                       : 1;
        }
      }
    }
    EXPECT_EQ(wrong, 0u);
    // Entries the frame does not use are black, the transparent one included.
    for (std::size_t i = static_cast<std::size_t>(indexed.colourCount); i < 256; ++i) {
      EXPECT_EQ(indexed.table[i], RgbColour{}) << i;
    }
  }
}

TEST(QuantizeFrame, AFrameWithClearedPixelsNeverMapsOpaqueOnesToTheTransparentEntry) {
  // 256 colours and cleared pixels: reduced to 255 for the opaque pixels.
  Frame full = DistinctColours(64, 16, 256);
  ClearPixel(full, 10, 10);
  // Photo-like, cleared in a block, with opaque black next to it.
  Frame photo(80, 60);
  std::mt19937 random(3);
  for (std::int32_t y = 0; y < 60; ++y) {
    for (std::int32_t x = 0; x < 80; ++x) {
      SetPixel(photo, x, y,
               frames::ColourValue(static_cast<std::uint8_t>(x * 3 + random() % 9),
                                   static_cast<std::uint8_t>(y * 4 + random() % 9),
                                   static_cast<std::uint8_t>(random() % 256)));
    }
  }
  for (std::int32_t y = 10; y < 30; ++y) {
    for (std::int32_t x = 10; x < 30; ++x) ClearPixel(photo, x, y);
    SetPixel(photo, 30, y, 0);
  }
  Frame allCleared(7, 5);

  for (const Frame* frame : {&full, &photo, &allCleared}) {
    const frames::IndexedFrame indexed = frames::QuantizeFrame(*frame);
    EXPECT_LE(indexed.colourCount, 255);
    ASSERT_EQ(indexed.transparentIndex, indexed.colourCount);
    EXPECT_EQ(indexed.table[static_cast<std::size_t>(indexed.transparentIndex)], RgbColour{});
    std::size_t wrong = 0;
    for (std::int32_t y = 0; y < frame->Height(); ++y) {
      for (std::int32_t x = 0; x < frame->Width(); ++x) {
        const bool transparent =
            indexed.indices[static_cast<std::size_t>(y * frame->Width() + x)] ==
            indexed.transparentIndex;
        wrong += transparent == IsCleared(*frame, x, y) ? 0 : 1;
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(QuantizeFrame, AFewColoursBeyondTheTableKeepNearlyAllEntries) {
  // A grey ramp of 256 shades with three red pixels: 259 colours. Cells of a coarse
  // histogram would hold four greys each and leave some 67 entries; the palette must use
  // the table and keep all but a few greys exactly.
  for (const bool withCleared : {false, true}) {
    Frame frame(256, 64);
    for (std::int32_t y = 0; y < 64; ++y) {
      for (std::int32_t x = 0; x < 256; ++x) {
        const auto v = static_cast<std::uint8_t>(x);
        SetPixel(frame, x, y, frames::ColourValue(v, v, v));
      }
    }
    SetPixel(frame, 10, 10, frames::ColourValue(200, 0, 0));
    SetPixel(frame, 100, 20, frames::ColourValue(220, 30, 10));
    SetPixel(frame, 200, 30, frames::ColourValue(250, 10, 40));
    if (withCleared) ClearPixel(frame, 0, 63);
    const frames::IndexedFrame indexed = frames::QuantizeFrame(frame);
    EXPECT_EQ(indexed.colourCount, withCleared ? 255 : 256);
    std::int32_t exact = 0;
    for (std::int32_t y = 0; y < 64; ++y) {
      for (std::int32_t x = 0; x < 256; ++x) {
        const std::uint8_t index = indexed.indices[static_cast<std::size_t>(y * 256 + x)];
        if (IsCleared(frame, x, y)) {
          EXPECT_EQ(index, indexed.transparentIndex);
          continue;
        }
        ASSERT_LT(index, indexed.colourCount);
        if (TableColour(indexed, index) == frame.Pixel(x, y)) ++exact;
      }
    }
    // 250 of the greys at least: six merges at most, the reds included.
    EXPECT_GE(exact, 250 * 64) << "with cleared " << withCleared;
    EXPECT_EQ(frames::QuantizeFrame(frame).indices, indexed.indices) << "not deterministic";
  }
}

TEST(QuantizeFrame, PhotographsComeCloseToTheirColours) {
  // Smooth gradients over the whole cube with fine noise: far more than 256 colours.
  Frame frame(256, 192);
  std::mt19937 random(9);
  std::uniform_int_distribution<int> noise(-3, 3);
  for (std::int32_t y = 0; y < 192; ++y) {
    for (std::int32_t x = 0; x < 256; ++x) {
      const auto c = [&](int v) {
        return static_cast<std::uint8_t>(std::clamp(v + noise(random), 0, 255));
      };
      SetPixel(frame, x, y, frames::ColourValue(c(x), c(y * 4 / 3), c(255 - (x + y) / 2)));
    }
  }
  const frames::IndexedFrame indexed = frames::QuantizeFrame(frame);
  EXPECT_EQ(indexed.colourCount, 256);
  EXPECT_EQ(indexed.transparentIndex, -1);
  // Some 34 dB: a poor palette or a wrong nearest colour falls far below.
  EXPECT_GE(test_support::Psnr(frame, TableColours(frame, indexed)), 31.0);
  EXPECT_EQ(frames::QuantizeFrame(frame).indices, indexed.indices) << "not deterministic";
}

TEST(BuildOctreePalette, KeepsASmallAreaOfADistinctColour) {
  // A green field of thousands of shades with one small red flower: a palette that went
  // by pixel count alone would spend every entry on the green.
  Frame frame(200, 200);
  for (std::int32_t y = 0; y < 200; ++y) {
    for (std::int32_t x = 0; x < 200; ++x) {
      const bool flower = (x - 100) * (x - 100) + (y - 100) * (y - 100) < 36;
      SetPixel(frame, x, y,
               flower ? frames::ColourValue(220, 20, 30)
                      : frames::ColourValue(static_cast<std::uint8_t>(20 + x / 4),
                                            static_cast<std::uint8_t>(100 + y / 2),
                                            static_cast<std::uint8_t>(30 + (x + y) % 40)));
    }
  }
  const std::vector<RgbColour> palette = frames::BuildOctreePalette(frame, 16);
  ASSERT_LE(palette.size(), 16u);
  const bool hasRed = std::any_of(palette.begin(), palette.end(), [](const RgbColour& c) {
    return c.red > 200 && c.green < 40 && c.blue < 50;
  });
  EXPECT_TRUE(hasRed);
}

TEST(BuildOctreePalette, FindsTheMeansOfSeparateClusters) {
  // Four tight clusters of many colours each: four entries, each the mean of one cluster.
  const std::uint32_t centres[] = {
      frames::ColourValue(30, 30, 30), frames::ColourValue(220, 40, 40),
      frames::ColourValue(40, 200, 60), frames::ColourValue(90, 90, 230)};
  Frame frame(64, 64);
  for (std::int32_t i = 0; i < 64 * 64; ++i) {
    const std::uint32_t centre = centres[i % 4];
    const int dr = i / 4 % 5 - 2;
    const int dg = i / 20 % 5 - 2;
    const int db = i / 100 % 5 - 2;
    SetPixel(
        frame, i % 64, i / 64,
        frames::ColourValue(static_cast<std::uint8_t>(static_cast<int>(centre & 0xFF) + dr),
                            static_cast<std::uint8_t>(static_cast<int>((centre >> 8) & 0xFF) + dg),
                            static_cast<std::uint8_t>(static_cast<int>(centre >> 16) + db)));
  }
  const std::vector<RgbColour> palette = frames::BuildOctreePalette(frame, 4);
  ASSERT_EQ(palette.size(), 4u);
  for (const std::uint32_t centre : centres) {
    const bool found = std::any_of(palette.begin(), palette.end(), [&](const RgbColour& c) {
      return std::abs(c.red - static_cast<int>(centre & 0xFF)) <= 1 &&
             std::abs(c.green - static_cast<int>((centre >> 8) & 0xFF)) <= 1 &&
             std::abs(c.blue - static_cast<int>(centre >> 16)) <= 1;
    });
    EXPECT_TRUE(found) << std::hex << centre;
  }
  EXPECT_TRUE(frames::BuildOctreePalette(Frame(3, 3), 256).empty());
}

TEST(BuildOctreePalette, MergesColoursOfTheSameLightnessFirst) {
  // Two pairs of colours as far apart in red, green and blue, one pair differing in green
  // (lightness 9.4 apart), the other in blue (1.8 apart): with one entry too few, the pair
  // that looks alike becomes one entry and the other stays apart.
  const frames::CountedColour colours[] = {{frames::ColourValue(0, 0, 0), 50},
                                           {frames::ColourValue(0, 16, 0), 50},
                                           {frames::ColourValue(128, 128, 0), 50},
                                           {frames::ColourValue(128, 128, 16), 50}};
  const std::vector<RgbColour> palette = frames::BuildOctreePalette(colours, 3);
  std::vector<std::uint32_t> values;
  for (const RgbColour& c : palette) values.push_back(frames::ColourValue(c.red, c.green, c.blue));
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values,
            (std::vector<std::uint32_t>{frames::ColourValue(0, 0, 0), frames::ColourValue(0, 16, 0),
                                        frames::ColourValue(128, 128, 8)}));
}

TEST(BuildOctreePalette, AThreadsEarlierFramesLeaveNoTrace) {
  // Each thread keeps its histogram from frame to frame and wipes only the cells a frame
  // touched: a frame must get the palette it gets on a thread that never saw another, after
  // a larger frame, a smaller one, one with cleared pixels and one cleared all over.
  std::mt19937 random(3);
  Frame photo(300, 200);
  for (std::int32_t y = 0; y < 200; ++y) {
    for (std::int32_t x = 0; x < 300; ++x) {
      SetPixel(photo, x, y,
               frames::ColourValue(static_cast<std::uint8_t>(x + random() % 16),
                                   static_cast<std::uint8_t>(y + random() % 16),
                                   static_cast<std::uint8_t>(random())));
    }
  }
  Frame partlyCleared = DistinctColours(40, 30, 900);
  for (std::int32_t x = 0; x < 40; ++x) ClearPixel(partlyCleared, x, 7);
  Frame allCleared(5, 5);
  for (std::int32_t i = 0; i < 25; ++i) ClearPixel(allCleared, i % 5, i / 5);
  const std::vector<Frame> frames = {photo, DistinctColours(17, 3, 51), partlyCleared, allCleared,
                                     photo};
  std::vector<std::vector<RgbColour>> fresh(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    std::thread([&] { fresh[i] = frames::BuildOctreePalette(frames[i], 255); }).join();
  }
  EXPECT_TRUE(fresh[3].empty());
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", frame " << i);
      const std::vector<RgbColour> palette = frames::BuildOctreePalette(frames[i], 255);
      ASSERT_EQ(palette.size(), fresh[i].size());
      for (std::size_t e = 0; e < palette.size(); ++e) {
        EXPECT_EQ(frames::ColourValue(palette[e].red, palette[e].green, palette[e].blue),
                  frames::ColourValue(fresh[i][e].red, fresh[i][e].green, fresh[i][e].blue))
            << "entry " << e;
      }
    }
  }
}

TEST(DitherFrame, DiffusesTheErrorInSerpentineOrder) {
  // Grey 100 with black and white only, worked by hand in sixteenths (all but a quarter of
  // each error, at most 64 kept back, passed on; shares rounded toward zero):
  // row 0 left to right: 1600 -> black, 1600 + 672 -> white, 1600 - 763 -> black;
  // row 1 right to left: 1732 -> black, 2024 -> black, 2610 -> white. Scanning row 1 from the
  // left as well would give black, black, white.
  Frame frame(3, 2);
  for (std::int32_t y = 0; y < 2; ++y) {
    for (std::int32_t x = 0; x < 3; ++x) SetPixel(frame, x, y, frames::ColourValue(100, 100, 100));
  }
  const RgbColour palette[] = {{0, 0, 0}, {255, 255, 255}};
  std::vector<std::uint8_t> indices(6, 9);
  frames::DitherFrame(frame, palette, 7, indices);
  EXPECT_EQ(indices, (std::vector<std::uint8_t>{0, 1, 0, 1, 0, 0}));
}

TEST(DitherFrame, KeepsTheAverageOfAFlatArea) {
  Frame frame(64, 64);
  for (std::int32_t y = 0; y < 64; ++y) {
    for (std::int32_t x = 0; x < 64; ++x) SetPixel(frame, x, y, frames::ColourValue(80, 120, 160));
  }
  ClearPixel(frame, 5, 5);
  // The colour lies inside the palette's hull but far from every entry.
  const RgbColour palette[] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  std::vector<std::uint8_t> indices(64 * 64);
  frames::DitherFrame(frame, palette, 200, indices);
  double sums[3] = {0, 0, 0};
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i == 5 * 64 + 5) {
      EXPECT_EQ(indices[i], 200);
      continue;
    }
    ASSERT_LT(indices[i], 5);
    sums[0] += palette[indices[i]].red;
    sums[1] += palette[indices[i]].green;
    sums[2] += palette[indices[i]].blue;
  }
  const double expected[3] = {80, 120, 160};
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(sums[c] / (64 * 64 - 1), expected[c], 3.0) << c;
}

}  // namespace
