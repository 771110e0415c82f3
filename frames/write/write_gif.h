#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "frames/frame.h"
#include "frames/write/gif_settings.h"

namespace frames {

// Called on the calling thread each time one more frame has been converted (done = 1 ..
// total, in increasing order); it must not touch the frames. An exception it throws ends the
// call before anything is written.
using WriteProgress = std::function<void(std::size_t done, std::size_t total)>;

// Produces frame `index` (0 .. count-1) of a streamed GIF, of the size given to
// StreamAnimatedGif. Called on the writer's worker threads, each index once, several at once
// and not in order; what it throws fails that frame.
using FrameSource = std::function<Frame(std::size_t index)>;

// Receives the GIF piece by piece on the calling thread, in file order: one piece per frame,
// the first with the header before it and the last with the trailer after it. What it throws
// ends the call once the threads have stopped.
using GifSink = std::function<void(std::span<const std::byte> bytes)>;

// Converted frames that may wait for an earlier, slower one to be written, beyond one per
// thread: the frames asked for and not yet written never number more than threads + this.
inline constexpr std::size_t kFramesWaitingToBeWritten = 2;

// Throws ELimitExceeded "GIF に保存できるフレームは 20000 枚までです（<frames> 枚）" for
// more frames than our own player and --info read (kMaxPlayerFrames); every writer refuses
// them before it writes anything.
void CheckWritableFrameCount(std::size_t frames);

// The threads the writer converts on when told no number: one per core this process may run
// on (under taskset or in a CPU-limited container, only those cores).
std::size_t WriterThreads();

// How busy a streamed encode was at its peak, for checking that memory stays bounded.
struct StreamCounts {
  std::size_t threads = 0;         // the threads it ran on (1: the calling thread alone)
  std::size_t peakConverting = 0;  // frames being made and converted at one time
  std::size_t peakHeld = 0;        // frames asked for and not yet handed to the sink
};

// Encodes frameCount frames of width x height as EncodeAnimatedGif does, byte for byte, but
// asks for each frame only when a thread is free for it and hands the bytes out as they are
// ready, so the frames never need to be in memory together: a frame is made, converted and
// written, then let go. delaysCs holds frameCount delays, as for EncodeAnimatedGif. progress
// is called after each frame is handed to the sink. Throws what EncodeAnimatedGif throws (the
// size checks before anything is asked for); a frame of another size fails as
// EncodeAnimatedGif fails on one; when frames fail, the failure of the earliest, after the
// frames before it have gone to the sink.
void StreamAnimatedGif(std::size_t frameCount, std::int32_t width, std::int32_t height,
                       const FrameSource& source, const GifSink& sink,
                       std::span<const std::int32_t> delaysCs,
                       std::optional<std::uint16_t> loopCount = 0,
                       const WriteProgress& progress = {}, std::size_t threadCount = 0,
                       StreamCounts* counts = nullptr, const GifSettings& settings = {});

// Encodes the frames (all of one size, 1 .. 65535 on each side) as a looping GIF89a held in
// memory: per frame a 256-entry local colour table from the frame's own pixels, cleared
// pixels (alpha 0) as the transparent index, and its delay from delaysCs, one for each frame
// in hundredths of a second (0 .. 65535; FrameDelays makes them from the delay text, as the
// window and the batch command do). loopCount is the count of the looping extension, 0 playing
// forever, or std::nullopt for a file without it, which plays once (GetLoopExtensionCount
// gives it for the number of plays the user asks for). Frames are converted on up to
// threadCount threads (0: one per processor core); the bytes do not depend on it. settings
// may trade fidelity for size (GifSettings); the defaults write every frame as described here.
// The frames are only read. Throws Error "空の GIF を保存できません" for no frames, Error for
// frames of differing sizes, ELimitExceeded for a canvas the format cannot hold and "GIF DIB
// のメモリ割り当てに失敗しました" when a converted frame does not fit in memory.
std::vector<std::byte> EncodeAnimatedGif(std::span<const Frame> frames,
                                         std::span<const std::int32_t> delaysCs,
                                         std::optional<std::uint16_t> loopCount = 0,
                                         const WriteProgress& progress = {},
                                         std::size_t threadCount = 0,
                                         const GifSettings& settings = {});

// Encodes as above, then writes the file with WriteFileSafely, so that a failure never
// leaves a half-written file at `path` nor destroys the file that was there; nothing is
// touched before every frame is converted. Throws what EncodeAnimatedGif throws, and
// EWriteError with the message of the failing step ("ファイル "<path>" を作成できません。
// <reason>" or "ストリームへの書き込みエラー: <reason>").
void WriteAnimatedGif(std::span<const Frame> frames, std::span<const std::int32_t> delaysCs,
                      const std::filesystem::path& path, std::optional<std::uint16_t> loopCount = 0,
                      const WriteProgress& progress = {}, std::size_t threadCount = 0,
                      const GifSettings& settings = {});

}  // namespace frames
