#pragma once

#include <cstdint>
#include <filesystem>

#include "frames/frame.h"

namespace frames {

// Builds a frame of canvasWidth x canvasHeight (both >= 1) from a picture of at least 1 x 1:
// the picture is fitted with its proportions (scale in double precision, sizes rounded half
// to even, at least 1), centred with truncating division, scaled without smoothing, on black;
// then every pixel is made opaque.
Frame CreateFrameBitmap(const Picture& picture, std::int32_t canvasWidth,
                        std::int32_t canvasHeight);
// The same frame; a picture that already has the canvas size becomes it in place, without
// a copy.
Frame CreateFrameBitmap(Picture&& picture, std::int32_t canvasWidth, std::int32_t canvasHeight);

// The frame-building half of adding an image file: loads the picture, refuses an empty one
// with EInvalidGraphic "画像を読み込めません: <path>", builds its frame. Throws what the
// decoders throw.
Frame LoadImageFrame(const std::filesystem::path& path, std::int32_t canvasWidth,
                     std::int32_t canvasHeight, PictureNotes* notes = nullptr);

}  // namespace frames
