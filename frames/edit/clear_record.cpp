#include "frames/edit/clear_record.h"

#include <cassert>
#include <cstring>
#include <new>
#include <utility>

namespace frames {

namespace {

void PutNumber(std::vector<std::uint8_t>& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

std::uint64_t TakeNumber(const std::uint8_t*& in) {
  std::uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const std::uint8_t byte = *in++;
    value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

std::uint64_t Zigzag(std::int64_t value) {
  return value < 0 ? (static_cast<std::uint64_t>(-(value + 1)) << 1) | 1
                   : static_cast<std::uint64_t>(value) << 1;
}

std::int64_t Unzigzag(std::uint64_t value) {
  return (value & 1) != 0 ? -static_cast<std::int64_t>(value >> 1) - 1
                          : static_cast<std::int64_t>(value >> 1);
}

// Codes pixels' four bytes into colour chunks. A repeat of two pays already (5 bytes against
// 8); single pixels gather into one literal chunk, so that noise costs its 4 bytes a pixel.
class ColourCoder {
 public:
  void Add(const std::uint8_t* pixel) {
    std::uint32_t value = 0;
    std::memcpy(&value, pixel, 4);
    if (runCount_ > 0 && value == runValue_) {
      ++runCount_;
      return;
    }
    EndRun();
    runValue_ = value;
    runCount_ = 1;
  }

  // Ends the chunks and moves them to the end of `out`; the coder starts afresh.
  void FinishInto(std::vector<std::uint8_t>& out) {
    EndRun();
    PutLiterals();
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    bytes_.clear();
  }

 private:
  void EndRun() {
    if (runCount_ == 1) {
      literals_.push_back(runValue_);
    } else if (runCount_ > 1) {
      PutLiterals();
      PutNumber(bytes_, runCount_ * 2 + 1);
      PutPixel(runValue_);
    }
    runCount_ = 0;
  }

  void PutLiterals() {
    if (literals_.empty()) return;
    PutNumber(bytes_, literals_.size() * 2);
    for (const std::uint32_t value : literals_) PutPixel(value);
    literals_.clear();
  }

  void PutPixel(std::uint32_t value) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    bytes_.insert(bytes_.end(), bytes, bytes + 4);
  }

  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint32_t> literals_;
  std::uint32_t runValue_ = 0;
  std::uint64_t runCount_ = 0;
};

// The fill hands over a row in many short pieces: pixels it queued from the rows above and
// below are flagged, so a stretch stops at each of them, and the pieces of two or three rows
// come in turns. Joining the pieces of the few rows under way keeps a clear of an even area
// at one stretch a row.
class StretchJoiner {
 public:
  StretchJoiner(const Frame& frame, std::vector<std::uint8_t>& out) : frame_(frame), out_(out) {}

  void Add(std::int32_t y, std::int32_t left, std::int32_t right) {
    Open* open = nullptr;
    for (Open& candidate : open_) {
      if (candidate.count > 0 && candidate.y == y && candidate.left + candidate.count == left) {
        open = &candidate;
        break;
      }
    }
    if (open == nullptr) {
      open = &open_[0];
      for (Open& candidate : open_) {
        if (candidate.count == 0) {
          open = &candidate;
          break;
        }
        if (candidate.lastUse < open->lastUse) open = &candidate;
      }
      Close(*open);
      open->y = y;
      open->left = left;
    }
    open->lastUse = ++uses_;
    const std::uint8_t* row = frame_.Row(y).data();
    for (std::int32_t x = left; x <= right; ++x) {
      open->colours.Add(row + static_cast<std::size_t>(x) * 4);
    }
    open->count += right - left + 1;
  }

  void Finish() {
    for (Open& open : open_) Close(open);
  }

 private:
  struct Open {
    std::int32_t y = 0;
    std::int32_t left = 0;
    std::int32_t count = 0;  // 0: free
    std::uint64_t lastUse = 0;
    ColourCoder colours;
  };

  void Close(Open& open) {
    if (open.count == 0) return;
    PutNumber(out_, Zigzag(std::int64_t{open.y} - previousRow_));
    PutNumber(out_, static_cast<std::uint64_t>(open.left));
    PutNumber(out_, static_cast<std::uint64_t>(open.count));
    open.colours.FinishInto(out_);
    previousRow_ = open.y;
    open.count = 0;
  }

  const Frame& frame_;
  std::vector<std::uint8_t>& out_;
  Open open_[4];
  std::uint64_t uses_ = 0;
  std::int64_t previousRow_ = 0;
};

}  // namespace

ClearRecord ClearRecord::Clear(Frame& frame, std::int32_t px, std::int32_t py,
                               std::int32_t tolerance) {
  ClearRecord record;
  record.width_ = frame.Width();
  record.height_ = frame.Height();
  StretchJoiner stretches(frame, record.stretches_);
  record.pixels_ = ClearBackground(frame, px, py, tolerance,
                                   [&](std::int32_t y, std::int32_t left, std::int32_t right) {
                                     if (!record.complete_) return;
                                     // The fill cannot stop halfway without leaving a frame half
                                     // cleared: without memory for the record, the clear goes on
                                     // unrecorded.
                                     try {
                                       stretches.Add(y, left, right);
                                     } catch (const std::bad_alloc&) {
                                       record.complete_ = false;
                                     }
                                   });
  try {
    if (record.complete_) stretches.Finish();
  } catch (const std::bad_alloc&) {
    record.complete_ = false;
  }
  if (!record.complete_) {
    record.stretches_ = {};
    return record;
  }
  // Grown by doubling while the clear ran; kept for long, so only what is used stays.
  record.stretches_.shrink_to_fit();
  return record;
}

void ClearRecord::Restore(Frame& frame) const {
  assert(frame.Width() == width_ && frame.Height() == height_);
  const std::uint8_t* in = stretches_.data();
  const std::uint8_t* const end = in + stretches_.size();
  std::int64_t row = 0;
  while (in < end) {
    row += Unzigzag(TakeNumber(in));
    const auto left = static_cast<std::size_t>(TakeNumber(in));
    std::uint64_t count = TakeNumber(in);
    std::uint8_t* out = frame.Row(static_cast<std::int32_t>(row)).data() + left * 4;
    while (count > 0) {
      const std::uint64_t header = TakeNumber(in);
      const std::uint64_t n = header >> 1;
      assert(n <= count);
      if ((header & 1) != 0) {
        for (std::uint64_t i = 0; i < n; ++i, out += 4) std::memcpy(out, in, 4);
        in += 4;
      } else {
        std::memcpy(out, in, n * 4);
        out += n * 4;
        in += n * 4;
      }
      count -= n;
    }
  }
}

void ClearRecord::Reapply(Frame& frame) const {
  assert(frame.Width() == width_ && frame.Height() == height_);
  const std::uint8_t* in = stretches_.data();
  const std::uint8_t* const end = in + stretches_.size();
  std::int64_t row = 0;
  while (in < end) {
    row += Unzigzag(TakeNumber(in));
    const auto left = static_cast<std::size_t>(TakeNumber(in));
    const std::uint64_t count = TakeNumber(in);
    std::memset(frame.Row(static_cast<std::int32_t>(row)).data() + left * 4, 0, count * 4);
    for (std::uint64_t done = 0; done < count;) {
      const std::uint64_t header = TakeNumber(in);
      done += header >> 1;
      in += (header & 1) != 0 ? 4 : (header >> 1) * 4;
    }
  }
}

std::size_t ClearRecord::ByteSize() const { return sizeof(ClearRecord) + stretches_.capacity(); }

}  // namespace frames
