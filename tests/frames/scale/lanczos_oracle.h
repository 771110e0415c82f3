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
// sum shortened, for the tests to hold the fast path to. Where the footprint holds a cleared
// pixel the output pixel is the area average's, which resample_oracle.h states.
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

// Whether the reduction to width x height is the area average's alone: more than 64 source
// pixels to one output pixel on an axis.
inline bool AreaOnly(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t width,
                     std::int32_t height) {
  return sourceWidth > 64 * std::int64_t{width} || sourceHeight > 64 * std::int64_t{height};
}

struct Pixel {
  bool edge = false;                    // a cleared pixel in the footprint: the area average's
  double blue = 0, green = 0, red = 0;  // otherwise: the filtered colours, held to 0..255
};

// The output pixel that the weights of one row and one column of the output make. A pixel
// is in the footprint when its weight on each axis is at least half of 2^-14, the step of the
// fast path's weights; below that it weighs nothing there.
inline Pixel Reduce(const frames::Frame& frame,
                    const std::vector<std::pair<std::int32_t, double>>& rows,
                    const std::vector<std::pair<std::int32_t, double>>& columns) {
  constexpr double kNone = 0.5 / (1 << 14);
  double blue = 0, green = 0, red = 0;
  for (const auto& [row, down] : rows) {
    for (const auto& [column, across] : columns) {
      const std::uint8_t* bgra = frame.Row(row).data() + 4 * static_cast<std::size_t>(column);
      if (bgra[3] == 0) {
        if (std::abs(down) >= kNone && std::abs(across) >= kNone) return {true};
        continue;
      }
      const double weight = down * across;
      blue += weight * bgra[0];
      green += weight * bgra[1];
      red += weight * bgra[2];
    }
  }
  const auto held = [](double v) { return std::clamp(v, 0.0, 255.0); };
  return {false, held(blue), held(green), held(red)};
}

}  // namespace lanczos_oracle
