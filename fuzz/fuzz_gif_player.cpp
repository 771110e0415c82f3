// GIF reading and composing as the preview plays a viewed file: every frame is stepped
// through, over one wrap, without any timer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "frames/errors.h"
#include "frames/gif_player.h"
#include "frames/gif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  try {
    frames::GifFile file = frames::ReadGif(bytes);
    const std::size_t steps = 2 * file.images.size() + 2;
    frames::GifPlayback playback(std::move(file), 0xF0F0F0);
    for (std::size_t i = 0; i < steps && playback.Advance(); ++i) {
      const std::int32_t delay = playback.CurrentDelayMs();
      if (delay < 36 || delay > 12000) __builtin_trap();
    }
    const frames::Frame& picture = playback.Picture();
    if (picture.Width() != playback.ScreenWidth() || picture.Height() != playback.ScreenHeight()) {
      __builtin_trap();
    }
  } catch (const frames::Error&) {
  }
  return 0;
}
