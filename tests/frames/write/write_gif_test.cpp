/*
 * Tests for the GIF writers: the in-memory encoder, the file writer, the streamed writer and the
 * optimised encoder. The tests check the exact block layout, decode the result with giflib, and
 * compare pixels, transparency, delays and loop counts with the source frames. ParseLayout walks
 * the bytes in the order the writer must produce them. Decode and the Expect helpers check pixels.
 * Writers wraps the three encoders behind one signature so that the loop-count tests run on each
 * of them. Other tests check threading, progress order, refusal of bad input and failed saves; the
 * streamed tests also bound how many frames are in memory at once and what happens on failures.
 */
#include "frames/write/write_gif.h"

#include <gif_lib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "frames/edit/delay.h"
#include "frames/edit/loop_count.h"
#include "frames/errors.h"
#include "frames/limits.h"
#include "frames/load/read_gif.h"
#include "frames/system_error_text.h"
#include "frames/write/optimize_gif.h"
#include "tests/support/files.h"
#include "tests/support/gif_decode.h"
#include "tests/support/pixels.h"

namespace {

namespace fs = std::filesystem;
using frames::Frame;

// --- Fixtures ----------------------------------------------------------------------------

using frames::ColourValue;
using test_support::ClearPixel;
using test_support::DecodedGif;
using test_support::DecodedImage;
using test_support::IsCleared;
using test_support::PhotoLike;
using test_support::SetPixel;
using testing::StrEq;
using testing::ThrowsMessage;

// The same delay for each of `count` frames, in hundredths of a second.
std::vector<std::int32_t> Delays(std::size_t count, std::int32_t delayCs = 10) {
  // A frame count of zero gives an empty vector, which some tests pass on purpose to the refusal
  // checks.
  return std::vector<std::int32_t>(count, delayCs);
}

// A frame of a few flat colours, black included: no reduction needed.
Frame FewColours(std::int32_t width, std::int32_t height) {
  Frame frame(width, height);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      // The sum modulo 5, times 60, gives one of 0, 60, 120, 180 or 240, so a frame holds at most
      // five colours. For example, x=1, y=0 gives 37 % 5 = 2, so v is 120 and the colour is (120,
      // 135, 60).
      const auto v = static_cast<std::uint8_t>((x * 37 + y * 11) % 5 * 60);
      SetPixel(
          frame, x, y,
          ColourValue(v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v / 2)));
    }
  }
  return frame;
}

// --- Reading the bytes back ----------------------------------------------------------------

// The file taken apart exactly as the writer must lay it out; any deviation fails the test.
struct ParsedFrame {
  std::vector<std::uint8_t> control;     // the 8 bytes of the graphic control extension
  std::vector<std::uint8_t> descriptor;  // the 10 bytes of the image descriptor
  std::vector<std::uint8_t> table;       // 768 bytes
  // The sizes of the LZW data sub-blocks in file order, without the terminating zero-size block.
  std::vector<std::size_t> subBlockSizes;
};

struct ParsedGif {
  // 6 bytes of signature, 7 of logical screen descriptor and 19 of looping extension.
  std::vector<std::uint8_t> head;  // header, screen descriptor, looping extension: 32 bytes
  std::vector<ParsedFrame> frames;
};

ParsedGif ParseLayout(const std::vector<std::byte>& file) {
  ParsedGif parsed;
  std::size_t pos = 0;
  // The lambda reads up to n bytes and advances pos. A short file records a failure and returns
  // fewer bytes, so parsing stops without reading past the end.
  const auto take = [&](std::size_t n) {
    EXPECT_LE(pos + n, file.size());
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < n && pos < file.size(); ++i) {
      out.push_back(static_cast<std::uint8_t>(file[pos++]));
    }
    return out;
  };
  // The head is taken whole, so a file without a looping extension misaligns every later block and
  // fails here.
  parsed.head = take(32);
  // Each frame is expected to start with the 0x21 extension introducer of its graphic control
  // extension. Any other byte ends the frame loop and must be the trailer.
  while (pos < file.size() && file[pos] == std::byte{0x21}) {
    ParsedFrame frame;
    frame.control = take(8);
    frame.descriptor = take(10);
    frame.table = take(768);
    // A minimum code size of 8 matches a 256-entry local table.
    EXPECT_EQ(take(1), std::vector<std::uint8_t>{8}) << "LZW minimum code size";
    for (;;) {
      const std::vector<std::uint8_t> size = take(1);
      // A zero size is the block terminator. An empty result means the file ran out, and take has
      // already reported that.
      if (size.empty() || size[0] == 0) break;
      frame.subBlockSizes.push_back(size[0]);
      take(size[0]);
    }
    parsed.frames.push_back(std::move(frame));
  }
  EXPECT_EQ(take(1), std::vector<std::uint8_t>{0x3B}) << "trailer";
  EXPECT_EQ(pos, file.size()) << "bytes after the trailer";
  return parsed;
}

// Decodes with giflib, an independent reader. Every frame the writer makes carries a graphic
// control extension and a local table.
DecodedGif Decode(const std::vector<std::byte>& file) {
  DecodedGif decoded;
  try {
    // Any runtime_error from the decoder becomes a test failure and an empty result, so later size
    // assertions fail instead of the test aborting.
    decoded = test_support::DecodeGif(file);
  } catch (const std::runtime_error& e) {
    ADD_FAILURE() << e.what();
    return {};
  }
  for (const DecodedImage& image : decoded.images) {
    EXPECT_TRUE(image.hasControl);
    EXPECT_FALSE(image.localTable.empty());
  }
  return decoded;
}

