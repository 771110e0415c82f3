/*
 * Builds image fixtures as bytes: PNGs through libpng from a PngSpec, JPEGs through libjpeg from a
 * JpegSpec, hand-built PNG chunks and BMP files, and helpers that edit or count JPEG markers. The
 * PNG path packs samples into rows first, then WritePng drives libpng under setjmp while EncodePng
 * owns the structs and buffers, so the frame a longjmp leaves holds only plain locals. The JPEG
 * helpers scan for markers byte by byte. MakeBmp lays out the file header, info header, masks,
 * palette, gap and pixels in that order, patching the offset and size fields once they are known.
 */
#include "tests/support/pictures.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <jpeglib.h>

namespace test_support {

namespace {

// The default of 4 covers RGB with alpha and any colour type not listed.
int PngChannels(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    default:
      return 4;
  }
}

// Packs samples as PNG stores them: below 8 bits the leftmost pixel in the high bits,
// 16 bits big-endian.
std::vector<std::vector<png_byte>> PackPngRows(const PngSpec& spec) {
  // perRow counts samples, not bytes: width times channels.
  const std::size_t perRow =
      std::size_t{spec.width} * static_cast<std::size_t>(PngChannels(spec.colourType));
  const auto depth = static_cast<std::size_t>(spec.bitDepth);
  // The spec must hold exactly height rows of perRow samples, or a logic_error is thrown.
  if (spec.samples.size() != perRow * spec.height) throw std::logic_error("PngSpec samples");
  std::vector<std::vector<png_byte>> rows(spec.height);
  for (std::size_t y = 0; y < spec.height; ++y) {
    auto& row = rows[y];
    // Bytes per row round up: 3 samples of 2 bits take 6 bits, one byte.
    row.assign((perRow * depth + 7) / 8, 0);
    for (std::size_t i = 0; i < perRow; ++i) {
      const std::uint16_t sample = spec.samples[y * perRow + i];
      if (depth == 16) {
        // 16-bit samples are stored high byte first.
        row[2 * i] = static_cast<png_byte>(sample >> 8);
        row[2 * i + 1] = static_cast<png_byte>(sample & 0xff);
      } else {
        const std::size_t bit = i * depth;
        // For depth 2 and i 5: bit is 10, shift is 8 - 2 - 2 = 4, so the sample lands in bits 5
        // and 4 of byte 1.
        const auto shift = static_cast<unsigned>(8 - depth - bit % 8);
        row[bit / 8] = static_cast<png_byte>(row[bit / 8] | (sample << shift));
      }
    }
  }
  return rows;
}

void AppendToVector(png_structp png, png_bytep data, std::size_t length) {
  // The write callback appends to the vector that png_set_write_fn registered.
  auto* out = static_cast<std::vector<std::byte>*>(png_get_io_ptr(png));
  const auto* bytes = reinterpret_cast<const std::byte*>(data);
  out->insert(out->end(), bytes, bytes + length);
}

// Output goes to memory, so there is nothing to flush.
void NoFlush(png_structp) {}

struct PngWriteDeleter {
  png_info* info = nullptr;
  // Destroys the write struct and the info struct together.
  void operator()(png_struct* png) { png_destroy_write_struct(&png, &info); }
};

// libpng leaves by longjmp on a write error: plain locals only.
bool WritePng(png_structp png, png_infop info, const PngSpec* spec, png_color* palette,
              png_color_16* transparent, png_bytepp rows) {
  // setjmp returns nonzero when libpng jumps back here after an error, which becomes false.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, spec->width, spec->height, spec->bitDepth, spec->colourType,
               spec->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!spec->palette.empty()) {
    png_set_PLTE(png, info, palette, static_cast<int>(spec->palette.size()));
  }
  // tRNS carries either palette alpha values or a single colour key; the palette alpha count may
  // be 0.
  if (!spec->paletteAlpha.empty() || !spec->transparentColour.empty()) {
    png_set_tRNS(png, info, spec->paletteAlpha.data(), static_cast<int>(spec->paletteAlpha.size()),
                 spec->transparentColour.empty() ? nullptr : transparent);
  }
  png_write_info(png, info);
  // The row pointers must stay valid through this call; EncodePng owns them.
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::vector<std::byte> EncodePng(const PngSpec& spec) {
  // Rows, pointers, palette and colour key are all built before libpng starts, outside the
  // function that calls setjmp.
  std::vector<std::vector<png_byte>> rows = PackPngRows(spec);
  std::vector<png_bytep> rowPointers;
  for (auto& row : rows) rowPointers.push_back(row.data());
  std::vector<png_color> palette;
  for (const Rgb& c : spec.palette) palette.push_back(png_color{c.red, c.green, c.blue});
  // Zero-initialised, so unused fields stay 0; a transparentColour of any size other than 1 or 3
  // leaves the whole key at 0.
  png_color_16 transparent{};
  if (spec.transparentColour.size() == 1) {
    transparent.gray = spec.transparentColour[0];
  } else if (spec.transparentColour.size() == 3) {
    transparent.red = spec.transparentColour[0];
    transparent.green = spec.transparentColour[1];
    transparent.blue = spec.transparentColour[2];
  }

  std::vector<std::byte> out;
  std::unique_ptr<png_struct, PngWriteDeleter> png(
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr));
  if (!png) throw std::runtime_error("png_create_write_struct");
  // The info struct is held by the deleter, so a single destroy frees both on every exit,
  // including the throws below.
  png.get_deleter().info = png_create_info_struct(png.get());
  if (png.get_deleter().info == nullptr) throw std::runtime_error("png_create_info_struct");
  png_set_write_fn(png.get(), &out, AppendToVector, NoFlush);
  if (!WritePng(png.get(), png.get_deleter().info, &spec, palette.data(), &transparent,
                rowPointers.data())) {
    // libpng's error jumped back into WritePng; the unique_ptr still frees both structs.
    throw std::runtime_error("libpng could not write the fixture");
  }
  return out;
}

