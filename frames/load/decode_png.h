#pragma once

#include <cstddef>
#include <span>

#include "frames/frame.h"

namespace frames {

// PNG through libpng: every colour type and bit depth, interlaced too; alpha blended over
// black in proportion; a tRNS colour leaves black.
Picture DecodePng(std::span<const std::byte> data);

}  // namespace frames
