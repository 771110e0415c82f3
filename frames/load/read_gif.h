#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "frames/colour.h"
#include "frames/gif_format.h"
#include "frames/limits.h"

// Reading GIF files record by record for the player and the picture loader. Every size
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
  // As the file has it, any of the 8 values of its 3 bits; kUnspecified without control.
  gif::Disposal disposal = gif::Disposal::kUnspecified;
  std::int32_t transparentIndex = -1;  // -1: none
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

// The bytes of a GIF file as far as they are known: a file read whole, or the pieces a writer
// hands out in file order. Pieces are kept as they came, never joined, so that a file of
// hundreds of megabytes is not copied (and held twice) each time it grows.
class GifBytes {
 public:
  GifBytes() = default;
  // A whole file: complete from the start.
  explicit GifBytes(std::vector<std::byte> whole);

  // The next piece of the file; only before Finish().
  void Append(std::vector<std::byte> piece);
  // No piece will come any more.
  void Finish() { complete_ = true; }

  bool Complete() const { return complete_; }
  std::size_t Size() const { return size_; }

  // Copies the bytes from `position` on into `out` as far as they are known; returns how many.
  std::size_t Read(std::size_t position, std::span<std::byte> out) const;

 private:
  std::vector<std::vector<std::byte>> pieces_;
  std::vector<std::size_t> starts_;  // the file position of each piece's first byte
  std::size_t size_ = 0;
  bool complete_ = false;
};

// Reads a GIF's records as ReadGif does, with the same checks and messages, but keeps no
// indices: it notes where each image starts, and ReadIndices decodes one image when it is
// wanted. So a file is checked for its structure at once, and its images need memory only
// one at a time. The bytes may still be growing: each Scan reads on through the records that
// have arrived whole, and a record cut off by the end of incomplete bytes is read again once
// more has come.
class GifScanner {
 public:
  // options.maxTotalPixels and options.firstImageOnly do not apply: nothing is decoded.
  explicit GifScanner(const GifReadOptions& options = {});

  // Reads the records that have come since the last call (bytes: the same file, grown or not).
  // Throws as ReadGif throws: Error for a wrong signature, ELimitExceeded for a screen or
  // image past the limits (the data-size bound counting the bytes known so far), Error with
  // giflib's reason for broken data before the first image. Broken data after an image ends
  // the scan there, and the images before it stay. Bytes that end inside a record are broken
  // once complete; until then the record waits.
  void Scan(const GifBytes& bytes);

  // The records read so far, images without indices; loopCount as soon as its extension is.
  const GifFile& File() const { return file_; }
  // No record will be added any more: the trailer, broken data, or the end of complete bytes.
  bool Ended() const { return ended_; }
  // Ended other than at the trailer: the file is cut short or broken after File().images.
  // Then BrokenReason() says why: "GIF データが壊れています: <giflib's reason>".
  bool EndedEarly() const { return ended_ && !trailer_; }
  const std::string& BrokenReason() const { return brokenReason_; }

  // Decodes image `image` (one of File().images, with pixels) from `bytes` into `indices`:
  // width x height, row order, interlaced images too. Returns an empty string, or, when its
  // data turns out broken (an LZW defect, the data cut short), the message
  // "GIF データが壊れています: <giflib's reason>" with `indices` left undefined. Throws
  // ELimitExceeded when the indices do not fit into memory.
  std::string ReadIndices(const GifBytes& bytes, std::size_t image,
                          std::vector<std::uint8_t>& indices) const;

 private:
  // A graphic control extension read and not yet used by an image.
  struct Control {
    bool present = false;
    std::int32_t delayCs = 0;
    gif::Disposal disposal = gif::Disposal::kUnspecified;
    std::int32_t transparentIndex = -1;
  };

  GifReadOptions options_;
  GifFile file_;
  std::vector<std::size_t> imageStarts_;  // the file position of each image's separator
  std::size_t screenEnd_ = 0;             // after the global colour table; 0: not read yet
  std::size_t next_ = 0;                  // where the next record starts
  Control control_;
  bool ended_ = false;
  bool trailer_ = false;
  std::string brokenReason_;
};

}  // namespace frames
