#include "frames/write/write_gif.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <vector>

#include "frames/gif_format.h"
#include "frames/write/detail/convert_frames.h"
#include "frames/write/detail/frame_checks.h"
#include "frames/write/detail/gif_blocks.h"
#include "frames/write/lzw.h"
#include "frames/write/quantize.h"
#include "frames/write/safe_file.h"
#include "frames/write/writer_messages.h"

namespace frames {
namespace {

using detail::CheckCanvas;
using detail::CheckFrameSize;
using detail::ConvertedFrame;
using detail::PutByte;
using detail::PutGraphicControl;
using detail::PutHeader;
using detail::PutImage;
using detail::PutLoopExtension;

// Block sizes in bytes (GIF89a sections 17 to 27).
constexpr std::size_t kHeaderBytes = 6;
constexpr std::size_t kLogicalScreenDescriptorBytes = 7;
// Introducer and label, 1 + 11 bytes of identifier, 1 + 3 of data, the terminator.
constexpr std::size_t kLoopExtensionBytes = 19;
constexpr std::size_t kGraphicControlExtensionBytes = 8;
constexpr std::size_t kImageDescriptorBytes = 10;
constexpr std::size_t kLzwMinimumCodeSizeBytes = 1;
constexpr std::size_t kTrailerBytes = 1;

// Data cut into sub-blocks of up to 255 bytes, each after its length byte, then the block
// terminator: what AppendSubBlocks writes.
std::size_t SubBlocksBytes(std::size_t dataBytes) {
  return dataBytes + (dataBytes + gif::kMaxSubBlockBytes - 1) / gif::kMaxSubBlockBytes + 1;
}

// One frame over the whole canvas with its local table; disposal 2, restore to background,
// and the transparency flag when a pixel is cleared.
void PutFrame(std::vector<std::byte>& out, const ConvertedFrame& frame, std::int32_t width,
              std::int32_t height, std::int32_t delayCs) {
  PutGraphicControl(out, gif::Disposal::kRestoreBackground, delayCs, frame.transparentIndex);
  PutImage(out, 0, 0, width, height,
           std::span(frame.table).first(static_cast<std::size_t>(frame.tableSize)), frame.codes,
           frame.codeSize);
}

}  // namespace

void CheckWritableFrameCount(std::size_t frames) { detail::CheckFrameCount(frames); }

namespace {

// The one layout of the file, whether its frames come from memory or one by one: the
// header goes out with the first frame and the trailer with the last, so a sink that gets
// anything gets a frame with it.
void PutFrames(std::size_t frameCount, std::int32_t width, std::int32_t height,
               const std::function<ConvertedFrame(std::size_t)>& convert, const GifSink& sink,
               std::span<const std::int32_t> delaysCs, std::optional<std::uint16_t> loopCount,
               const WriteProgress& progress, std::size_t threadCount, StreamCounts* counts) {
  assert(delaysCs.size() == frameCount);
  std::vector<std::byte> piece;
  const std::size_t headBytes =
      kHeaderBytes + kLogicalScreenDescriptorBytes + (loopCount ? kLoopExtensionBytes : 0);
  const auto deliver = [&](std::size_t i, ConvertedFrame& frame) {
    const std::size_t pieceBytes =
        (i == 0 ? headBytes : 0) + kGraphicControlExtensionBytes + kImageDescriptorBytes +
        3 * static_cast<std::size_t>(frame.tableSize) + kLzwMinimumCodeSizeBytes +
        SubBlocksBytes(frame.codes.size()) + (i + 1 == frameCount ? kTrailerBytes : 0);
    piece.clear();
    piece.reserve(pieceBytes);
    if (i == 0) {
      PutHeader(piece, width, height);
      if (loopCount) PutLoopExtension(piece, *loopCount);
    }
    PutFrame(piece, frame, width, height, delaysCs[i]);
    std::vector<std::uint8_t>().swap(frame.codes);
    if (i + 1 == frameCount) PutByte(piece, gif::kTrailer);  // section 27
    assert(piece.size() == pieceBytes);
    sink(piece);
    if (progress) progress(i + 1, frameCount);
  };
  detail::ConvertInOrder(frameCount, convert, deliver, threadCount, counts);
}

}  // namespace

void StreamAnimatedGif(std::size_t frameCount, std::int32_t width, std::int32_t height,
                       const FrameSource& source, const GifSink& sink,
                       std::span<const std::int32_t> delaysCs,
                       std::optional<std::uint16_t> loopCount, const WriteProgress& progress,
                       std::size_t threadCount, StreamCounts* counts, const GifSettings& settings) {
  CheckCanvas(frameCount, width, height);
  const auto convert = [&](std::size_t i) {
    // The frame lives only while it is converted.
    const Frame frame = source(i);
    CheckFrameSize(frame, width, height);
    return detail::ConvertFrame(frame, settings);
  };
  PutFrames(frameCount, width, height, convert, sink, delaysCs, loopCount, progress, threadCount,
            counts);
}

std::vector<std::byte> EncodeAnimatedGif(std::span<const Frame> frames,
                                         std::span<const std::int32_t> delaysCs,
                                         std::optional<std::uint16_t> loopCount,
                                         const WriteProgress& progress, std::size_t threadCount,
                                         const GifSettings& settings) {
  if (frames.empty() || frames.front().Empty()) throw NoFramesError();
  const std::int32_t width = frames.front().Width();
  const std::int32_t height = frames.front().Height();
  detail::CheckFrameSizes(frames);
  CheckCanvas(frames.size(), width, height);

  std::vector<std::byte> out;
  const auto append = [&](std::span<const std::byte> bytes) {
    try {
      out.insert(out.end(), bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
      throw OutOfMemoryError();
    }
  };
  const auto convert = [&](std::size_t i) { return detail::ConvertFrame(frames[i], settings); };
  PutFrames(frames.size(), width, height, convert, append, delaysCs, loopCount, progress,
            threadCount, nullptr);
  return out;
}

void WriteAnimatedGif(std::span<const Frame> frames, std::span<const std::int32_t> delaysCs,
                      const std::filesystem::path& path, std::optional<std::uint16_t> loopCount,
                      const WriteProgress& progress, std::size_t threadCount,
                      const GifSettings& settings) {
  const std::vector<std::byte> bytes =
      EncodeAnimatedGif(frames, delaysCs, loopCount, progress, threadCount, settings);
  WriteFileSafely(path, bytes);
}

}  // namespace frames
