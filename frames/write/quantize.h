#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "frames/colour.h"
#include "frames/frame.h"

// Colour reduction of one frame for the GIF writer: a palette from the frame's own opaque
// pixels by octree quantization, then Floyd-Steinberg error diffusion in serpentine order.
namespace frames {

// A frame as a colour table and one table index per pixel.
struct IndexedFrame {
  // Entries from colourCount on carry no colour of the frame and are black.
  std::array<RgbColour, 256> table{};
  // Entries 0 .. colourCount - 1 are the colours the opaque pixels are mapped to.
  std::int32_t colourCount = 0;
  // -1 when no pixel is cleared; otherwise colourCount, an entry holding black that no
  // opaque pixel is mapped to.
  std::int32_t transparentIndex = -1;
  // width x height indices, row 0 first.
  std::vector<std::uint8_t> indices;
};

// Reduces a frame to at most 256 colours, 255 when it has cleared pixels (alpha 0). A frame
// with no more distinct opaque colours than that keeps them exactly, pixel for pixel;
// otherwise the palette comes from BuildOctreePalette and the pixels from DitherFrame. Only
// alpha decides what is cleared, never the colour. Same frame, same result. Throws
// std::bad_alloc when its buffers cannot be had.
IndexedFrame QuantizeFrame(const Frame& frame);

// At most maxColours (1 .. 256) colours for the opaque pixels of a frame by octree
// quantization; empty when every pixel is cleared.
std::vector<RgbColour> BuildOctreePalette(const Frame& frame, std::int32_t maxColours);

// Maps every opaque pixel to the nearest palette colour (squared distance in red, green and
// blue; the lowest index on a tie) to its own colour plus the error diffused to it, each
// channel held to 0 .. 255, with Floyd-Steinberg weights 7, 3, 5, 1 (/16; each share rounded
// toward zero to whole units), the rows scanned top down, the first from the left and each
// further one in the opposite direction to the row before. Cleared pixels get
// transparentIndex and pass no error on. `indices` holds width x height entries; `palette`
// holds 1 to 256 colours unless every pixel is cleared.
void DitherFrame(const Frame& frame, std::span<const RgbColour> palette,
                 std::uint8_t transparentIndex, std::span<std::uint8_t> indices);

}  // namespace frames
