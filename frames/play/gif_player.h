#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "frames/frame.h"
#include "frames/load/decode_gif.h"
#include "frames/load/read_gif.h"

// Composition and timing of a playing GIF, apart from any timer, so that it can be stepped
// frame by frame. The window shows Picture() fitted to its preview, waits CurrentDelayMs()
// (less the time it spent painting, at least 1 ms) after the paint, then calls Advance() and
// repaints; it stops scheduling once Finished() is true, and while Waiting() until more of
// the file has come.
namespace frames {

// Whose timing and looping a playback follows.
enum class PlaybackRules {
  // The tool's own viewer, which the sample and the tool's animations are timed for: 12 ms
  // per hundredth, loop count c as c passes in all.
  Viewer,
  // Web browsers, for showing a file as it will look on a page: 10 ms per hundredth, a delay
  // of 0 or 1 hundredth shown as 100 ms, loop count c as c + 1 passes in all; every pass
  // starts on a cleared screen, and a file of a single frame keeps its transparency.
  Browser,
};

// Display time of a frame with delay delayCs (hundredths of a second, 0 .. 65535).
// Viewer: 12 ms per unit, a delay of 0 counting as 10, the units held within 3 .. 1000; so
// 0 -> 120, 1..3 -> 36, 100 -> 1200, 1000 and above -> 12000.
// Browser: 10 ms per unit, 0 and 1 -> 100 (as Chromium and Firefox show frames of 10 ms or
// less); so 2 -> 20, 100 -> 1000, 5000 -> 50000, with no upper bound.
std::int32_t GifDelayMs(std::int32_t delayCs, PlaybackRules rules = PlaybackRules::Viewer);

// How many times the frames play in all for a file's loop count (-1: no looping extension);
// 0 means endlessly. Viewer: -1 -> 1, 0 -> endless, c -> c. Browser: -1 -> 1, 0 -> endless,
// c -> c + 1 (the count is of repetitions after the first pass).
std::int64_t GifPasses(std::int32_t loopCount, PlaybackRules rules);

class GifPlayback {
 public:
  // Plays a file that ReadGif has read whole, every image's indices with it.
  // windowColour: colour value (red in the low byte) of the background when the file has no
  // global colour table. With a table, the background is its entry at the background index;
  // an index beyond the table gives black, the colour that uncovered areas have elsewhere.
  // Throws ELimitExceeded when the logical screen cannot be held.
  GifPlayback(GifFile file, std::uint32_t windowColour,
              PlaybackRules rules = PlaybackRules::Viewer);

  // Plays the file in `bytes`, decoding each frame when it is about to be shown, so that only
  // the composed screen, the area kept for disposal 3 and one frame's indices are held
  // besides the bytes. Its records are scanned at once as far as the bytes go (GifScanner,
  // the player's limits of GifReadOptions but no total of pixels) and the first frame is
  // drawn, so a file that is not a GIF, or is broken before its first frame, throws here as
  // ReadGif throws. Bytes that are still growing (the caller appends to them, on this thread)
  // must already hold the first frame whole; later frames are waited for.
  GifPlayback(std::shared_ptr<const GifBytes> bytes, std::uint32_t windowColour,
              PlaybackRules rules = PlaybackRules::Viewer);

  std::int32_t ScreenWidth() const { return Header().screenWidth; }
  std::int32_t ScreenHeight() const { return Header().screenHeight; }
  std::uint32_t BackgroundColour() const { return background_; }

  // More than one frame with pixel data, or more of the file still to come: the picture
  // changes over time. Frames without pixel data (width or height 0) are passed over and
  // never shown; on a logical screen of width or height 0 no frame plays and Picture() is
  // empty.
  bool Animates() const;

  // Advance() would change nothing: no animation, or the last pass is on its last frame.
  bool Finished() const;

  // The last Advance() changed nothing because the next frame's bytes have not come yet; an
  // Advance() once they have goes on.
  bool Waiting() const { return waiting_; }

  // Why the frames end earlier than the file claims, empty when they do not: a frame whose
  // data turned out broken, or a record past a limit, found while playing. The frames before
  // it play on as the whole sequence, as ReadGif would have returned them.
  const std::string& Failure() const { return failure_; }

  // The composed logical screen (BGRA, alpha 255) as it should be shown now: a field of the
  // background colour with the frames drawn so far.
  const Frame& Picture() const { return picture_; }

  // How long the current picture stays, in milliseconds (GifDelayMs of its delay; a frame
  // without graphic control extension counts as delay 0).
  std::int32_t CurrentDelayMs() const;

  // Disposes of the current frame and draws the next. After the last frame the sequence wraps
  // to the first as long as passes remain (GifPasses), the last frame's area first filled
  // with the background whatever its disposal (Browser: the whole screen). Returns false,
  // changing nothing, once Finished() or while the next frame has not come. Throws
  // ELimitExceeded, changing nothing, when a frame's indices do not fit into memory.
  bool Advance();

  // Index into the file's images of the frame shown now; 0 when the file has none to show.
  std::size_t CurrentIndex() const;

  // Decodes the frame that Advance() would draw next, if its bytes are there, so that
  // Advance() then only composes: the window calls it once the current frame is on the
  // screen, so that decoding a large frame does not add to the time the one before stays.
  // Changes nothing that is shown; a frame found broken is left to Advance(). Throws
  // ELimitExceeded when the indices do not fit into memory.
  void PrepareNext();

 private:
  const GifFile& Header() const { return scanner_ ? scanner_->File() : file_; }
  const GifImageRecord& Image(std::size_t index) const { return Header().images[index]; }
  const GifImageRecord& Current() const { return Image(playable_[position_]); }
  bool MoreRecords() const;
  void Start(std::uint32_t windowColour);
  void TakeNewRecords();
  void ScanMore();
  bool Decode(std::size_t index);
  void EndBefore(std::size_t index);
  ScreenArea AreaOf(const GifImageRecord& image) const;
  void FillArea(const ScreenArea& area);
  void SaveArea(const ScreenArea& area);
  void RestoreArea();
  void DrawCurrent();

  PlaybackRules rules_;
  GifFile file_;  // read whole; empty when the bytes are scanned
  std::shared_ptr<const GifBytes> bytes_;
  std::unique_ptr<GifScanner> scanner_;
  std::vector<std::uint8_t> indices_;  // of image decoded_, from bytes_
  std::size_t decoded_ = kNone;
  std::vector<std::uint8_t> preparedIndices_;  // of image prepared_, by PrepareNext
  std::size_t prepared_ = kNone;
  std::size_t imagesTaken_ = 0;        // records looked at for playable_
  bool recordsEnded_ = false;          // no more records are taken, whatever the scanner finds
  std::vector<std::size_t> playable_;  // indices into the images with pixel data
  std::size_t position_ = 0;           // into playable_
  std::int64_t pass_ = 1;
  std::uint32_t background_ = 0;
  bool useTransparency_ = true;
  bool waiting_ = false;
  std::string failure_;
  Frame picture_;
  ScreenArea savedArea_;  // where savedPixels_ belong (disposal 3)
  std::vector<std::uint8_t> savedPixels_;

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
};

}  // namespace frames
