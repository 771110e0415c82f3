#include "frames/load/canvas.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "frames/errors.h"
#include "frames/load/load_picture.h"

namespace frames {

namespace {

// Half-way values go to the even neighbour (12.5 -> 12, 13.5 -> 14): std::nearbyint under the
// default rounding mode does exactly that.
std::int32_t RoundedSide(double value) {
  const double rounded = std::nearbyint(value);
  return rounded < 1.0 ? 1 : static_cast<std::int32_t>(rounded);
}

// Source index for each of `target` destination positions: the source pixel under the centre
// of the destination pixel, so enlarging repeats whole pixels and reducing drops rows and
// columns evenly, never averaging.
std::vector<std::int32_t> NearestSourceMap(std::int32_t target, std::int32_t source) {
  std::vector<std::int32_t> map(static_cast<std::size_t>(target));
  for (std::int32_t i = 0; i < target; ++i) {
    const std::int64_t s = ((2 * std::int64_t{i} + 1) * source) / (2 * std::int64_t{target});
    map[static_cast<std::size_t>(i)] =
        static_cast<std::int32_t>(std::min<std::int64_t>(s, source - 1));
  }
  return map;
}

}  // namespace

Frame CreateFrameBitmap(const Picture& picture, std::int32_t canvasWidth,
                        std::int32_t canvasHeight) {
  assert(canvasWidth >= 1 && canvasHeight >= 1);
  assert(!picture.Empty());
  const std::int32_t w = picture.Width();
  const std::int32_t h = picture.Height();

  Frame frame(canvasWidth, canvasHeight, Frame::Unfilled{});

  const double scale = std::min(static_cast<double>(canvasWidth) / static_cast<double>(w),
                                static_cast<double>(canvasHeight) / static_cast<double>(h));
  const std::int32_t dw = std::min(RoundedSide(w * scale), canvasWidth);
  const std::int32_t dh = std::min(RoundedSide(h * scale), canvasHeight);
  const std::int32_t x0 = (canvasWidth - dw) / 2;
  const std::int32_t y0 = (canvasHeight - dh) / 2;

  const std::vector<std::int32_t> columns = NearestSourceMap(dw, w);
  const std::vector<std::int32_t> rows = NearestSourceMap(dh, h);

  // Black, opaque border; the picture's own pixels are copied opaque as well, so its
  // transparency never reaches the frame. Every byte is written: the frame starts unfilled.
  const auto border = [](std::uint8_t* out, std::int32_t from, std::int32_t to) {
    for (std::int32_t x = from; x < to; ++x) {
      out[4 * x] = 0;
      out[4 * x + 1] = 0;
      out[4 * x + 2] = 0;
      out[4 * x + 3] = 255;
    }
  };
  for (std::int32_t y = 0; y < canvasHeight; ++y) {
    std::uint8_t* out = frame.Row(y).data();
    const bool inside = y >= y0 && y < y0 + dh;
    if (!inside) {
      border(out, 0, canvasWidth);
      continue;
    }
    const std::uint8_t* in = picture.Row(rows[static_cast<std::size_t>(y - y0)]).data();
    border(out, 0, x0);
    std::uint8_t* dst = out + 4 * static_cast<std::ptrdiff_t>(x0);
    for (std::int32_t i = 0; i < dw; ++i) {
      const std::uint8_t* src =
          in + 4 * static_cast<std::ptrdiff_t>(columns[static_cast<std::size_t>(i)]);
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      dst[3] = 255;
      dst += 4;
    }
    border(out, x0 + dw, canvasWidth);
  }
  return frame;
}

Frame CreateFrameBitmap(Picture&& picture, std::int32_t canvasWidth, std::int32_t canvasHeight) {
  if (picture.Width() != canvasWidth || picture.Height() != canvasHeight) {
    return CreateFrameBitmap(std::as_const(picture), canvasWidth, canvasHeight);
  }
  // Fitted at its own size, every source index maps to itself: only alpha changes.
  Frame frame = std::move(picture);
  const std::span<std::uint8_t> bytes = frame.Bytes();
  for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
  return frame;
}

Frame LoadImageFrame(const std::filesystem::path& path, std::int32_t canvasWidth,
                     std::int32_t canvasHeight, PictureNotes* notes) {
  Picture picture = LoadPicture(path, notes);
  if (picture.Empty()) throw EInvalidGraphic("画像を読み込めません: " + path.string());
  return CreateFrameBitmap(std::move(picture), canvasWidth, canvasHeight);
}

}  // namespace frames
