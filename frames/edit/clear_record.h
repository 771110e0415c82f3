#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "frames/edit/clear_background.h"
#include "frames/frame.h"

namespace frames {

// What one background clear changed in a frame, kept so that it can be taken back and done
// again: the stretches of each row that were cleared and the colours their pixels had, coded
// as runs. Never a copy of the frame: a clear of an even background costs a dozen bytes a row
// whatever its area, and even noise no more than 3 bytes a pixel (against the frame's 4) and
// a few bytes per stretch and per change between runs and single colours.
class ClearRecord {
 public:
  ClearRecord() = default;

  // Clears as ClearBackground does, (px, py) inside the frame, and records what changed.
  // Throws what ClearBackground throws, also when the record does not fit in memory, with
  // the frame unchanged.
  static ClearRecord Clear(Frame& frame, std::int32_t px, std::int32_t py,
                           std::int32_t tolerance = kBackgroundTolerance);

  // Puts the cleared pixels back as they were before the clear; the frame must be as the clear
  // left it (same size, the later changes to it taken back).
  void Restore(Frame& frame) const;
  // Clears the recorded pixels again, as the clear did.
  void Reapply(Frame& frame) const;

  // Pixels the clear reached (those that were cleared before it included).
  std::int64_t Pixels() const { return pixels_; }
  // The colour value of the pixel the clear started from, as it was before the clear: the
  // background the area was cleared from.
  std::uint32_t StartColour() const { return startColour_; }
  // Sets marks[y * width + x] to `value` for each pixel the clear found opaque (the pixels it
  // cleared again are left as they are); `marks` holds one entry per pixel of the frame.
  void MarkNewlyCleared(std::span<std::uint16_t> marks, std::uint16_t value) const;
  // Bytes of memory the record holds, itself included.
  std::size_t ByteSize() const;

 private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int64_t pixels_ = 0;
  std::uint32_t startColour_ = 0;
  // Per stretch, top row first and left to right, as unsigned LEB128 numbers: the row's
  // distance from the previous stretch's row, the first column, the number of pixels; then
  // the pixels' old bytes in chunks, each a header n * 4 + kind and the kind's bytes (see
  // the kinds in clear_record.cpp).
  std::vector<std::uint8_t> stretches_;
};

}  // namespace frames
