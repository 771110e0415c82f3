#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "frames/frame.h"
#include "frames/load/decode_gif.h"
#include "frames/load/read_gif.h"

// Composition and timing of a playing GIF, apart from any timer, so that it can be stepped
// frame by frame. The window shows Picture() fitted to its preview, waits CurrentDelayMs()
// (less the time it spent painting, at least 1 ms) after the paint, then calls Advance() and
// repaints; it stops scheduling once Finished() is true.
namespace frames {

// Display time of a frame with delay delayCs (hundredths of a second): 12 ms per unit, a delay
// of 0 counting as 10, the units held within 3 .. 1000. So 0 -> 120, 1..3 -> 36, 100 -> 1200,
// 1000 and above -> 12000.
std::int32_t GifDelayMs(std::int32_t delayCs);

class GifPlayback {
 public:
  // windowColour: colour value (red in the low byte) of the background when the file has no
  // global colour table. With a table, the background is its entry at the background index;
  // an index beyond the table gives black, the colour that uncovered areas have elsewhere.
  // Throws ELimitExceeded when the logical screen cannot be held.
  GifPlayback(GifFile file, std::uint32_t windowColour);

  std::int32_t ScreenWidth() const { return file_.screenWidth; }
  std::int32_t ScreenHeight() const { return file_.screenHeight; }
  std::uint32_t BackgroundColour() const { return background_; }

  // More than one frame with pixel data: the picture changes over time. Frames without pixel
  // data (width or height 0) are passed over and never shown; on a logical screen of width or
  // height 0 no frame plays and Picture() is empty.
  bool Animates() const { return playable_.size() > 1; }

  // Advance() would change nothing: no animation, or the last pass is on its last frame.
  bool Finished() const;

  // The composed logical screen (BGRA, alpha 255) as it should be shown now: a field of the
  // background colour with the frames drawn so far.
  const Frame& Picture() const { return picture_; }

  // How long the current picture stays, in milliseconds (GifDelayMs of its delay; a frame
  // without graphic control extension counts as delay 0).
  std::int32_t CurrentDelayMs() const;

  // Disposes of the current frame and draws the next. After the last frame the sequence wraps
  // to the first, the last frame's area first filled with the background whatever its
  // disposal, as long as passes remain (loop count 0: endless; c > 0: c passes in all; no
  // looping extension: one pass). Returns false, changing nothing, once Finished().
  bool Advance();

  // Index into the file's images of the frame shown now; 0 when the file has none to show.
  std::size_t CurrentIndex() const;

 private:
  const GifImageRecord& Current() const { return file_.images[playable_[position_]]; }
  ScreenArea AreaOf(const GifImageRecord& image) const;
  void FillArea(const ScreenArea& area);
  void SaveArea(const ScreenArea& area);
  void RestoreArea();
  void DrawCurrent();

  GifFile file_;
  std::vector<std::size_t> playable_;  // indices into file_.images with pixel data
  std::size_t position_ = 0;           // into playable_
  std::int64_t pass_ = 1;
  std::uint32_t background_ = 0;
  bool useTransparency_ = true;
  Frame picture_;
  ScreenArea savedArea_;  // where savedPixels_ belong (disposal 3)
  std::vector<std::uint8_t> savedPixels_;
};

}  // namespace frames
