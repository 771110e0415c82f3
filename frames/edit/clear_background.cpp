#include "frames/edit/clear_background.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "frames/errors.h"
#include "frames/scratch.h"

namespace frames {

namespace {

// Scratch memory for one clear, in 2 MiB aligned blocks that the kernel may back with huge
// pages: the queue is fresh memory each time and the fill passes over it once, so faulting it
// in page by page would be a large part of the fill's cost.
template <typename T>
FreeArray<T> AllocateScratch(std::size_t count) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t bytes = (count * sizeof(T) + kHugePage - 1) / kHugePage * kHugePage;
  void* memory = std::aligned_alloc(kHugePage, bytes);
  if (memory == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(memory, bytes, MADV_HUGEPAGE);  // only a hint; without it the fill is just slower
#endif
  return FreeArray<T>(static_cast<T*>(memory));
}

}  // namespace

PixelRect PreviewDisplayRect(std::int32_t frameWidth, std::int32_t frameHeight,
                             std::int32_t previewWidth, std::int32_t previewHeight) {
  assert(frameWidth >= 1 && frameHeight >= 1);
  // Products in 64 bits: a frame 60000 pixels wide in a tall preview overflows 32 bits, and
  // where 32 bits suffice the results are the same.
  const std::int64_t w = frameWidth;
  const std::int64_t h = frameHeight;
  const std::int64_t cw = previewWidth;
  const std::int64_t ch = previewHeight;
  std::int64_t dispW = 0;
  std::int64_t dispH = 0;
  if (w * ch > h * cw) {
    dispW = cw;
    dispH = std::max<std::int64_t>(1, (h * cw) / w);
  } else {
    dispH = ch;
    dispW = std::max<std::int64_t>(1, (w * ch) / h);
  }
  return PixelRect{static_cast<std::int32_t>((cw - dispW) / 2),
                   static_cast<std::int32_t>((ch - dispH) / 2), static_cast<std::int32_t>(dispW),
                   static_cast<std::int32_t>(dispH)};
}

std::optional<PixelPoint> MapPreviewPoint(std::int32_t frameWidth, std::int32_t frameHeight,
                                          std::int32_t previewWidth, std::int32_t previewHeight,
                                          std::int32_t x, std::int32_t y) {
  const PixelRect display =
      PreviewDisplayRect(frameWidth, frameHeight, previewWidth, previewHeight);
  const std::int64_t offX = display.x;
  const std::int64_t offY = display.y;
  const std::int64_t dispW = display.width;
  const std::int64_t dispH = display.height;
  if (x < offX || x >= offX + dispW || y < offY || y >= offY + dispH) return std::nullopt;
  const std::int64_t px = ((x - offX) * std::int64_t{frameWidth}) / dispW;
  const std::int64_t py = ((y - offY) * std::int64_t{frameHeight}) / dispH;
  if (px < 0 || px >= frameWidth || py < 0 || py >= frameHeight) return std::nullopt;
  return PixelPoint{static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)};
}

namespace {

// The fill shared by ClearBackground and FindBackground: calls onStretch(row, left, right)
// for each stretch of a row that belongs to the area, each pixel once. It reads the frame
// only, so onStretch may clear the stretch at once: the fill never tests a pixel of it again.
template <typename OnStretch>
std::int64_t FillArea(const Frame& frame, std::int32_t px, std::int32_t py, std::int32_t tolerance,
                      OnStretch&& onStretch) {
  const std::int32_t w = frame.Width();
  const std::int32_t h = frame.Height();
  assert(px >= 0 && px < w && py >= 0 && py < h);
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);

  // Both buffers at full frame size before the first pixel is written: the fill never
  // reallocates, and running out of memory leaves the frame as it was. The queue keeps x and
  // y apart so that no pixel needs a division to find its neighbours.
  struct Position {
    std::int32_t x;
    std::int32_t y;
  };
  FreeArray<Position> queue;
  FreeArray<std::uint8_t> flags;
  try {
    queue = AllocateScratch<Position>(count);
    flags = AllocateScratch<std::uint8_t>(count);
    std::memset(flags.get(), 0, count);
  } catch (const std::bad_alloc&) {
    throw Error("背景を透明にするためのメモリを確保できません");
  }

