// Our own BMP reader. Windows and OS/2 bitmaps come from many writers, old and new, and
// plenty of them fill in the size fields carelessly, so every count taken from the file is
// checked against the real buffer before it is used and all offset arithmetic is 64-bit.
//
// Choices where the format leaves room:
// - Zero bytes give an empty picture (the loader reports it as unreadable); anything else not
//   starting with "BM" is refused.
// - bfSize is never read; bfOffBits is trusted only between the end of the headers and the
//   end of the buffer.
// - A palette index past the entries the file holds gives black.
// - Uncompressed pixel data shorter than the declared size is refused before allocating;
//   the last row may lack its padding. RLE data that ends early keeps what was decoded.
// - RLE pixels that are never written, and everything a run or delta pushes outside the
//   picture, are dropped: the untouched pixels stay black.
// - Alpha in the file (the fourth byte of 32-bit pixels, an alpha mask) is ignored.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "frames/errors.h"
#include "frames/limits.h"
#include "frames/load/decode_bmp.h"
#include "frames/load/picture_limits.h"

namespace frames {
namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;

constexpr std::uint64_t kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12;

const char* const kInvalidBitmap = "ビットマップ画像が無効です";

[[noreturn]] void ThrowInvalid(const std::string& reason) {
  throw EInvalidGraphic(std::string(kInvalidBitmap) + "（" + reason + "）");
}

std::uint16_t ReadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t ReadU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

enum class HeaderKind { kCore, kOs2, kWindows };

// 40, 52 and 56 are the Windows info header and its two mask extensions, 108 and 124 the V4
// and V5 headers (longer ones only add fields at the end); every other size from 16 to 64 is
// an OS/2 2.x header cut short after any field.
std::optional<HeaderKind> KindOfHeader(std::uint32_t size) {
  if (size == kCoreHeaderBytes) return HeaderKind::kCore;
  if (size == 40 || size == 52 || size == 56 || size == 108 || size >= 124) {
    return HeaderKind::kWindows;
  }
  if (size >= 16 && size <= 64) return HeaderKind::kOs2;
  return std::nullopt;
}

// One colour channel of a bit-field pixel, scaled from whatever width its mask has to 8 bits
// with rounding. The shift is that of the lowest set bit, so it stays below 32.
class MaskChannel {
 public:
  explicit MaskChannel(std::uint32_t mask) : mask_(mask) {
    if (mask == 0) {
      table_.assign(1, 0);
      return;
    }
    shift_ = std::countr_zero(mask);
    max_ = mask >> shift_;
    // Narrow masks (all the usual ones) get a table, so the pixel loop has no division.
    if (max_ < 4096) {
      table_.resize(std::size_t{max_} + 1);
      for (std::uint32_t v = 0; v <= max_; ++v) table_[v] = ScaleByDivision(v);
    }
  }

  std::uint8_t Scale(std::uint32_t pixel) const {
    const std::uint32_t v = (pixel & mask_) >> shift_;
    return table_.empty() ? ScaleByDivision(v) : table_[v];
  }

 private:
  // v <= max_ holds for any mask, contiguous or not, since v only has bits that max_ has.
  std::uint8_t ScaleByDivision(std::uint32_t v) const {
    return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + max_ / 2) / max_);
  }

  std::uint32_t mask_;
  int shift_ = 0;
  std::uint32_t max_ = 0;
  std::vector<std::uint8_t> table_;
};

using Palette = std::array<std::array<std::uint8_t, 4>, 256>;

void PutColour(std::uint8_t* dst, const std::array<std::uint8_t, 4>& colour) {
  std::memcpy(dst, colour.data(), 4);
}

template <int Bits>
void DecodeIndexedRow(const std::uint8_t* src, std::int32_t width, const Palette& palette,
                      std::uint8_t* dst) {
  constexpr int kPerByte = 8 / Bits;
  constexpr unsigned kIndexMask = (1u << Bits) - 1;
  std::int32_t x = 0;
  for (; x + kPerByte <= width; x += kPerByte) {
    const unsigned byte = *src++;
    for (int k = 0; k < kPerByte; ++k) {
      PutColour(dst, palette[(byte >> (8 - Bits * (k + 1))) & kIndexMask]);
      dst += 4;
    }
  }
  if (x < width) {
    const unsigned byte = *src;
    for (int k = 0; x < width; ++k, ++x) {
      PutColour(dst, palette[(byte >> (8 - Bits * (k + 1))) & kIndexMask]);
      dst += 4;
    }
  }
}

