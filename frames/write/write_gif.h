#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "frames/frame.h"

namespace frames {

// Called on the calling thread each time one more frame has been converted (done = 1 ..
// total, in increasing order); it must not touch the frames. An exception it throws ends the
// call before anything is written.
using WriteProgress = std::function<void(std::size_t done, std::size_t total)>;

// Encodes the frames (all of one size, 1 .. 65535 on each side) as a looping GIF89a held in
// memory: per frame a 256-entry local colour table from the frame's own pixels, cleared
// pixels (alpha 0) as the transparent index, the delay in hundredths of a second from
// GetFrameDelay(delayText, i). loopCount 0 plays forever. Frames are converted on up to
// threadCount threads (0: one per processor core); the bytes do not depend on it. The frames
// are only read. Throws Error "空の GIF を保存できません" for no frames, Error for frames of
// differing sizes, ELimitExceeded for a canvas the format cannot hold and
// "GIF DIB のメモリ割り当てに失敗しました" when a converted frame does not fit in memory.
std::vector<std::byte> EncodeAnimatedGif(std::span<const Frame> frames, std::string_view delayText,
                                         std::uint16_t loopCount = 0,
                                         const WriteProgress& progress = {},
                                         std::size_t threadCount = 0);

// Encodes as above, then writes the file with WriteFileSafely, so that a failure never
// leaves a half-written file at `path` nor destroys the file that was there; nothing is
// touched before every frame is converted. Throws what EncodeAnimatedGif throws, and
// EWriteError with the message of the failing step ("ファイル "<path>" を作成できません。
// <reason>" or "ストリームへの書き込みエラー: <reason>").
void WriteAnimatedGif(std::span<const Frame> frames, std::string_view delayText,
                      const std::filesystem::path& path, std::uint16_t loopCount = 0,
                      const WriteProgress& progress = {}, std::size_t threadCount = 0);

}  // namespace frames
