#pragma once

#include <cstdint>
#include <filesystem>

#include "frames/frame.h"

namespace frames {

// How a picture of another size or shape than the canvas is fitted onto it.
enum class FitMode {
  // Whole, with its proportions, centred, on opaque black.
  Pad,
  // The same, the border around it cleared.
  Transparent,
  // With its proportions, just large enough to cover the canvas, centred; what overflows is
  // cut off.
  Fill,
};

// Below this alpha a pixel of a picture whose transparency is kept arrives cleared.
inline constexpr std::uint8_t kLeastOpaqueAlpha = 128;

struct FitOptions {
  FitMode mode = FitMode::Pad;
  // The picture's own transparency is kept: decoded with PictureAlpha::Kept, a pixel with alpha
  // below kLeastOpaqueAlpha arrives cleared, the others opaque in their own colour (not blended
  // over black). Else every pixel of the picture arrives opaque, blended over black.
  bool keepAlpha = false;
  friend bool operator==(const FitOptions&, const FitOptions&) = default;
};

// Builds a frame of canvasWidth x canvasHeight (both >= 1) from a picture of at least 1 x 1:
// the picture is fitted with its proportions (scale in double precision, the smaller of the
// two ratios, or the larger for FitMode::Fill; sizes rounded half to even, at least 1),
// centred with truncating division, scaled without smoothing, on black (cleared for
// FitMode::Transparent); every pixel is opaque but those cleared by the fit. A picture with
// kept alpha (fit.keepAlpha) comes from a decoder asked for PictureAlpha::Kept.
Frame CreateFrameBitmap(const Picture& picture, std::int32_t canvasWidth, std::int32_t canvasHeight,
                        FitOptions fit = {});
// The same frame; a picture that already has the canvas size becomes it in place, without
// a copy.
Frame CreateFrameBitmap(Picture&& picture, std::int32_t canvasWidth, std::int32_t canvasHeight,
                        FitOptions fit = {});

// The frame-building half of adding an image file: loads the picture (keeping its alpha when
// fit.keepAlpha), refuses an empty one with EInvalidGraphic "画像を読み込めません: <path>",
// builds its frame. Throws what the decoders throw.
Frame LoadImageFrame(const std::filesystem::path& path, std::int32_t canvasWidth,
                     std::int32_t canvasHeight, PictureNotes* notes = nullptr, FitOptions fit = {});

}  // namespace frames
