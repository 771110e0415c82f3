#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frames/edit/clear_background.h"
#include "frames/frame.h"

namespace frames {

// What one background clear changed in a frame, kept so that it can be taken back and done
// again: the stretch of each row that was cleared and the four bytes its pixels had, coded as
// runs. Never a copy of the frame: a clear of an even background costs a few bytes per row
// whatever its area, and noise costs 4 bytes a pixel, plus a few bytes per stretch and per
// change between runs and single colours.
class ClearRecord {
 public:
  ClearRecord() = default;

  // Clears as ClearBackground does, (px, py) inside the frame, and records what changed.
  // Throws what ClearBackground throws, with the frame unchanged. Should memory run out while
  // the clear is being recorded, the clear still completes and the record is not Complete():
  // it can take nothing back, and neither can older records of the frame.
  static ClearRecord Clear(Frame& frame, std::int32_t px, std::int32_t py,
                           std::int32_t tolerance = BackgroundTolerance);

  // Puts the cleared pixels back as they were before the clear; the frame must be as the clear
  // left it (same size, the later changes to it taken back).
  void Restore(Frame& frame) const;
  // Clears the recorded pixels again, as the clear did.
  void Reapply(Frame& frame) const;

  bool Complete() const { return complete_; }
  // Pixels the clear reached (those that were cleared before it included).
  std::int64_t Pixels() const { return pixels_; }
  // Bytes of memory the record holds, itself included.
  std::size_t ByteSize() const;

 private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int64_t pixels_ = 0;
  bool complete_ = true;
  // Per stretch of a row, as unsigned LEB128 numbers: the row's distance from the previous
  // stretch's row (zigzag coded, it may go up), the first column, the number of pixels; then
  // the pixels' old bytes in chunks: a header n * 2 + 1 followed by one pixel's four bytes
  // that n pixels had, or n * 2 followed by n pixels' bytes.
  std::vector<std::uint8_t> stretches_;
};

}  // namespace frames
