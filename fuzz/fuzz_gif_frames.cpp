// A GIF taken apart into frames for editing, as GIFを読み込んで編集… and pellimo-cli --frames
// do: the frames keep the frames' convention whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <span>

#include "frames/errors.h"
#include "frames/load/gif_frames.h"

namespace {

// A tiny file may declare a large screen and many images: the memory check keeps the frames
// within what a fuzzing run can hold, as the available memory does for the window.
constexpr std::uint64_t kMemory = std::uint64_t{256} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  try {
    const frames::GifFrames gif = frames::ComposeGifFrames(bytes, kMemory);
    if (gif.delaysCs.size() != gif.frames.size()) __builtin_trap();
    if (gif.loopCount < -1 || gif.loopCount > 65535) __builtin_trap();
    for (std::size_t i = 0; i < gif.frames.size(); ++i) {
      const frames::Frame& frame = gif.frames[i];
      if (frame.Empty() || frame.Width() != gif.frames[0].Width() ||
          frame.Height() != gif.frames[0].Height()) {
        __builtin_trap();
      }
      if (gif.delaysCs[i] < 1 || gif.delaysCs[i] > 65535) __builtin_trap();
      // Opaque, or cleared with every byte 0.
      const auto pixels = frame.Bytes();
      for (std::size_t p = 0; p < pixels.size(); p += 4) {
        if (pixels[p + 3] == 255) continue;
        if (pixels[p + 3] != 0 || pixels[p] != 0 || pixels[p + 1] != 0 || pixels[p + 2] != 0) {
          __builtin_trap();
        }
      }
    }
  } catch (const frames::Error&) {
  }
  return 0;
}
