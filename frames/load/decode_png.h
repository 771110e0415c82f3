#pragma once

#include <cstddef>
#include <span>

#include "frames/frame.h"

namespace frames {

// How the image data of an 8-bit RGB or RGBA PNG without interlace or tRNS is read: by our
// own unfiltering straight into the picture (libpng still reads the header and takes over at
// the first thing out of the ordinary), or by libpng alone, as every other PNG is; the
// second exists for comparing the two.
enum class PngRoute { kPlainImageDataDirect, kLibpngOnly };

// PNG through libpng: every colour type and bit depth, interlaced too; alpha blended over
// black in proportion; a tRNS colour leaves black. Throws ELimitExceeded for a declared size
// past the limits (before anything is allocated) and Error with "PNG エラー: " and the reason
// for a file libpng refuses. Both routes give the same pixels and the same messages.
// With PictureAlpha::Kept the alpha stays as the file has it, the colours unblended.
Picture DecodePng(std::span<const std::byte> data);
Picture DecodePngByRoute(std::span<const std::byte> data, PngRoute route,
                         PictureAlpha alpha = PictureAlpha::OverBlack);

}  // namespace frames
