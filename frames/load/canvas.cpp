#include "frames/load/canvas.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "frames/errors.h"
#include "frames/load/load_picture.h"

namespace frames {

namespace {

// Half-way values go to the even neighbour (12.5 -> 12, 13.5 -> 14): std::nearbyint under the
// default rounding mode does exactly that. In 64 bits: a picture filling a canvas of the other
// shape is scaled far past any 32-bit side before it is cut.
std::int64_t RoundedSide(double value) {
  const double rounded = std::nearbyint(value);
  return rounded < 1.0 ? 1 : static_cast<std::int64_t>(rounded);
}

// Source index for each of the destination positions first .. first + count - 1 of a picture
// scaled from `source` to `scaled` pixels and placed at `offset`: the source pixel under the
// centre of the destination pixel, so enlarging repeats whole pixels and reducing drops rows
// and columns evenly, never averaging.
std::vector<std::int32_t> NearestSourceMap(std::int32_t first, std::int32_t count,
                                           std::int64_t offset, std::int64_t scaled,
                                           std::int32_t source) {
  std::vector<std::int32_t> map(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int64_t at = first + i - offset;
    const std::int64_t s = ((2 * at + 1) * source) / (2 * scaled);
    map[static_cast<std::size_t>(i)] =
        static_cast<std::int32_t>(std::min<std::int64_t>(s, source - 1));
  }
  return map;
}

// One pixel of the picture as it arrives in the frame.
inline void PutPicturePixel(std::uint8_t* dst, const std::uint8_t* src, bool keepAlpha) {
  if (keepAlpha && src[3] < kLeastOpaqueAlpha) {
    std::memset(dst, 0, 4);
    return;
  }
  dst[0] = src[0];
  dst[1] = src[1];
  dst[2] = src[2];
  dst[3] = 255;
}

}  // namespace

Frame CreateFrameBitmap(const Picture& picture, std::int32_t canvasWidth, std::int32_t canvasHeight,
                        FitOptions fit) {
  assert(canvasWidth >= 1 && canvasHeight >= 1);
  assert(!picture.Empty());
  const std::int32_t w = picture.Width();
  const std::int32_t h = picture.Height();

  Frame frame(canvasWidth, canvasHeight, Frame::Unfilled{});

  const double widthRatio = static_cast<double>(canvasWidth) / static_cast<double>(w);
  const double heightRatio = static_cast<double>(canvasHeight) / static_cast<double>(h);
  std::int64_t dw = 0;
  std::int64_t dh = 0;
  if (fit.mode == FitMode::Fill) {
    // Covering: at least the canvas on both sides, whatever the rounding.
    const double scale = std::max(widthRatio, heightRatio);
    dw = std::max<std::int64_t>(RoundedSide(w * scale), canvasWidth);
    dh = std::max<std::int64_t>(RoundedSide(h * scale), canvasHeight);
  } else {
    const double scale = std::min(widthRatio, heightRatio);
    dw = std::min<std::int64_t>(RoundedSide(w * scale), canvasWidth);
    dh = std::min<std::int64_t>(RoundedSide(h * scale), canvasHeight);
  }
  // Negative where the picture overflows the canvas: the overflow is cut on both sides alike.
  const std::int64_t x0 = (canvasWidth - dw) / 2;
  const std::int64_t y0 = (canvasHeight - dh) / 2;
  const auto left = static_cast<std::int32_t>(std::max<std::int64_t>(x0, 0));
  const auto right = static_cast<std::int32_t>(std::min<std::int64_t>(x0 + dw, canvasWidth));
  const auto top = static_cast<std::int32_t>(std::max<std::int64_t>(y0, 0));
  const auto bottom = static_cast<std::int32_t>(std::min<std::int64_t>(y0 + dh, canvasHeight));

  const std::vector<std::int32_t> columns = NearestSourceMap(left, right - left, x0, dw, w);
  const std::vector<std::int32_t> rows = NearestSourceMap(top, bottom - top, y0, dh, h);

  // Black, opaque border, or cleared; the picture's own pixels are copied opaque as well
  // unless its transparency is kept. Every byte is written: the frame starts unfilled.
  const std::uint8_t borderAlpha = fit.mode == FitMode::Transparent ? 0 : 255;
  const auto border = [borderAlpha](std::uint8_t* out, std::int32_t from, std::int32_t to) {
    for (std::int32_t x = from; x < to; ++x) {
      out[4 * x] = 0;
      out[4 * x + 1] = 0;
      out[4 * x + 2] = 0;
      out[4 * x + 3] = borderAlpha;
    }
  };
  for (std::int32_t y = 0; y < canvasHeight; ++y) {
    std::uint8_t* out = frame.Row(y).data();
    const bool inside = y >= top && y < bottom;
    if (!inside) {
      border(out, 0, canvasWidth);
      continue;
    }
    const std::uint8_t* in = picture.Row(rows[static_cast<std::size_t>(y - top)]).data();
    border(out, 0, left);
    std::uint8_t* dst = out + 4 * static_cast<std::ptrdiff_t>(left);
    // The test of kept alpha outside the row's loop, so that each loop is the plain copy it
    // needs to be.
    const auto copyRow = [&](auto keepAlpha) {
      for (std::int32_t i = 0; i < right - left; ++i) {
        PutPicturePixel(dst,
                        in + 4 * static_cast<std::ptrdiff_t>(columns[static_cast<std::size_t>(i)]),
                        keepAlpha);
        dst += 4;
      }
    };
    if (fit.keepAlpha) {
      copyRow(std::true_type{});
    } else {
      copyRow(std::false_type{});
    }
    border(out, right, canvasWidth);
  }
  return frame;
}

Frame CreateFrameBitmap(Picture&& picture, std::int32_t canvasWidth, std::int32_t canvasHeight,
                        FitOptions fit) {
  if (picture.Width() != canvasWidth || picture.Height() != canvasHeight) {
    return CreateFrameBitmap(std::as_const(picture), canvasWidth, canvasHeight, fit);
  }
  // Fitted at its own size, every source index maps to itself and no mode leaves a border:
  // only alpha changes.
  Frame frame = std::move(picture);
  const std::span<std::uint8_t> bytes = frame.Bytes();
  if (!fit.keepAlpha) {
    for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
    return frame;
  }
  for (std::size_t i = 0; i < bytes.size(); i += 4) PutPicturePixel(&bytes[i], &bytes[i], true);
  return frame;
}

Frame LoadImageFrame(const std::filesystem::path& path, std::int32_t canvasWidth,
                     std::int32_t canvasHeight, PictureNotes* notes, FitOptions fit) {
  Picture picture =
      LoadPicture(path, notes, fit.keepAlpha ? PictureAlpha::Kept : PictureAlpha::OverBlack);
  if (picture.Empty()) throw EInvalidGraphic("画像を読み込めません: " + path.string());
  return CreateFrameBitmap(std::move(picture), canvasWidth, canvasHeight, fit);
}

}  // namespace frames
