#pragma once

// Internal to the GIF writers: the blocks of a GIF89a file (sections 17 to 27 of the format),
// laid out byte by byte, so that the plain writer and the optimising one cannot drift apart.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "frames/colour.h"
#include "frames/gif_format.h"

namespace frames::detail {

void PutByte(std::vector<std::byte>& out, unsigned value);
// GIF89a numbers are little-endian (section 4).
void PutWord(std::vector<std::byte>& out, unsigned value);
void PutText(std::vector<std::byte>& out, std::string_view text);

// Header and logical screen descriptor (sections 17, 18): no global colour table, yet colour
// resolution 7 and table size 7, 0x77.
void PutHeader(std::vector<std::byte>& out, std::int32_t width, std::int32_t height);

// NETSCAPE2.0 looping application extension (section 26), before the first frame only;
// loopCount 0 repeats forever. A file that is to play once goes without it.
void PutLoopExtension(std::vector<std::byte>& out, std::uint16_t loopCount);

// Graphic control extension (section 23); transparentIndex < 0 for none.
void PutGraphicControl(std::vector<std::byte>& out, gif::Disposal disposal, std::int32_t delayCs,
                       std::int32_t transparentIndex);

// Image descriptor, local colour table and image data (sections 20, 21, 22). The table's size
// must be a power of two from 2 to 256; codes is the LZW code stream of minimum code size
// codeSize (one that the table's indices fit), cut here into sub-blocks.
void PutImage(std::vector<std::byte>& out, std::int32_t left, std::int32_t top, std::int32_t width,
              std::int32_t height, std::span<const RgbColour> table,
              std::span<const std::uint8_t> codes, int codeSize);

}  // namespace frames::detail
