#include "frames/write/optimize_gif.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "frames/edit/delay.h"
#include "frames/errors.h"
#include "frames/load/read_gif.h"
#include "frames/play/gif_player.h"
#include "frames/write/write_gif.h"
#include "tests/support/gif_decode.h"
#include "tests/support/pixels.h"

namespace {

using frames::ColourValue;
using frames::Frame;
using test_support::ClearPixel;
using test_support::DecodedGif;
using test_support::PhotoLike;
using test_support::SetPixel;
using testing::StrEq;
using testing::ThrowsMessage;

constexpr std::int32_t kWidth = 24;
constexpr std::int32_t kHeight = 16;

// A still background of a few flat colours: nothing needs reducing, so the optimised file
// must show exactly what the plain one shows.
Frame Pattern() {
  Frame frame(kWidth, kHeight);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth; ++x) {
      const auto v = static_cast<std::uint8_t>((x / 3 + y / 2) % 4 * 70);
      SetPixel(frame, x, y, ColourValue(v, static_cast<std::uint8_t>(200 - v / 2), 40));
    }
  }
  return frame;
}

void FillBlock(Frame& frame, std::int32_t left, std::int32_t top, std::int32_t size,
               std::uint32_t colour) {
  for (std::int32_t y = top; y < top + size; ++y) {
    for (std::int32_t x = left; x < left + size; ++x) SetPixel(frame, x, y, colour);
  }
}

void ClearBlock(Frame& frame, std::int32_t left, std::int32_t top, std::int32_t width,
                std::int32_t height) {
  for (std::int32_t y = top; y < top + height; ++y) {
    for (std::int32_t x = left; x < left + width; ++x) ClearPixel(frame, x, y);
  }
}

// Photos are drawn with their gradients shifted by the seed times this, so that the photos of
// a family differ everywhere.
constexpr double kShiftPerSeed = 17.0;

DecodedGif Decode(const std::vector<std::byte>& bytes) { return test_support::DecodeGif(bytes); }

// The same delay for each of `count` frames, in hundredths of a second.
std::vector<std::int32_t> Delays(std::size_t count, std::int32_t delayCs = 10) {
  return std::vector<std::int32_t>(count, delayCs);
}

// The pictures our own player shows over two passes, on a grey window.
std::vector<Frame> Played(const std::vector<std::byte>& bytes) {
  frames::GifPlayback player(frames::ReadGif(bytes), 0x808080);
  std::vector<Frame> shown{player.Picture()};
  while (shown.size() < 2 * frames::ReadGif(bytes).images.size() && player.Advance()) {
    shown.push_back(player.Picture());
  }
  return shown;
}

struct Scenario {
  std::string name;
  std::function<std::vector<Frame>()> make;
};

std::vector<Scenario> LosslessScenarios() {
  return {
      {"a square moving over a still background",
       [] {
         std::vector<Frame> frames;
         for (std::int32_t i = 0; i < 5; ++i) {
           Frame frame = Pattern();
           FillBlock(frame, 2 + 4 * i, 3 + i, 4, ColourValue(250, 20, 250));
           frames.push_back(frame);
         }
         return frames;
       }},
      {"cleared pixels that appear, move and go",
       [] {
         std::vector<Frame> frames(7, Pattern());
         ClearBlock(frames[1], 0, 0, 6, 5);   // where frame 0 was opaque
         ClearBlock(frames[2], 16, 8, 8, 8);  // elsewhere, the first block opaque again
         frames[3] = frames[2];               // nothing changes
         ClearBlock(frames[4], 0, 0, kWidth, kHeight);
         // Opaque again over the former holes; one pixel of a new colour.
         SetPixel(frames[5], 20, 12, ColourValue(1, 2, 3));
         ClearBlock(frames[6], 10, 0, 3, kHeight);
         return frames;
       }},
      {"a first frame with cleared pixels that the last frame covers",
       [] {
         std::vector<Frame> frames(3, Pattern());
         ClearBlock(frames[0], 5, 5, 10, 6);
         FillBlock(frames[2], 20, 0, 2, ColourValue(9, 9, 9));
         return frames;
       }},
      {"frames cleared in the same place",
       [] {
         std::vector<Frame> frames(3, Pattern());
         for (Frame& frame : frames) ClearBlock(frame, 0, 10, kWidth, 6);
         FillBlock(frames[1], 4, 2, 3, ColourValue(255, 0, 0));
         return frames;
       }},
      {"one opaque frame", [] { return std::vector<Frame>{Pattern()}; }},
      {"one frame with cleared pixels",
       [] {
         std::vector<Frame> frames{Pattern()};
         ClearBlock(frames[0], 3, 3, 4, 4);
         return frames;
       }},
      {"identical frames", [] { return std::vector<Frame>(4, Pattern()); }},
      {"every pixel cleared", [] { return std::vector<Frame>(2, Frame(kWidth, kHeight)); }},
  };
}

