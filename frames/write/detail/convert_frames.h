#pragma once

// Internal to the GIF writer: frames/write/write_gif.cpp is its only user.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "frames/colour.h"
#include "frames/frame.h"
#include "frames/write/quantize.h"
#include "frames/write/write_gif.h"

namespace frames::detail {

// One frame ready to be written: its colour table and its compressed indices. The indices
// themselves are dropped as soon as they are compressed, so memory grows with the file
// size, not with the frame count times the canvas area.
struct ConvertedFrame {
  std::array<RgbColour, 256> table{};
  std::int32_t transparentIndex = -1;
  std::vector<std::uint8_t> codes;  // the LZW code stream, not yet in sub-blocks
};

// Quantizes and compresses every frame, on up to threadCount threads (0: one per core this
// process may run on; never more than there are frames, and on the calling thread alone when
// the system gives no thread). The result is in frame order and does not depend on the
// threads. progress is called on the calling thread as in EncodeAnimatedGif. Throws
// ELimitExceeded "GIF DIB のメモリ割り当てに失敗しました" when a frame does not fit in memory;
// when several frames fail, the failure of the earliest one. What progress throws ends the
// call once the threads have stopped.
std::vector<ConvertedFrame> ConvertFrames(std::span<const Frame> frames,
                                          const WriteProgress& progress, std::size_t threadCount);

}  // namespace frames::detail
