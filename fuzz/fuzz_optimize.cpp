// The optimising writer: a still picture made from the input with a block moving over it and
// holes cleared frame by frame, encoded as changed rectangles (large enough for the still
// part to be refined tile by tile), then played twice by our player on two window colours.
// Every frame of an animation must show the window exactly where its source is cleared and
// nowhere else, with the delays as given; an animation of few colours must come out exact but
// for the few units a still pixel may move without being drawn again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "frames/frame.h"
#include "frames/load/read_gif.h"
#include "frames/play/gif_player.h"
#include "frames/write/optimize_gif.h"

namespace {

struct Box {
  std::int32_t left, top, width, height;
};

// A box inside the canvas from four input bytes, possibly empty.
Box BoxFrom(const std::uint8_t* b, std::int32_t w, std::int32_t h) {
  const std::int32_t left = b[0] % w;
  const std::int32_t top = b[1] % h;
  return {left, top, std::min(b[2] % 64, w - left), std::min(b[3] % 64, h - top)};
}

bool Inside(const Box& box, std::int32_t x, std::int32_t y) {
  return x >= box.left && x < box.left + box.width && y >= box.top && y < box.top + box.height;
}

// Each of red, green and blue within 3 units: a pixel whose source colour moves by no more
// than that keeps the colour it is shown in, so that noise is not redrawn.
bool Near(std::uint32_t shown, std::uint32_t source) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = static_cast<int>((shown >> shift) & 0xFF);
    const int b = static_cast<int>((source >> shift) & 0xFF);
    if (a - b > 3 || b - a > 3) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 4;
  constexpr std::size_t kPerFrame = 9;  // block: 4 bytes, hole: 4 bytes, delay: 1 byte
  if (size < kHeader) return 0;
  const std::int32_t w = 1 + data[0] % 160;
  const std::int32_t h = 1 + data[1] % 160;
  const std::size_t frameCount = 1 + data[2] % 6;
  // Few colours: the still picture takes its bytes modulo this, so small values make an
  // animation the writer must keep exact.
  const std::uint32_t levels = 2 + data[3];
  if (size < kHeader + kPerFrame * frameCount) return 0;
  const std::uint8_t* perFrame = data + kHeader;
  const std::span<const std::uint8_t> pool(data + kHeader + kPerFrame * frameCount,
                                           size - kHeader - kPerFrame * frameCount);
  std::size_t cursor = 0;
  auto next = [&]() -> std::uint8_t {
    if (pool.empty()) return 0;
    const std::uint8_t b = pool[cursor % pool.size()];
    ++cursor;
    return static_cast<std::uint8_t>(b % levels);
  };

  frames::Frame still(w, h);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      std::uint8_t* p = still.Row(y).data() + 4 * static_cast<std::size_t>(x);
      p[0] = next();
      p[1] = next();
      p[2] = next();
      p[3] = 255;
    }
  }
  std::vector<frames::Frame> animation;
  std::vector<std::int32_t> delays;
  for (std::size_t f = 0; f < frameCount; ++f) {
    const std::uint8_t* b = perFrame + kPerFrame * f;
    frames::Frame frame = still;
    const Box block = BoxFrom(b, w, h);
    const Box hole = BoxFrom(b + 4, w, h);
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        std::uint8_t* p = frame.Row(y).data() + 4 * static_cast<std::size_t>(x);
        if (Inside(hole, x, y)) {
          p[0] = p[1] = p[2] = p[3] = 0;
        } else if (Inside(block, x, y)) {
          p[0] = static_cast<std::uint8_t>(40 * f);
          p[1] = b[8];
          p[2] = 250;
        }
      }
    }
    animation.push_back(std::move(frame));
    delays.push_back(1 + b[8] % 50);
  }

  std::vector<std::byte> file;
  {
    frames::OptimizedGifEncoder encoder(w, h, 0, [&file](std::span<const std::byte> bytes) {
      file.insert(file.end(), bytes.begin(), bytes.end());
    });
    for (std::size_t f = 0; f < frameCount; ++f) encoder.AddFrame(animation[f], delays[f]);
    encoder.Finish();
  }

  std::set<std::uint32_t> colours;
  for (const frames::Frame& frame : animation) {
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        if (frame.Row(y)[4 * static_cast<std::size_t>(x) + 3] != 0)
          colours.insert(frame.Pixel(x, y));
      }
    }
  }
  const bool exact = colours.size() <= 255;

  const frames::GifFile gif = frames::ReadGif(file);
  if (gif.screenWidth != w || gif.screenHeight != h || gif.loopCount != 0) __builtin_trap();
  if (gif.images.size() != frameCount) __builtin_trap();
  frames::GifPlayback onBlack(gif, 0x000000);
  frames::GifPlayback onWhite(gif, 0xFFFFFF);
  for (std::size_t shown = 0; shown < 2 * frameCount; ++shown) {
    const std::size_t f = shown % frameCount;
    if (gif.images[f].delayCs != delays[f]) __builtin_trap();
    const frames::Frame& source = animation[f];
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        const std::uint32_t black = onBlack.Picture().Pixel(x, y) & 0xFFFFFF;
        const std::uint32_t white = onWhite.Picture().Pixel(x, y) & 0xFFFFFF;
        const bool cleared = source.Row(y)[4 * static_cast<std::size_t>(x) + 3] == 0;
        if (cleared) {
          // A single frame is shown still, its transparent entry in its own colour.
          if (frameCount > 1 && (black != 0 || white != 0xFFFFFF)) __builtin_trap();
        } else {
          if (black != white) __builtin_trap();
          if (exact && !Near(black, source.Pixel(x, y))) __builtin_trap();
        }
      }
    }
    if (shown + 1 < 2 * frameCount && frameCount > 1) {
      if (!onBlack.Advance() || !onWhite.Advance()) __builtin_trap();
    }
  }
  return 0;
}
