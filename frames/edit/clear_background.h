#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "frames/frame.h"

namespace frames {

// Colour distance (|dr| + |dg| + |db|) up to which a pixel belongs to the background.
inline constexpr std::int32_t kBackgroundTolerance = 100;

struct PixelPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// A rectangle of width x height pixels whose top-left pixel is (x, y).
struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Where MapPreviewPoint takes a frame of frameWidth x frameHeight (both >= 1) to lie in a
// preview area of previewWidth x previewHeight (both >= 0): the largest rectangle of the
// frame's proportions in whole pixels, at least 1 pixel thick, centred. Its width or height
// is 0 when the area's is.
PixelRect PreviewDisplayRect(std::int32_t frameWidth, std::int32_t frameHeight,
                             std::int32_t previewWidth, std::int32_t previewHeight);

// Maps point (x, y) of a preview area of previewWidth x previewHeight to a pixel of a frame
// of frameWidth x frameHeight (both >= 1) fitted into it with integer arithmetic; no pixel
// when the point lies outside the fitted rectangle.
std::optional<PixelPoint> MapPreviewPoint(std::int32_t frameWidth, std::int32_t frameHeight,
                                          std::int32_t previewWidth, std::int32_t previewHeight,
                                          std::int32_t x, std::int32_t y);

// Clears, in place, the 4-connected area around (px, py) of pixels within `tolerance` of the
// start colour: all four bytes become 0. Scratch memory is allocated before the first pixel
// is written, so a failed allocation leaves the frame unchanged. Returns the number of pixels
// cleared.
std::int64_t ClearBackground(Frame& frame, std::int32_t px, std::int32_t py,
                             std::int32_t tolerance = kBackgroundTolerance);

// Finds, without changing the frame, the pixels that ClearBackground would clear: their bytes
// in `mask` (width x height, row by row) become 1, the others stay as they were. Returns their
// number. Throws what ClearBackground throws.
std::int64_t FindBackground(const Frame& frame, std::int32_t px, std::int32_t py,
                            std::int32_t tolerance, std::span<std::uint8_t> mask);

}  // namespace frames
