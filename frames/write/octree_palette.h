#pragma once

#include <cstdint>
#include <vector>

#include "frames/colour.h"
#include "frames/frame.h"

namespace frames {

// At most maxColours (1 .. 256) colours for the opaque pixels of a frame by octree
// quantization; empty when every pixel is cleared.
std::vector<RgbColour> BuildOctreePalette(const Frame& frame, std::int32_t maxColours);

}  // namespace frames
