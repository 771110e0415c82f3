#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "frames/frame.h"
#include "frames/scale/lanczos.h"

// LanczosResampler's rules as lanczos.h states them, written out the plain way in double
// precision over the whole 2-D footprint, with no weights rounded, no axis done first and no
// sum shortened, for the tests (and the quality figures of bench/) to hold the fast path to.
namespace lanczos_oracle {

// Every source pixel of an axis with its weight for output pixel `out`, those within the
// support, the weights scaled to sum to 1.
inline std::vector<std::pair<std::int32_t, double>> Weights(std::int32_t out, std::int32_t source,
                                                            std::int32_t target) {
  const double factor = static_cast<double>(source) / target;
  const double centre = (out + 0.5) * factor;
  std::vector<std::pair<std::int32_t, double>> weights;
  double total = 0;
  for (std::int32_t in = 0; in < source; ++in) {
    const double x = (in + 0.5 - centre) / factor;
    if (std::abs(x) >= 3.0) continue;
    const double weight = frames::LanczosWeight(x);
    weights.emplace_back(in, weight);
    total += weight;
  }
  for (auto& [in, weight] : weights) weight /= total;
  return weights;
}

struct Pixel {
  double opaque = 0;                    // the opaque pixels' share of the weight
  bool cleared = false;                 // that share at most half
  double blue = 0, green = 0, red = 0;  // when not cleared: the colours divided by the share
};

// The output pixel that the weights of one row and one column of the output make.
inline Pixel Reduce(const frames::Frame& frame,
                    const std::vector<std::pair<std::int32_t, double>>& rows,
                    const std::vector<std::pair<std::int32_t, double>>& columns) {
  double opaque = 0, blue = 0, green = 0, red = 0;
  for (const auto& [row, down] : rows) {
    for (const auto& [column, across] : columns) {
      const double weight = down * across;
      const std::uint8_t* bgra = frame.Row(row).data() + 4 * static_cast<std::size_t>(column);
      if (bgra[3] == 0) continue;
      opaque += weight;
      blue += weight * bgra[0];
      green += weight * bgra[1];
      red += weight * bgra[2];
    }
  }
  if (2 * opaque <= 1) return {opaque, true};
  const auto held = [](double v) { return std::clamp(v, 0.0, 255.0); };
  return {opaque, false, held(blue / opaque), held(green / opaque), held(red / opaque)};
}

// Every output pixel of the frame reduced to width x height, row by row.
inline std::vector<Pixel> ReducedFrame(const frames::Frame& frame, std::int32_t width,
                                       std::int32_t height) {
  std::vector<std::vector<std::pair<std::int32_t, double>>> columns;
  for (std::int32_t x = 0; x < width; ++x) columns.push_back(Weights(x, frame.Width(), width));
  std::vector<Pixel> pixels;
  for (std::int32_t y = 0; y < height; ++y) {
    const auto rows = Weights(y, frame.Height(), height);
    for (std::int32_t x = 0; x < width; ++x) {
      pixels.push_back(Reduce(frame, rows, columns[static_cast<std::size_t>(x)]));
    }
  }
  return pixels;
}

}  // namespace lanczos_oracle
