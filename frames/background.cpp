#include "frames/background.h"

#include <cassert>
#include <cstdlib>
#include <memory>
#include <new>

#include "frames/errors.h"

namespace frames {

std::optional<PixelPoint> MapPreviewPoint(std::int32_t frameWidth, std::int32_t frameHeight,
                                          std::int32_t previewWidth, std::int32_t previewHeight,
                                          std::int32_t x, std::int32_t y) {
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
  const std::int64_t offX = (cw - dispW) / 2;
  const std::int64_t offY = (ch - dispH) / 2;
  if (x < offX || x >= offX + dispW || y < offY || y >= offY + dispH) return std::nullopt;
  const std::int64_t px = ((x - offX) * w) / dispW;
  const std::int64_t py = ((y - offY) * h) / dispH;
  if (px < 0 || px >= w || py < 0 || py >= h) return std::nullopt;
  return PixelPoint{static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)};
}

std::int64_t ClearBackground(Frame& frame, std::int32_t px, std::int32_t py,
                             std::int32_t tolerance) {
  const std::int32_t w = frame.Width();
  const std::int32_t h = frame.Height();
  assert(px >= 0 && px < w && py >= 0 && py < h);
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);

  // Both buffers at full frame size before the first pixel is written: the fill never
  // reallocates, and running out of memory leaves the frame as it was. The queue holds each
  // pixel's linear index; a frame never exceeds 2^28 pixels, so 32 bits suffice.
  std::unique_ptr<std::uint32_t[]> queue;
  std::unique_ptr<std::uint8_t[]> flags;
  try {
    queue = std::make_unique_for_overwrite<std::uint32_t[]>(count);
    flags = std::make_unique<std::uint8_t[]>(count);
  } catch (const std::bad_alloc&) {
    throw Error("背景を透明にするためのメモリを確保できません");
  }

  std::uint8_t* bytes = frame.Bytes().data();
  const std::uint8_t* start = bytes + (static_cast<std::size_t>(py) * static_cast<std::size_t>(w) +
                                       static_cast<std::size_t>(px)) * 4;
  const int startBlue = start[0];
  const int startGreen = start[1];
  const int startRed = start[2];

  std::size_t head = 0;
  std::size_t tail = 0;
  auto enqueuePixel = [&](std::size_t index) {
    if (flags[index]) return;
    flags[index] = 1;
    queue[tail++] = static_cast<std::uint32_t>(index);
  };
  enqueuePixel(static_cast<std::size_t>(py) * static_cast<std::size_t>(w) +
               static_cast<std::size_t>(px));

  std::int64_t cleared = 0;
  const auto width = static_cast<std::size_t>(w);
  while (head < tail) {
    const std::size_t index = queue[head++];
    std::uint8_t* p = bytes + index * 4;
    // Every pixel is read before it can be written, so the test always sees the colour it had
    // before this clear began.
    const int d = std::abs(p[2] - startRed) + std::abs(p[1] - startGreen) +
                  std::abs(p[0] - startBlue);
    if (d > tolerance) continue;
    p[0] = p[1] = p[2] = p[3] = 0;
    ++cleared;
    // 4-connected on purpose: a diagonal touch must not let the fill leak into the subject.
    const std::size_t x = index % width;
    if (x > 0) enqueuePixel(index - 1);
    if (x + 1 < width) enqueuePixel(index + 1);
    if (index >= width) enqueuePixel(index - width);
    if (index + width < count) enqueuePixel(index + width);
  }
  return cleared;
}

}  // namespace frames