std::vector<std::byte> PngChunk(const char (&type)[5], std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> chunk;
  // The chunk length is written big-endian as 4 bytes.
  const auto length = static_cast<std::uint32_t>(body.size());
  for (int shift = 24; shift >= 0; shift -= 8) {
    chunk.push_back(static_cast<std::uint8_t>(length >> shift));
  }
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), body.begin(), body.end());
  // The CRC covers the type and body but not the length, hence the start 4 bytes in; crc32(0,
  // nullptr, 0) is zlib's initial value.
  const uLong crc =
      crc32(crc32(0, nullptr, 0), chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
  for (int shift = 24; shift >= 0; shift -= 8) {
    chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
  }
  const auto* bytes = reinterpret_cast<const std::byte*>(chunk.data());
  return std::vector<std::byte>(bytes, bytes + chunk.size());
}

std::vector<std::uint8_t> IhdrBody(std::uint32_t width, std::uint32_t height, int colourType) {
  std::vector<std::uint8_t> body;
  for (const std::uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      body.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }
  // Bit depth 8 and the colour type, then compression, filter and interlace, all 0.
  body.insert(body.end(), {8, static_cast<std::uint8_t>(colourType), 0, 0, 0});
  return body;
}

std::vector<std::byte> PngDeclaring(std::uint32_t width, std::uint32_t height, int colourType) {
  // The fixed 8-byte PNG signature.
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::byte> file(reinterpret_cast<const std::byte*>(signature),
                              reinterpret_cast<const std::byte*>(signature) + sizeof signature);
  // The IDAT body is the same four bytes whatever size IHDR declares.
  for (const auto& chunk : {PngChunk("IHDR", IhdrBody(width, height, colourType)),
                            PngChunk("IDAT", std::vector<std::uint8_t>{0x78, 0x9c, 0x03, 0x00}),
                            PngChunk("IEND", {})}) {
    file.insert(file.end(), chunk.begin(), chunk.end());
  }
  return file;
}

