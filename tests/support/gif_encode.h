#pragma once

// GIF fixtures written with giflib's own encoder, so that the tests read files made by an
// independent writer rather than by the code under test.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frames/load/read_gif.h"

namespace test_support {

using RgbColour = frames::RgbColour;

// A graphic control extension (GIF89a section 23).
struct GifControl {
  int delayCs = 0;
  int disposal = 0;
  int transparentIndex = -1;  // -1: none
};

struct GifImage {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool interlaced = false;
  std::vector<RgbColour> localTable;  // size a power of two, or empty
  std::vector<std::uint8_t> indices;  // row order; written in pass order if interlaced
  std::optional<GifControl> control;
};

struct GifApplication {
  std::string identifier;                         // 11 bytes
  std::vector<std::vector<std::uint8_t>> blocks;  // data sub-blocks
};

struct Gif {
  int width = 0;
  int height = 0;
  int backgroundIndex = 0;
  std::vector<RgbColour> globalTable;        // size a power of two, or empty
  std::vector<GifApplication> applications;  // written right after the screen descriptor
  std::vector<GifImage> images;
};

// The NETSCAPE2.0 looping extension with its loop count, little-endian.
GifApplication Looping(int count, const char* identifier = "NETSCAPE2.0");

// A one-colour image: every index the same.
GifImage Solid(int left, int top, int width, int height, std::uint8_t index,
               std::optional<GifControl> control = std::nullopt);

// The GIF89a file; throws std::runtime_error when giflib refuses the description (a table
// whose size is not a power of two, indices that do not fill the image).
std::vector<std::byte> EncodeGif(const Gif& gif);

}  // namespace test_support