void DecodeRow8(const std::uint8_t* src, std::int32_t width, const Palette& palette,
                std::uint8_t* dst) {
  for (std::int32_t x = 0; x < width; ++x, dst += 4) PutColour(dst, palette[src[x]]);
}

void DecodeRow24(const std::uint8_t* src, std::int32_t width, std::uint8_t* dst) {
  for (std::int32_t x = 0; x < width; ++x, src += 3, dst += 4) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst[3] = 255;
  }
}

void DecodeRow32(const std::uint8_t* src, std::int32_t width, std::uint8_t* dst) {
  for (std::int32_t x = 0; x < width; ++x, src += 4, dst += 4) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst[3] = 255;
  }
}

struct Masks {
  MaskChannel red;
  MaskChannel green;
  MaskChannel blue;
};

template <int BytesPerPixel>
void DecodeMaskedRow(const std::uint8_t* src, std::int32_t width, const Masks& masks,
                     std::uint8_t* dst) {
  for (std::int32_t x = 0; x < width; ++x, src += BytesPerPixel, dst += 4) {
    const std::uint32_t pixel = BytesPerPixel == 2 ? ReadU16(src) : ReadU32(src);
    dst[0] = masks.blue.Scale(pixel);
    dst[1] = masks.green.Scale(pixel);
    dst[2] = masks.red.Scale(pixel);
    dst[3] = 255;
  }
}

// RLE8 and RLE4. `line` counts rows in file order; the picture must already be opaque black.
// Every write is clipped, and a line past the last one ends decoding, so hostile runs and
// deltas cannot leave the picture.
void DecodeRle(const std::uint8_t* p, std::size_t size, bool rle4, bool topDown,
               const Palette& palette, Picture& picture) {
  const std::int64_t width = picture.Width();
  const std::int64_t height = picture.Height();
  std::int64_t x = 0;
  std::int64_t line = 0;
  std::uint8_t* row = nullptr;
  const auto selectRow = [&] {
    const auto y = static_cast<std::int32_t>(topDown ? line : height - 1 - line);
    row = picture.Row(y).data();
  };

  selectRow();
  std::size_t i = 0;
  while (i + 2 <= size) {
    const std::uint8_t count = p[i];
    const std::uint8_t value = p[i + 1];
    i += 2;
    if (count > 0) {
      const std::int64_t end = std::min(x + count, width);
      for (std::int64_t k = 0; x + k < end; ++k) {
        const unsigned index = rle4 ? ((k & 1) ? value & 0x0F : value >> 4) : value;
        PutColour(row + (x + k) * 4, palette[index]);
      }
      x += count;
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        if (++line >= height) return;
        selectRow();
        break;
      case 1:  // end of bitmap
        return;
      case 2:  // delta: right and down (towards the top for a bottom-up picture)
        if (i + 2 > size) return;
        x += p[i];
        line += p[i + 1];
        i += 2;
        if (line >= height) return;
        selectRow();
        break;
      default: {  // absolute run of `value` pixels, padded to a 16-bit boundary
        const std::size_t bytes = rle4 ? (std::size_t{value} + 1) / 2 : value;
        const std::size_t present = std::min(bytes, size - i);
        const std::int64_t pixels = std::min<std::int64_t>(
            value, rle4 ? static_cast<std::int64_t>(present) * 2
                        : static_cast<std::int64_t>(present));
        const std::int64_t end = std::min(x + pixels, width);
        const std::uint8_t* src = p + i;
        for (std::int64_t k = 0; x + k < end; ++k) {
          const unsigned index =
              rle4 ? ((k & 1) ? src[k / 2] & 0x0F : src[k / 2] >> 4) : src[k];
          PutColour(row + (x + k) * 4, palette[index]);
        }
        if (present < bytes) return;
        x += value;
        i += bytes + (bytes & 1);
        break;
      }
    }
  }
}

}  // namespace

