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

// round(sum / divisor), halves up, for a divisor below 2^36. The estimate through the inverse
// errs by about 2^-44 at most, while a quotient that is not a half lies at least
// 1 / (2 divisor) > 2^-37 from one: only an exact half can come out low, and whole numbers
// settle that.
std::uint8_t RoundedQuotient(std::uint64_t sum, std::uint64_t divisor, double inverse) {
  auto q = static_cast<std::uint64_t>(static_cast<double>(sum) * inverse + 0.5);
  if (2 * (q + 1) * divisor <= 2 * sum + divisor) ++q;
  return static_cast<std::uint8_t>(q);
}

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

Resampler::Resampler(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t targetWidth,
                     std::int32_t targetHeight)
    : source_{sourceWidth, sourceHeight}, target_{targetWidth, targetHeight} {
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
  across_ = MakeAxis(sourceWidth, targetWidth);
  down_ = MakeAxis(sourceHeight, targetHeight);
}

Resampler::Axis Resampler::MakeAxis(std::int32_t sourceSide, std::int32_t targetSide) {
  Axis axis;
  const std::int32_t divisor = std::gcd(sourceSide, targetSide);
  axis.source = sourceSide / divisor;
  axis.target = targetSide / divisor;
  axis.first.resize(static_cast<std::size_t>(targetSide));
  axis.tapOffsets.reserve(static_cast<std::size_t>(targetSide) + 1);
  axis.weights.reserve(static_cast<std::size_t>(sourceSide) + static_cast<std::size_t>(targetSide));
  const std::int64_t s = axis.source;
  const std::int64_t t = axis.target;
  for (std::int64_t i = 0; i < targetSide; ++i) {
    const std::int64_t begin = i * s;
    const std::int64_t end = begin + s;
    std::int64_t j = begin / t;
    axis.first[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(j);
    axis.tapOffsets.push_back(static_cast<std::uint32_t>(axis.weights.size()));
    for (; j * t < end; ++j) {
      axis.weights.push_back(
          static_cast<std::uint32_t>(std::min(end, (j + 1) * t) - std::max(begin, j * t)));
    }
  }
  axis.tapOffsets.push_back(static_cast<std::uint32_t>(axis.weights.size()));
  return axis;
}

namespace {

// Output row y's source rows, weighted, summed channel by channel into `sums` (4 per source
// pixel). Each sum is at most 255 x the axis's source units, below 2^28.
void SumRows(const Frame& frame, std::int32_t first, const std::uint32_t* weights, std::size_t taps,
             std::uint32_t* sums) {
  const std::size_t count = frame.Row(0).size();
  const std::uint8_t* row = frame.Row(first).data();
  for (std::size_t i = 0; i < count; ++i) sums[i] = weights[0] * row[i];
  for (std::size_t t = 1; t < taps; ++t) {
    row = frame.Row(first + static_cast<std::int32_t>(t)).data();
    const std::uint32_t weight = weights[t];
    for (std::size_t i = 0; i < count; ++i) sums[i] += weight * row[i];
  }
}

}  // namespace

template <typename Sum>
void Resampler::SumColumns(const std::uint32_t* sums, std::uint8_t* out) const {
  // A cleared pixel's four bytes are 0, so the sums of the bytes as they stand are already
  // the sums premultiplied by alpha, and alpha's own sum is 255 x the opaque area.
  const std::uint64_t area = std::uint64_t(across_.source) * std::uint64_t(down_.source);
  const double inverseArea = 1.0 / static_cast<double>(area);
  for (std::int32_t x = 0; x < target_.width; ++x) {
    const std::size_t from = across_.tapOffsets[static_cast<std::size_t>(x)];
    const std::size_t to = across_.tapOffsets[static_cast<std::size_t>(x) + 1];
    const std::uint32_t* p =
        sums + 4 * static_cast<std::size_t>(across_.first[static_cast<std::size_t>(x)]);
    Sum blue = 0, green = 0, red = 0, alpha = 0;
    for (std::size_t t = from; t < to; ++t, p += 4) {
      const Sum weight = across_.weights[t];
      blue += weight * p[0];
      green += weight * p[1];
      red += weight * p[2];
      alpha += weight * p[3];
    }
    std::uint8_t* pixel = out + 4 * static_cast<std::size_t>(x);
    const std::uint64_t opaque = std::uint64_t{alpha} / 255;
    // Cleared where the cleared area is at least half: 2 (area - opaque) >= area.
    if (2 * opaque <= area) {
      pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;
      continue;
    }
    const double inverse = opaque == area ? inverseArea : 1.0 / static_cast<double>(opaque);
    pixel[0] = RoundedQuotient(blue, opaque, inverse);
    pixel[1] = RoundedQuotient(green, opaque, inverse);
    pixel[2] = RoundedQuotient(red, opaque, inverse);
    pixel[3] = 255;
  }
}

Frame Resampler::Resample(const Frame& frame) const {
  if (frame.Width() != source_.width || frame.Height() != source_.height) {
    throw Error("フレームの大きさが揃っていません（" + SizeText(source_.width, source_.height) +
                " と " + SizeText(frame.Width(), frame.Height()) + "）");
  }
  if (target_ == source_) return frame;
  Frame out(target_.width, target_.height, Frame::Unfilled{});
  std::vector<std::uint32_t> sums(4 * static_cast<std::size_t>(source_.width));
  // The weighted sums reach 255 x the area of an output pixel in units, below 2^36; 32 bits
  // hold them for every reduction by a whole or a small ratio.
  const std::uint64_t area = std::uint64_t(across_.source) * std::uint64_t(down_.source);
  const bool narrow = area * 255 <= std::numeric_limits<std::uint32_t>::max();
  for (std::int32_t y = 0; y < target_.height; ++y) {
    const std::size_t from = down_.tapOffsets[static_cast<std::size_t>(y)];
    const std::size_t to = down_.tapOffsets[static_cast<std::size_t>(y) + 1];
    SumRows(frame, down_.first[static_cast<std::size_t>(y)], down_.weights.data() + from, to - from,
            sums.data());
    if (narrow) {
      SumColumns<std::uint32_t>(sums.data(), out.Row(y).data());
    } else {
      SumColumns<std::uint64_t>(sums.data(), out.Row(y).data());
    }
  }
  return out;
}

Frame ResampleFrame(const Frame& frame, std::int32_t width, std::int32_t height) {
  return Resampler(frame.Width(), frame.Height(), width, height).Resample(frame);
}

}  // namespace frames
