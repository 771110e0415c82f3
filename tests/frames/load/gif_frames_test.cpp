#include "frames/load/gif_frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frames/errors.h"
#include "tests/support/gif_encode.h"

namespace {

using test_support::EncodeGif;
using test_support::Gif;
using test_support::GifControl;
using test_support::GifImage;
using test_support::Solid;

const frames::RgbColour kRed{255, 0, 0};
const frames::RgbColour kGreen{0, 255, 0};
const frames::RgbColour kBlue{0, 0, 255};
const frames::RgbColour kWhite{255, 255, 255};

// A frame as letters, rows separated by '/': R, G, B, W for opaque red, green, blue, white,
// '.' for a cleared pixel (all four bytes 0), '?' for anything else.
std::string Letters(const frames::Frame& frame) {
  std::string text;
  for (std::int32_t y = 0; y < frame.Height(); ++y) {
    if (y > 0) text += '/';
    const auto row = frame.Row(y);
    for (std::int32_t x = 0; x < frame.Width(); ++x) {
      const std::uint8_t* p = row.data() + 4 * x;
      const std::uint32_t bgra =
          std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
      switch (bgra) {
        case 0x0000FFFFu:
          text += 'R';
          break;
        case 0x00FF00FFu:
          text += 'G';
          break;
        case 0xFF0000FFu:
          text += 'B';
          break;
        case 0xFFFFFFFFu:
          text += 'W';
          break;
        case 0u:
          text += '.';
          break;
        default:
          text += '?';
      }
    }
  }
  return text;
}

std::vector<std::string> AllLetters(const frames::GifFrames& composed) {
  std::vector<std::string> texts;
  for (const frames::Frame& frame : composed.frames) texts.push_back(Letters(frame));
  return texts;
}

GifControl Control(int disposal, int transparentIndex = -1, int delayCs = 10) {
  return GifControl{delayCs, disposal, transparentIndex};
}

struct DisposalCase {
  const char* name;
  int firstDisposal;
  int secondDisposal;
  std::vector<std::string> frames;
};

// A 4 x 2 screen: red everywhere, then green over the middle of the top row, then one blue
// pixel at the bottom left. The background colour is white, which no cleared pixel may take.
// clang-format off
const DisposalCase kDisposalCases[] = {
    {"0 and 1 keep the frame",      0, 1, {"RRRR/RRRR", "RGGR/RRRR", "RGGR/BRRR"}},
    {"1 keeps, 2 clears its area",  1, 2, {"RRRR/RRRR", "RGGR/RRRR", "R..R/BRRR"}},
    {"1 keeps, 3 restores",         1, 3, {"RRRR/RRRR", "RGGR/RRRR", "RRRR/BRRR"}},
    {"2 clears the whole screen",   2, 1, {"RRRR/RRRR", ".GG./....", ".GG./B..."}},
    {"3 on the first frame clears", 3, 1, {"RRRR/RRRR", ".GG./....", ".GG./B..."}},
    {"2 then 3 restores the clear", 2, 3, {"RRRR/RRRR", ".GG./....", "..../B..."}},
    {"3 then 2",                    3, 2, {"RRRR/RRRR", ".GG./....", "..../B..."}},
    {"4 restores as 3 does",        1, 4, {"RRRR/RRRR", "RGGR/RRRR", "RRRR/BRRR"}},
    {"undefined values keep",       5, 7, {"RRRR/RRRR", "RGGR/RRRR", "RGGR/BRRR"}},
    {"6 keeps",                     6, 1, {"RRRR/RRRR", "RGGR/RRRR", "RGGR/BRRR"}},
};
// clang-format on

TEST(ComposeGifFrames, DisposesAsBrowsersDo) {
  for (const DisposalCase& c : kDisposalCases) {
    SCOPED_TRACE(c.name);
    Gif gif{4, 2, 3, {kRed, kGreen, kBlue, kWhite}, {}, {}};
    gif.images = {Solid(0, 0, 4, 2, 0, Control(c.firstDisposal)),
                  Solid(1, 0, 2, 1, 1, Control(c.secondDisposal)),
                  Solid(0, 1, 1, 1, 2, Control(0))};
    const frames::GifFrames composed = frames::ComposeGifFrames(EncodeGif(gif), std::nullopt);
    EXPECT_EQ(AllLetters(composed), c.frames);
  }
}

// Transparent pixels leave what lies beneath, and on the empty screen arrive cleared, all four
// bytes 0, although their table entry is white; a local table takes the global one's place for
// its image only; an image partly off the screen is clipped.
TEST(ComposeGifFrames, TransparencyLocalTablesAndClipping) {
  Gif gif{3, 2, 0, {kRed, kWhite}, {}, {}};
  GifImage first{0, 0, 3, 2, false, {}, {0, 1, 0, 1, 1, 0}, Control(1, 1)};
  GifImage local{1, 0, 2, 2, false, {kBlue, kGreen}, {0, 1, 1, 0}, Control(1, 0)};
  gif.images = {first, local, Solid(2, 1, 4, 4, 1, Control(1))};
  const frames::GifFrames composed = frames::ComposeGifFrames(EncodeGif(gif), std::nullopt);
  EXPECT_EQ(AllLetters(composed), (std::vector<std::string>{"R.R/..R", "R.G/.GR", "R.G/.GW"}));
}

// Interlaced rows come out in their places, not in the order of the passes.
TEST(ComposeGifFrames, InterlacedImageInRowOrder) {
  const std::vector<frames::RgbColour> table{kRed, kGreen, kBlue, kWhite};
  std::vector<std::uint8_t> rows;
  for (int y = 0; y < 9; ++y) rows.insert(rows.end(), {std::uint8_t(y % 4), std::uint8_t(3)});
  Gif gif{2, 9, 0, table, {}, {}};
  gif.images = {GifImage{0, 0, 2, 9, true, {}, rows, std::nullopt}};
  const frames::GifFrames composed = frames::ComposeGifFrames(EncodeGif(gif), std::nullopt);
  ASSERT_EQ(composed.frames.size(), 1u);
  EXPECT_EQ(Letters(composed.frames[0]), "RW/GW/BW/WW/RW/GW/BW/WW/RW");
  EXPECT_EQ(composed.delaysCs, std::vector<std::int32_t>{10});
  EXPECT_EQ(composed.loopCount, -1);
}

// Delays as the file has them, but a browser's 0.1 s where it has 0 or no control; the loop
// count of the first looping extension.
TEST(ComposeGifFrames, DelaysAndLoopCount) {
  Gif gif{1, 1, 0, {kRed, kGreen}, {test_support::Looping(4), test_support::Looping(9)}, {}};
  gif.images = {Solid(0, 0, 1, 1, 0, Control(1, -1, 0)), Solid(0, 0, 1, 1, 1, Control(1, -1, 1)),
                Solid(0, 0, 1, 1, 0, Control(1, -1, 65535)), Solid(0, 0, 1, 1, 1)};
  const frames::GifFrames composed = frames::ComposeGifFrames(EncodeGif(gif), std::nullopt);
  EXPECT_EQ(composed.delaysCs, (std::vector<std::int32_t>{10, 1, 65535, 10}));
  EXPECT_EQ(composed.loopCount, 4);
  EXPECT_EQ(AllLetters(composed), (std::vector<std::string>{"R", "G", "R", "G"}));
}

TEST(ComposeGifFrames, RefusesDamagedFilesAndTooLittleMemory) {
  Gif gif{4, 4, 0, {kRed, kGreen}, {}, {}};
  gif.images = {Solid(0, 0, 4, 4, 0, Control(1)), Solid(0, 0, 4, 4, 1, Control(1))};
  std::vector<std::byte> bytes = EncodeGif(gif);

  // Cut inside the second image: the first alone would be a shorter animation than the file.
  std::vector<std::byte> cut(bytes.begin(), bytes.end() - 6);
  try {
    frames::ComposeGifFrames(cut, std::nullopt);
    FAIL() << "a cut file was composed";
  } catch (const frames::Error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("GIF データが壊れています: ", 0), 0u) << error.what();
  }
  std::vector<std::byte> notGif = bytes;
  notGif[0] = std::byte{'X'};
  EXPECT_THROW(
      {
        try {
          frames::ComposeGifFrames(notGif, std::nullopt);
        } catch (const frames::Error& error) {
          EXPECT_STREQ(error.what(), "GIF のシグネチャが無効です");
          throw;
        }
      },
      frames::Error);

  // Two frames of 4 x 4 take 128 bytes.
  EXPECT_EQ(frames::ComposeGifFrames(bytes, 128).frames.size(), 2u);
  EXPECT_THROW(frames::ComposeGifFrames(bytes, 127), frames::ELimitExceeded);
}

TEST(ComposeGifFrames, NoFramesWithoutImages) {
  const Gif gif{4, 4, 0, {kRed, kGreen}, {}, {}};
  const frames::GifFrames composed = frames::ComposeGifFrames(EncodeGif(gif), std::nullopt);
  EXPECT_TRUE(composed.frames.empty());
  EXPECT_TRUE(composed.delaysCs.empty());
}

}  // namespace
