#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frames/colour.h"
#include "frames/frame.h"
#include "frames/write/detail/simd.h"

// The quantizer's rules as dither.h states them, written out the plain way with nothing
// cached, bounded or vectorised, for the tests to hold the optimised search and dither to;
// and the random palettes and frames the tests feed both.
namespace quantize_oracle {

// The index of the palette colour at the least squared distance in red, green and blue; the
// lowest index among equally near ones.
inline std::uint8_t NearestIndex(std::span<const frames::RgbColour> palette, int red, int green,
                                 int blue) {
  std::size_t best = 0;
  int bestDistance = std::numeric_limits<int>::max();
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const int dr = red - palette[i].red;
    const int dg = green - palette[i].green;
    const int db = blue - palette[i].blue;
    const int distance = dr * dr + dg * dg + db * db;
    // Strictly less: a later entry at the same distance leaves the lower index in place.
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return static_cast<std::uint8_t>(best);
}

// Floyd-Steinberg over the whole frame, with errors counted in sixteenths of a unit: each
// opaque pixel holds its own colour plus the error carried to it, each channel held to
// 0 .. 255 (0 .. 4080 sixteenths), and takes the colour nearest to that held colour rounded
// to whole units (halves up). Of the held colour's error, all but a quarter (rounded down,
// at most 64 sixteenths) passes on as 7/16 ahead, 3/16 below behind, 5/16 below and 1/16
// below ahead, each share rounded toward zero (as C++ integer division does). Even rows (the
// first is row 0) run left to right, odd rows right to left. Cleared pixels take
// transparentIndex; what was carried to them is lost and they pass nothing on. Error leaving
// the frame is lost.
inline std::vector<std::uint8_t> Dither(const frames::Frame& frame,
                                        std::span<const frames::RgbColour> palette,
                                        std::uint8_t transparentIndex) {
  const int width = frame.Width();
  const int height = frame.Height();
  const auto at = [width](int x, int y) { return static_cast<std::size_t>(y * width + x); };
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::array<int, 3>> carried(pixels);  // red, green, blue, in sixteenths
  std::vector<std::uint8_t> indices(pixels, transparentIndex);
  const auto carry = [&](int x, int y, int channel, int share) {
    if (x >= 0 && x < width && y < height) carried[at(x, y)][channel] += share;
  };
  for (int y = 0; y < height; ++y) {
    const int ahead = y % 2 == 0 ? 1 : -1;
    for (int i = 0; i < width; ++i) {
      const int x = ahead == 1 ? i : width - 1 - i;
      const std::uint8_t* bgra = frame.Row(y).data() + x * 4;
      if (bgra[3] == 0) continue;
      const std::array<int, 3> held = {std::clamp(bgra[2] * 16 + carried[at(x, y)][0], 0, 4080),
                                       std::clamp(bgra[1] * 16 + carried[at(x, y)][1], 0, 4080),
                                       std::clamp(bgra[0] * 16 + carried[at(x, y)][2], 0, 4080)};
      const auto whole = [](int sixteenths) { return (sixteenths + 8) / 16; };
      const std::uint8_t index =
          NearestIndex(palette, whole(held[0]), whole(held[1]), whole(held[2]));
      indices[at(x, y)] = index;
      const std::array<int, 3> chosen = {palette[index].red, palette[index].green,
                                         palette[index].blue};
      for (int c = 0; c < 3; ++c) {
        const int error = held[c] - chosen[c] * 16;
        const int kept = std::min(std::abs(error) / 4, 64);
        const int passed = error < 0 ? error + kept : error - kept;
        carry(x + ahead, y, c, passed * 7 / 16);
        carry(x - ahead, y + 1, c, passed * 3 / 16);
        carry(x, y + 1, c, passed * 5 / 16);
        carry(x + ahead, y + 1, c, passed * 1 / 16);
      }
    }
  }
  return indices;
}

// ---------------------------------------------------------------------------------------
// Random inputs

inline int Uniform(std::mt19937& random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random);
}