// The heart of it: at every frame, in a strict compositor fed by giflib over two passes and
// in our own player, the optimised file shows exactly what the plain file shows, with the
// same delays and loop count.
TEST(EncodeOptimizedGif, ShowsWhatThePlainFileShowsAtEveryFrame) {
  for (const Scenario& scenario : LosslessScenarios()) {
    SCOPED_TRACE(scenario.name);
    const std::vector<Frame> frames = scenario.make();
    const std::vector<std::int32_t> delays = frames::FrameDelays("3,7,65535,1", frames.size());
    const std::vector<std::byte> plain = frames::EncodeAnimatedGif(frames, delays, 5);
    const std::vector<std::byte> optimized = frames::EncodeOptimizedGif(frames, delays, 5);
    const DecodedGif plainGif = Decode(plain);
    const DecodedGif gif = Decode(optimized);
    EXPECT_EQ(gif.bytesRead, optimized.size());
    EXPECT_EQ(gif.loopCount, 5);
    EXPECT_TRUE(gif.globalTable.empty());
    ASSERT_EQ(gif.images.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(gif.images[i].delayCs, plainGif.images[i].delayCs) << i;
      EXPECT_TRUE(gif.images[i].disposal == 1 || gif.images[i].disposal == 2) << i;
    }
    // The first frame covers the screen, whatever a player does when the animation starts.
    EXPECT_EQ(gif.images[0].left, 0);
    EXPECT_EQ(gif.images[0].top, 0);
    EXPECT_EQ(gif.images[0].width, kWidth);
    EXPECT_EQ(gif.images[0].height, kHeight);

    const std::vector<Frame> expected = test_support::ComposeFrames(plainGif, 2);
    const std::vector<Frame> shown = test_support::ComposeFrames(gif, 2);
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_TRUE(shown[i] == expected[i])
          << "frame " << i % frames.size() << " of pass " << i / frames.size();
      // And the plain file shows the source frames, cleared pixels as the background.
      EXPECT_TRUE(expected[i] == frames[i % frames.size()]) << i;
    }
    const std::vector<Frame> played = Played(optimized);
    const std::vector<Frame> playedPlain = Played(plain);
    ASSERT_EQ(played.size(), playedPlain.size());
    for (std::size_t i = 0; i < played.size(); ++i) {
      EXPECT_TRUE(played[i] == playedPlain[i]) << "our player, picture " << i;
    }
  }
}

TEST(EncodeOptimizedGif, StoresOnlyTheChangedRectangleWithTheRestTransparent) {
  std::vector<Frame> frames;
  for (std::int32_t i = 0; i < 4; ++i) {
    Frame frame = Pattern();
    FillBlock(frame, 2 + 5 * i, 4, 3, ColourValue(250, 20, 250));
    frames.push_back(frame);
  }
  const std::vector<std::byte> optimized =
      frames::EncodeOptimizedGif(frames, Delays(frames.size()));
  const DecodedGif gif = Decode(optimized);
  ASSERT_EQ(gif.images.size(), 4u);
  for (std::size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto& image = gif.images[i];
    // The old place and the new one: 8 x 3 at the square's row.
    EXPECT_EQ(image.left, static_cast<int>(2 + 5 * (i - 1)));
    EXPECT_EQ(image.top, 4);
    EXPECT_EQ(image.width, 8);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.disposal, 1);
    ASSERT_GE(image.transparentIndex, 0);
    // The pattern between the old and the new place showed already.
    for (int y = 0; y < 3; ++y) {
      for (int x = 3; x < 5; ++x) {
        EXPECT_EQ(image.indices[static_cast<std::size_t>(y * 8 + x)], image.transparentIndex)
            << x << "," << y;
      }
    }
    // A table just large enough: the pattern's colours and the square's, with the transparent
    // entry, fit in 8.
    EXPECT_LE(image.localTable.size(), 8u);
  }
  EXPECT_LT(optimized.size() * 3, frames::EncodeAnimatedGif(frames, Delays(frames.size())).size());
}

