#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "frames/edit/clear_record.h"
#include "frames/frame.h"

namespace frames {

class EdgeRecord;

// Which colour each cleared pixel of a frame was cleared from, gathered from the frame's clears
// (and edge cleanings) in the order they were made; what CleanEdges un-mixes the edges from.
class ClearedBackgrounds {
 public:
  // For a frame of width x height (both >= 1); no pixel known as cleared yet.
  ClearedBackgrounds(std::int32_t width, std::int32_t height);

  // The pixels `record` found opaque become cleared from its start colour; those it cleared
  // again keep the colour they were first cleared from. The record is of a frame of this size.
  void AddClear(const ClearRecord& record);
  // The pixels an edge cleaning changed: a later cleaning leaves them alone, so cleaning twice
  // does not mix the page colour in twice, until a later clear takes them.
  void AddCleaning(const EdgeRecord& record);

  // The colour value pixel (x, y) was cleared from; none when no clear that is known took it.
  std::optional<std::uint32_t> ClearedFrom(std::int32_t x, std::int32_t y) const;
  // Changed by an edge cleaning since the last clear that took it.
  bool Cleaned(std::int32_t x, std::int32_t y) const;

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }

 private:
  std::size_t At(std::int32_t x, std::int32_t y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x);
  }

  std::int32_t width_;
  std::int32_t height_;
  // Per pixel: 0 unknown, kCleaned, else 1 + the index of its colour in colours_.
  std::vector<std::uint16_t> marks_;
  std::vector<std::uint32_t> colours_;
};

// What one edge cleaning changed in a frame, to take it back and do it again: the pixels with
// their bytes before and after. Only pixels along cleared areas change, so it stays small.
class EdgeRecord {
 public:
  EdgeRecord() = default;

  // Cleans, in place, the edges of the cleared areas of `frame`: each opaque pixel 8-adjacent
  // to a pixel cleared from a known colour B (an anti-aliased outline mixes the subject with
  // B) is un-mixed from B and mixed with `pageColour` (a colour value) instead, or cleared when
  // it is mostly background. Its share a of the subject is estimated along the line from B to
  // a subject colour S nearby (an opaque pixel within two pixels, farther from B than it,
  // whose line from B passes closest to it, the farthest of those); then the pixel becomes
  // P + (1 - a) * (page - B), or is cleared for a < 0.5. A pixel with no such S keeps its
  // colour. Every pixel is judged by the colours the frame had before the call. Throws
  // std::bad_alloc with the frame unchanged.
  static EdgeRecord Clean(Frame& frame, const ClearedBackgrounds& backgrounds,
                          std::uint32_t pageColour);

  // Puts the changed pixels back as they were; the frame must be as the cleaning left it.
  void Restore(Frame& frame) const;
  // Changes them again, as the cleaning did.
  void Reapply(Frame& frame) const;

  // Pixels changed (made transparent or given a new colour).
  std::int64_t Pixels() const { return static_cast<std::int64_t>(changes_.size()); }
  // Of them, those made transparent.
  std::int64_t ClearedPixels() const;
  // Bytes of memory the record holds, itself included.
  std::size_t ByteSize() const;

 private:
  friend class ClearedBackgrounds;
  struct Change {
    std::size_t index;  // y * width + x
    std::array<std::uint8_t, 4> before;
    std::array<std::uint8_t, 4> after;
  };
  std::vector<Change> changes_;
};

}  // namespace frames
