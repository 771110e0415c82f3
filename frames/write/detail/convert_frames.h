#pragma once

// Internal to the GIF writer: frames/write/write_gif.cpp is its only user.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "frames/colour.h"
#include "frames/frame.h"
#include "frames/write/gif_settings.h"
#include "frames/write/lzw.h"
#include "frames/write/quantize.h"
#include "frames/write/write_gif.h"

namespace frames::detail {

// One frame ready to be written: its colour table and its compressed indices. The indices
// themselves are dropped as soon as they are compressed, so what waits to be written is
// the size of the file's part, not of the canvas.
struct ConvertedFrame {
  std::array<RgbColour, 256> table{};
  std::int32_t tableSize = 256;  // the entries written: a power of two
  int codeSize = kLzwMinimumCodeSize;
  std::int32_t transparentIndex = -1;
  std::vector<std::uint8_t> codes;  // the LZW code stream, not yet in sub-blocks
};

// Quantizes and compresses one frame as the settings allow: with the defaults, the full
// table and the exact LZW of minimum code size 8; otherwise the least table that holds the
// colours, and the codes that fit it. Throws ELimitExceeded "GIF DIB のメモリ割り当てに失敗
// しました" when it does not fit in memory.
ConvertedFrame ConvertFrame(const Frame& frame, const GifSettings& settings = {});

// Makes frames 0 .. count-1 with convert(index) on up to threadCount threads (0: one per core
// this process may run on; never more than there are frames, and on the calling thread alone
// when the system gives no thread) and hands each to deliver(index, frame) on the calling
// thread, in frame order. A frame is started only while fewer than threads +
// kFramesWaitingToBeWritten frames are started and not yet delivered, so memory stays bounded
// by the threads, not by the count. The delivered frames do not depend on the threads. When
// convert throws, no later frame is started and the failure of the earliest failing frame is
// rethrown once every frame before it has been delivered; what deliver throws ends the call
// once the threads have stopped. counts, when given, receives the peaks.
void ConvertInOrder(std::size_t count, const std::function<ConvertedFrame(std::size_t)>& convert,
                    const std::function<void(std::size_t, ConvertedFrame&)>& deliver,
                    std::size_t threadCount, StreamCounts* counts);

}  // namespace frames::detail
