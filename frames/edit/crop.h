#pragma once

#include <cstdint>
#include <optional>

#include "frames/edit/clear_background.h"
#include "frames/frame.h"

// Cutting every frame down to one rectangle of the canvas.
namespace frames {

// The rectangle a drag on the preview draws, from the press at (fromX, fromY) to the point
// (toX, toY) of a preview area of previewWidth x previewHeight, in pixels of a frame of
// frameWidth x frameHeight (both >= 1) shown there as MapPreviewPoint fits it. A point inside
// the fitted rectangle is the pixel a press there clears; one outside it is held to the edge
// it passed, the frame's first or last row or column. The pixels of both points belong to
// the rectangle: it lies inside the frame and is at least 1 x 1. None when the area has no
// width or height.
std::optional<PixelRect> MapPreviewRect(std::int32_t frameWidth, std::int32_t frameHeight,
                                        std::int32_t previewWidth, std::int32_t previewHeight,
                                        std::int32_t fromX, std::int32_t fromY, std::int32_t toX,
                                        std::int32_t toY);

// Whether `rect` is at least 1 x 1 and lies wholly inside a canvas of width x height.
bool RectInsideCanvas(const PixelRect& rect, std::int32_t width, std::int32_t height);

// The part of `frame` inside `rect` (RectInsideCanvas of the frame's size) as a frame of the
// rectangle's size, pixels and alpha as they were. Throws ELimitExceeded when it cannot be held.
Frame CropFrame(const Frame& frame, const PixelRect& rect);

}  // namespace frames
