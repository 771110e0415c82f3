// GIF reading and composing as the preview plays a viewed file: every frame is stepped
// through, over one wrap, without any timer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "frames/errors.h"
#include "frames/load/read_gif.h"
#include "frames/play/gif_player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  try {
    frames::GifFile file = frames::ReadGif(bytes);
    const std::size_t imageCount = file.images.size();
    const std::size_t steps = 2 * imageCount + 2;
    frames::GifPlayback playback(std::move(file), 0xF0F0F0);
    std::size_t i = 0;
    for (; i < steps && playback.Advance(); ++i) {
      const std::int32_t delay = playback.CurrentDelayMs();
      if (delay < 36 || delay > 12000) __builtin_trap();
      if (playback.CurrentIndex() >= imageCount) __builtin_trap();
    }
    // Advance refuses exactly when the player says it has finished.
    if (i < steps && !playback.Finished()) __builtin_trap();
    if (!playback.Animates() && i != 0) __builtin_trap();
    const frames::Frame& picture = playback.Picture();
    if (picture.Width() != std::max(playback.ScreenWidth(), 0) ||
        picture.Height() != std::max(playback.ScreenHeight(), 0)) {
      __builtin_trap();
    }
    // The composed screen is opaque everywhere, whatever the frames' transparency.
    const auto pixels = picture.Bytes();
    for (std::size_t p = 3; p < pixels.size(); p += 4) {
      if (pixels[p] != 255) __builtin_trap();
    }
  } catch (const frames::Error&) {
  }
  return 0;
}
