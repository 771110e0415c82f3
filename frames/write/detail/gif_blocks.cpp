#include "frames/write/detail/gif_blocks.h"

#include <cassert>

#include <string>

#include "frames/errors.h"
#include "frames/limits.h"
#include "frames/write/lzw.h"

namespace frames::detail {

void CheckFrameCount(std::size_t frames) {
  if (frames > static_cast<std::size_t>(kMaxPlayerFrames)) {
    throw ELimitExceeded("GIF に保存できるフレームは " + std::to_string(kMaxPlayerFrames) +
                         " 枚までです（" + std::to_string(frames) + " 枚）");
  }
}

void PutByte(std::vector<std::byte>& out, unsigned value) {
  out.push_back(static_cast<std::byte>(value));
}

void PutWord(std::vector<std::byte>& out, unsigned value) {
  PutByte(out, value & 0xFF);
  PutByte(out, (value >> 8) & 0xFF);
}

void PutText(std::vector<std::byte>& out, std::string_view text) {
  for (const char c : text) PutByte(out, static_cast<unsigned char>(c));
}

void PutHeader(std::vector<std::byte>& out, std::int32_t width, std::int32_t height) {
  PutText(out, "GIF89a");
  PutWord(out, static_cast<unsigned>(width));
  PutWord(out, static_cast<unsigned>(height));
  PutByte(out, 0x77);
  PutByte(out, 0);  // background colour index
  PutByte(out, 0);  // pixel aspect ratio: none given
}

void PutLoopExtension(std::vector<std::byte>& out, std::uint16_t loopCount) {
  PutByte(out, kExtensionIntroducer);
  PutByte(out, 0xFF);
  PutByte(out, 11);
  PutText(out, "NETSCAPE2.0");
  PutByte(out, 3);
  PutByte(out, 1);
  PutWord(out, loopCount);
  PutByte(out, 0);
}

void PutGraphicControl(std::vector<std::byte>& out, unsigned disposal, std::int32_t delayCs,
                       std::int32_t transparentIndex) {
  assert(delayCs >= 0 && delayCs <= 0xFFFF);
  const bool transparent = transparentIndex >= 0;
  PutByte(out, kExtensionIntroducer);
  PutByte(out, 0xF9);
  PutByte(out, 4);
  PutByte(out, (disposal << 2) | (transparent ? 1u : 0u));
  PutWord(out, static_cast<unsigned>(delayCs));
  PutByte(out, transparent ? static_cast<unsigned>(transparentIndex) : 0);
  PutByte(out, 0);
}

void PutImage(std::vector<std::byte>& out, std::int32_t left, std::int32_t top, std::int32_t width,
              std::int32_t height, std::span<const RgbColour> table,
              std::span<const std::uint8_t> codes) {
  unsigned sizeBits = 1;
  while ((std::size_t{1} << sizeBits) < table.size()) ++sizeBits;
  assert((std::size_t{1} << sizeBits) == table.size() && sizeBits <= 8);
  PutByte(out, kImageSeparator);
  PutWord(out, static_cast<unsigned>(left));
  PutWord(out, static_cast<unsigned>(top));
  PutWord(out, static_cast<unsigned>(width));
  PutWord(out, static_cast<unsigned>(height));
  PutByte(out, 0x80 | (sizeBits - 1));  // a local table of 2^sizeBits entries
  for (const RgbColour& colour : table) {
    PutByte(out, colour.red);
    PutByte(out, colour.green);
    PutByte(out, colour.blue);
  }
  PutByte(out, kLzwMinimumCodeSize);
  AppendSubBlocks(codes, out);
}

}  // namespace frames::detail
