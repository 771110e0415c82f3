/*
 * Appends the blocks of a GIF89a file, byte by byte, to a caller's growing byte vector. Each
 * function writes one whole block through PutByte, and PutWord writes 16-bit fields little-endian.
 */
#include "frames/write/detail/gif_blocks.h"

#include <cassert>

#include "frames/write/lzw.h"

namespace frames::detail {

// The cast to std::byte keeps only the low 8 bits, so callers pass values of 0 to 255.
void PutByte(std::vector<std::byte>& out, unsigned value) {
  out.push_back(static_cast<std::byte>(value));
}

void PutWord(std::vector<std::byte>& out, unsigned value) {
  // For example, 300 (0x012C) is written as 0x2C and then 0x01.
  PutByte(out, value & 0xFF);
  PutByte(out, (value >> 8) & 0xFF);
}

void PutText(std::vector<std::byte>& out, std::string_view text) {
  for (const char c : text) PutByte(out, static_cast<unsigned char>(c));
}

void PutHeader(std::vector<std::byte>& out, std::int32_t width, std::int32_t height) {
  PutText(out, gif::kSignature);
  // Width and height take 16-bit fields, so they must lie within 0 to 65535.
  PutWord(out, static_cast<unsigned>(width));
  PutWord(out, static_cast<unsigned>(height));
  PutByte(out, 0x77);
  PutByte(out, 0);  // background colour index
  PutByte(out, 0);  // pixel aspect ratio: none given
}

void PutLoopExtension(std::vector<std::byte>& out, std::uint16_t loopCount) {
  PutByte(out, gif::kExtensionIntroducer);
  PutByte(out, gif::kApplicationLabel);
  PutByte(out, gif::kApplicationIdentifierBytes);
  PutText(out, gif::kLoopApplication);
  PutByte(out, gif::kLoopSubBlockBytes);
  PutByte(out, gif::kLoopSubBlockId);
  PutWord(out, loopCount);
  PutByte(out, gif::kBlockTerminator);
}

void PutGraphicControl(std::vector<std::byte>& out, gif::Disposal disposal, std::int32_t delayCs,
                       std::int32_t transparentIndex) {
  assert(delayCs >= 0 && delayCs <= 0xFFFF);
  const bool transparent = transparentIndex >= 0;
  PutByte(out, gif::kExtensionIntroducer);
  PutByte(out, gif::kGraphicControlLabel);
  PutByte(out, gif::kGraphicControlBytes);
  PutByte(out, gif::PackControlFields(disposal, transparent));
  PutWord(out, static_cast<unsigned>(delayCs));
  // The index byte is written even without transparency, as 0, so the block keeps its length.
  PutByte(out, transparent ? static_cast<unsigned>(transparentIndex) : 0);
  PutByte(out, gif::kBlockTerminator);
}

void PutImage(std::vector<std::byte>& out, std::int32_t left, std::int32_t top, std::int32_t width,
              std::int32_t height, std::span<const RgbColour> table,
              std::span<const std::uint8_t> codes, int codeSize) {
  // This finds the smallest power of two that is at least the table size, starting from 2 entries.
  // A 16-entry table gives sizeBits 4, and the field below stores 3.
  unsigned sizeBits = 1;
  while ((std::size_t{1} << sizeBits) < table.size()) ++sizeBits;
  assert((std::size_t{1} << sizeBits) == table.size() && sizeBits <= 8);
  PutByte(out, gif::kImageSeparator);
  PutWord(out, static_cast<unsigned>(left));
  PutWord(out, static_cast<unsigned>(top));
  PutWord(out, static_cast<unsigned>(width));
  PutWord(out, static_cast<unsigned>(height));
  PutByte(out, gif::kLocalColourTableFlag | (sizeBits - 1));  // 2^sizeBits entries
  for (const RgbColour& colour : table) {
    PutByte(out, colour.red);
    PutByte(out, colour.green);
    PutByte(out, colour.blue);
  }
  // Every table index must have a code, so codeSize cannot be below sizeBits.
  assert(codeSize >= static_cast<int>(sizeBits) && codeSize <= 8);
  PutByte(out, static_cast<unsigned>(codeSize));
  AppendSubBlocks(codes, out);
}

}  // namespace frames::detail
