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

// Called after each frame has been converted (done = 1 .. total) and once more before the
// file is written; it must not touch the frames.
using WriteProgress = std::function<void(std::size_t done, std::size_t total)>;

// Encodes the frames (all of one size, at most 65535 x 65535) as a looping GIF89a held in
// memory: per frame a 256-entry local colour table from the frame's own pixels, cleared
// pixels (alpha 0) as the transparent index, the delay from GetFrameDelay(delayText, i).
// loopCount 0 plays forever. The frames are only read. Throws Error "空の GIF を保存できません"
// for no frames, ELimitExceeded for a canvas the format cannot hold.
std::vector<std::byte> EncodeAnimatedGif(std::span<const Frame> frames, std::string_view delayText,
                                         std::uint16_t loopCount = 0,
                                         const WriteProgress& progress = {});

// Encodes as above, then writes the file so that a failure never leaves a half-written file
// at `path` nor destroys the file that was there. Throws EWriteError with the message of the
// failing step ("ファイル "<path>" を作成できません。<reason>" or
// "ストリームへの書き込みエラー: <reason>").
void WriteAnimatedGif(std::span<const Frame> frames, std::string_view delayText,
                      const std::filesystem::path& path, std::uint16_t loopCount = 0,
                      const WriteProgress& progress = {});

}  // namespace frames
