#pragma once

// GIF files read back with giflib, an independent decoder, to check what our writer made.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "frames/frame.h"
#include "tests/support/gif_encode.h"

namespace test_support {

struct DecodedImage {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool hasControl = false;  // a graphic control extension came before the image
  int delayCs = 0;
  int disposal = 0;
  int transparentIndex = -1;          // -1: none
  std::vector<RgbColour> localTable;  // empty: none
  std::vector<std::uint8_t> indices;  // width x height, row order
};

struct DecodedGif {
  std::string version;  // "GIF87a" or "GIF89a"
  int width = 0;
  int height = 0;
  int backgroundIndex = 0;
  std::vector<RgbColour> globalTable;  // empty: none
  int loopCount = -1;                  // -1: no NETSCAPE2.0 extension before the first image
  std::vector<DecodedImage> images;
  // Where giflib stopped reading; all of the file when it reached the trailer.
  std::size_t bytesRead = 0;

  // The local table of an image, or the global one.
  const std::vector<RgbColour>& TableOf(const DecodedImage& image) const;
  // A pixel as 0xAARRGGBB (Qt's QRgb): 0 where the transparent index is, opaque black for an
  // index beyond the table.
  std::uint32_t Argb(const DecodedImage& image, int x, int y) const;
  // An image as a frame of the same size: cleared where transparent, else its table colour.
  frames::Frame ToFrame(const DecodedImage& image) const;
};

// What a player shows at each image, following the disposal methods (GIF89a section 23):
// cleared pixels stand for the background, which disposal 2 restores. The images are played
// `passes` times in a row, and a new pass starts on the screen the last image left behind
// (after its disposal) rather than on a fresh one, as the least forgiving players do.
std::vector<frames::Frame> ComposeFrames(const DecodedGif& gif, int passes = 1);

// Throws std::runtime_error with giflib's reason when giflib refuses the file.
DecodedGif DecodeGif(std::span<const std::byte> file);
DecodedGif DecodeGifFile(const std::filesystem::path& path);

}  // namespace test_support