// Frames that differ everywhere gain nothing and must lose nothing: the same quality, and no
// more bytes than the plain file.
TEST(EncodeOptimizedGif, PhotosThatChangeEverywhereAreNoLargerAndAsClose) {
  std::vector<Frame> frames;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    frames.push_back(PhotoLike(64, 48, seed, seed * kShiftPerSeed));
  }
  const std::vector<std::byte> plain = frames::EncodeAnimatedGif(frames, Delays(frames.size()));
  const std::vector<std::byte> optimized =
      frames::EncodeOptimizedGif(frames, Delays(frames.size()));
  EXPECT_LE(optimized.size(), plain.size());
  const std::vector<Frame> shown = test_support::ComposeFrames(Decode(optimized));
  const std::vector<Frame> shownPlain = test_support::ComposeFrames(Decode(plain));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(test_support::AllOpaque(shown[i])) << i;
    EXPECT_GE(test_support::Psnr(frames[i], shown[i]),
              test_support::Psnr(frames[i], shownPlain[i]) - 0.5)
        << i;
  }
}

// A photograph with something moving over it: the still part keeps the first frame's colours,
// the moving part is reduced afresh, so every frame is as close to its source as the plain
// file's, cleared pixels included, at a fraction of the size.
TEST(EncodeOptimizedGif, MovingSubjectOverAPhotoStaysWithinTheReductionError) {
  const Frame photo = PhotoLike(96, 64, 7, 7 * kShiftPerSeed);
  std::vector<Frame> frames;
  for (std::int32_t i = 0; i < 6; ++i) {
    Frame frame = photo;
    FillBlock(frame, 4 + 12 * i, 20 + 3 * i, 10, ColourValue(240, 200, 30));
    if (i == 3) ClearBlock(frame, 0, 0, 30, 12);
    frames.push_back(frame);
  }
  const std::vector<std::byte> plain = frames::EncodeAnimatedGif(frames, Delays(frames.size()));
  const std::vector<std::byte> optimized =
      frames::EncodeOptimizedGif(frames, Delays(frames.size()));
  EXPECT_LT(optimized.size() * 2, plain.size());
  const std::vector<Frame> shown = test_support::ComposeFrames(Decode(optimized), 2);
  const std::vector<Frame> shownPlain = test_support::ComposeFrames(Decode(plain));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    const Frame& source = frames[i % frames.size()];
    for (std::int32_t y = 0; y < source.Height(); ++y) {
      for (std::int32_t x = 0; x < source.Width(); ++x) {
        ASSERT_EQ(test_support::IsCleared(shown[i], x, y), test_support::IsCleared(source, x, y))
            << x << "," << y;
      }
    }
    EXPECT_GE(test_support::Psnr(source, shown[i]),
              test_support::Psnr(source, shownPlain[i % frames.size()]) - 1.0);
  }
}

