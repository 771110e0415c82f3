#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "frames/colour.h"
#include "frames/limits.h"

// Reading whole GIF files record by record for the player and the picture loader. Every size
// is checked against the limits before anything is allocated; every index is untrusted (a
// colour index, transparent index or background index may lie beyond its table).
namespace frames {

struct GifImageRecord {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool interlaced = false;                  // indices below are already in row order
  std::vector<RgbColour> localColourTable;  // empty: use the global table
  std::vector<std::uint8_t> indices;        // width x height, row 0 on top; empty without pixels
  bool hasControl = false;                  // a graphic control extension preceded it
  std::int32_t delayCs = 0;                 // hundredths of a second, 0 without control
  std::int32_t disposal = 0;                // 0 without control
  std::int32_t transparentIndex = -1;       // -1: none
  friend bool operator==(const GifImageRecord&, const GifImageRecord&) = default;
};

struct GifFile {
  std::int32_t screenWidth = 0;
  std::int32_t screenHeight = 0;
  std::int32_t backgroundIndex = 0;
  std::vector<RgbColour> globalColourTable;  // empty: none
  std::int32_t loopCount = -1;               // -1: no NETSCAPE2.0 / ANIMEXTS1.0 extension
  std::vector<GifImageRecord> images;        // file order, images without pixels included
};

struct GifReadOptions {
  // The picture loader needs the first image only; reading stops right after it.
  bool firstImageOnly = false;
  // Largest logical screen, and largest single image, in pixels. The player composes the
  // whole screen (twice with disposal 3); the picture loader allows kMaxPicturePixels.
  std::int64_t maxScreenPixels = kMaxPlayerScreenPixels;
  // Sum of the image areas, and number of images (those without pixels included).
  std::int64_t maxTotalPixels = kMaxPlayerTotalPixels;
  std::int32_t maxImages = kMaxPlayerFrames;
  // Also hold each image to MaxDeclaredPixels of the data's size, so that a few bytes cannot
  // claim millions of pixels to decode. The screen is exempt: it is only filled.
  bool limitByDataSize = true;
};

// Reads a GIF from memory.
// - Throws Error "GIF のシグネチャが無効です" when the data does not start with "GIF".
// - Throws ELimitExceeded, before allocating, for a logical screen or an image larger than
//   options.maxScreenPixels (or, for an image with options.limitByDataSize, than
//   MaxDeclaredPixels of data.size()), images adding up to more than options.maxTotalPixels, or
//   more than options.maxImages images.
// - Broken data (truncated, a bad record, an LZW defect): when no image has been read
//   completely, throws Error with giflib's reason; otherwise reading stops there and the
//   complete images read so far are returned, so a file cut short still plays what it holds.
//   An image whose data breaks off is never returned half-decoded.
// Interlaced images come back in row order. A graphic control extension applies to the next
// image only. loopCount comes from the first NETSCAPE2.0 or ANIMEXTS1.0 application extension
// that carries a loop sub-block (id 1, 16-bit little-endian count).
GifFile ReadGif(std::span<const std::byte> data, const GifReadOptions& options = {});

}  // namespace frames