  const std::uint8_t* bytes = frame.Bytes().data();
  const auto width = static_cast<std::size_t>(w);
  auto at = [width](std::int32_t x, std::int32_t y) {
    return static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x);
  };
  const std::uint8_t* start = bytes + at(px, py) * 4;
  const int startBlue = start[0];
  const int startGreen = start[1];
  const int startRed = start[2];

  std::size_t head = 0;
  std::size_t tail = 0;
  auto enqueuePixel = [&](std::int32_t x, std::int32_t y) {
    if (x < 0 || x >= w || y < 0 || y >= h) return;
    std::uint8_t& flag = flags[at(x, y)];
    if (flag) return;
    flag = 1;
    queue[tail++] = {x, y};
  };
  std::int64_t found = 0;
  auto isSimilar = [&](const std::uint8_t* row, std::int32_t x) {
    const std::uint8_t* pixel = row + static_cast<std::size_t>(x) * 4;
    const int d = std::abs(pixel[2] - startRed) + std::abs(pixel[1] - startGreen) +
                  std::abs(pixel[0] - startBlue);
    return d <= tolerance;
  };

  // First in, first out, each pixel flagged when it is first reached and tested once. A pixel
  // that passes extends its row to the left and right at once, and queues the row above and
  // below it in order: the fill then walks memory row by row instead of along a diamond-shaped
  // front, several times faster on large frames. The pixels found are the same: exactly the
  // 4-connected similar area. 4-connected on purpose: a diagonal touch must not let the fill
  // leak into the subject. Every pixel is tested before its stretch is handed on, so a test
  // always sees the colour the pixel had before the fill began.
  enqueuePixel(px, py);
  while (head < tail) {
    const Position p = queue[head++];
    const std::uint8_t* row = bytes + at(0, p.y) * 4;
    std::uint8_t* rowFlags = flags.get() + at(0, p.y);
    if (!isSimilar(row, p.x)) continue;
    std::int32_t left = p.x;
    while (left > 0 && !rowFlags[left - 1]) {
      rowFlags[left - 1] = 1;
      if (!isSimilar(row, left - 1)) break;
      --left;
    }
    std::int32_t right = p.x;
    while (right + 1 < w && !rowFlags[right + 1]) {
      rowFlags[right + 1] = 1;
      if (!isSimilar(row, right + 1)) break;
      ++right;
    }
    onStretch(p.y, left, right);
    found += right - left + 1;
    for (std::int32_t x = left; x <= right; ++x) {
      enqueuePixel(x, p.y - 1);
      enqueuePixel(x, p.y + 1);
    }
  }
  return found;
}

}  // namespace

std::int64_t ClearBackground(Frame& frame, std::int32_t px, std::int32_t py,
                             std::int32_t tolerance) {
  std::uint8_t* bytes = frame.Bytes().data();
  const auto width = static_cast<std::size_t>(frame.Width());
  return FillArea(
      frame, px, py, tolerance,
      [bytes, width](std::int32_t y, std::int32_t left, std::int32_t right) {
        std::memset(
            bytes + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(left)) * 4, 0,
            static_cast<std::size_t>(right - left + 1) * 4);
      });
}

std::int64_t FindBackground(const Frame& frame, std::int32_t px, std::int32_t py,
                            std::int32_t tolerance, std::span<std::uint8_t> mask) {
  const auto width = static_cast<std::size_t>(frame.Width());
  assert(mask.size() == width * static_cast<std::size_t>(frame.Height()));
  std::uint8_t* marks = mask.data();
  return FillArea(
      frame, px, py, tolerance,
      [marks, width](std::int32_t y, std::int32_t left, std::int32_t right) {
        std::memset(marks + static_cast<std::size_t>(y) * width + static_cast<std::size_t>(left), 1,
                    static_cast<std::size_t>(right - left + 1));
      });
}

}  // namespace frames
