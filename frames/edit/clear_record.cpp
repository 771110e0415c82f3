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
  explicit ColourCoder(std::vector<std::uint8_t>& out) : out_(out) {}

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

  void Finish() {
    EndRun();
    PutLiterals();
  }

 private:
  void EndRun() {
    if (runCount_ == 1) {
      literals_.push_back(runValue_);
    } else if (runCount_ > 1) {
      PutLiterals();
      PutNumber(out_, runCount_ * 2 + 1);
      PutPixel(runValue_);
    }
    runCount_ = 0;
  }

  void PutLiterals() {
    if (literals_.empty()) return;
    PutNumber(out_, literals_.size() * 2);
    for (const std::uint32_t value : literals_) PutPixel(value);
    literals_.clear();
  }

  void PutPixel(std::uint32_t value) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    out_.insert(out_.end(), bytes, bytes + 4);
  }

  std::vector<std::uint8_t>& out_;
  std::vector<std::uint32_t> literals_;
  std::uint32_t runValue_ = 0;
  std::uint64_t runCount_ = 0;
};

}  // namespace

ClearRecord ClearRecord::Clear(Frame& frame, std::int32_t px, std::int32_t py,
                               std::int32_t tolerance) {
  ClearRecord record;
  record.width_ = frame.Width();
  record.height_ = frame.Height();
  ColourCoder colours(record.colours_);
  std::int64_t previousRow = 0;
  record.pixels_ = ClearBackground(
      frame, px, py, tolerance, [&](std::int32_t y, std::int32_t left, std::int32_t right) {
        if (!record.complete_) return;
        // The fill cannot stop halfway without leaving a frame half cleared: without memory
        // for the record, the clear goes on unrecorded.
        try {
          PutNumber(record.stretches_, Zigzag(y - previousRow));
          PutNumber(record.stretches_, static_cast<std::uint64_t>(left));
          PutNumber(record.stretches_, static_cast<std::uint64_t>(right - left + 1));
          previousRow = y;
          const std::uint8_t* row = frame.Row(y).data();
          for (std::int32_t x = left; x <= right; ++x) {
            colours.Add(row + static_cast<std::size_t>(x) * 4);
          }
        } catch (const std::bad_alloc&) {
          record.complete_ = false;
        }
      });
  try {
    if (record.complete_) colours.Finish();
  } catch (const std::bad_alloc&) {
    record.complete_ = false;
  }
  if (!record.complete_) {
    record.stretches_ = {};
    record.colours_ = {};
    return record;
  }
  // Grown by doubling while the clear ran; kept for long, so only what is used stays.
  record.stretches_.shrink_to_fit();
  record.colours_.shrink_to_fit();
  return record;
}

template <typename Visit>
void ClearRecord::ForEachStretch(Visit&& visit) const {
  const std::uint8_t* in = stretches_.data();
  const std::uint8_t* const end = in + stretches_.size();
  std::int64_t row = 0;
  while (in < end) {
    row += Unzigzag(TakeNumber(in));
    const auto left = static_cast<std::int32_t>(TakeNumber(in));
    const auto count = static_cast<std::int32_t>(TakeNumber(in));
    visit(static_cast<std::int32_t>(row), left, count);
  }
}

void ClearRecord::Restore(Frame& frame) const {
  assert(frame.Width() == width_ && frame.Height() == height_);
  const std::uint8_t* chunk = colours_.data();
  std::uint64_t chunkLeft = 0;  // pixels of the current chunk not yet put back
  bool repeat = false;
  ForEachStretch([&](std::int32_t y, std::int32_t left, std::int32_t count) {
    std::uint8_t* out = frame.Row(y).data() + static_cast<std::size_t>(left) * 4;
    for (std::int32_t i = 0; i < count; ++i, out += 4) {
      if (chunkLeft == 0) {
        const std::uint64_t header = TakeNumber(chunk);
        chunkLeft = header >> 1;
        repeat = (header & 1) != 0;
      }
      std::memcpy(out, chunk, 4);
      --chunkLeft;
      if (!repeat || chunkLeft == 0) chunk += 4;
    }
  });
  assert(chunk == colours_.data() + colours_.size());
}

void ClearRecord::Reapply(Frame& frame) const {
  assert(frame.Width() == width_ && frame.Height() == height_);
  ForEachStretch([&frame](std::int32_t y, std::int32_t left, std::int32_t count) {
    std::memset(frame.Row(y).data() + static_cast<std::size_t>(left) * 4, 0,
                static_cast<std::size_t>(count) * 4);
  });
}

std::size_t ClearRecord::ByteSize() const {
  return sizeof(ClearRecord) + stretches_.capacity() + colours_.capacity();
}

}  // namespace frames
