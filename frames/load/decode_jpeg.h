#pragma once

#include <cstddef>
#include <span>

#include "frames/frame.h"

namespace frames {

// JPEG through libjpeg-turbo: grey, colour, CMYK/YCCK, progressive. A fatal decoder error
// raises Error "JPEG エラー #<code>".
Picture DecodeJpeg(std::span<const std::byte> data);

}  // namespace frames
