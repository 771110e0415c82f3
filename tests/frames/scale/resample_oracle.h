#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "frames/frame.h"

// The resampler's rules as resample.h states them, written out the plain way in double
// precision with nothing precomputed or divided down, for the tests (and the quality figures of
// bench/) to hold the fast path to.
namespace resample_oracle {

// The length of the overlap of output pixel `out` of `target` with source pixel `in` of
// `source` on one axis, in 1/target of a source pixel: the output pixel spans
// [out * source, (out + 1) * source), the source pixel [in * target, (in + 1) * target). The
// lengths are whole numbers, so their products and sums below are exact in a double.
inline double Overlap(std::int64_t out, std::int64_t in, std::int64_t source, std::int64_t target) {
  const std::int64_t from = std::max(out * source, in * target);
  const std::int64_t to = std::min((out + 1) * source, (in + 1) * target);
  return to > from ? static_cast<double>(to - from) : 0.0;
}

// Every source pixel of an axis with its overlap with output pixel `out`, those that overlap.
inline std::vector<std::pair<std::int32_t, double>> Overlaps(std::int32_t out, std::int32_t source,
                                                             std::int32_t target) {
  std::vector<std::pair<std::int32_t, double>> overlaps;
  for (std::int32_t in = 0; in < source; ++in) {
    const double length = Overlap(out, in, source, target);
    if (length > 0) overlaps.emplace_back(in, length);
  }
  return overlaps;
}

struct Pixel {
  bool cleared = false;
  double blue = 0, green = 0, red = 0;  // the exact means, when not cleared
};

// The output pixel that the overlaps of one row and one column of the output make: cleared
// where the cleared pixels' share of the weight is at least half, else the weighted mean colour
// of the opaque pixels alone.
inline Pixel Reduce(const frames::Frame& frame,
                    const std::vector<std::pair<std::int32_t, double>>& rows,
                    const std::vector<std::pair<std::int32_t, double>>& columns) {
  double total = 0, cleared = 0, blue = 0, green = 0, red = 0;
  for (const auto& [row, down] : rows) {
    for (const auto& [column, across] : columns) {
      const double weight = down * across;
      const std::uint8_t* bgra = frame.Row(row).data() + 4 * static_cast<std::size_t>(column);
      total += weight;
      if (bgra[3] == 0) {
        cleared += weight;
        continue;
      }
      blue += weight * bgra[0];
      green += weight * bgra[1];
      red += weight * bgra[2];
    }
  }
  if (2 * cleared >= total) return {true};
  const double opaque = total - cleared;
  return {false, blue / opaque, green / opaque, red / opaque};
}

// Output pixel (x, y) of the frame reduced to width x height.
inline Pixel ReducedPixel(const frames::Frame& frame, std::int32_t width, std::int32_t height,
                          std::int32_t x, std::int32_t y) {
  return Reduce(frame, Overlaps(y, frame.Height(), height), Overlaps(x, frame.Width(), width));
}

// Every output pixel of the frame reduced to width x height, row by row.
inline std::vector<Pixel> ReducedFrame(const frames::Frame& frame, std::int32_t width,
                                       std::int32_t height) {
  std::vector<std::vector<std::pair<std::int32_t, double>>> columns;
  for (std::int32_t x = 0; x < width; ++x) columns.push_back(Overlaps(x, frame.Width(), width));
  std::vector<Pixel> pixels;
  for (std::int32_t y = 0; y < height; ++y) {
    const auto rows = Overlaps(y, frame.Height(), height);
    for (std::int32_t x = 0; x < width; ++x) {
      pixels.push_back(Reduce(frame, rows, columns[static_cast<std::size_t>(x)]));
    }
  }
  return pixels;
}

}  // namespace resample_oracle
