#pragma once

// Encoded pictures made in the tests with the same C libraries the decoders read them with,
// so every colour type, bit depth and JPEG variant is at hand without committed files.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace test_support {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

struct PngSpec {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int colourType = 0;  // PNG_COLOR_TYPE_*
  int bitDepth = 8;
  bool interlaced = false;
  // Row-major samples, one per channel of the colour type (a palette index counts as one),
  // each already in the range of bitDepth.
  std::vector<std::uint16_t> samples;
  std::vector<Rgb> palette;
  std::vector<std::uint8_t> paletteAlpha;  // tRNS for a palette
  // tRNS single transparent colour: one value for grey, three for colour.
  std::vector<std::uint16_t> transparentColour;
};

std::vector<std::byte> EncodePng(const PngSpec& spec);

// One PNG chunk with its length and CRC.
std::vector<std::byte> PngChunk(const char (&type)[5], std::span<const std::uint8_t> body);

// The 13 bytes of an IHDR chunk: width x height, 8 bits, no interlace.
std::vector<std::uint8_t> IhdrBody(std::uint32_t width, std::uint32_t height, int colourType);

// A well-formed PNG of a few dozen bytes that declares width x height pixels: IHDR, an IDAT
// holding the start of an empty zlib stream, IEND. A decompression bomb for the size checks.
std::vector<std::byte> PngDeclaring(std::uint32_t width, std::uint32_t height, int colourType);

struct JpegSpec {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int components = 3;
  int inColourSpace = 0;                 // J_COLOR_SPACE of the samples
  std::optional<int> storedColourSpace;  // jpeg_set_colorspace, when not the default
  std::optional<bool> adobeMarker;       // overrides libjpeg's choice
  bool progressive = false;
  int quality = 95;
  std::vector<std::uint8_t> samples;  // row-major, `components` per pixel
};

std::vector<std::byte> EncodeJpeg(const JpegSpec& spec);

// The JPEG `file` with the size its first frame header (baseline SOF0 or progressive SOF2)
// declares set to width x height, the data left as it is: a decompression bomb for the size
// checks. Throws std::logic_error when the file has no such header.
std::vector<std::byte> WithJpegFrameSize(std::vector<std::byte> file, std::uint16_t width,
                                         std::uint16_t height);

// The number of scans (start-of-scan markers) in a JPEG file.
int CountJpegScans(std::span<const std::byte> file);

// The JPEG `file` with its last scan, header and data, repeated `repeats` more times before
// the end-of-image marker. Each repeat is a valid scan, so libjpeg only warns about the
// progression, and costs a few bytes and a pass over the whole picture. Throws
// std::logic_error when the file has no scan or no end marker.
std::vector<std::byte> RepeatLastJpegScan(std::span<const std::byte> file, int repeats);

// width x height split into four quadrants (top left, top right, bottom left, bottom right),
// each filled with one pixel value of `components` samples.
std::vector<std::uint8_t> Quadrants(std::uint32_t width, std::uint32_t height,
                                    const std::vector<std::vector<std::uint8_t>>& values);

// The compression field of a BMP info header.
inline constexpr std::uint32_t kBmpRgb = 0;
inline constexpr std::uint32_t kBmpRle8 = 1;
inline constexpr std::uint32_t kBmpRle4 = 2;
inline constexpr std::uint32_t kBmpBitfields = 3;
inline constexpr std::uint32_t kBmpAlphaBitfields = 6;

// Everything a BMP writer can put into the headers, including values that lie.
struct BmpLayout {
  std::uint32_t headerSize = 40;  // 12 the OS/2 core header; 16 .. 64 OS/2 2.x; 40 .. 124 Windows
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint16_t bits = 24;
  std::uint32_t compression = kBmpRgb;
  std::vector<std::uint32_t> masks{};    // red, green, blue (, alpha)
  std::vector<std::uint32_t> palette{};  // colour values (frames::ColourValue)
  std::uint32_t coloursUsed = 0;
  std::vector<std::uint8_t> pixels{};
  std::size_t gap = 0;  // garbage bytes between the palette and the pixel data
  std::optional<std::uint32_t> pixelOffset{};  // by default where the pixels start
  std::optional<std::uint32_t> fileSize{};     // by default the file's size
};

// The BMP file of `layout`, field by field: the file header, the info header (fields past the
// end of a short header not written), the masks after a header too short to hold them, the
// palette (4 bytes an entry with a reserved byte 0x5A, 3 after a core header), the gap and
// the pixels as given.
std::vector<std::byte> MakeBmp(const BmpLayout& layout);

}  // namespace test_support
