#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "frames/colour.h"
#include "frames/frame.h"
#include "frames/write/dither.h"
#include "frames/write/octree_palette.h"

// Colour reduction of one frame for the GIF writer: a palette from the frame's own opaque
// pixels by octree quantization, then Floyd-Steinberg error diffusion in serpentine order.
// This header is the quantizer's face: it brings both steps along for those that call them
// on their own.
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

// Reduces a frame to at most tableEntries (2 .. 256) colours, one fewer when it has cleared
// pixels (alpha 0), which take an entry of their own. A frame with no more distinct opaque
// colours than that keeps them exactly, pixel for pixel;
// otherwise the palette comes from BuildOctreePalette (of its exact colours when it has at
// most 4096, else of the frame) and the pixels from DitherFrame. Only
// alpha decides what is cleared, never the colour. Same frame, same result. Throws
// std::bad_alloc when its buffers cannot be had.
IndexedFrame QuantizeFrame(const Frame& frame, std::int32_t tableEntries = 256);

}  // namespace frames
