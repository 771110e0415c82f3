#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "frames/colour.h"

// The variable-length-code LZW of GIF89a (section 22 and appendix F) for colour indices of
// up to 8 bits.
namespace frames {

// The minimum code size the plain writer always writes, whatever the table's size.
inline constexpr int kLzwMinimumCodeSize = 8;

// The least minimum code size for a table of `entries` (1 .. 256) entries: the bits of its
// largest index, but never under 2, which the format asks for.
int LzwCodeSizeFor(std::int32_t entries);

// Compresses `indices` (one byte per pixel, row by row, each below 2^codeSize) into a GIF
// LZW code stream of minimum code size `codeSize` (2 .. 8): a clear code first, the
// end-of-information code last, codes packed from the least significant bit up. When the
// code table is full a clear code starts a new one. The result is not yet cut into data
// sub-blocks.
std::vector<std::uint8_t> EncodeLzw(std::span<const std::uint8_t> indices,
                                    int codeSize = kLzwMinimumCodeSize);

// As EncodeLzw, but each code stands for the longest string of the table that the pixels
// from there on may be taken for: each pixel its own index, or another entry of `table`
// (the frame's colours, every index below its size) at most about `level` (1 ..
// kMaxLossyLevel, as GifSettings::lossy) from the colour it asks for, its own entry's plus
// half of what the pixel before it in its row gave up. The transparent index is never given
// up nor taken for another (transparentIndex < 0: none). `indices` is rewritten to what the
// codes decode to, so that the caller knows what a player shows; rows are rowLength pixels
// long.
std::vector<std::uint8_t> EncodeLzwLossy(std::span<std::uint8_t> indices, std::size_t rowLength,
                                         std::span<const RgbColour> table,
                                         std::int32_t transparentIndex, std::int32_t level,
                                         int codeSize);

// Appends `data` as data sub-blocks of 255 bytes (the last one shorter when it does not fill
// one) followed by the block terminator (GIF89a section 15).
void AppendSubBlocks(std::span<const std::uint8_t> data, std::vector<std::byte>& out);

}  // namespace frames
