#include "frames/edit/crop.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

namespace frames {

std::optional<PixelRect> MapPreviewRect(std::int32_t frameWidth, std::int32_t frameHeight,
                                        std::int32_t previewWidth, std::int32_t previewHeight,
                                        std::int32_t fromX, std::int32_t fromY, std::int32_t toX,
                                        std::int32_t toY) {
  const PixelRect display =
      PreviewDisplayRect(frameWidth, frameHeight, previewWidth, previewHeight);
  if (display.width <= 0 || display.height <= 0) return std::nullopt;
  // Inside the fitted rectangle a point maps as a press does. Beyond its far edge it is the
  // last pixel: a reduced frame has more pixels than the rectangle, and its last column or row
  // would otherwise be out of reach.
  const auto map = [&](std::int32_t x, std::int32_t y) -> std::optional<PixelPoint> {
    const std::optional<PixelPoint> inside =
        MapPreviewPoint(frameWidth, frameHeight, previewWidth, previewHeight,
                        std::clamp(x, display.x, display.x + display.width - 1),
                        std::clamp(y, display.y, display.y + display.height - 1));
    if (!inside) return std::nullopt;
    return PixelPoint{x >= display.x + display.width ? frameWidth - 1 : inside->x,
                      y >= display.y + display.height ? frameHeight - 1 : inside->y};
  };
  const std::optional<PixelPoint> from = map(fromX, fromY);
  const std::optional<PixelPoint> to = map(toX, toY);
  assert(from && to);
  const std::int32_t left = std::min(from->x, to->x);
  const std::int32_t top = std::min(from->y, to->y);
  return PixelRect{left, top, std::max(from->x, to->x) - left + 1,
                   std::max(from->y, to->y) - top + 1};
}

bool RectInsideCanvas(const PixelRect& rect, std::int32_t width, std::int32_t height) {
  // In 64 bits: x + width of two large values must not wrap back inside.
  return rect.x >= 0 && rect.y >= 0 && rect.width >= 1 && rect.height >= 1 &&
         std::int64_t{rect.x} + rect.width <= width && std::int64_t{rect.y} + rect.height <= height;
}

Frame CropFrame(const Frame& frame, const PixelRect& rect) {
  assert(RectInsideCanvas(rect, frame.Width(), frame.Height()));
  Frame cropped(rect.width, rect.height, Frame::Unfilled{});
  const auto rowBytes = static_cast<std::size_t>(rect.width) * 4;
  const auto offset = static_cast<std::size_t>(rect.x) * 4;
  for (std::int32_t y = 0; y < rect.height; ++y) {
    const auto source = frame.Row(rect.y + y).subspan(offset, rowBytes);
    std::copy(source.begin(), source.end(), cropped.Row(y).begin());
  }
  return cropped;
}

}  // namespace frames
