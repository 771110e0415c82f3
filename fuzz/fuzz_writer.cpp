// Writer round trip: frames made from the input, cleared at a point, encoded, decoded again
// and checked against what went in: size, delays, transparency exactly where cleared, and
// exact colours when a frame has few enough of them.
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "frames/edit/clear_background.h"
#include "frames/edit/delay.h"
#include "frames/frame.h"
#include "frames/gif_format.h"
#include "frames/load/read_gif.h"
#include "frames/write/write_gif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const std::int32_t w = 1 + data[0] % 48;
  const std::int32_t h = 1 + data[1] % 48;
  const std::size_t frameCount = 1 + data[2] % 3;
  const std::int32_t clearX = data[3] % w;
  const std::int32_t clearY = data[4] % h;
  const std::size_t delayLength = data[5] % 16;
  std::size_t pos = 6;
  std::string delayText;
  for (; pos < size && delayText.size() < delayLength; ++pos)
    delayText += static_cast<char>(data[pos]);

  // Pixels cycle through the rest of the input, three bytes each.
  const std::span<const std::uint8_t> pool(data + pos, size - pos);
  std::size_t cursor = 0;
  auto next = [&]() -> std::uint8_t {
    if (pool.empty()) return 0;
    const std::uint8_t b = pool[cursor % pool.size()];
    ++cursor;
    return b;
  };
  frames::FrameList list;
  for (std::size_t f = 0; f < frameCount; ++f) {
    frames::Frame frame(w, h);
    for (std::int32_t y = 0; y < h; ++y) {
      auto row = frame.Row(y);
      for (std::int32_t x = 0; x < w; ++x) {
        row[4 * static_cast<std::size_t>(x)] = next();
        row[4 * static_cast<std::size_t>(x) + 1] = next();
        row[4 * static_cast<std::size_t>(x) + 2] = next();
        row[4 * static_cast<std::size_t>(x) + 3] = 255;
      }
    }
    list.push_back(std::move(frame));
  }
  frames::ClearBackground(list[0], clearX, clearY);
  const frames::FrameList before = list;

  // One thread keeps runs reproducible. Each frame costs the quantizer's fixed tables, which
  // under the sanitizers is most of the run, so the input is encoded once.
  const std::vector<std::int32_t> delays = frames::FrameDelays(delayText, frameCount);
  const std::vector<std::byte> encoded = frames::EncodeAnimatedGif(list, delays, 0, {}, 1);
  if (list != before) __builtin_trap();
  const frames::GifFile gif = frames::ReadGif(encoded);
  if (gif.screenWidth != w || gif.screenHeight != h) __builtin_trap();
  if (gif.images.size() != frameCount || gif.loopCount != 0) __builtin_trap();

  for (std::size_t f = 0; f < frameCount; ++f) {
    const frames::GifImageRecord& image = gif.images[f];
    const frames::Frame& frame = list[f];
    if (image.left != 0 || image.top != 0 || image.width != w || image.height != h)
      __builtin_trap();
    if (image.localColourTable.size() != 256 || !image.hasControl ||
        image.disposal != frames::gif::Disposal::kRestoreBackground)
      __builtin_trap();
    if (image.delayCs != frames::GetFrameDelay(delayText, f)) __builtin_trap();
    bool anyCleared = false;
    std::set<std::uint32_t> colours;
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        if (frame.Row(y)[4 * static_cast<std::size_t>(x) + 3] == 0) {
          anyCleared = true;
        } else {
          colours.insert(frame.Pixel(x, y));
        }
      }
    }
    if (anyCleared != (image.transparentIndex >= 0)) __builtin_trap();
    const std::size_t limit = anyCleared ? 255 : 256;
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        const std::size_t at =
            static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
        const bool cleared = frame.Row(y)[4 * static_cast<std::size_t>(x) + 3] == 0;
        const int index = image.indices[at];
        if (cleared != (index == image.transparentIndex)) __builtin_trap();
        if (!cleared && colours.size() <= limit) {
          const frames::RgbColour c = image.localColourTable[static_cast<std::size_t>(index)];
          if (frames::ColourValue(c.red, c.green, c.blue) != frame.Pixel(x, y)) __builtin_trap();
        }
      }
    }
  }
  return 0;
}
