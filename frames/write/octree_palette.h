#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "frames/colour.h"
#include "frames/frame.h"

namespace frames {

// At most maxColours (1 .. 256) colours for the opaque pixels of a frame by octree
// quantization; empty when every pixel is cleared.
std::vector<RgbColour> BuildOctreePalette(const Frame& frame, std::int32_t maxColours);

// A distinct colour (ColourValue) and how many pixels have it.
struct CountedColour {
  std::uint32_t colour;
  std::uint32_t count;
};

// The same for a frame whose distinct opaque colours are known exactly, each with its pixel
// count (all counts at least 1): the tree goes down to single colours, so a frame of a few
// colours more than maxColours keeps all but a few of them exactly, where the cells of the
// frame's histogram would fold whole runs of near colours (a grey ramp) into one.
std::vector<RgbColour> BuildOctreePalette(std::span<const CountedColour> colours,
                                          std::int32_t maxColours);

}  // namespace frames
