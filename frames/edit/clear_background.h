#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "frames/frame.h"

namespace frames {

// Colour distance (|dr| + |dg| + |db|) up to which a pixel belongs to the background.
inline constexpr std::int32_t BackgroundTolerance = 100;

struct PixelPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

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
                             std::int32_t tolerance = BackgroundTolerance);

// Told, in row y, of the pixels left .. right (inclusive) just before they are cleared, each
// pixel once; the frame still holds their colours. It must not change the frame.
using ClearedRowSink = std::function<void(std::int32_t y, std::int32_t left, std::int32_t right)>;

// ClearBackground that tells `beforeClearing` (when set) of every stretch it clears.
std::int64_t ClearBackground(Frame& frame, std::int32_t px, std::int32_t py, std::int32_t tolerance,
                             const ClearedRowSink& beforeClearing);

}  // namespace frames
