#include "frames/scale/resample.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>
#include <locale>
#include <numeric>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "frames/errors.h"
#include "frames/limits.h"
#include "frames/scale/detail/reduction_checks.h"

namespace frames {

namespace {

// Half-way values go to the even neighbour, as CreateFrameBitmap rounds fitted sizes.
std::int32_t RoundedSide(double value) {
  const double rounded = std::nearbyint(value);
  return rounded < 1.0 ? 1 : static_cast<std::int32_t>(rounded);
}

// The factor as typed in C's notation whatever the program's locale: "0.5", "2", "nan".
std::string FactorText(double factor) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << factor;
  return text.str();
}

// The high half of a 64 x 64-bit product.
std::uint64_t MultiplyHigh(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 Wide;
  return static_cast<std::uint64_t>((static_cast<Wide>(a) * b) >> 64);
#else
  const std::uint64_t low = (a & 0xFFFFFFFF) * (b & 0xFFFFFFFF);
  const std::uint64_t middle1 = (a >> 32) * (b & 0xFFFFFFFF);
  const std::uint64_t middle2 = (a & 0xFFFFFFFF) * (b >> 32);
  const std::uint64_t carry = ((low >> 32) + (middle1 & 0xFFFFFFFF) + (middle2 & 0xFFFFFFFF)) >> 32;
  return (a >> 32) * (b >> 32) + (middle1 >> 32) + (middle2 >> 32) + carry;
#endif
}

// Division by one divisor d >= 2 (every divisor here is twice an area; for 1 the multiplier
// would not fit) as a multiplication by c = ceil(2^64 / d): with c = 2^64 / d + e, 0 <= e < 1,
// the product n c / 2^64 exceeds n / d by n e / 2^64, less than the 1 / d that the quotient's
// fraction leaves to spare whenever n d < 2^64, so its whole part is the quotient.
class Reciprocal {
 public:
  explicit Reciprocal(std::uint64_t divisor) : multiplier_(~std::uint64_t{0} / divisor + 1) {}
  std::uint64_t Divide(std::uint64_t n) const { return MultiplyHigh(n, multiplier_); }

 private:
  std::uint64_t multiplier_;
};

}  // namespace

FrameSize ComputeScaledSize(std::int32_t canvasWidth, std::int32_t canvasHeight,
                            const ScaleRequest& request) {
  assert(canvasWidth >= 1 && canvasHeight >= 1);
  const double width = canvasWidth;
  const double height = canvasHeight;
  if (const auto* factor = std::get_if<ScaleFactor>(&request)) {
    // Written so that NaN fails too.
    if (!(factor->factor > 0.0 && factor->factor <= 1.0)) {
      throw Error("縮小の倍率は 0 より大きく 1 以下の数にしてください（" +
                  FactorText(factor->factor) + "）");
    }
    return {RoundedSide(width * factor->factor), RoundedSide(height * factor->factor)};
  }
  // The products of two sides are whole numbers below 2^41 and so exact in a double, and
  // their quotient is rounded once: a half-way size is seen as one.
  if (const auto* toWidth = std::get_if<ScaleToWidth>(&request)) {
    if (toWidth->width < 1) {
      throw Error("縮小後の幅は 1 ピクセル以上にしてください（" + std::to_string(toWidth->width) +
                  "）");
    }
    if (toWidth->width >= canvasWidth) return {canvasWidth, canvasHeight};
    return {toWidth->width, RoundedSide(height * toWidth->width / width)};
  }
  const std::int32_t toHeight = std::get<ScaleToHeight>(request).height;
  if (toHeight < 1) {
    throw Error("縮小後の高さは 1 ピクセル以上にしてください（" + std::to_string(toHeight) + "）");
  }
  if (toHeight >= canvasHeight) return {canvasWidth, canvasHeight};
  return {RoundedSide(width * toHeight / height), toHeight};
}

void CheckReduction(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t targetWidth,
                    std::int32_t targetHeight) {
  if (sourceWidth < 1 || sourceHeight < 1) throw Error("空のフレームは縮小できません");
  // No frame is larger, and within these sides every sum below fits its integer.
  if (sourceWidth > kMaxPictureSide || sourceHeight > kMaxPictureSide ||
      std::int64_t{sourceWidth} * sourceHeight > kMaxPicturePixels) {
    throw ELimitExceeded("画像が大きすぎます（" + SizeText(sourceWidth, sourceHeight) +
                         "、上限は一辺 " + std::to_string(kMaxPictureSide) + " ピクセル、全体で " +
                         std::to_string(kMaxPicturePixels) + " ピクセル）");
  }
  if (targetWidth < 1 || targetHeight < 1 || targetWidth > sourceWidth ||
      targetHeight > sourceHeight) {
    throw Error("縮小後の大きさ " + SizeText(targetWidth, targetHeight) + " は 1 x 1 から " +
                SizeText(sourceWidth, sourceHeight) + " までにしてください");
  }
}

