#include "frames/write/write_gif.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "frames/edit/delay.h"
#include "frames/errors.h"
#include "frames/limits.h"
#include "frames/write/detail/convert_frames.h"
#include "frames/write/lzw.h"
#include "frames/write/quantize.h"
#include "frames/write/safe_file.h"

namespace frames {
namespace {

using detail::ConvertedFrame;

// Block sizes in bytes (GIF89a sections 17 to 27).
constexpr std::size_t kHeaderBytes = 6;
constexpr std::size_t kLogicalScreenDescriptorBytes = 7;
// Introducer and label, 1 + 11 bytes of identifier, 1 + 3 of data, the terminator.
constexpr std::size_t kLoopExtensionBytes = 19;
constexpr std::size_t kGraphicControlExtensionBytes = 8;
constexpr std::size_t kImageDescriptorBytes = 10;
constexpr std::size_t kLocalColourTableBytes = 3 * 256;
constexpr std::size_t kLzwMinimumCodeSizeBytes = 1;
constexpr std::size_t kTrailerBytes = 1;

constexpr unsigned kExtensionIntroducer = 0x21;
constexpr unsigned kImageSeparator = 0x2C;
constexpr unsigned kTrailer = 0x3B;

// Data cut into sub-blocks of up to 255 bytes, each after its length byte, then the block
// terminator: what AppendSubBlocks writes.
std::size_t SubBlocksBytes(std::size_t dataBytes) {
  return dataBytes + (dataBytes + 254) / 255 + 1;
}

void PutByte(std::vector<std::byte>& out, unsigned value) {
  out.push_back(static_cast<std::byte>(value));
}

// GIF89a numbers are little-endian (section 4).
void PutWord(std::vector<std::byte>& out, unsigned value) {
  PutByte(out, value & 0xFF);
  PutByte(out, (value >> 8) & 0xFF);
}

void PutText(std::vector<std::byte>& out, std::string_view text) {
  for (const char c : text) PutByte(out, static_cast<unsigned char>(c));
}

// Header and logical screen descriptor (sections 17, 18): no global colour table, yet colour
// resolution 7 and table size 7, 0x77.
void PutHeader(std::vector<std::byte>& out, std::int32_t width, std::int32_t height) {
  PutText(out, "GIF89a");
  PutWord(out, static_cast<unsigned>(width));
  PutWord(out, static_cast<unsigned>(height));
  PutByte(out, 0x77);
  PutByte(out, 0);  // background colour index
  PutByte(out, 0);  // pixel aspect ratio: none given
}

// NETSCAPE2.0 looping application extension (section 26), before the first frame only.
void PutLoopExtension(std::vector<std::byte>& out, std::uint16_t loopCount) {
  PutByte(out, kExtensionIntroducer);
  PutByte(out, 0xFF);
  PutByte(out, 11);
  PutText(out, "NETSCAPE2.0");
  PutByte(out, 3);
  PutByte(out, 1);
  PutWord(out, loopCount);
  PutByte(out, 0);
}

// One frame over the whole canvas: graphic control extension, image descriptor, local colour
// table and image data (sections 23, 20, 21, 22).
void PutFrame(std::vector<std::byte>& out, const ConvertedFrame& frame, std::int32_t width,
              std::int32_t height, std::int32_t delayCs) {
  const bool transparent = frame.transparentIndex >= 0;
  // Disposal 2, restore to background; the transparency flag when a pixel is cleared.
  PutByte(out, kExtensionIntroducer);
  PutByte(out, 0xF9);
  PutByte(out, 4);
  PutByte(out, transparent ? 0x09 : 0x08);
  PutWord(out, static_cast<unsigned>(delayCs));
  PutByte(out, transparent ? static_cast<unsigned>(frame.transparentIndex) : 0);
  PutByte(out, 0);
  // At 0, 0 and the canvas size, local table of 2^(7+1) entries.
  PutByte(out, kImageSeparator);
  PutWord(out, 0);
  PutWord(out, 0);
  PutWord(out, static_cast<unsigned>(width));
  PutWord(out, static_cast<unsigned>(height));
  PutByte(out, 0x87);
  for (const RgbColour& colour : frame.table) {
    PutByte(out, colour.red);
    PutByte(out, colour.green);
    PutByte(out, colour.blue);
  }
  PutByte(out, kLzwMinimumCodeSize);
  AppendSubBlocks(frame.codes, out);
}

void CheckCanvas(std::size_t frameCount, std::int32_t width, std::int32_t height) {
  if (frameCount == 0 || width <= 0 || height <= 0) throw Error("空の GIF を保存できません");
  if (width > kMaxCanvasSide || height > kMaxCanvasSide) {
    throw ELimitExceeded("GIF に保存できる画像の幅と高さは " + std::to_string(kMaxCanvasSide) +
                         " ピクセルまでです（" + SizeText(width, height) + "）");
  }
}

void CheckFrameSize(const Frame& frame, std::int32_t width, std::int32_t height) {
  if (frame.Width() != width || frame.Height() != height) {
    throw Error("フレームの大きさが揃っていません（" + SizeText(width, height) + " と " +
                SizeText(frame.Width(), frame.Height()) + "）");
  }
}

// The one layout of the file, whether its frames come from memory or one by one: the
// header goes out with the first frame and the trailer with the last, so a sink that gets
// anything gets a frame with it.
void PutFrames(std::size_t frameCount, std::int32_t width, std::int32_t height,
               const std::function<ConvertedFrame(std::size_t)>& convert, const GifSink& sink,
               std::string_view delayText, std::uint16_t loopCount, const WriteProgress& progress,
               std::size_t threadCount, StreamCounts* counts) {
  std::vector<std::byte> piece;
  const auto deliver = [&](std::size_t i, ConvertedFrame& frame) {
    const std::size_t pieceBytes =
        (i == 0 ? kHeaderBytes + kLogicalScreenDescriptorBytes + kLoopExtensionBytes : 0) +
        kGraphicControlExtensionBytes + kImageDescriptorBytes + kLocalColourTableBytes +
        kLzwMinimumCodeSizeBytes + SubBlocksBytes(frame.codes.size()) +
        (i + 1 == frameCount ? kTrailerBytes : 0);
    piece.clear();
    piece.reserve(pieceBytes);
    if (i == 0) {
      PutHeader(piece, width, height);
      PutLoopExtension(piece, loopCount);
    }
    PutFrame(piece, frame, width, height, GetFrameDelay(delayText, i));
    std::vector<std::uint8_t>().swap(frame.codes);
    if (i + 1 == frameCount) PutByte(piece, kTrailer);  // section 27
    assert(piece.size() == pieceBytes);
    sink(piece);
    if (progress) progress(i + 1, frameCount);
  };
  detail::ConvertInOrder(frameCount, convert, deliver, threadCount, counts);
}

}  // namespace

void StreamAnimatedGif(std::size_t frameCount, std::int32_t width, std::int32_t height,
                       const FrameSource& source, const GifSink& sink, std::string_view delayText,
                       std::uint16_t loopCount, const WriteProgress& progress,
                       std::size_t threadCount, StreamCounts* counts) {
  CheckCanvas(frameCount, width, height);
  const auto convert = [&](std::size_t i) {
    // The frame lives only while it is converted.
    const Frame frame = source(i);
    CheckFrameSize(frame, width, height);
    return detail::ConvertFrame(frame);
  };
  PutFrames(frameCount, width, height, convert, sink, delayText, loopCount, progress, threadCount,
            counts);
}

std::vector<std::byte> EncodeAnimatedGif(std::span<const Frame> frames, std::string_view delayText,
                                         std::uint16_t loopCount, const WriteProgress& progress,
                                         std::size_t threadCount) {
  if (frames.empty() || frames.front().Empty()) throw Error("空の GIF を保存できません");
  const std::int32_t width = frames.front().Width();
  const std::int32_t height = frames.front().Height();
  for (const Frame& frame : frames) CheckFrameSize(frame, width, height);
  CheckCanvas(frames.size(), width, height);

  std::vector<std::byte> out;
  const auto append = [&](std::span<const std::byte> bytes) {
    try {
      out.insert(out.end(), bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
      throw ELimitExceeded("GIF DIB のメモリ割り当てに失敗しました");
    }
  };
  const auto convert = [&](std::size_t i) { return detail::ConvertFrame(frames[i]); };
  PutFrames(frames.size(), width, height, convert, append, delayText, loopCount, progress,
            threadCount, nullptr);
  return out;
}

void WriteAnimatedGif(std::span<const Frame> frames, std::string_view delayText,
                      const std::filesystem::path& path, std::uint16_t loopCount,
                      const WriteProgress& progress, std::size_t threadCount) {
  const std::vector<std::byte> bytes =
      EncodeAnimatedGif(frames, delayText, loopCount, progress, threadCount);
  WriteFileSafely(path, bytes);
}

}  // namespace frames
