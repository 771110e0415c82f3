#pragma once

// Internal to the PNG decoder.

#include <cstddef>
#include <span>

#include "frames/frame.h"

namespace frames {

// The image data of an 8-bit RGB (`channels` 3) or RGBA (4) PNG without interlace and without
// tRNS, read from the chunk data that starts at byte `idatStart` of `file` (the first IDAT's
// length and type just before it), into `picture` (already of the PNG's size) as blue, green,
// red and alpha 255, alpha blended over black. Returns false at the first thing that is not
// an intact, plain stream (a bad checksum, a broken or short zlib stream, data after its end,
// an unknown filter, a chunk cut off), leaving the picture's bytes undefined; the caller then
// hands the file to libpng, which says what is wrong in its own words. Throws only
// std::bad_alloc, for its row buffers.
bool DecodePlainPngImage(std::span<const std::byte> file, std::size_t idatStart, int channels,
                         Picture& picture);

}  // namespace frames
