#include "frames/edit/clear_record.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <utility>

#include "frames/errors.h"

namespace frames {

namespace {

// Chunk kinds, the low two bits of a chunk's header; the count of pixels is the rest.
constexpr std::uint64_t kOpaquePixels = 0;   // n pixels' blue, green, red: alpha was 255
constexpr std::uint64_t kOpaqueRepeat = 1;   // one blue, green, red that n opaque pixels had
constexpr std::uint64_t kClearedBefore = 2;  // n pixels already cleared: all four bytes 0
constexpr std::uint64_t kRawPixels = 3;      // n pixels' four bytes, for any other alpha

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

// Steps over the bytes a run of n pixels of `kind` keeps after its header, for a walk that
// needs only where the runs lie.
void SkipRunBytes(const std::uint8_t*& in, std::uint64_t kind, std::uint64_t n) {
  switch (kind) {
    case kOpaquePixels:
      in += n * 3;
      break;
    case kOpaqueRepeat:
      in += 3;
      break;
    case kClearedBefore:
      break;
    default:
      in += n * 4;
  }
}

bool IsClearedPixel(const std::uint8_t* pixel) {
  return (pixel[0] | pixel[1] | pixel[2] | pixel[3]) == 0;
}

// Codes the old bytes of one stretch's pixels. A frame's alpha is 255 or, with all else, 0,
// so opaque pixels keep three bytes and cleared ones none; runs of one colour (an even
// background) keep one pixel's worth.
void PutStretchColours(std::vector<std::uint8_t>& out, const std::uint8_t* pixels,
                       std::size_t count) {
  std::size_t literalStart = 0;
  std::size_t literalCount = 0;
  std::uint64_t literalKind = kOpaquePixels;
  auto closeLiteral = [&] {
    if (literalCount == 0) return;
    PutNumber(out, literalCount * 4 + literalKind);
    const std::uint8_t* pixel = pixels + literalStart * 4;
    const std::size_t bytesPerPixel = literalKind == kRawPixels ? 4 : 3;
    const std::size_t at = out.size();
    out.resize(at + literalCount * bytesPerPixel);
    std::uint8_t* to = out.data() + at;
    for (std::size_t i = 0; i < literalCount; ++i, pixel += 4, to += bytesPerPixel) {
      std::memcpy(to, pixel, bytesPerPixel);
    }
    literalCount = 0;
  };
  for (std::size_t i = 0; i < count;) {
    const std::uint8_t* pixel = pixels + i * 4;
    std::size_t run = 1;
    while (i + run < count && std::memcmp(pixel, pixel + run * 4, 4) == 0) ++run;
    if (IsClearedPixel(pixel) || (pixel[3] == 255 && run >= 2)) {
      closeLiteral();
      const bool cleared = IsClearedPixel(pixel);
      PutNumber(out, run * 4 + (cleared ? kClearedBefore : kOpaqueRepeat));
      if (!cleared) out.insert(out.end(), pixel, pixel + 3);
    } else {
      const std::uint64_t kind = pixel[3] == 255 ? kOpaquePixels : kRawPixels;
      if (literalCount > 0 && kind != literalKind) closeLiteral();
      if (literalCount == 0) {
        literalStart = i;
        literalKind = kind;
      }
      literalCount += run;
    }
    i += run;
  }
  closeLiteral();
}

}  // namespace

ClearRecord ClearRecord::Clear(Frame& frame, std::int32_t px, std::int32_t py,
                               std::int32_t tolerance) {
  ClearRecord record;
  record.width_ = frame.Width();
  record.height_ = frame.Height();
  record.startColour_ = frame.Pixel(px, py);
  const auto width = static_cast<std::size_t>(frame.Width());
  // The area is found first and recorded row by row while the frame is still whole; only then
  // is it cleared. So the record gets one stretch for each run of a row, whatever order the
  // fill found them in, and a failure on the way leaves the frame as it was.
  try {
    std::vector<std::uint8_t> mask(width * static_cast<std::size_t>(frame.Height()));
    record.pixels_ = FindBackground(frame, px, py, tolerance, mask);
    // Room for the worst case at once, so that a large record is not copied while it grows:
    // pages that are never written cost nothing, and what is left over goes below.
    record.stretches_.reserve(static_cast<std::size_t>(record.pixels_) * 3 +
                              static_cast<std::size_t>(frame.Height()) * 16);
    std::int32_t previousRow = 0;
    for (std::int32_t y = 0; y < frame.Height(); ++y) {
      const std::uint8_t* marks = mask.data() + static_cast<std::size_t>(y) * width;
      const std::uint8_t* const end = marks + width;
      const std::uint8_t* from = marks;
      while (from < end) {
        const auto* first = static_cast<const std::uint8_t*>(
            std::memchr(from, 1, static_cast<std::size_t>(end - from)));
        if (first == nullptr) break;
        const auto* stop = static_cast<const std::uint8_t*>(
            std::memchr(first, 0, static_cast<std::size_t>(end - first)));
        if (stop == nullptr) stop = end;
        const auto left = static_cast<std::size_t>(first - marks);
        const auto count = static_cast<std::size_t>(stop - first);
        PutNumber(record.stretches_, static_cast<std::uint64_t>(y - previousRow));
        PutNumber(record.stretches_, left);
        PutNumber(record.stretches_, count);
        PutStretchColours(record.stretches_, frame.Row(y).data() + left * 4, count);
        previousRow = y;
        from = stop;
      }
    }
  } catch (const std::bad_alloc&) {
    throw Error("背景を透明にするためのメモリを確保できません");
  }
  // Kept for long, so only what is used stays; copying a record that fills its room would
  // save little.
  if (record.stretches_.capacity() - record.stretches_.size() > record.stretches_.size() / 8) {
    record.stretches_.shrink_to_fit();
  }
  record.Reapply(frame);
  return record;
}

void ClearRecord::Restore(Frame& frame) const {
  assert(frame.Width() == width_ && frame.Height() == height_);
  const std::uint8_t* in = stretches_.data();
  const std::uint8_t* const end = in + stretches_.size();
  std::int64_t row = 0;
  while (in < end) {
    row += static_cast<std::int64_t>(TakeNumber(in));
    const auto left = static_cast<std::size_t>(TakeNumber(in));
    std::uint64_t count = TakeNumber(in);
    std::uint8_t* out = frame.Row(static_cast<std::int32_t>(row)).data() + left * 4;
    while (count > 0) {
      const std::uint64_t header = TakeNumber(in);
      const std::uint64_t n = header >> 2;
      assert(n > 0 && n <= count);
      switch (header & 3) {
        case kOpaquePixels:
          for (std::uint64_t i = 0; i < n; ++i, out += 4, in += 3) {
            std::memcpy(out, in, 3);
            out[3] = 255;
          }
          break;
        case kOpaqueRepeat:
          for (std::uint64_t i = 0; i < n; ++i, out += 4) {
            std::memcpy(out, in, 3);
            out[3] = 255;
          }
          in += 3;
          break;
        case kClearedBefore:
          std::memset(out, 0, n * 4);
          out += n * 4;
          break;
        default:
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
    row += static_cast<std::int64_t>(TakeNumber(in));
    const auto left = static_cast<std::size_t>(TakeNumber(in));
    const std::uint64_t count = TakeNumber(in);
    std::memset(frame.Row(static_cast<std::int32_t>(row)).data() + left * 4, 0, count * 4);
    for (std::uint64_t done = 0; done < count;) {
      const std::uint64_t header = TakeNumber(in);
      const std::uint64_t n = header >> 2;
      done += n;
      SkipRunBytes(in, header & 3, n);
    }
  }
}

void ClearRecord::MarkNewlyCleared(std::span<std::uint16_t> marks, std::uint16_t value) const {
  assert(marks.size() == static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
  const std::uint8_t* in = stretches_.data();
  const std::uint8_t* const end = in + stretches_.size();
  std::size_t row = 0;
  while (in < end) {
    row += static_cast<std::size_t>(TakeNumber(in));
    std::size_t at =
        row * static_cast<std::size_t>(width_) + static_cast<std::size_t>(TakeNumber(in));
    const std::uint64_t count = TakeNumber(in);
    for (std::uint64_t done = 0; done < count;) {
      const std::uint64_t header = TakeNumber(in);
      const auto n = static_cast<std::size_t>(header >> 2);
      done += n;
      const std::uint64_t kind = header & 3;
      if (kind != kClearedBefore)
        std::fill_n(marks.begin() + static_cast<std::ptrdiff_t>(at), n, value);
      at += n;
      SkipRunBytes(in, kind, n);
    }
  }
}

std::size_t ClearRecord::ByteSize() const { return sizeof(ClearRecord) + stretches_.capacity(); }

}  // namespace frames