inline std::uint8_t Channel(int value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// A value at an edge of the search's cells, 8 and 32 values wide per channel, or next to one:
// where a bound one value off would show.
inline std::uint8_t CellEdgeValue(std::mt19937& random) {
  const int width = Uniform(random, 0, 1) == 0 ? 8 : 32;
  const int edge =
      Uniform(random, 0, 256 / width - 1) * width + (Uniform(random, 0, 1) == 0 ? 0 : width - 1);
  return Channel(edge + Uniform(random, -1, 1));
}

struct RandomPalette {
  std::string kind;
  std::vector<frames::RgbColour> colours;
};

// Palettes of 1, 2, 255, 256 and other sizes: spread over the cube, in tight clusters (many
// entries for one cell of the search), with repeated colours (ties), on cell edges, and at
// the extremes of each channel.
inline RandomPalette MakePalette(std::mt19937& random, int round) {
  static constexpr int kSizes[] = {1, 2, 3, 8, 9, 17, 64, 255, 256, 0};
  int size = kSizes[round % std::size(kSizes)];
  if (size == 0) size = Uniform(random, 1, 256);
  const int kind = round / static_cast<int>(std::size(kSizes)) % 5;
  RandomPalette palette;
  palette.colours.resize(static_cast<std::size_t>(size));
  const auto spread = [&] {
    return frames::RgbColour{Channel(Uniform(random, 0, 255)), Channel(Uniform(random, 0, 255)),
                             Channel(Uniform(random, 0, 255))};
  };
  switch (kind) {
    case 0:
      palette.kind = "spread";
      for (frames::RgbColour& c : palette.colours) c = spread();
      break;
    case 1: {
      palette.kind = "clustered";
      std::vector<frames::RgbColour> centres(static_cast<std::size_t>(Uniform(random, 1, 4)));
      for (frames::RgbColour& c : centres) c = spread();
      const int radius = Uniform(random, 1, 8);
      for (frames::RgbColour& c : palette.colours) {
        const frames::RgbColour& centre = centres[static_cast<std::size_t>(
            Uniform(random, 0, static_cast<int>(centres.size()) - 1))];
        c = {Channel(centre.red + Uniform(random, -radius, radius)),
             Channel(centre.green + Uniform(random, -radius, radius)),
             Channel(centre.blue + Uniform(random, -radius, radius))};
      }
      break;
    }
    case 2: {
      palette.kind = "repeated colours";
      std::vector<frames::RgbColour> pool(static_cast<std::size_t>(size / 3 + 1));
      for (frames::RgbColour& c : pool) c = spread();
      for (frames::RgbColour& c : palette.colours) {
        c = pool[static_cast<std::size_t>(Uniform(random, 0, static_cast<int>(pool.size()) - 1))];
      }
      break;
    }
    case 3:
      palette.kind = "cell edges";
      for (frames::RgbColour& c : palette.colours) {
        c = {CellEdgeValue(random), CellEdgeValue(random), CellEdgeValue(random)};
      }
      break;
    default: {
      palette.kind = "extremes";
      static constexpr std::uint8_t kValues[] = {0, 1, 2, 127, 128, 253, 254, 255};
      const auto extreme = [&] { return kValues[Uniform(random, 0, 7)]; };
      for (frames::RgbColour& c : palette.colours) c = {extreme(), extreme(), extreme()};
      break;
    }
  }
  palette.kind += " x" + std::to_string(size);
  return palette;
}

inline std::string SimdName(const testing::TestParamInfo<frames::detail::Simd>& info) {
  return info.param == frames::detail::Simd::kNone ? "Plain" : "Sse2";
}

}  // namespace quantize_oracle

namespace frames::detail {

// Names the arithmetic in test output instead of printing its bytes.
inline void PrintTo(Simd simd, std::ostream* out) {
  *out << (simd == Simd::kNone ? "plain C++" : "SSE2");
}

}  // namespace frames::detail
