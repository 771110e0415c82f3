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
#include <span>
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
const char* const kTruncatedHeader = "ヘッダーが途中で切れています";
const char* const kTruncatedPixels = "ピクセルデータが途中で切れています";
const char* const kPictureName = "ビットマップ画像";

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

// The fields of the file header and the info header, as the file states them.
struct BmpHeader {
  HeaderKind kind = HeaderKind::kWindows;
  std::uint32_t headerSize = 0;   // of the info header
  std::uint32_t pixelOffset = 0;  // bfOffBits, from the start of the file
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative: rows stored top row first
  unsigned bits = 0;
  std::uint32_t compression = kBiRgb;
  std::uint32_t coloursUsed = 0;
};

// Reads the 14-byte file header and the info header after it; checks only that they are
// there and that the info header has a size we know. `file` starts with "BM".
BmpHeader ReadHeader(std::span<const std::uint8_t> file) {
  const std::uint64_t size = file.size();
  // The file header, then the size of the info header that follows.
  if (size < kFileHeaderBytes + 4) ThrowInvalid(kTruncatedHeader);
  BmpHeader header;
  header.pixelOffset = ReadU32(file.data() + 10);
  header.headerSize = ReadU32(file.data() + kFileHeaderBytes);
  const std::optional<HeaderKind> kind = KindOfHeader(header.headerSize);
  if (!kind) {
    ThrowInvalid("情報ヘッダーの大きさ " + std::to_string(header.headerSize) + " バイトは不明です");
  }
  header.kind = *kind;
  if (kFileHeaderBytes + header.headerSize > size) ThrowInvalid(kTruncatedHeader);

  const std::uint8_t* const info = file.data() + kFileHeaderBytes;
  if (header.kind == HeaderKind::kCore) {
    header.width = ReadU16(info + 4);
    header.height = ReadU16(info + 6);
    header.bits = ReadU16(info + 10);
  } else {
    // An OS/2 2.x header may end after any field; what it leaves out counts as 0.
    header.width = static_cast<std::int32_t>(ReadU32(info + 4));
    header.height = static_cast<std::int32_t>(ReadU32(info + 8));
    header.bits = ReadU16(info + 14);
    if (header.headerSize >= 20) header.compression = ReadU32(info + 16);
    if (header.headerSize >= 36) header.coloursUsed = ReadU32(info + 32);
  }
  return header;
}

// OS/2 numbers its own compressions 3 (Huffman 1D) and 4 (RLE24); Windows uses 3 and 6 for
// bit fields.
bool HasBitFields(const BmpHeader& header) {
  return header.kind == HeaderKind::kWindows &&
         (header.compression == kBiBitfields || header.compression == kBiAlphaBitfields);
}

bool IsRle(const BmpHeader& header) {
  return header.compression == kBiRle8 || header.compression == kBiRle4;
}

// Refuses a compression we do not decode and a bit depth that does not go with it.
void CheckHeader(const BmpHeader& header) {
  const std::uint32_t compression = header.compression;
  const unsigned bits = header.bits;
  if (compression != kBiRgb && !IsRle(header) && !HasBitFields(header)) {
    throw EInvalidGraphic("対応していないビットマップの圧縮形式です（" +
                          std::to_string(compression) + "）");
  }
  bool bitsValid = false;
  if (compression == kBiRgb) {
    bitsValid =
        bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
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
}

// Bit-field masks live inside a header of 52 bytes or more, else right after the 40-byte
// header: 12 bytes, 16 with an alpha mask.
std::uint64_t MaskBytesAfterHeader(const BmpHeader& header) {
  if (!HasBitFields(header) || header.headerSize >= 52) return 0;
  return header.compression == kBiAlphaBitfields ? 16 : 12;
}

// Where the palette would start: after the headers and any masks that follow them.
std::uint64_t PaletteStart(const BmpHeader& header) {
  return kFileHeaderBytes + header.headerSize + MaskBytesAfterHeader(header);
}

struct ChannelMasks {
  std::uint32_t red = 0x7C00;  // 16 bits without bit fields: 5 bits each
  std::uint32_t green = 0x03E0;
  std::uint32_t blue = 0x001F;
};

// The masks the pixels of a checked header are read with; those of 32-bit pixels without bit
// fields are the plain byte masks.
ChannelMasks ReadMasks(std::span<const std::uint8_t> file, const BmpHeader& header) {
  ChannelMasks masks;
  if (HasBitFields(header)) {
    if (PaletteStart(header) > file.size()) ThrowInvalid(kTruncatedHeader);
    // At byte 40 of the info header either way: with bit fields it has 40 bytes, or 52 and
    // more.
    const std::uint8_t* const maskBytes = file.data() + kFileHeaderBytes + 40;
    masks.red = ReadU32(maskBytes);
    masks.green = ReadU32(maskBytes + 4);
    masks.blue = ReadU32(maskBytes + 8);
  } else if (header.bits == 32) {
    masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
  }
  return masks;
}

// The picture's sides as the rows will be decoded.
struct BmpSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool topDown = false;
};