void CheckFrameSize(const Frame& frame, FrameSize source) {
  if (frame.Width() != source.width || frame.Height() != source.height) {
    throw Error("フレームの大きさが揃っていません（" + SizeText(source.width, source.height) +
                " と " + SizeText(frame.Width(), frame.Height()) + "）");
  }
}

Resampler::Resampler(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t targetWidth,
                     std::int32_t targetHeight)
    : source_{sourceWidth, sourceHeight}, target_{targetWidth, targetHeight} {
  CheckReduction(sourceWidth, sourceHeight, targetWidth, targetHeight);
  across_ = MakeAxis(sourceWidth, targetWidth);
  down_ = MakeAxis(sourceHeight, targetHeight);
}

Resampler::Axis Resampler::MakeAxis(std::int32_t sourceSide, std::int32_t targetSide) {
  Axis axis;
  const std::int32_t divisor = std::gcd(sourceSide, targetSide);
  axis.source = sourceSide / divisor;
  axis.target = targetSide / divisor;
  const std::int64_t s = axis.source;
  const std::int64_t t = axis.target;
  // Output pixel i spans the source pixels from begin / t to (end - 1) / t.
  const auto firstOf = [&](std::int64_t i) { return i * s / t; };
  const auto lastOf = [&](std::int64_t i) { return ((i + 1) * s - 1) / t; };
  for (std::int64_t i = 0; i < targetSide; ++i) {
    axis.taps = std::max(axis.taps, static_cast<std::int32_t>(lastOf(i) - firstOf(i) + 1));
  }
  axis.first.resize(static_cast<std::size_t>(targetSide));
  axis.weights.assign(static_cast<std::size_t>(targetSide) * static_cast<std::size_t>(axis.taps),
                      0);
  for (std::int64_t i = 0; i < targetSide; ++i) {
    const std::int64_t begin = i * s;
    const std::int64_t end = begin + s;
    // The last pixels' taps start early enough to stay inside the side; the extra ones weigh 0.
    const std::int64_t first = std::min(firstOf(i), std::int64_t{sourceSide} - axis.taps);
    axis.first[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(first);
    std::uint32_t* weights = &axis.weights[static_cast<std::size_t>(i * axis.taps)];
    for (std::int64_t j = firstOf(i); j <= lastOf(i); ++j) {
      weights[j - first] =
          static_cast<std::uint32_t>(std::min(end, (j + 1) * t) - std::max(begin, j * t));
    }
  }
  return axis;
}

namespace {

// One source row times its weight, written into the sums (`add` false) or added to them.
template <typename RowSum, typename Weight>
void AddRow(const std::uint8_t* row, std::size_t count, Weight weight, bool add, RowSum* sums) {
  if (add) {
    for (std::size_t i = 0; i < count; ++i) {
      sums[i] = static_cast<RowSum>(sums[i] + static_cast<RowSum>(weight * row[i]));
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) sums[i] = static_cast<RowSum>(weight * row[i]);
  }
}

// Output row y's source rows, weighted, summed channel by channel into `sums` (4 per source
// pixel). Each sum is at most 255 x the axis's source units, which RowSum must hold.
template <typename RowSum>
void SumRows(const Frame& frame, std::int32_t first, const std::uint32_t* weights,
             std::int32_t taps, RowSum* sums) {
  const std::size_t count = frame.Row(0).size();
  bool add = false;
  for (std::int32_t t = 0; t < taps; ++t) {
    if (weights[t] == 0) continue;  // a padding tap: a whole row for nothing
    const std::uint8_t* row = frame.Row(first + t).data();
    // A 16-bit weight lets a byte times it be multiplied 8 at a time even where the sums
    // take 32 bits: SSE2 multiplies 16-bit lanes into 32-bit products, not 32-bit lanes.
    if (weights[t] <= std::numeric_limits<std::uint16_t>::max()) {
      AddRow(row, count, static_cast<std::uint16_t>(weights[t]), add, sums);
    } else {
      AddRow(row, count, static_cast<RowSum>(weights[t]), add, sums);
    }
    add = true;
  }
}

}  // namespace

template <typename RowSum, typename Sum>
void Resampler::SumColumns(const RowSum* sums, std::uint8_t* out) const {
  // A cleared pixel's four bytes are 0, so the sums of the bytes as they stand are already
  // the sums premultiplied by alpha, and alpha's own sum is 255 x the opaque area.
  const std::uint64_t area = std::uint64_t(across_.source) * std::uint64_t(down_.source);
  const Reciprocal wholeArea(2 * area);
  for (std::int32_t x = 0; x < target_.width; ++x) {
    const RowSum* p =
        sums + 4 * static_cast<std::size_t>(across_.first[static_cast<std::size_t>(x)]);
    const std::uint32_t* weights =
        &across_.weights[static_cast<std::size_t>(x) * static_cast<std::size_t>(across_.taps)];
    Sum blue = 0, green = 0, red = 0, alpha = 0;
    for (std::int32_t t = 0; t < across_.taps; ++t, p += 4) {
      const Sum weight = weights[t];
      blue += weight * Sum{p[0]};
      green += weight * Sum{p[1]};
      red += weight * Sum{p[2]};
      alpha += weight * Sum{p[3]};
    }
    std::uint8_t* pixel = out + 4 * static_cast<std::size_t>(x);
    const std::uint64_t opaque = std::uint64_t{alpha} / 255;
    // Cleared where the cleared area is at least half: 2 (area - opaque) >= area.
    if (2 * opaque <= area) {
      pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;
      continue;
    }
    // Each channel rounded half up: floor((2 sum + opaque) / (2 opaque)).
    if constexpr (sizeof(Sum) == 4) {
      // Here the numerator is below 511 x area and the divisor at most 2 x area, with
      // area < 2^24: their product stays below 2^64 as Reciprocal needs.
      const Reciprocal divisor = opaque == area ? wholeArea : Reciprocal(2 * opaque);
      pixel[0] = static_cast<std::uint8_t>(divisor.Divide(2 * std::uint64_t{blue} + opaque));
      pixel[1] = static_cast<std::uint8_t>(divisor.Divide(2 * std::uint64_t{green} + opaque));
      pixel[2] = static_cast<std::uint8_t>(divisor.Divide(2 * std::uint64_t{red} + opaque));
    } else {
      pixel[0] = static_cast<std::uint8_t>((2 * blue + opaque) / (2 * opaque));
      pixel[1] = static_cast<std::uint8_t>((2 * green + opaque) / (2 * opaque));
      pixel[2] = static_cast<std::uint8_t>((2 * red + opaque) / (2 * opaque));
    }
    pixel[3] = 255;
  }
}

Frame Resampler::Resample(const Frame& frame) const {
  CheckFrameSize(frame, source_);
  if (target_ == source_) return frame;
  Frame out(target_.width, target_.height, Frame::Unfilled{});
  // The sums of a row of output reach 255 x the source units of the vertical axis, and those
  // of an output pixel 255 x its area in units, below 2^36. The narrowest integers that hold
  // them do the work: 16 and 32 bits for every reduction by a whole or a small ratio.
  const std::uint64_t area = std::uint64_t(across_.source) * std::uint64_t(down_.source);
  const bool narrowRows = 255 * down_.source <= std::numeric_limits<std::uint16_t>::max();
  const bool narrow = area * 255 <= std::numeric_limits<std::uint32_t>::max();
  if (narrowRows && narrow) {
    ResampleRows<std::uint16_t, std::uint32_t>(frame, out);
  } else if (narrow) {
    ResampleRows<std::uint32_t, std::uint32_t>(frame, out);
  } else {
    ResampleRows<std::uint32_t, std::uint64_t>(frame, out);
  }
  return out;
}

template <typename RowSum, typename Sum>
void Resampler::ResampleRows(const Frame& frame, Frame& out) const {
  std::vector<RowSum> sums(4 * static_cast<std::size_t>(source_.width));
  for (std::int32_t y = 0; y < target_.height; ++y) {
    SumRows(frame, down_.first[static_cast<std::size_t>(y)],
            &down_.weights[static_cast<std::size_t>(y) * static_cast<std::size_t>(down_.taps)],
            down_.taps, sums.data());
    SumColumns<RowSum, Sum>(sums.data(), out.Row(y).data());
  }
}

Frame ResampleFrame(const Frame& frame, std::int32_t width, std::int32_t height) {
  return Resampler(frame.Width(), frame.Height(), width, height).Resample(frame);
}

}  // namespace frames