std::vector<std::byte> EncodeJpeg(const JpegSpec& spec) {
  // The samples must fill width x height x components exactly.
  if (spec.samples.size() !=
      std::size_t{spec.width} * spec.height * static_cast<std::size_t>(spec.components)) {
    throw std::logic_error("JpegSpec samples");
  }
  // The default error handler ends the process with libjpeg's message: a broken fixture
  // fails the whole run loudly.
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errorManager{};
  cinfo.err = jpeg_std_error(&errorManager);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest allocates the output buffer and updates buffer and size; the buffer is released
  // with std::free at the end.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = spec.width;
  cinfo.image_height = spec.height;
  cinfo.input_components = spec.components;
  cinfo.in_color_space = static_cast<J_COLOR_SPACE>(spec.inColourSpace);
  // jpeg_set_defaults reads in_color_space, so the input description must be set first.
  jpeg_set_defaults(&cinfo);
  if (spec.storedColourSpace) {
    // An explicit stored colour space overrides the one the defaults chose.
    jpeg_set_colorspace(&cinfo, static_cast<J_COLOR_SPACE>(*spec.storedColourSpace));
  }
  if (spec.adobeMarker) cinfo.write_Adobe_marker = *spec.adobeMarker ? TRUE : FALSE;
  // The TRUE argument forces baseline quantisation tables.
  jpeg_set_quality(&cinfo, spec.quality, TRUE);
  // Replaces the single sequential scan with a progressive scan script.
  if (spec.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride = std::size_t{spec.width} * static_cast<std::size_t>(spec.components);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg takes non-const row pointers, hence the const_cast; rows are fed one at a time by
    // next_scanline.
    auto* row = const_cast<JSAMPLE*>(spec.samples.data() + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  const auto* bytes = reinterpret_cast<const std::byte*>(buffer);
  // The bytes are copied out before libjpeg's buffer is freed.
  std::vector<std::byte> out(bytes, bytes + size);
  std::free(buffer);
  return out;
}

namespace {

bool IsJpegMarker(std::span<const std::byte> file, std::size_t at, int code) {
  // The caller must keep at + 1 within the file.
  return file[at] == std::byte{0xFF} && file[at + 1] == static_cast<std::byte>(code);
}

}  // namespace

std::vector<std::byte> WithJpegFrameSize(std::vector<std::byte> file, std::uint16_t width,
                                         std::uint16_t height) {
  // Marker, segment length, sample precision, then the height and the width, big-endian.
  for (std::size_t i = 0; i + 8 < file.size(); ++i) {
    // Only the first baseline (0xC0) or progressive (0xC2) frame header is patched: width 640
    // writes 0x02 then 0x80.
    if (IsJpegMarker(file, i, 0xC0) || IsJpegMarker(file, i, 0xC2)) {
      file[i + 5] = static_cast<std::byte>(height >> 8);
      file[i + 6] = static_cast<std::byte>(height & 0xFF);
      file[i + 7] = static_cast<std::byte>(width >> 8);
      file[i + 8] = static_cast<std::byte>(width & 0xFF);
      return file;
    }
  }
  // Thrown when no frame header fits in the file.
  throw std::logic_error("WithJpegFrameSize: no baseline or progressive frame header");
}

int CountJpegScans(std::span<const std::byte> file) {
  int scans = 0;
  for (std::size_t i = 0; i + 1 < file.size(); ++i) {
    // Counts every 0xFF 0xDA pair, the start-of-scan marker; byte stuffing means entropy-coded
    // data puts 0x00 after each 0xFF, so it does not match.
    if (IsJpegMarker(file, i, 0xDA)) ++scans;
  }
  return scans;
}

std::vector<std::byte> RepeatLastJpegScan(std::span<const std::byte> file, int repeats) {
  std::size_t lastScan = 0;
  std::size_t end = 0;
  for (std::size_t i = 0; i + 1 < file.size(); ++i) {
    // Keeps the last start-of-scan and the last end-of-image marker seen.
    if (IsJpegMarker(file, i, 0xDA)) lastScan = i;
    if (IsJpegMarker(file, i, 0xD9)) end = i;
  }
  // A scan at 0 is taken as none found, since the file opens with its start marker; an end marker
  // before the last scan also throws.
  if (lastScan == 0 || end < lastScan) {
    throw std::logic_error("RepeatLastJpegScan: no scan or end marker");
  }
  // Everything before the end marker, then the last scan again repeats times, then the end marker
  // and anything after it; repeats 2 leaves the last scan three times.
  std::vector<std::byte> out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end));
  for (int r = 0; r < repeats; ++r) {
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(lastScan),
               file.begin() + static_cast<std::ptrdiff_t>(end));
  }
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(end), file.end());
  return out;
}

