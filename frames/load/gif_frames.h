#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "frames/frame.h"

// An animated GIF taken apart into the frames a web browser shows, for editing them as frames.
namespace frames {

struct GifFrames {
  // One for each image with pixels, in file order, each of the logical screen's size: the
  // screen as a browser shows it once that image is drawn. Pixels nothing covers are cleared
  // (all four bytes 0), as in any frame.
  FrameList frames;
  // Each frame's delay in hundredths of a second, 1 to 65535: the file's, but 10 for a delay
  // of 0 or an image without graphic control extension, which browsers show for 0.1 s.
  std::vector<std::int32_t> delaysCs;
  // The count of the first looping extension (NETSCAPE2.0 or ANIMEXTS1.0), -1 without one.
  std::int32_t loopCount = -1;
};

// Composes every image of a GIF file in memory as browsers do: the logical screen starts
// cleared; an image's transparent pixels leave what lies beneath; before the next image is
// drawn, disposal 2 clears the image's rectangle (not to the background colour) and disposal
// 3 (and 4, as browsers read it) puts back what the rectangle held before the image, other
// values keep it. Images without
// pixels (width or height 0) are passed over. No frame for a screen of width or height 0 or a
// file without images.
// Throws as GifScanner does (Error "GIF のシグネチャが無効です", ELimitExceeded for a screen or
// image past the player's limits), Error "GIF データが壊れています: <reason>" for data that is
// cut short or broken anywhere, and, before any frame is composed, ELimitExceeded from
// CheckLoadMemory when the frames would need more than `availableMemory` bytes.
GifFrames ComposeGifFrames(std::span<const std::byte> data,
                           std::optional<std::uint64_t> availableMemory);

}  // namespace frames
