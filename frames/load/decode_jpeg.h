#pragma once

#include <cstddef>
#include <span>

#include "frames/frame.h"

namespace frames {

// JPEG through libjpeg-turbo: grey, colour, CMYK/YCCK, progressive. A fatal decoder error
// raises Error "JPEG エラー #<code>". Warnings do not stop it; a file cut short is told in
// `notes` when given.
Picture DecodeJpeg(std::span<const std::byte> data, PictureNotes* notes = nullptr);

}  // namespace frames
