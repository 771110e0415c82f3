#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "frames/frame.h"
#include "frames/write/write_gif.h"

// A smaller GIF for animations in which little changes from frame to frame: each frame after
// the first holds only the rectangle that differs from what is already on the screen, with
// the unchanged pixels transparent inside it, so that an unchanged source pixel (or one that
// moved by no more than a few units of noise) keeps the very colour it was shown in, and a
// still background neither shimmers nor costs bytes again.
// What a player shows at every frame is what the plain writer's file shows (every frame whole,
// disposal 2), within the error of the colour reduction.
namespace frames {

// Frames go in one at a time, in order; the bytes come out in order. The encoder holds the
// previous source frame, what the screen shows and the one frame whose disposal waits for the
// next frame (a frame's disposal method is written before its image, yet it depends on which
// pixels the next frame clears), never the whole animation.
class OptimizedGifEncoder {
 public:
  // width and height 1 .. 65535; loopCount as for EncodeAnimatedGif (0 plays forever,
  // std::nullopt writes no looping extension); settings as for EncodeAnimatedGif, the lossy
  // code used only where the screen is drawn anew. Writes nothing yet.
  OptimizedGifEncoder(std::int32_t width, std::int32_t height,
                      std::optional<std::uint16_t> loopCount, GifSink sink,
                      const GifSettings& settings = {});
  ~OptimizedGifEncoder();
  OptimizedGifEncoder(const OptimizedGifEncoder&) = delete;
  OptimizedGifEncoder& operator=(const OptimizedGifEncoder&) = delete;

  // The next frame (of the canvas size; alpha 255 or 0) and its delay in hundredths of a
  // second (0 .. 65535). The frame is only read and may go once the call returns. Throws
  // Error for a frame of another size and ELimitExceeded "GIF DIB のメモリ割り当てに失敗しました"
  // when memory runs out; what the sink throws passes through.
  void AddFrame(const Frame& frame, std::int32_t delayCs);

  // Writes the last frame and the trailer. Throws Error "空の GIF を保存できません" when no
  // frame came.
  void Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// EncodeAnimatedGif's counterpart: same arguments, same checks and messages, the frames
// through OptimizedGifEncoder.
std::vector<std::byte> EncodeOptimizedGif(std::span<const Frame> frames,
                                          std::span<const std::int32_t> delaysCs,
                                          std::optional<std::uint16_t> loopCount = 0,
                                          const WriteProgress& progress = {},
                                          const GifSettings& settings = {});

// WriteAnimatedGif's counterpart: encodes in memory, then WriteFileSafely.
void WriteOptimizedGif(std::span<const Frame> frames, std::span<const std::int32_t> delaysCs,
                       const std::filesystem::path& path,
                       std::optional<std::uint16_t> loopCount = 0,
                       const WriteProgress& progress = {}, const GifSettings& settings = {});

}  // namespace frames