// A still photograph under something moving: the frames after the first redraw its parts,
// tile by tile, with tables of their own, so the background comes closer to its source from
// frame to frame and no pixel of it ever moves away (but where a frame must draw it afresh);
// the cleared parts (one for good, one for a single frame) are cleared exactly where and when
// they should be, and the file stays well below the plain one.
TEST(EncodeOptimizedGif, RefinesAStillPhotographPartByPart) {
  const Frame photo = PhotoLike(256, 192, 11, 11 * kShiftPerSeed);
  std::vector<Frame> frames;
  for (std::int32_t i = 0; i < 12; ++i) {
    Frame frame = photo;
    FillBlock(frame, 8 * i, 150, 12, ColourValue(250, 250, 20));
    ClearBlock(frame, 0, 0, 40, 20);
    if (i == 5) ClearBlock(frame, 100, 30, 50, 40);  // a hole for one frame, then the photo again
    frames.push_back(frame);
  }
  const std::vector<std::byte> plain = frames::EncodeAnimatedGif(frames, Delays(frames.size()));
  const std::vector<std::byte> optimized =
      frames::EncodeOptimizedGif(frames, Delays(frames.size()));
  EXPECT_LT(optimized.size() * 2, plain.size());
  const std::vector<Frame> shown = test_support::ComposeFrames(Decode(optimized));
  const std::vector<Frame> shownPlain = test_support::ComposeFrames(Decode(plain));
  ASSERT_EQ(shown.size(), frames.size());
  const auto error = [](const Frame& a, const Frame& b, std::int32_t x, std::int32_t y) {
    int sum = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = static_cast<int>((a.Pixel(x, y) >> shift) & 0xFF) -
                    static_cast<int>((b.Pixel(x, y) >> shift) & 0xFF);
      sum += d * d;
    }
    return sum;
  };
  for (std::size_t i = 1; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    for (std::int32_t y = 0; y < 140; ++y) {  // above the moving block's path
      for (std::int32_t x = 0; x < photo.Width(); ++x) {
        ASSERT_EQ(test_support::IsCleared(shown[i], x, y), test_support::IsCleared(frames[i], x, y))
            << x << "," << y;
        // The hole makes frame 4 restore a rectangle around it to the background, which
        // frame 5 draws afresh, and frame 6 draws the hole afresh.
        if (test_support::IsCleared(frames[i], x, y) || i == 5 || i == 6) continue;
        ASSERT_LE(error(shown[i], photo, x, y), error(shown[i - 1], photo, x, y)) << x << "," << y;
      }
    }
    EXPECT_GE(test_support::Psnr(frames[i], shown[i]),
              test_support::Psnr(frames[i], shownPlain[i]) - 0.5);
  }
  EXPECT_GT(test_support::Psnr(frames.back(), shown.back()),
            test_support::Psnr(frames.back(), shownPlain.back()) + 2.0);
}

// A source colour that moves a little at a time is redrawn once it has moved by more than a
// few units from the colour it was drawn for, so what shows never drifts from the source.
TEST(EncodeOptimizedGif, AFadeIsRedrawnBeforeItDriftsAway) {
  std::vector<Frame> frames;
  for (std::int32_t i = 0; i < 16; ++i) {
    Frame frame = Pattern();
    FillBlock(frame, 4, 4, 6, ColourValue(static_cast<std::uint8_t>(100 + i), 50, 50));
    frames.push_back(frame);
  }
  const DecodedGif gif = Decode(frames::EncodeOptimizedGif(frames, Delays(frames.size())));
  const std::vector<Frame> shown = test_support::ComposeFrames(gif, 2);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const std::uint32_t colour = shown[i].Pixel(6, 6);
    const int red = static_cast<int>(colour & 0xFF);
    EXPECT_LE(std::abs(red - (100 + static_cast<int>(i % 16))), 3) << i;
    EXPECT_EQ(colour >> 8, frames[0].Pixel(6, 6) >> 8) << i;
  }
  // Not every frame redraws it: some carry only their delay.
  int redrawn = 0;
  for (const auto& image : gif.images) redrawn += image.width > 1 ? 1 : 0;
  EXPECT_GT(redrawn, 1);
  EXPECT_LT(redrawn, 16);
}

// Noise of a few units all over, as in photographs or video stills, does not redraw the
// whole frame every time.
TEST(EncodeOptimizedGif, SmallNoiseIsNotRedrawn) {
  const Frame photo = PhotoLike(96, 64, 3, 3 * kShiftPerSeed);
  std::mt19937 random(5);
  std::uniform_int_distribution<int> noise(-1, 1);
  std::vector<Frame> frames;
  for (std::int32_t i = 0; i < 6; ++i) {
    Frame frame = photo;
    for (std::uint8_t& byte : frame.Bytes()) {
      if (byte != 255) byte = static_cast<std::uint8_t>(std::clamp(byte + noise(random), 0, 254));
    }
    FillBlock(frame, 10 * i, 30, 8, ColourValue(0, 0, 250));
    frames.push_back(frame);
  }
  const std::vector<std::byte> plain = frames::EncodeAnimatedGif(frames, Delays(frames.size()));
  const std::vector<std::byte> optimized =
      frames::EncodeOptimizedGif(frames, Delays(frames.size()));
  EXPECT_LT(optimized.size() * 3, plain.size());
  const std::vector<Frame> shown = test_support::ComposeFrames(Decode(optimized));
  const std::vector<Frame> shownPlain = test_support::ComposeFrames(Decode(plain));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_GE(test_support::Psnr(frames[i], shown[i]),
              test_support::Psnr(frames[i], shownPlain[i]) - 1.0)
        << i;
  }
}

