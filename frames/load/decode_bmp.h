#pragma once

#include <cstddef>
#include <span>

#include "frames/frame.h"

namespace frames {

// BMP by our own decoder: 1, 4, 8, 16, 24, 32 bits; BI_RGB, BI_BITFIELDS, RLE8, RLE4;
// bottom-up and top-down. Not starting with "BM": EInvalidGraphic "ビットマップ画像が無効です".
Picture DecodeBmp(std::span<const std::byte> data);

}  // namespace frames