// Refuses a negative width and a picture past the limits; nullopt for a side of 0.
std::optional<BmpSize> CheckSize(const BmpHeader& header) {
  if (header.width < 0) ThrowInvalid("幅 " + std::to_string(header.width) + " は負です");
  // A negative height marks rows stored top row first; 64-bit, so INT32_MIN negates safely.
  const bool topDown = header.height < 0;
  const std::int64_t height = topDown ? -header.height : header.height;
  if (header.width == 0 || height == 0) return std::nullopt;
  // Check the size before allocating: a BMP header can claim 2^31 x 2^31.
  CheckPictureSize(kPictureName, static_cast<std::uint64_t>(header.width),
                   static_cast<std::uint64_t>(height));
  return BmpSize{static_cast<std::int32_t>(header.width), static_cast<std::int32_t>(height),
                 topDown};
}

// Bytes from the start of one row to the next: rows end up 4-byte aligned.
std::uint64_t RowStride(std::int32_t width, unsigned bits) {
  return (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
}

// The pixel data from bfOffBits to the end of the file, once it is known to lie after the
// headers and, uncompressed, to hold every row (the last one may lack its padding).
std::span<const std::uint8_t> CheckPixelData(std::span<const std::uint8_t> file,
                                             const BmpHeader& header, const BmpSize& picture) {
  const std::uint64_t size = file.size();
  const std::uint32_t pixelOffset = header.pixelOffset;
  if (pixelOffset < PaletteStart(header)) {
    ThrowInvalid("ピクセルデータの位置 " + std::to_string(pixelOffset) +
                 " がヘッダーと重なっています");
  }
  if (pixelOffset >= size) {
    ThrowInvalid("ピクセルデータの位置 " + std::to_string(pixelOffset) + " がファイルの外です");
  }
  const std::uint64_t available = size - pixelOffset;

  if (!IsRle(header)) {
    const std::uint64_t lastRowBytes =
        (static_cast<std::uint64_t>(picture.width) * header.bits + 7) / 8;
    const std::uint64_t rowsBefore = static_cast<std::uint64_t>(picture.height - 1);
    if (RowStride(picture.width, header.bits) * rowsBefore + lastRowBytes > available) {
      ThrowInvalid(kTruncatedPixels);
    }
  } else {
    // RLE may end the bitmap after a few bytes and leave the rest black, so its data says
    // nothing about the size; the bound on pixels per byte keeps a tiny file from claiming a
    // gigabyte.
    CheckDeclaredPixels(kPictureName, static_cast<std::uint64_t>(picture.width),
                        static_cast<std::uint64_t>(picture.height), static_cast<std::size_t>(size));
  }
  return file.subspan(pixelOffset);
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

// 24 bits, and 32 bits with the usual masks: blue, green, red already in our order; the
// fourth byte of a 32-bit pixel is dropped.
template <int BytesPerPixel>
void DecodeBgrRow(const std::uint8_t* src, std::int32_t width, std::uint8_t* dst) {
  for (std::int32_t x = 0; x < width; ++x, src += BytesPerPixel, dst += 4) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst[3] = 255;
  }
}

struct MaskChannels {
  MaskChannel red;
  MaskChannel green;
  MaskChannel blue;
};

template <int BytesPerPixel>
void DecodeMaskedRow(const std::uint8_t* src, std::int32_t width, const MaskChannels& masks,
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
        const std::int64_t pixels =
            std::min<std::int64_t>(value, rle4 ? static_cast<std::int64_t>(present) * 2
                                               : static_cast<std::int64_t>(present));
        const std::int64_t end = std::min(x + pixels, width);
        const std::uint8_t* src = p + i;
        for (std::int64_t k = 0; x + k < end; ++k) {
          const unsigned index = rle4 ? ((k & 1) ? src[k / 2] & 0x0F : src[k / 2] >> 4) : src[k];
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

// Unused and missing entries stay black; the palette ends where the pixel data begins.
Palette ReadPalette(std::span<const std::uint8_t> file, const BmpHeader& header) {
  Palette palette{};
  for (auto& entry : palette) entry = {0, 0, 0, 255};
  if (header.bits > 8) return palette;
  const std::uint64_t entryBytes = header.kind == HeaderKind::kCore ? 3 : 4;
  const std::uint64_t start = PaletteStart(header);
  const std::uint64_t maxEntries = std::uint64_t{1} << header.bits;
  std::uint64_t entries = header.coloursUsed == 0
                              ? maxEntries
                              : std::min<std::uint64_t>(header.coloursUsed, maxEntries);
  entries = std::min(entries, (header.pixelOffset - start) / entryBytes);
  const std::uint8_t* entry = file.data() + start;
  for (std::uint64_t n = 0; n < entries; ++n, entry += entryBytes) {
    palette[n] = {entry[0], entry[1], entry[2], 255};
  }
  return palette;
}

// Uncompressed rows, each starting on a 4-byte boundary, into a picture of their size.
void DecodeRows(const std::uint8_t* pixels, unsigned bits, bool topDown, const Palette& palette,
                const ChannelMasks& channelMasks, Picture& picture) {
  const std::int32_t w = picture.Width();
  const std::int32_t h = picture.Height();
  const std::uint64_t stride = RowStride(w, bits);
  const MaskChannels masks{MaskChannel(channelMasks.red), MaskChannel(channelMasks.green),
                           MaskChannel(channelMasks.blue)};
  const bool plain32 = bits == 32 && channelMasks.red == 0x00FF0000 &&
                       channelMasks.green == 0x0000FF00 && channelMasks.blue == 0x000000FF;
  for (std::int32_t line = 0; line < h; ++line) {
    const std::uint8_t* src = pixels + stride * static_cast<std::uint64_t>(line);
    std::uint8_t* dst = picture.Row(topDown ? line : h - 1 - line).data();
    // clang-format off
    switch (bits) {
      case 1: DecodeIndexedRow<1>(src, w, palette, dst); break;
      case 2: DecodeIndexedRow<2>(src, w, palette, dst); break;
      case 4: DecodeIndexedRow<4>(src, w, palette, dst); break;
      case 8: DecodeRow8(src, w, palette, dst); break;
      case 16: DecodeMaskedRow<2>(src, w, masks, dst); break;
      case 24: DecodeBgrRow<3>(src, w, dst); break;
      default:
        if (plain32) {
          DecodeBgrRow<4>(src, w, dst);
        } else {
          DecodeMaskedRow<4>(src, w, masks, dst);
        }
        break;
    }
    // clang-format on
  }
}

}  // namespace

Picture DecodeBmp(std::span<const std::byte> data) {
  if (data.empty()) return Picture();
  const std::span file(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') throw EInvalidGraphic(kInvalidBitmap);

  const BmpHeader header = ReadHeader(file);
  CheckHeader(header);
  const ChannelMasks masks = ReadMasks(file, header);
  const std::optional<BmpSize> size = CheckSize(header);
  if (!size) return Picture();
  const std::span<const std::uint8_t> pixels = CheckPixelData(file, header, *size);
  const Palette palette = ReadPalette(file, header);

  Picture picture(size->width, size->height);
  if (IsRle(header)) {
    const auto out = picture.Bytes();
    for (std::size_t n = 3; n < out.size(); n += 4) out[n] = 255;
    DecodeRle(pixels.data(), pixels.size(), header.compression == kBiRle4, size->topDown, palette,
              picture);
  } else {
    DecodeRows(pixels.data(), header.bits, size->topDown, palette, masks, picture);
  }
  return picture;
}

}  // namespace frames
