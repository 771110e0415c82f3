/*
 * Reduces a frame by a Lanczos-3 filter held as fixed-point weight tables, one per axis, which the
 * constructor builds once from the sizes alone. Resample then makes each output row in two passes:
 * SumLanczosRows weighs the source rows of that output row into 16-bit sums, and SumLanczosColumns
 * weighs those sums across into BGRA pixels. A pixel whose footprint holds a cleared pixel comes
 * out marked with kLanczosEdgeMark, and a final scan replaces each marked pixel with the area
 * average's pixel from area_. When an axis reduces by more than 64, no tables are built and area_
 * does the whole reduction.
 */
#include "frames/scale/lanczos.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

#include "frames/scale/detail/lanczos_kernels.h"
#include "frames/scale/detail/reduction_checks.h"
#include "frames/scale/resample.h"

namespace frames {

namespace {

// One whole weight, 2^14 = 16384; each output pixel's weights sum to exactly this.
constexpr std::int32_t kWeightOne = 1 << detail::kLanczosWeightBits;
constexpr double kLobes = 3.0;
constexpr std::int64_t kMaxLanczosFactor = 64;

}  // namespace

double LanczosWeight(double x) {
  x = std::abs(x);
  if (x >= kLobes) return 0.0;
  // At 0 the formula would divide 0 by 0, while the limit there is 1.
  if (x < 1e-12) return 1.0;
  const double pix = std::numbers::pi * x;
  // For example, x = 0.5: pix = pi/2, so 3 x 1 x 0.5 / (pi^2 / 4) = 6 / pi^2, about 0.608.
  return kLobes * std::sin(pix) * std::sin(pix / kLobes) / (pix * pix);
}

LanczosResampler::LanczosResampler(std::int32_t sourceWidth, std::int32_t sourceHeight,
                                   std::int32_t targetWidth, std::int32_t targetHeight)
    : area_(sourceWidth, sourceHeight, targetWidth, targetHeight),
      source_{sourceWidth, sourceHeight},
      target_{targetWidth, targetHeight} {
  // The products are taken in 64 bits, since 64 x a target side can pass the int32 range. For
  // example, 6500 -> 100 is a factor of 65, so the area average does everything.
  areaOnly_ = sourceWidth > kMaxLanczosFactor * std::int64_t{targetWidth} ||
              sourceHeight > kMaxLanczosFactor * std::int64_t{targetHeight};
  // The axes stay empty, and Resample reads them only when areaOnly_ is false.
  if (areaOnly_) return;
  across_ = MakeAxis(sourceWidth, targetWidth);
  down_ = MakeAxis(sourceHeight, targetHeight);
}

LanczosResampler::Axis LanczosResampler::MakeAxis(std::int32_t sourceSide,
                                                  std::int32_t targetSide) {
  Axis axis;
  const double factor = static_cast<double>(sourceSide) / targetSide;
  const double support = kLobes * factor;
  // Output pixel i's taps: the source pixels whose centres lie within the support.
  const auto range = [&](std::int32_t i) {
    const double centre = (i + 0.5) * factor;
    // For example, side 10 -> 5 gives factor 2 and support 6, so output 0 (centre 1) takes source
    // pixels 0 .. 6, since floor(7.5) = 7 is the exclusive end.
    const auto begin = static_cast<std::int32_t>(std::max(0.0, std::floor(centre - support + 0.5)));
    const auto end =
        static_cast<std::int32_t>(std::min<double>(sourceSide, std::floor(centre + support + 0.5)));
    // At least one tap, even where the rounding leaves the range empty.
    return std::pair{begin, std::max(end, begin + 1)};
  };
  if (sourceSide == targetSide) {
    // Every other tap's weight is a sinc at a whole number: 0.
    axis.taps = 1;
  } else {
    for (std::int32_t i = 0; i < targetSide; ++i) {
      const auto [begin, end] = range(i);
      axis.taps = std::max(axis.taps, end - begin);
    }
  }
  axis.first.resize(static_cast<std::size_t>(targetSide));
  axis.weights.assign(static_cast<std::size_t>(targetSide) * static_cast<std::size_t>(axis.taps),
                      0);
  std::vector<double> exact;
  for (std::int32_t i = 0; i < targetSide; ++i) {
    std::int16_t* weights =
        &axis.weights[static_cast<std::size_t>(i) * static_cast<std::size_t>(axis.taps)];
    if (sourceSide == targetSide) {
      axis.first[static_cast<std::size_t>(i)] = i;
      weights[0] = static_cast<std::int16_t>(kWeightOne);
      continue;
    }
    const auto [begin, end] = range(i);
    const double centre = (i + 0.5) * factor;
    exact.clear();
    double total = 0;
    for (std::int32_t j = begin; j < end; ++j) {
      exact.push_back(LanczosWeight((j + 0.5 - centre) / factor));
      total += exact.back();
    }
    // The last pixels' taps start early enough to stay inside the side; the extra ones weigh 0.
    const std::int32_t first = std::min(begin, sourceSide - axis.taps);
    axis.first[static_cast<std::size_t>(i)] = first;
    std::int32_t sum = 0;
    std::size_t largest = 0;
    for (std::size_t k = 0; k < exact.size(); ++k) {
      // Dividing by total rescales the weights of pixels cut off at the edge, so that they still
      // sum to one.
      const auto weight = static_cast<std::int32_t>(std::lround(exact[k] / total * kWeightOne));
      weights[static_cast<std::size_t>(begin - first) + k] = static_cast<std::int16_t>(weight);
      sum += weight;
      if (exact[k] > exact[largest]) largest = k;
    }
    // The rounding's remainder goes to the largest weight, so that a footprint of one colour
    // keeps it exactly and a fully opaque one has exactly the opaque alpha sum.
    std::int16_t& top = weights[static_cast<std::size_t>(begin - first) + largest];
    top = static_cast<std::int16_t>(top + (kWeightOne - sum));
#ifndef NDEBUG
    // The lobes' overshoot bounds the sums: rows' sums stay within 16 bits and those across
    // within 31.
    std::int32_t positive = 0, negative = 0;
    for (std::int32_t t = 0; t < axis.taps; ++t) {
      (weights[t] > 0 ? positive : negative) += weights[t];
    }
    // A sum past these bounds could overflow the kernels' 16-bit row sums; the check runs only in
    // debug builds.
    assert(positive <= kWeightOne * 3 / 2 && -negative <= kWeightOne / 2);
#endif
  }
  return axis;
}

Frame LanczosResampler::Resample(const Frame& frame) const {
  CheckFrameSize(frame, source_);
  // Returns a copy of the input, byte for byte.
  if (target_ == source_) return frame;
  if (areaOnly_) return area_.Resample(frame);
  Frame out(target_.width, target_.height, Frame::Unfilled{});
  const std::size_t count = 4 * static_cast<std::size_t>(source_.width);
  std::vector<std::int16_t> sums(count);
  std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(down_.taps));
  std::vector<std::int16_t> rowWeights(static_cast<std::size_t>(down_.taps));
  for (std::int32_t y = 0; y < target_.height; ++y) {
    const std::int32_t first = down_.first[static_cast<std::size_t>(y)];
    const std::int16_t* weights =
        &down_.weights[static_cast<std::size_t>(y) * static_cast<std::size_t>(down_.taps)];
    // Padding taps left out: a whole row for nothing.
    int taps = 0;
    for (std::int32_t t = 0; t < down_.taps; ++t) {
      // Any tap of weight 0 is skipped, padding or not, so taps may end up below down_.taps.
      if (weights[t] == 0) continue;
      rows[static_cast<std::size_t>(taps)] = frame.Row(first + t).data();
      rowWeights[static_cast<std::size_t>(taps)] = weights[t];
      ++taps;
    }
    // sums is reused for every output row; each call overwrites all count entries, 4 per source
    // pixel.
    detail::SumLanczosRows(rows.data(), rowWeights.data(), taps, count, sums.data());
    detail::SumLanczosColumns(sums.data(), across_.first.data(), across_.weights.data(),
                              across_.taps, target_.width, out.Row(y).data());
  }
  const std::span<std::uint8_t> bytes = out.Bytes();
  bool edges = false;
  // The scan stops at the first mark, since a single mark is enough to need the area average.
  for (std::size_t i = 3; i < bytes.size() && !edges; i += 4) {
    edges = bytes[i] == detail::kLanczosEdgeMark;
  }
  if (!edges) return out;
  // The whole frame is averaged, but only the marked pixels are taken from it; both frames have
  // the target size, so the offsets match.
  const Frame area = area_.Resample(frame);
  const std::span<const std::uint8_t> areaBytes = area.Bytes();
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    if (bytes[i + 3] == detail::kLanczosEdgeMark) {
      std::copy(areaBytes.begin() + static_cast<std::ptrdiff_t>(i),
                areaBytes.begin() + static_cast<std::ptrdiff_t>(i + 4),
                bytes.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return out;
}

Frame LanczosResampleFrame(const Frame& frame, std::int32_t width, std::int32_t height) {
  return LanczosResampler(frame.Width(), frame.Height(), width, height).Resample(frame);
}

}  // namespace frames