// Every cleared pixel carries the transparent index and no opaque one does.
void ExpectTransparencyExact(const Frame& source, const DecodedImage& decoded) {
  ASSERT_EQ(decoded.width, source.Width());
  ASSERT_EQ(decoded.height, source.Height());
  std::size_t wrong = 0;
  for (std::int32_t y = 0; y < source.Height(); ++y) {
    for (std::int32_t x = 0; x < source.Width(); ++x) {
      // Indices are stored row by row, so pixel (x, y) sits at y * width + x.
      const std::uint8_t index = decoded.indices[static_cast<std::size_t>(y * source.Width() + x)];
      // When a frame has no transparent index, transparentIndex cannot equal any stored index, so
      // only frames without cleared pixels pass.
      const bool transparent = index == decoded.transparentIndex;
      if (transparent != IsCleared(source, x, y)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0u) << "pixels whose transparency differs from the frame";
}

void ExpectColoursExact(const Frame& source, const DecodedImage& decoded) {
  std::size_t wrong = 0;
  for (std::int32_t y = 0; y < source.Height(); ++y) {
    for (std::int32_t x = 0; x < source.Width(); ++x) {
      // The colour of a cleared pixel is not checked, because only its index matters.
      if (IsCleared(source, x, y)) continue;
      const test_support::RgbColour& c =
          decoded.localTable[decoded.indices[static_cast<std::size_t>(y * source.Width() + x)]];
      // The comparison is exact: the frames given to this helper must fit in the table without any
      // colour reduction.
      if (ColourValue(c.red, c.green, c.blue) != source.Pixel(x, y)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0u) << "opaque pixels whose colour changed";
}

// Yields the same system error text the writer appends to its messages, so expected messages can
// be built per errno.
std::string Reason(int error) { return frames::SystemErrorText(error); }

// A fresh folder per test, removed with everything in it.
class GifWriterFiles : public testing::Test {
 protected:
  // Gives each test its own folder, so entry-name checks see only the files that test made.
  test_support::TempDir folder_;
};

// --- Layout -------------------------------------------------------------------------------

TEST(EncodeAnimatedGif, LaysOutEveryBlockByteForByte) {
  // With five colours per frame, the tables need no reduction and the layout is fully predictable.
  Frame opaque = FewColours(5, 3);
  Frame cleared = FewColours(5, 3);
  ClearPixel(cleared, 0, 0);
  ClearPixel(cleared, 4, 2);
  const std::vector<Frame> frames = {opaque, cleared};

  const std::vector<std::byte> file =
      frames::EncodeAnimatedGif(frames, std::vector<std::int32_t>{1, 65535});
  const ParsedGif parsed = ParseLayout(file);

  // Expected head: "GIF89a", width 5 and height 3 as little-endian pairs, a packed byte 0x77 (no
  // global table), background 0 and aspect 0. Then comes the NETSCAPE2.0 application extension:
  // sub-block of 3, id 1, loop count 0, terminator.
  const std::vector<std::uint8_t> head = {'G', 'I', 'F',  '8',  '9', 'a', 5,   0,   3,   0,   0x77,
                                          0,   0,   0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A',
                                          'P', 'E', '2',  '.',  '0', 3,   1,   0,   0,   0};
  EXPECT_EQ(parsed.head, head);
  ASSERT_EQ(parsed.frames.size(), 2u);
  // Image separator 0x2C, left 0, top 0, width 5, height 3, packed 0x87: a local table flag with
  // size field 7 gives 2^(7+1) = 256 entries, which is the 768 bytes taken by ParseLayout.
  const std::vector<std::uint8_t> descriptor = {0x2C, 0, 0, 0, 0, 5, 0, 3, 0, 0x87};
  for (const ParsedFrame& frame : parsed.frames) {
    EXPECT_EQ(frame.descriptor, descriptor);
    EXPECT_EQ(frame.table.size(), 768u);
    ASSERT_FALSE(frame.subBlockSizes.empty());
  }
  // In the packed byte, 0x08 sets disposal method 2 (restore to background) with no transparency
  // flag, because the first frame has no cleared pixel. The delay of 1 follows as 0x01 0x00.
  EXPECT_EQ(parsed.frames[0].control,
            (std::vector<std::uint8_t>{0x21, 0xF9, 4, 0x08, 0x01, 0x00, 0, 0}));
  // The transparent index is read from the file rather than fixed in the test, so any index the
  // writer chooses is accepted, as long as it is consistent.
  const std::uint8_t transparent = parsed.frames[1].control[6];
  // 0x09 adds the transparency flag to disposal method 2, and 0xFF 0xFF is the delay of 65535.
  EXPECT_EQ(parsed.frames[1].control,
            (std::vector<std::uint8_t>{0x21, 0xF9, 4, 0x09, 0xFF, 0xFF, transparent, 0}));
  // The transparent entry holds black.
  EXPECT_EQ(parsed.frames[1].table[transparent * 3u], 0);
  EXPECT_EQ(parsed.frames[1].table[transparent * 3u + 1], 0);
  EXPECT_EQ(parsed.frames[1].table[transparent * 3u + 2], 0);

  // The LZW stream starts with a clear code: the first 9 bits hold 256.
  const std::size_t firstData = 32 + 8 + 10 + 768 + 1 + 1;
  // GIF packs codes least-significant bit first. So the 9-bit clear code 256 shows as a zero first
  // byte and bit 0 of the next byte set.
  EXPECT_EQ(static_cast<unsigned>(file[firstData]), 0u);
  EXPECT_EQ(static_cast<unsigned>(file[firstData + 1]) & 1u, 1u);
}

TEST(EncodeAnimatedGif, FramesDecodeWithTheirTransparencyColoursAndDelays) {
  Frame opaque = FewColours(31, 17);
  Frame withCleared = FewColours(31, 17);
  for (std::int32_t y = 0; y < 17; ++y) {
    for (std::int32_t x = 0; x < 31; ++x) {
      // This clears a disc of radius just over 6 centred on (15, 8), so cleared and opaque pixels
      // meet along a curved edge.
      if ((x - 15) * (x - 15) + (y - 8) * (y - 8) < 40) ClearPixel(withCleared, x, y);
    }
  }
  // Opaque black around a cleared hole: black stays opaque, only alpha decides.
  Frame blackBorder(31, 17);
  for (std::int32_t y = 0; y < 17; ++y) {
    for (std::int32_t x = 0; x < 31; ++x) SetPixel(blackBorder, x, y, ColourValue(0, 0, 0));
  }
  for (std::int32_t y = 5; y < 12; ++y) {
    for (std::int32_t x = 10; x < 20; ++x) {
      if (x < 15)
        ClearPixel(blackBorder, x, y);
      else
        SetPixel(blackBorder, x, y, ColourValue(200, 30, 30));
    }
  }
  Frame allCleared(31, 17);
  // The frames cover no cleared pixels, some cleared pixels, opaque black beside cleared pixels,
  // and a frame left as constructed.
  const std::vector<Frame> frames = {opaque, withCleared, blackBorder, allCleared};

  const DecodedGif decoded =
      Decode(frames::EncodeAnimatedGif(frames, std::vector<std::int32_t>{20, 50, 50, 50}));
  EXPECT_EQ(decoded.width, 31);
  EXPECT_EQ(decoded.height, 17);
  // loopCount 0 is the looping extension's value for endless play, the default when no count is
  // passed.
  EXPECT_EQ(decoded.loopCount, 0);
  ASSERT_EQ(decoded.images.size(), frames.size());
  const std::int32_t delays[] = {20, 50, 50, 50};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    const DecodedImage& frame = decoded.images[i];
    EXPECT_EQ(frame.delayCs, delays[i]);
    // DISPOSE_BACKGROUND is giflib's name for disposal method 2, which every frame carries.
    EXPECT_EQ(frame.disposal, DISPOSE_BACKGROUND);
    EXPECT_EQ(frame.localTable.size(), 256u);
    ExpectTransparencyExact(frames[i], frame);
    ExpectColoursExact(frames[i], frame);
  }
  // An opaque frame gets no transparent index at all, rather than an unused one.
  EXPECT_EQ(decoded.images[0].transparentIndex, NO_TRANSPARENT_COLOR);
}

TEST(EncodeAnimatedGif, PhotographsKeepTransparencyAndQuality) {
  Frame photo = PhotoLike(160, 120, 1);
  for (std::int32_t y = 0; y < 120; ++y) {
    // This clears a wedge whose right edge moves one pixel for every four rows, so each row has a
    // different cleared length.
    for (std::int32_t x = 0; x < 30 + y / 4; ++x) ClearPixel(photo, x, y);
  }
  // Opaque black pixels next to the cleared ones.
  for (std::int32_t y = 0; y < 120; ++y) SetPixel(photo, 30 + y / 4, y, ColourValue(0, 0, 0));
  // The second photo frame stays fully opaque, so its quality can be measured over every pixel.
  const std::vector<Frame> frames = {photo, PhotoLike(160, 120, 2)};

  const DecodedGif decoded = Decode(frames::EncodeAnimatedGif(frames, Delays(2)));
  ASSERT_EQ(decoded.images.size(), 2u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(decoded.images[i].delayCs, 10);
    ExpectTransparencyExact(frames[i], decoded.images[i]);
  }
  // Some 32 dB: a wrong table or a wrong nearest colour falls far below.
  EXPECT_GE(test_support::Psnr(frames[1], decoded.ToFrame(decoded.images[1])), 29.5);
}

TEST(EncodeAnimatedGif, WritesTheLoopCountAndTheDelaysOfTheDelayText) {
  struct Case {
    const char* delayText;
    std::uint16_t loopCount;
    std::vector<std::int32_t> delays;
  };
  // From the expected delays: an empty delay text gives 10 for each frame, values above 65535 are
  // capped, 0 becomes 1, and extra values are ignored.
  const Case cases[] = {
      {"", 0, {10, 10, 10}},
      {"1", 3, {1, 1, 1}},
      {"65535,70000,0", 65535, {65535, 65535, 1}},
      {"20,50,80,110", 1, {20, 50, 80}},
  };
  const std::vector<Frame> frames(3, FewColours(4, 4));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delayText);
    const std::vector<std::byte> file = frames::EncodeAnimatedGif(
        frames, frames::FrameDelays(c.delayText, frames.size()), c.loopCount);
    const ParsedGif parsed = ParseLayout(file);
    // Bytes 29 and 30 of the head are the loop count in little-endian order, after 13 bytes of
    // header and descriptor and 16 bytes of extension lead-in.
    EXPECT_EQ(parsed.head[29] | (parsed.head[30] << 8), c.loopCount);
    ASSERT_EQ(parsed.frames.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      // Bytes 4 and 5 of the control block are the frame's delay in little-endian order.
      EXPECT_EQ(parsed.frames[i].control[4] | (parsed.frames[i].control[5] << 8), c.delays[i]);
    }
    const DecodedGif decoded = Decode(file);
    EXPECT_EQ(decoded.loopCount, c.loopCount);
  }
}

// The three ways the writers make a file, for a looping extension count.
struct NamedWriter {
  const char* name;
  // An empty optional asks for a file without the looping extension.
  std::function<std::vector<std::byte>(std::optional<std::uint16_t> loopCount)> encode;
};

std::vector<NamedWriter> Writers(const std::vector<Frame>& frames) {
  // Delay text "3,9" gives two distinct delays for two frames, so swapped delays would change the
  // bytes.
  const std::vector<std::int32_t> delays = frames::FrameDelays("3,9", frames.size());
  // The lambda captures frames by reference, so every returned writer is valid only while the
  // caller's vector lives.
  const auto stream = [&frames, delays](std::optional<std::uint16_t> loopCount) {
    std::vector<std::byte> file;
    frames::StreamAnimatedGif(
        frames.size(), frames.front().Width(), frames.front().Height(),
        [&](std::size_t i) { return frames[i]; },
        [&](std::span<const std::byte> bytes) {
          file.insert(file.end(), bytes.begin(), bytes.end());
        },
        delays, loopCount, {}, 2);
    return file;
  };
  return {
      {"plain",
       [&frames, delays](auto loopCount) {
         return frames::EncodeAnimatedGif(frames, delays, loopCount);
       }},
      {"streamed", stream},
      {"optimised",
       [&frames, delays](auto loopCount) {
         return frames::EncodeOptimizedGif(frames, delays, loopCount);
       }},
  };
}

std::vector<Frame> TwoFramesWithACleared() {
  // The second frame has one cleared pixel, so the encoders must write a transparent index as well
  // as opaque frames.
  std::vector<Frame> frames = {FewColours(6, 4), PhotoLike(6, 4, 3)};
  ClearPixel(frames[1], 2, 2);
  return frames;
}

// Without a count the file has no looping extension and is otherwise the very file with
// count 0.
TEST(EncodeAnimatedGif, WithoutALoopCountWritesNoLoopingExtension) {
  const std::vector<Frame> frames = TwoFramesWithACleared();
  // The looping extension follows these 13 bytes directly.
  constexpr std::size_t kHeadBytes = 13;  // header and logical screen descriptor
  constexpr std::size_t kLoopExtensionBytes = 19;
  for (const NamedWriter& writer : Writers(frames)) {
    SCOPED_TRACE(writer.name);
    std::vector<std::byte> expected = writer.encode(0);
    ASSERT_GT(expected.size(), kHeadBytes + kLoopExtensionBytes);
    // The fourth byte of the extension is the 'N' of NETSCAPE2.0, which confirms that the count-0
    // file has the extension where the erase below expects it.
    EXPECT_EQ(static_cast<unsigned>(expected[kHeadBytes + 3]), unsigned{'N'});
    expected.erase(expected.begin() + kHeadBytes,
                   expected.begin() + kHeadBytes + kLoopExtensionBytes);
    const std::vector<std::byte> once = writer.encode(std::nullopt);
    EXPECT_EQ(once, expected);
    const DecodedGif decoded = Decode(once);
    // giflib reports -1 when the file has no looping extension.
    EXPECT_EQ(decoded.loopCount, -1);
    EXPECT_EQ(decoded.images.size(), 2u);
    // The project's own reader must also see no count in this file.
    EXPECT_EQ(frames::ReadGif(once).loopCount, -1);
  }
}

// The number typed in the loop edit is how often a browser plays the file, which is once more
// than the looping extension's count and once without the extension.
TEST(EncodeAnimatedGif, TheTypedLoopCountIsHowOftenTheFilePlays) {
  const std::vector<Frame> frames = TwoFramesWithACleared();
  // Each pair is the typed text and the expected extension field. "0" plays forever (0), "1" plays
  // once and writes no extension (-1), and otherwise the field is one less: "3" gives 2, "65535"
  // gives 65534.
  const std::pair<const char*, int> cases[] = {
      {"0", 0}, {"1", -1}, {"2", 1}, {"3", 2}, {"65535", 65534},
  };
  for (const NamedWriter& writer : Writers(frames)) {
    for (const auto& [typed, loopField] : cases) {
      SCOPED_TRACE(std::string(writer.name) + " " + typed);
      const std::vector<std::byte> file =
          writer.encode(frames::GetLoopExtensionCount(frames::ParseLoopCount(typed)));
      EXPECT_EQ(Decode(file).loopCount, loopField);
    }
  }
}

TEST(EncodeAnimatedGif, StreamFillingItsLastSubBlockIsFollowedByTheTerminator) {
  // Frames of random colours, wider and wider, until one compresses to a multiple of 255
  // bytes.
  std::mt19937 random(7);
  // Random colours compress poorly, so the data size grows with the width until some width ends
  // exactly on a 255-byte sub-block.
  for (std::int32_t width = 200; width < 4000; ++width) {
    Frame frame(width, 1);
    for (std::int32_t x = 0; x < width; ++x) {
      const auto v = static_cast<std::uint8_t>(random() % 200);
      SetPixel(frame, x, 0, ColourValue(v, static_cast<std::uint8_t>(v * 3), 7));
    }
    const std::vector<Frame> frames = {frame, FewColours(width, 1)};
    const std::vector<std::byte> file = frames::EncodeAnimatedGif(frames, Delays(2, 5));
    const ParsedGif parsed = ParseLayout(file);
    ASSERT_EQ(parsed.frames.size(), 2u);
    const std::vector<std::size_t>& sizes = parsed.frames[0].subBlockSizes;
    // Only a frame whose last data sub-block is full shows whether the zero terminator still
    // follows; others are skipped.
    if (sizes.back() != 255) continue;
    // Every sub-block before the last one must already be full, so this case means all of them are
    // 255.
    for (const std::size_t size : sizes) EXPECT_EQ(size, 255u);
    // ParseLayout has already required a zero-size block after the full one; giflib decoding
    // confirms the data is intact.
    const DecodedGif decoded = Decode(file);
    ASSERT_EQ(decoded.images.size(), 2u);
    ExpectColoursExact(frames[0], decoded.images[0]);
    ExpectColoursExact(frames[1], decoded.images[1]);
    return;
  }
  FAIL() << "no frame filled its last sub-block";
}

// --- Threads, progress and the frames left alone --------------------------------------------

TEST(EncodeAnimatedGif, SameBytesEveryTimeOnAnyNumberOfThreads) {
  std::vector<Frame> frames;
  for (unsigned i = 0; i < 5; ++i) frames.push_back(PhotoLike(96, 64, i));
  ClearPixel(frames[2], 3, 3);
  // This copy lets the last check prove the encoders do not change the frames they are given.
  const std::vector<Frame> before = frames;

  const std::vector<std::int32_t> delays = frames::FrameDelays("3,4", frames.size());
  const std::vector<std::byte> once = frames::EncodeAnimatedGif(frames, delays, 0, {}, 1);
  // A second single-threaded run checks that the output repeats, before the thread count is
  // varied.
  EXPECT_EQ(frames::EncodeAnimatedGif(frames, delays, 0, {}, 1), once);
  EXPECT_EQ(frames::EncodeAnimatedGif(frames, delays, 0, {}, 2), once);
  EXPECT_EQ(frames::EncodeAnimatedGif(frames, delays, 0, {}, 8), once);
  EXPECT_EQ(frames, before);
}

TEST(EncodeAnimatedGif, ReportsProgressInOrderOnTheCallingThread) {
  const std::vector<Frame> frames(4, FewColours(8, 8));
  // One thread and three threads: in-order reporting must hold when frames finish out of order.
  for (const std::size_t threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    std::vector<std::size_t> done;
    const auto caller = std::this_thread::get_id();
    frames::EncodeAnimatedGif(
        frames, Delays(4), 0,
        [&](std::size_t d, std::size_t total) {
          EXPECT_EQ(total, 4u);
          // The callback is called on the thread that called the encoder, so it may touch the
          // caller's state without locks.
          EXPECT_EQ(std::this_thread::get_id(), caller);
          done.push_back(d);
        },
        threads);
    // Each finished frame is reported once, in frame order, with done counting up from 1.
    EXPECT_EQ(done, (std::vector<std::size_t>{1, 2, 3, 4}));
  }
}

TEST(EncodeAnimatedGif, RefusesWhatCannotBeWritten) {
  EXPECT_THAT([] { (void)frames::EncodeAnimatedGif({}, {}); },
              ThrowsMessage<frames::Error>(StrEq("空の GIF を保存できません")));
  // 65536 does not fit the 16-bit size fields of the screen and image descriptors.
  EXPECT_THROW(frames::EncodeAnimatedGif(std::vector<Frame>{Frame(65536, 1)}, Delays(1)),
               frames::ELimitExceeded);
  EXPECT_THROW(frames::EncodeAnimatedGif(std::vector<Frame>{Frame(1, 65536)}, Delays(1)),
               frames::ELimitExceeded);
  // Frames of different sizes are refused, because all frames share one canvas.
  EXPECT_THROW(frames::EncodeAnimatedGif(std::vector<Frame>{Frame(4, 4), Frame(4, 5)}, Delays(2)),
               frames::Error);
  // The largest side the format holds is fine.
  const DecodedGif decoded =
      Decode(frames::EncodeAnimatedGif(std::vector<Frame>{Frame(65535, 1)}, Delays(1)));
  ASSERT_EQ(decoded.images.size(), 1u);
  EXPECT_EQ(decoded.images[0].width, 65535);
}

TEST(EncodeAnimatedGif, AnExceptionFromTheProgressCallbackEndsTheCall) {
  const std::vector<Frame> frames(6, FewColours(8, 8));
  for (const std::size_t threads : {1u, 2u}) {
    EXPECT_THROW(frames::EncodeAnimatedGif(
                     frames, Delays(6), 0,
                     [](std::size_t done, std::size_t) {
                       // Throwing at the second report must stop the encode and reach the caller
                       // unchanged, on one thread and on several.
                       if (done == 2) throw std::runtime_error("cancelled");
                     },
                     threads),
                 std::runtime_error);
  }
}

// --- Files ----------------------------------------------------------------------------------

TEST_F(GifWriterFiles, WritesTheFileAndRewritesItWithNewlyClearedPixels) {
  std::vector<Frame> frames = {FewColours(12, 9), PhotoLike(12, 9, 3)};
  // A non-ASCII name checks that the path reaches the file system unchanged.
  const fs::path path = folder_ / "アニメ.gif";
  frames::WriteAnimatedGif(frames, Delays(2, 30), path);
  // The file must hold exactly the in-memory encoder's bytes.
  EXPECT_EQ(test_support::ReadFile(path), frames::EncodeAnimatedGif(frames, Delays(2, 30)));

  ClearPixel(frames[1], 5, 5);
  ClearPixel(frames[1], 6, 5);
  // Writing over an existing file must take the new frames, including the pixels cleared since the
  // last save.
  frames::WriteAnimatedGif(frames, Delays(2, 30), path);
  const DecodedGif decoded = Decode(test_support::ReadFile(path));
  ASSERT_EQ(decoded.images.size(), 2u);
  ExpectTransparencyExact(frames[1], decoded.images[1]);
  // Only the target file is left, with no temporary or backup beside it.
  EXPECT_EQ(test_support::EntryNames(folder_.Path()), std::vector<std::string>{"アニメ.gif"});
}

TEST_F(GifWriterFiles, FailedSavesLeaveFramesAndFilesAsTheyWere) {
  std::vector<Frame> frames = {FewColours(6, 6), PhotoLike(6, 6, 4)};
  ClearPixel(frames[0], 1, 1);
  const std::vector<Frame> before = frames;
  const fs::path existing = folder_ / "keep.gif";
  { std::ofstream(existing) << "old contents"; }
  // A folder used as the target path must make the write fail.
  fs::create_directory(folder_ / "sub");

  struct Case {
    fs::path path;
    std::string message;
  };
  // Each case is a path that cannot be created and the exact message, which ends with the system
  // reason for the errno.
  const Case cases[] = {
      {folder_ / "missing" / "a.gif", "ファイル \"" + (folder_ / "missing" / "a.gif").string() +
                                          "\" を作成できません。" + Reason(ENOENT)},
      {folder_ / "sub",
       "ファイル \"" + (folder_ / "sub").string() + "\" を作成できません。" + Reason(EISDIR)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_THAT([&] { frames::WriteAnimatedGif(frames, Delays(2), c.path); },
                ThrowsMessage<frames::EWriteError>(StrEq(c.message)));
  }
  // /dev/full accepts opening but fails every write with ENOSPC, which tests a failure after the
  // file is open.
  if (fs::exists("/dev/full")) {
    EXPECT_THAT([&] { frames::WriteAnimatedGif(frames, Delays(2), "/dev/full"); },
                ThrowsMessage<frames::EWriteError>(
                    StrEq("ストリームへの書き込みエラー: " + Reason(ENOSPC))));
    struct stat status {};
    ASSERT_EQ(::stat("/dev/full", &status), 0);
    // The path must still be the device afterwards, so the writer wrote into it rather than
    // replacing it.
    EXPECT_TRUE(S_ISCHR(status.st_mode)) << "/dev/full is no longer a device";
  }
  // Too large to write: refused before the file is touched.
  EXPECT_THROW(frames::WriteAnimatedGif(std::vector<Frame>{Frame(70000, 1)}, Delays(1), existing),
               frames::ELimitExceeded);
  EXPECT_THROW(frames::WriteAnimatedGif({}, {}, existing), frames::Error);

  // None of the failures may change the frames, the old file, or the empty folder.
  EXPECT_EQ(frames, before);
  EXPECT_EQ(test_support::ReadText(existing), "old contents");
  EXPECT_TRUE(fs::is_directory(folder_ / "sub"));
  EXPECT_TRUE(fs::is_empty(folder_ / "sub"));
  // A failed save must leave no extra entry in the folder.
  EXPECT_EQ(test_support::EntryNames(folder_.Path()), (std::vector<std::string>{"keep.gif", "sub"}))
      << "a temporary file was left behind";

  // The tool goes on: the next save to a good path works.
  frames::WriteAnimatedGif(frames, Delays(2), existing);
  EXPECT_EQ(Decode(test_support::ReadFile(existing)).images.size(), 2u);
}

// --- Streamed ---------------------------------------------------------------------------------

// Streams `frames` through StreamAnimatedGif, each asked-for frame a copy, and gathers the
// pieces.
std::vector<std::byte> Stream(const std::vector<Frame>& frames, std::size_t threads,
                              std::size_t* pieces = nullptr) {
  std::vector<std::byte> file;
  std::size_t count = 0;
  // Returning frames[i] by value gives the writer its own copy of each frame.
  frames::StreamAnimatedGif(
      frames.size(), frames.front().Width(), frames.front().Height(),
      [&](std::size_t i) { return frames[i]; },
      [&](std::span<const std::byte> bytes) {
        ++count;
        file.insert(file.end(), bytes.begin(), bytes.end());
      },
      frames::FrameDelays("3,4", frames.size()), 7, {}, threads);
  // pieces, when given, receives how many times the sink was called.
  if (pieces != nullptr) *pieces = count;
  return file;
}

TEST(StreamAnimatedGif, GivesTheInMemoryEncodersBytesOnePiecePerFrameOnAnyNumberOfThreads) {
  std::vector<Frame> frames;
  for (unsigned i = 0; i < 7; ++i) frames.push_back(PhotoLike(40, 30, i));
  frames.push_back(FewColours(40, 30));
  ClearPixel(frames[2], 3, 3);
  ClearPixel(frames[7], 0, 0);
  const std::vector<std::byte> expected =
      frames::EncodeAnimatedGif(frames, frames::FrameDelays("3,4", frames.size()), 7, {}, 1);
  // Zero threads is passed too, to check that it still produces the same bytes.
  for (const std::size_t threads : {1u, 2u, 3u, 8u, 0u}) {
    SCOPED_TRACE(threads);
    std::size_t pieces = 0;
    EXPECT_EQ(Stream(frames, threads, &pieces), expected);
    // The sink gets exactly one call per frame, whatever the number of threads.
    EXPECT_EQ(pieces, frames.size());
  }
  // One frame: its piece is the whole file.
  std::size_t pieces = 0;
  // With one frame, its single piece holds the whole file, from the header to the trailer.
  EXPECT_EQ(Stream({frames[0]}, 2, &pieces),
            frames::EncodeAnimatedGif({&frames[0], 1}, std::vector<std::int32_t>{3}, 7));
  EXPECT_EQ(pieces, 1u);
}

// However many frames there are, the writer asks for one only when it has written all but a
// few before it: its own counts and the order of the calls both show it.
TEST(StreamAnimatedGif, HoldsAFewFramesAtATimeHoweverManyThereAre) {
  constexpr std::size_t kFrames = 200;
  for (const std::size_t threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(threads);
    std::atomic<std::size_t> written = 0;
    // How far a requested frame runs ahead of the frames written so far, as reported by progress.
    std::atomic<std::size_t> mostAhead = 0;  // how far past the written frames one was asked
    std::atomic<std::size_t> asked = 0;
    frames::StreamCounts counts;
    std::size_t pieces = 0;
    frames::StreamAnimatedGif(
        kFrames, 16, 12,
        [&](std::size_t i) {
          ++asked;
          // The progress callback stores done in written, so i + 1 - written counts the frames
          // from the first unwritten one up to the one being asked for.
          const std::size_t ahead = i + 1 - written.load();
          std::size_t seen = mostAhead.load();
          // A compare-exchange loop keeps the running maximum correct when several worker threads
          // ask at once.
          while (ahead > seen && !mostAhead.compare_exchange_weak(seen, ahead)) {
          }
          return PhotoLike(16, 12, static_cast<unsigned>(i));
        },
        [&](std::span<const std::byte>) { ++pieces; }, Delays(kFrames), 0,
        [&](std::size_t done, std::size_t) { written = done; }, threads, &counts);
    EXPECT_EQ(asked.load(), kFrames);
    EXPECT_EQ(pieces, kFrames);
    ASSERT_GE(counts.threads, 1u);
    EXPECT_LE(counts.threads, threads);
    const std::size_t bound =
        counts.threads == 1 ? 1 : counts.threads + frames::kFramesWaitingToBeWritten;
    EXPECT_GE(counts.peakConverting, 1u);
    EXPECT_LE(counts.peakConverting, counts.threads);
    // Every frame being converted is also held, so the peak held can never be below the peak
    // converting.
    EXPECT_GE(counts.peakHeld, counts.peakConverting);
    EXPECT_LE(counts.peakHeld, bound);
    // The order of the calls must respect the same bound as the writer's own counts.
    EXPECT_LE(mostAhead.load(), bound);
  }
}

TEST(StreamAnimatedGif, TheEarliestFailingFrameFailsTheCallAfterTheFramesBeforeIt) {
  constexpr std::size_t kFrames = 30;
  struct Case {
    const char* name;
    std::size_t first;  // the earliest failing frame
    std::string message;
  };
  const Case cases[] = {
      {"unreadable", 7, "frame 7"},
      {"another size", 5, "フレームの大きさが揃っていません（8 x 8 と 8 x 9）"},
      {"the first frame", 0, "frame 0"},
  };
  for (const std::size_t threads : {1u, 2u, 4u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      std::atomic<std::size_t> highestAsked = 0;
      std::size_t pieces = 0;
      const auto source = [&](std::size_t i) {
        std::size_t seen = highestAsked.load();
        // This records the highest frame index requested, to check that the writer stops asking
        // soon after a failure.
        while (i > seen && !highestAsked.compare_exchange_weak(seen, i)) {
        }
        // A later frame fails too, and a slower earlier one keeps the later failure waiting.
        if (i == c.first && c.first == 5) return Frame(8, 9);
        if (i == c.first || i == c.first + 2 || i == 20) {
          // Sleeping delays the earliest failing frame, so a later failure may finish first. The
          // call must still report the earliest failure.
          if (i == c.first) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          throw frames::Error("frame " + std::to_string(i));
        }
        return FewColours(8, 8);
      };
      EXPECT_THAT(
          [&] {
            frames::StreamAnimatedGif(
                kFrames, 8, 8, source, [&](std::span<const std::byte>) { ++pieces; },
                Delays(kFrames), 0, {}, threads);
          },
          ThrowsMessage<frames::Error>(StrEq(c.message)));
      // Frames before the failing one must be written in full, and nothing at or after it.
      EXPECT_EQ(pieces, c.first) << "every frame before the failing one goes out, none after";
      // After the failure, the writer may have asked for at most the frames in flight and waiting.
      EXPECT_LE(highestAsked.load(), c.first + threads + frames::kFramesWaitingToBeWritten);
    }
  }
}

TEST(StreamAnimatedGif, RefusesAnEmptyOrTooLargeCanvasBeforeAskingForAFrame) {
  std::size_t asked = 0;
  const auto source = [&](std::size_t) {
    ++asked;
    return Frame(1, 1);
  };
  const auto sink = [](std::span<const std::byte>) {};
  // Each call is refused before the source is asked for a frame: no frames, zero width, and a
  // width above 65535.
  EXPECT_THROW(frames::StreamAnimatedGif(0, 4, 4, source, sink, {}), frames::Error);
  EXPECT_THROW(frames::StreamAnimatedGif(3, 0, 4, source, sink, Delays(3)), frames::Error);
  EXPECT_THROW(frames::StreamAnimatedGif(3, 65536, 1, source, sink, Delays(3)),
               frames::ELimitExceeded);
  EXPECT_EQ(asked, 0u);
}

TEST(StreamAnimatedGif, AnExceptionFromTheSinkEndsTheCall) {
  for (const std::size_t threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    std::atomic<std::size_t> asked = 0;
    std::size_t pieces = 0;
    EXPECT_THROW(frames::StreamAnimatedGif(
                     50, 8, 8,
                     [&](std::size_t) {
                       ++asked;
                       return FewColours(8, 8);
                     },
                     [&](std::span<const std::byte>) {
                       // The third sink call throws, so exactly three pieces are counted and the
                       // exception must reach the caller.
                       if (++pieces == 3) throw std::runtime_error("disk full");
                     },
                     Delays(50), 0, {}, threads),
                 std::runtime_error);
    EXPECT_EQ(pieces, 3u);
    // Once the sink fails, the writer may have asked for at most the frames in flight and waiting.
    EXPECT_LE(asked.load(), 3 + threads + frames::kFramesWaitingToBeWritten);
  }
}

// No writer writes more frames than our own player and --info read; the largest count that is
// written is read back whole.
TEST(EncodeAnimatedGif, WritesNoMoreFramesThanThePlayerReads) {
  // The writers and the readers share this frame limit, so a written file can always be read back.
  const std::size_t most = static_cast<std::size_t>(frames::kMaxPlayerFrames);
  const auto refusal = ThrowsMessage<frames::ELimitExceeded>(
      StrEq("GIF に保存できるフレームは 20000 枚までです（20001 枚）"));
  const frames::Frame pixel(1, 1);
  EXPECT_THAT(
      [&] {
        frames::StreamAnimatedGif(
            most + 1, 1, 1,
            [](std::size_t) -> frames::Frame {
              // The limit must be checked before any frame is requested or any byte is written.
              ADD_FAILURE() << "a frame was asked for";
              return frames::Frame(1, 1);
            },
            [](std::span<const std::byte>) { ADD_FAILURE() << "bytes were written"; },
            Delays(most + 1, 1));
      },
      refusal);
  const std::vector<frames::Frame> tooMany(most + 1, pixel);
  EXPECT_THAT([&] { (void)frames::EncodeAnimatedGif(tooMany, Delays(most + 1, 1)); }, refusal);
  // The optimised encoder must refuse at the same count.
  EXPECT_THAT([&] { (void)frames::EncodeOptimizedGif(tooMany, Delays(most + 1, 1)); }, refusal);
  EXPECT_THAT(
      [&] {
        frames::OptimizedGifEncoder encoder(1, 1, 0, [](std::span<const std::byte>) {});
        // The incremental encoder accepts frames up to the limit and must throw when one frame too
        // many is added.
        for (std::size_t i = 0; i <= most; ++i) encoder.AddFrame(pixel, 1);
      },
      refusal);

  // At the limit itself, the streamed file is gathered into GifBytes, finished, and scanned by the
  // project's own reader.
  frames::GifBytes bytes;
  frames::StreamAnimatedGif(
      most, 1, 1, [&pixel](std::size_t) { return pixel; },
      [&bytes](std::span<const std::byte> piece) {
        bytes.Append(std::vector<std::byte>(piece.begin(), piece.end()));
      },
      Delays(most, 1));
  bytes.Finish();
  frames::GifScanner scanner;
  scanner.Scan(bytes);
  EXPECT_EQ(scanner.File().images.size(), most);
  // Every frame must be read, with no early end.
  EXPECT_FALSE(scanner.EndedEarly());
}

}  // namespace
