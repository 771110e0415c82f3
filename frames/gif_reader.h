#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Reading whole GIF files record by record for the player and the picture loader. Every size
// is checked against the limits before anything is allocated; every index is untrusted.
namespace frames {

struct GifColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const GifColour&, const GifColour&) = default;
};

struct GifImageRecord {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool interlaced = false;                 // indices below are already in row order
  std::vector<GifColour> localColourTable; // empty: use the global table
  std::vector<std::uint8_t> indices;       // width x height, row 0 on top; may be empty
  bool hasControl = false;                 // a graphic control extension preceded it
  std::int32_t delayCs = 0;
  std::int32_t disposal = 0;
  std::int32_t transparentIndex = -1;      // -1: none
};

struct GifFile {
  std::int32_t screenWidth = 0;
  std::int32_t screenHeight = 0;
  std::int32_t backgroundIndex = 0;
  std::vector<GifColour> globalColourTable; // empty: none
  std::int32_t loopCount = -1;              // -1: no NETSCAPE2.0 / ANIMEXTS1.0 extension
  std::vector<GifImageRecord> images;
};

// Options for reading: the picture loader needs the first image only.
struct GifReadOptions {
  bool firstImageOnly = false;
};

// Throws Error "GIF のシグネチャが無効です" for a wrong signature, ELimitExceeded past the
// limits, Error with giflib's reason for broken data.
GifFile ReadGif(std::span<const std::byte> data, const GifReadOptions& options = {});

}  // namespace frames
