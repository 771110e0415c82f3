#pragma once

// Internal to the PNG decoder.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "frames/frame.h"

namespace frames {

// The image data of an 8-bit RGB (`channels` 3) or RGBA (4) PNG of width x height without
// interlace and without tRNS, read from the chunk data that starts at byte `idatStart` of
// `file` (the first IDAT's length and type just before it), as a picture of blue, green, red
// and alpha 255, alpha blended over black. Gives nothing at the first thing that is not an
// intact, plain stream (a bad checksum, a broken or short zlib stream, data after its end, an
// unknown filter, a chunk cut off); the caller then hands the file to libpng, which says what
// is wrong in its own words. Throws what Frame's constructor throws, and std::bad_alloc.
std::optional<Picture> DecodePlainPngImage(std::span<const std::byte> file, std::size_t idatStart,
                                           int channels, std::int32_t width, std::int32_t height);

}  // namespace frames
