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

// width x height split into four quadrants (top left, top right, bottom left, bottom right),
// each filled with one pixel value of `components` samples.
std::vector<std::uint8_t> Quadrants(std::uint32_t width, std::uint32_t height,
                                    const std::vector<std::vector<std::uint8_t>>& values);

}  // namespace test_support