Picture DecodeBmp(std::span<const std::byte> data) {
  if (data.empty()) return Picture();
  const auto* const bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  const std::uint64_t size = data.size();
  if (size < 2 || bytes[0] != 'B' || bytes[1] != 'M') throw EInvalidGraphic(kInvalidBitmap);

  // 14-byte file header, then the size of the info header that follows.
  if (size < kFileHeaderBytes + 4) ThrowInvalid("ヘッダーが途中で切れています");
  const std::uint32_t pixelOffset = ReadU32(bytes + 10);
  const std::uint32_t headerSize = ReadU32(bytes + kFileHeaderBytes);
  const std::optional<HeaderKind> headerKind = KindOfHeader(headerSize);
  if (!headerKind) {
    ThrowInvalid("情報ヘッダーの大きさ " + std::to_string(headerSize) + " バイトは不明です");
  }
  const HeaderKind kind = *headerKind;
  if (kFileHeaderBytes + headerSize > size) ThrowInvalid("ヘッダーが途中で切れています");
  const std::uint8_t* const info = bytes + kFileHeaderBytes;

  std::int64_t width = 0;
  std::int64_t height = 0;
  unsigned bits = 0;
  std::uint32_t compression = kBiRgb;
  std::uint32_t coloursUsed = 0;
  std::uint64_t paletteEntryBytes = 4;
  if (kind == HeaderKind::kCore) {
    width = ReadU16(info + 4);
    height = ReadU16(info + 6);
    bits = ReadU16(info + 10);
    paletteEntryBytes = 3;
  } else {
    // An OS/2 2.x header may end after any field; what it leaves out counts as 0.
    width = static_cast<std::int32_t>(ReadU32(info + 4));
    height = static_cast<std::int32_t>(ReadU32(info + 8));
    bits = ReadU16(info + 14);
    if (headerSize >= 20) compression = ReadU32(info + 16);
    if (headerSize >= 36) coloursUsed = ReadU32(info + 32);
  }

  // OS/2 numbers its own compressions 3 (Huffman 1D) and 4 (RLE24); Windows uses 3 and 6
  // for bit fields.
  const bool bitFields = kind == HeaderKind::kWindows &&
                         (compression == kBiBitfields || compression == kBiAlphaBitfields);
  const bool supported = compression == kBiRgb || compression == kBiRle8 ||
                         compression == kBiRle4 || bitFields;
  if (!supported) {
    throw EInvalidGraphic("対応していないビットマップの圧縮形式です（" +
                          std::to_string(compression) + "）");
  }
  bool bitsValid = false;
  if (compression == kBiRgb) {
    bitsValid = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
                bits == 32;
  } else if (compression == kBiRle8) {
    bitsValid = bits == 8;
  } else if (compression == kBiRle4) {
    bitsValid = bits == 4;
  } else {
    bitsValid = bits == 16 || bits == 32;
  }
  if (!bitsValid) {
    ThrowInvalid("圧縮形式 " + std::to_string(compression) + " で 1 ピクセル " +
                 std::to_string(bits) + " ビットは扱えません");
  }

  // Masks: inside a header of 52 bytes or more, else right after the 40-byte header.
  std::uint32_t redMask = 0x7C00;
  std::uint32_t greenMask = 0x03E0;
  std::uint32_t blueMask = 0x001F;
  std::uint64_t paletteStart = kFileHeaderBytes + headerSize;
  if (bitFields) {
    const std::uint8_t* maskBytes = info + 40;
    if (headerSize < 52) {
      const std::uint64_t maskLength = compression == kBiAlphaBitfields ? 16 : 12;
      if (paletteStart + maskLength > size) ThrowInvalid("ヘッダーが途中で切れています");
      maskBytes = bytes + paletteStart;
      paletteStart += maskLength;
    }
    redMask = ReadU32(maskBytes);
    greenMask = ReadU32(maskBytes + 4);
    blueMask = ReadU32(maskBytes + 8);
  } else if (bits == 32) {
    redMask = 0x00FF0000;
    greenMask = 0x0000FF00;
    blueMask = 0x000000FF;
  }

  if (width < 0) ThrowInvalid("幅 " + std::to_string(width) + " は負です");
  // A negative height marks rows stored top row first; 64-bit, so INT32_MIN negates safely.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width == 0 || height == 0) return Picture();
  // Check the size before allocating: a BMP header can claim 2^31 x 2^31.
  CheckPictureSize("ビットマップ画像", static_cast<std::uint64_t>(width),
                   static_cast<std::uint64_t>(height));

  if (pixelOffset < paletteStart) {
    ThrowInvalid("ピクセルデータの位置 " + std::to_string(pixelOffset) +
                 " がヘッダーと重なっています");
  }
  if (pixelOffset >= size) {
    ThrowInvalid("ピクセルデータの位置 " + std::to_string(pixelOffset) +
                 " がファイルの外です");
  }
  const std::uint64_t available = size - pixelOffset;

  // The rows end up 4-byte aligned; the last one may lack its padding.
  const std::uint64_t rowBits = static_cast<std::uint64_t>(width) * bits;
  const std::uint64_t stride = (rowBits + 31) / 32 * 4;
  const std::uint64_t rowBytes = (rowBits + 7) / 8;
  const bool rle = compression == kBiRle8 || compression == kBiRle4;
  if (!rle && stride * static_cast<std::uint64_t>(height - 1) + rowBytes > available) {
    ThrowInvalid("ピクセルデータが途中で切れています");
  }
  // RLE may end the bitmap after a few bytes and leave the rest black, so its data says
  // nothing about the size; the bound on pixels per byte keeps a tiny file from claiming a
  // gigabyte.
  if (rle) {
    CheckDeclaredPixels("ビットマップ画像", static_cast<std::uint64_t>(width),
                        static_cast<std::uint64_t>(height), static_cast<std::size_t>(size));
  }

  // Unused and missing entries stay black; the palette ends where the pixel data begins.
  Palette palette{};
  for (auto& entry : palette) entry = {0, 0, 0, 255};
  if (bits <= 8) {
    const std::uint64_t maxEntries = std::uint64_t{1} << bits;
    std::uint64_t entries = coloursUsed == 0 ? maxEntries : std::min<std::uint64_t>(
                                                                coloursUsed, maxEntries);
    entries = std::min(entries, (pixelOffset - paletteStart) / paletteEntryBytes);
    const std::uint8_t* entry = bytes + paletteStart;
    for (std::uint64_t n = 0; n < entries; ++n, entry += paletteEntryBytes) {
      palette[n] = {entry[0], entry[1], entry[2], 255};
    }
  }

  const auto w = static_cast<std::int32_t>(width);
  const auto h = static_cast<std::int32_t>(height);
  Picture picture(w, h);
  const std::uint8_t* const pixels = bytes + pixelOffset;
  if (rle) {
    const auto out = picture.Bytes();
    for (std::size_t n = 3; n < out.size(); n += 4) out[n] = 255;
    DecodeRle(pixels, static_cast<std::size_t>(available), compression == kBiRle4, topDown,
              palette, picture);
    return picture;
  }

  const Masks masks{MaskChannel(redMask), MaskChannel(greenMask), MaskChannel(blueMask)};
  const bool plain32 = bits == 32 && redMask == 0x00FF0000 && greenMask == 0x0000FF00 &&
                       blueMask == 0x000000FF;
  for (std::int32_t line = 0; line < h; ++line) {
    const std::uint8_t* src = pixels + stride * static_cast<std::uint64_t>(line);
    std::uint8_t* dst = picture.Row(topDown ? line : h - 1 - line).data();
    switch (bits) {
      case 1: DecodeIndexedRow<1>(src, w, palette, dst); break;
      case 2: DecodeIndexedRow<2>(src, w, palette, dst); break;
      case 4: DecodeIndexedRow<4>(src, w, palette, dst); break;
      case 8: DecodeRow8(src, w, palette, dst); break;
      case 16: DecodeMaskedRow<2>(src, w, masks, dst); break;
      case 24: DecodeRow24(src, w, dst); break;
      default:
        if (plain32) {
          DecodeRow32(src, w, dst);
        } else {
          DecodeMaskedRow<4>(src, w, masks, dst);
        }
        break;
    }
  }
  return picture;
}

}  // namespace frames