std::vector<std::uint8_t> Quadrants(std::uint32_t width, std::uint32_t height,
                                    const std::vector<std::vector<std::uint8_t>>& values) {
  std::vector<std::uint8_t> samples;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Quadrant 0 is top-left, 1 top-right, 2 bottom-left, 3 bottom-right; for width 5, columns 0
      // and 1 are left and 2 to 4 right.
      const std::size_t quadrant = (y < height / 2 ? 0u : 2u) + (x < width / 2 ? 0u : 1u);
      // Each pixel appends its quadrant's whole vector, so the vector's length is the number of
      // components per pixel.
      samples.insert(samples.end(), values[quadrant].begin(), values[quadrant].end());
    }
  }
  return samples;
}

namespace {

void PutLittleEndian16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  // A write past the end of the buffer is skipped, so a header too short for a field simply loses
  // it.
  if (at + 2 > out.size()) return;
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void PutLittleEndian32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  if (at + 4 > out.size()) return;
  for (std::size_t k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

void AppendLittleEndian32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Grows by four bytes first so the write below always fits.
  out.resize(out.size() + 4);
  PutLittleEndian32(out, out.size() - 4, v);
}

}  // namespace

std::vector<std::byte> MakeBmp(const BmpLayout& layout) {
  // The 14-byte file header; the size and pixel offset fields are patched at the end.
  std::vector<std::uint8_t> out(14, 0);
  out[0] = 'B';
  out[1] = 'M';
  std::vector<std::uint8_t> info(layout.headerSize, 0);
  PutLittleEndian32(info, 0, layout.headerSize);
  // A 12-byte header is the core form, with 16-bit width, height, planes and bit count and no
  // compression field.
  const bool core = layout.headerSize == 12;
  if (core) {
    PutLittleEndian16(info, 4, static_cast<std::uint32_t>(layout.width));
    PutLittleEndian16(info, 6, static_cast<std::uint32_t>(layout.height));
    PutLittleEndian16(info, 8, 1);
    PutLittleEndian16(info, 10, layout.bits);
  } else {
    PutLittleEndian32(info, 4, static_cast<std::uint32_t>(layout.width));
    PutLittleEndian32(info, 8, static_cast<std::uint32_t>(layout.height));
    PutLittleEndian16(info, 12, 1);
    PutLittleEndian16(info, 14, layout.bits);
    PutLittleEndian32(info, 16, layout.compression);
    PutLittleEndian32(info, 32, layout.coloursUsed);
    // Headers of 52 bytes or more take the masks inside from offset 40; smaller non-core headers
    // get them appended right after the info header.
    if (layout.headerSize >= 52) {
      for (std::size_t k = 0; k < layout.masks.size(); ++k) {
        PutLittleEndian32(info, 40 + 4 * k, layout.masks[k]);
      }
    }
  }
  out.insert(out.end(), info.begin(), info.end());
  if (layout.headerSize < 52 && !core) {
    for (const std::uint32_t mask : layout.masks) AppendLittleEndian32(out, mask);
  }
  for (const std::uint32_t colour : layout.palette) {
    // Bits 16 to 23 first, then 8 to 15, then 0 to 7; core headers use three bytes per entry,
    // others four.
    out.push_back(static_cast<std::uint8_t>(colour >> 16));
    out.push_back(static_cast<std::uint8_t>(colour >> 8));
    out.push_back(static_cast<std::uint8_t>(colour));
    if (!core) out.push_back(0x5A);  // the reserved byte is not alpha either
  }
  // layout.gap filler bytes between the palette and the pixel data.
  out.insert(out.end(), layout.gap, 0xEE);
  // By default the offset points to where the pixels actually start; an explicit value lets a test
  // declare another.
  PutLittleEndian32(out, 10, layout.pixelOffset.value_or(static_cast<std::uint32_t>(out.size())));
  out.insert(out.end(), layout.pixels.begin(), layout.pixels.end());
  // The file size is patched last so that by default it counts the pixels too.
  PutLittleEndian32(out, 2, layout.fileSize.value_or(static_cast<std::uint32_t>(out.size())));
  const auto* bytes = reinterpret_cast<const std::byte*>(out.data());
  return std::vector<std::byte>(bytes, bytes + out.size());
}

}  // namespace test_support