// A frame that changes a block with 256 colours has no table entry left for transparency; when
// the next frame clears pixels outside that block, one entry is freed so that the block can
// grow to cover them and be restored to the background.
TEST(EncodeOptimizedGif, FreesATableEntryWhenAFullTableMustCoverClearedPixels) {
  std::vector<Frame> frames(3, Pattern());
  for (std::int32_t i = 0; i < 256; ++i) {
    SetPixel(frames[1], 4 + i % 16, i / 16, ColourValue(static_cast<std::uint8_t>(i), 77, 5));
  }
  // The block goes again: what is redrawn after the disposal has few colours, kept exactly.
  ClearBlock(frames[2], 21, 13, 3, 3);
  const DecodedGif gif = Decode(frames::EncodeOptimizedGif(frames, Delays(frames.size())));
  const std::vector<Frame> shown = test_support::ComposeFrames(gif, 2);
  ASSERT_EQ(gif.images.size(), 3u);
  EXPECT_EQ(gif.images[1].disposal, 2);
  EXPECT_GE(gif.images[1].transparentIndex, 0);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Frame& source = frames[i % 3];
    int differing = 0;
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        if (source.Pixel(x, y) != shown[i].Pixel(x, y) ||
            test_support::IsCleared(source, x, y) != test_support::IsCleared(shown[i], x, y)) {
          ++differing;
        }
      }
    }
    // Only the one pixel of the freed colour, moved to its neighbour, for that frame alone.
    EXPECT_EQ(differing, i % 3 == 1 ? 1 : 0) << i;
  }
}

// The encoder is fed one frame at a time and gives out each frame once the next one tells
// how to dispose of it; the pieces make the same file as the whole call.
TEST(OptimizedGifEncoder, WritesEachFrameOnceTheNextHasCome) {
  std::vector<Frame> frames(3, Pattern());
  FillBlock(frames[1], 0, 0, 2, ColourValue(1, 1, 1));
  ClearBlock(frames[2], 0, 0, 3, 3);
  std::vector<std::byte> file;
  std::vector<std::size_t> sizes;
  frames::OptimizedGifEncoder encoder(kWidth, kHeight, 0, [&](std::span<const std::byte> bytes) {
    file.insert(file.end(), bytes.begin(), bytes.end());
  });
  for (std::size_t i = 0; i < frames.size(); ++i) {
    encoder.AddFrame(frames[i], 10);
    sizes.push_back(file.size());
  }
  encoder.Finish();
  EXPECT_EQ(sizes[0], 32u);  // header, screen descriptor and looping extension only
  EXPECT_GT(sizes[1], sizes[0]);
  EXPECT_GT(sizes[2], sizes[1]);
  EXPECT_EQ(file, frames::EncodeOptimizedGif(frames, Delays(frames.size())));
  EXPECT_EQ(Decode(file).images.size(), 3u);
}

TEST(EncodeOptimizedGif, RefusesWhatCannotBeWritten) {
  EXPECT_THAT([] { (void)frames::EncodeOptimizedGif({}, {}); },
              ThrowsMessage<frames::Error>(StrEq("空の GIF を保存できません")));
  EXPECT_THAT(
      [] {
        (void)frames::EncodeOptimizedGif(std::vector<Frame>{Frame(4, 4), Frame(4, 5)}, Delays(2));
      },
      ThrowsMessage<frames::Error>(StrEq("フレームの大きさが揃っていません（4 x 4 と 4 x 5）")));
  EXPECT_THROW(frames::EncodeOptimizedGif(std::vector<Frame>{Frame(65536, 1)}, Delays(1)),
               frames::ELimitExceeded);
  EXPECT_THAT(
      [] {
        frames::OptimizedGifEncoder encoder(4, 4, 0, [](std::span<const std::byte>) {});
        encoder.Finish();
      },
      ThrowsMessage<frames::Error>(StrEq("空の GIF を保存できません")));
  EXPECT_THAT(
      [] {
        frames::OptimizedGifEncoder encoder(4, 4, 0, [](std::span<const std::byte>) {});
        encoder.AddFrame(Frame(4, 4), 10);
        encoder.AddFrame(Frame(5, 4), 10);
      },
      ThrowsMessage<frames::Error>(StrEq("フレームの大きさが揃っていません（4 x 4 と 5 x 4）")));
}

}  // namespace
