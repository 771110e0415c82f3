#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frames/errors.h"
#include "frames/limits.h"
#include "frames/load/decode_png.h"
#include "frames/load/decoder_messages.h"
#include "frames/load/picture_limits.h"
#include "frames/load/png_image_data.h"

namespace frames {

namespace {

// Only PLTE and tRNS are kept among the chunks that libpng buffers whole (the rest are
// skipped), and both are below 1 KiB; the cap stops a chunk length of 2^31 from being
// honoured with an allocation.
constexpr png_alloc_size_t kPngChunkMallocMax = png_alloc_size_t{1} << 20;
// Bounds the number of ancillary chunks libpng will look at before it starts skipping.
constexpr png_uint_32 kPngChunkCacheMax = 256;

constexpr char kPngErrorPrefix[] = "PNG エラー: ";

// Written by the error callback, read after the longjmp: a plain array, nothing to destroy.
struct PngErrorText {
  char text[256];
};

struct PngInput {
  const png_byte* data;
  std::size_t size;
  std::size_t offset;
};

[[noreturn]] void PngErrorCallback(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngErrorText*>(png_get_error_ptr(png));
  std::snprintf(error->text, sizeof error->text, "%s", message != nullptr ? message : "");
  png_longjmp(png, 1);
}

void PngWarningCallback(png_structp, png_const_charp) {}

void PngReadCallback(png_structp png, png_bytep out, std::size_t length) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (length > input->size - input->offset) png_error(png, "ファイルが途中で終わっています");
  std::memcpy(out, input->data + input->offset, length);
  input->offset += length;
}

struct PngReadDeleter {
  void operator()(png_struct* png) const { png_destroy_read_struct(&png, nullptr, nullptr); }
};

struct PngInfoDeleter {
  png_struct* png;
  void operator()(png_info* info) const { png_destroy_info_struct(png, &info); }
};

[[noreturn]] void ThrowPngError(const PngErrorText& error) {
  throw Error(std::string(kPngErrorPrefix) + PngErrorReason(error.text));
}

void CheckPngSize(std::uint64_t width, std::uint64_t height, std::size_t fileBytes) {
  CheckPictureSize("PNG 画像", width, height);
  CheckDeclaredPixels("PNG 画像", width, height, fileBytes);
}

// Sides beyond the user limits would otherwise reach us as libpng's English IHDR message;
// reading them from the header first gives the same refusal as an area that is too large.
void CheckDeclaredPngSize(std::span<const std::byte> data) {
  constexpr std::size_t kIhdrEnd = 8 + 8 + 8;  // signature, length and type, width and height
  if (data.size() < kIhdrEnd) return;
  const auto* bytes = reinterpret_cast<const png_byte*>(data.data());
  if (png_sig_cmp(bytes, 0, 8) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0) return;
  CheckPngSize(png_get_uint_32(bytes + 16), png_get_uint_32(bytes + 20), data.size());
}

// The setjmp scopes: plain locals only, since libpng leaves them by longjmp.

bool ReadPngHeader(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

// Asks libpng for 8-bit blue, green, red, alpha whatever the stored format: palettes and
// grey expanded, a tRNS entry or colour turned into alpha, 16 bits scaled down, a filler of
// 255 where there is no alpha at all, Adam7 passes merged.
bool SetPngOutputFormat(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int colourType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (hasTrns) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16) png_set_scale_16(png);
  if ((colourType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTrns) {
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool ReadPngImage(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

// Blends over black in proportion to alpha, rounding to nearest, then makes the pixel opaque.
void BlendOverBlack(Picture& picture) {
  std::span<std::uint8_t> bytes = picture.Bytes();
  for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
    const unsigned alpha = bytes[i + 3];
    if (alpha != 255) {
      for (std::size_t c = 0; c < 3; ++c) {
        bytes[i + c] = static_cast<std::uint8_t>((bytes[i + c] * alpha + 127) / 255);
      }
      bytes[i + 3] = 255;
    }
  }
}

}  // namespace

Picture DecodePngByRoute(std::span<const std::byte> data, PngRoute route, PictureAlpha alpha) {
  CheckDeclaredPngSize(data);

  PngErrorText error{};
  std::unique_ptr<png_struct, PngReadDeleter> png(
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, PngErrorCallback, PngWarningCallback));
  if (!png) throw Error(std::string(kPngErrorPrefix) + "デコーダーを作成できません");
  std::unique_ptr<png_info, PngInfoDeleter> info(png_create_info_struct(png.get()),
                                                 PngInfoDeleter{png.get()});
  if (!info) throw Error(std::string(kPngErrorPrefix) + "デコーダーを作成できません");

  PngInput input{reinterpret_cast<const png_byte*>(data.data()), data.size(), 0};
  png_set_read_fn(png.get(), &input, PngReadCallback);
  png_set_user_limits(png.get(), static_cast<png_uint_32>(kMaxPictureSide),
                      static_cast<png_uint_32>(kMaxPictureSide));
  png_set_chunk_malloc_max(png.get(), kPngChunkMallocMax);
  png_set_chunk_cache_max(png.get(), kPngChunkCacheMax);
  // Text, ICC profiles and the like do not change the pixels; skipping them spares their
  // decompression.
  png_set_keep_unknown_chunks(png.get(), PNG_HANDLE_CHUNK_NEVER, nullptr, -1);

  if (!ReadPngHeader(png.get(), info.get())) ThrowPngError(error);
  const png_uint_32 width = png_get_image_width(png.get(), info.get());
  const png_uint_32 height = png_get_image_height(png.get(), info.get());
  CheckPngSize(width, height, data.size());

  const auto pictureWidth = static_cast<std::int32_t>(width);
  const auto pictureHeight = static_cast<std::int32_t>(height);
  const bool interlaced = png_get_interlace_type(png.get(), info.get()) != PNG_INTERLACE_NONE;
  const int colourType = png_get_color_type(png.get(), info.get());
  // The direct route blends over black as it unfilters: a picture whose alpha is kept takes
  // libpng's.
  const bool plain = route == PngRoute::kPlainImageDataDirect && alpha == PictureAlpha::OverBlack &&
                     !interlaced && png_get_bit_depth(png.get(), info.get()) == 8 &&
                     (colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGB_ALPHA) &&
                     png_get_valid(png.get(), info.get(), PNG_INFO_tRNS) == 0;
  if (plain) {
    // libpng has read up to the first IDAT's data and no further, so when the direct reading
    // gives up, libpng carries on from there as if it had never been tried.
    std::optional<Picture> direct = DecodePlainPngImage(
        data, input.offset, colourType == PNG_COLOR_TYPE_RGB ? 3 : 4, pictureWidth, pictureHeight);
    if (direct) return std::move(*direct);
  }

  if (!SetPngOutputFormat(png.get(), info.get())) ThrowPngError(error);
  if (png_get_rowbytes(png.get(), info.get()) != std::size_t{width} * 4 ||
      png_get_bit_depth(png.get(), info.get()) != 8) {
    throw Error(std::string(kPngErrorPrefix) + "この形式には対応していません");
  }
  // A picture read row by row gets every byte from libpng; Adam7 passes fill scattered pixels,
  // so an interlaced one starts from zeros all the same.
  std::optional<Picture> picture;
  if (interlaced) {
    picture.emplace(pictureWidth, pictureHeight);
  } else {
    picture.emplace(pictureWidth, pictureHeight, Picture::Unfilled{});
  }
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    rows[y] = picture->Row(static_cast<std::int32_t>(y)).data();
  }
  if (!ReadPngImage(png.get(), rows.data())) ThrowPngError(error);
  // png_read_end is left out on purpose: chunks after the image cannot change its pixels,
  // and a file cut after its last IDAT still shows the whole picture.
  if (alpha == PictureAlpha::OverBlack) BlendOverBlack(*picture);
  return std::move(*picture);
}

Picture DecodePng(std::span<const std::byte> data) {
  return DecodePngByRoute(data, PngRoute::kPlainImageDataDirect);
}

}  // namespace frames
