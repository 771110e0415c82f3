#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The variable-length-code LZW of GIF89a (section 22 and appendix F) for 8-bit colour indices,
// that is with LZW minimum code size 8.
namespace frames {

inline constexpr int kLzwMinimumCodeSize = 8;

// Compresses `indices` (one byte per pixel, row by row) into a GIF LZW code stream: a clear
// code first, the end-of-information code last, codes packed from the least significant bit
// up. When the code table is full a clear code starts a new one. The result is not yet cut
// into data sub-blocks.
std::vector<std::uint8_t> EncodeLzw(std::span<const std::uint8_t> indices);

// Appends `data` as data sub-blocks of 255 bytes (the last one shorter when it does not fill
// one) followed by the block terminator (GIF89a section 15).
void AppendSubBlocks(std::span<const std::uint8_t> data, std::vector<std::byte>& out);

}  // namespace frames
