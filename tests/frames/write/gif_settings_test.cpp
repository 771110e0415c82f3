#include "frames/write/gif_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "frames/frame.h"
#include "frames/write/optimize_gif.h"
#include "frames/write/write_gif.h"
#include "tests/support/gif_decode.h"
#include "tests/support/pixels.h"

namespace {

using frames::Frame;
using frames::GifSettings;

// Photographs with a square moving over them and, in two frames, a band cleared.
std::vector<Frame> MovingOverAPhoto() {
  const Frame photo = test_support::PhotoLike(120, 80, 4);
  std::vector<Frame> frames;
  for (std::int32_t i = 0; i < 5; ++i) {
    Frame frame = photo;
    for (std::int32_t y = 10 + 4 * i; y < 26 + 4 * i; ++y) {
      for (std::int32_t x = 8 + 18 * i; x < 24 + 18 * i; ++x) {
        test_support::SetPixel(frame, x, y, frames::ColourValue(250, 220, 40));
      }
    }
    if (i == 1 || i == 2) {
      for (std::int32_t y = 60; y < 70; ++y) {
        for (std::int32_t x = 0; x < 120; ++x) test_support::ClearPixel(frame, x, y);
      }
    }
    frames.push_back(frame);
  }
  return frames;
}

std::vector<std::byte> Encode(bool optimized, const std::vector<Frame>& frames,
                              const GifSettings& settings) {
  const std::vector<std::int32_t> delays(frames.size(), 10);
  return optimized ? frames::EncodeOptimizedGif(frames, delays, 0, {}, settings)
                   : frames::EncodeAnimatedGif(frames, delays, 0, {}, 0, settings);
}

// What a player shows is cleared exactly where the source is, at every frame.
void ExpectClearedAsTheSource(const std::vector<Frame>& shown, const std::vector<Frame>& frames) {
  ASSERT_EQ(shown.size(), frames.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    for (std::int32_t y = 0; y < frames[i].Height(); ++y) {
      for (std::int32_t x = 0; x < frames[i].Width(); ++x) {
        ASSERT_EQ(test_support::IsCleared(shown[i], x, y), test_support::IsCleared(frames[i], x, y))
            << "frame " << i << " at " << x << "," << y;
      }
    }
  }
}

// Every table has at most the entries allowed, in the least power of two that holds them, and
// the images use no more; giflib reads the smaller codes that go with a smaller table.
TEST(GifSettings, TheColourCountCapsEveryTable) {
  const std::vector<Frame> frames = MovingOverAPhoto();
  for (const bool optimized : {false, true}) {
    for (const std::int32_t colours : {2, 3, 16, 100, 255}) {
      SCOPED_TRACE(testing::Message() << (optimized ? "-O" : "plain") << ", " << colours);
      const std::vector<std::byte> file = Encode(optimized, frames, {0, colours});
      const test_support::DecodedGif gif = test_support::DecodeGif(file);
      EXPECT_EQ(gif.bytesRead, file.size());
      std::size_t room = 2;
      while (room < static_cast<std::size_t>(colours)) room *= 2;
      for (const test_support::DecodedImage& image : gif.images) {
        EXPECT_LE(image.localTable.size(), room);
        const std::set<std::uint8_t> used(image.indices.begin(), image.indices.end());
        EXPECT_LE(used.size(), static_cast<std::size_t>(colours));
        EXPECT_LT(*used.rbegin(), image.localTable.size());
      }
      ExpectClearedAsTheSource(test_support::ComposeFrames(gif), frames);
    }
  }
}

// Lossy files are smaller the higher the level and still close: transparency exact, each frame
// within a few dB of the exact file's, fewer the lower the level.
TEST(GifSettings, LossyFilesAreSmallerAndStayClose) {
  const std::map<std::int32_t, double> kMostLost = {{6, 1.0}, {20, 4.0}, {60, 8.0}};
  const std::vector<Frame> frames = MovingOverAPhoto();
  for (const bool optimized : {false, true}) {
    const std::vector<std::byte> exact = Encode(optimized, frames, {});
    const std::vector<Frame> exactShown =
        test_support::ComposeFrames(test_support::DecodeGif(exact));
    std::size_t lastSize = exact.size();
    for (const std::int32_t level : {6, 20, 60}) {
      SCOPED_TRACE(testing::Message() << (optimized ? "-O" : "plain") << ", level " << level);
      const std::vector<std::byte> lossy = Encode(optimized, frames, {level, 256});
      EXPECT_LT(lossy.size(), lastSize);
      lastSize = lossy.size();
      const test_support::DecodedGif gif = test_support::DecodeGif(lossy);
      EXPECT_EQ(gif.bytesRead, lossy.size());
      const std::vector<Frame> shown = test_support::ComposeFrames(gif);
      ExpectClearedAsTheSource(shown, frames);
      for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_GE(test_support::Psnr(frames[i], shown[i]),
                  test_support::Psnr(frames[i], exactShown[i]) - kMostLost.at(level))
            << "frame " << i;
      }
    }
  }
}

}  // namespace
