#pragma once

#include <cstdint>

#include "frames/frame.h"
#include "frames/gif_reader.h"

// Composition and timing of a playing GIF, apart from any timer, so that it can be stepped
// frame by frame. The window's timer asks how long the current picture stays and then calls
// Advance().
namespace frames {

class GifPlayback {
 public:
  // windowColour: colour value used as background when the file has no global table.
  GifPlayback(GifFile file, std::uint32_t windowColour);

  std::int32_t ScreenWidth() const;
  std::int32_t ScreenHeight() const;

  // More than one frame with pixel data: the picture changes over time.
  bool Animates() const;

  // The composed logical screen (BGRA, alpha 255) as it should be shown now.
  const Frame& Picture() const;

  // How long the current picture stays, in milliseconds: d' x 12 with d' = delay (0 -> 10)
  // held within 3 .. 1000.
  std::int32_t CurrentDelayMs() const;

  // Moves to the next frame, applying disposal and looping. Returns false (and changes
  // nothing) once the passes are used up: the last frame stays.
  bool Advance();

  // Index (into the file's images) of the frame shown now.
  std::size_t CurrentIndex() const;
};

}  // namespace frames
