#include "frames/play/gif_player.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "frames/errors.h"
#include "tests/support/gif_encode.h"
#include "tests/support/pixels.h"

namespace {

using frames::ColourValue;
using frames::RgbColour;
using test_support::GifControl;
using test_support::Solid;

// Index 0 is the file's background colour in most fixtures; 'w' is the window colour.
const std::vector<RgbColour> kTable = {{10, 20, 30}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
const std::uint32_t kWindow = ColourValue(200, 200, 200);
const std::map<std::uint32_t, char> kLegend = {
    {ColourValue(10, 20, 30), '.'}, {ColourValue(255, 0, 0), 'R'}, {ColourValue(0, 255, 0), 'G'},
    {ColourValue(0, 0, 255), 'B'},  {ColourValue(0, 0, 0), 'k'},   {kWindow, 'w'},
};

test_support::Gif Screen(int width, int height, std::vector<test_support::GifImage> images,
                         std::optional<int> loopCount = std::nullopt) {
  test_support::Gif gif;
  gif.width = width;
  gif.height = height;
  gif.globalTable = kTable;
  if (loopCount) {
    gif.applications = {test_support::Looping(*loopCount)};
  }
  gif.images = std::move(images);
  return gif;
}

frames::GifPlayback Play(const test_support::Gif& gif) {
  return frames::GifPlayback(frames::ReadGif(test_support::EncodeGif(gif)), kWindow);
}

std::vector<std::string> Shown(const frames::GifPlayback& playback) {
  EXPECT_TRUE(test_support::AllOpaque(playback.Picture()));
  return test_support::Render(playback.Picture(), kLegend);
}

// Steps until the playback stops (or the cap), listing the file index of every frame shown.
std::vector<std::size_t> ShownIndices(frames::GifPlayback& playback, int cap = 100) {
  std::vector<std::size_t> shown = {playback.CurrentIndex()};
  while (cap-- > 0 && playback.Advance()) {
    shown.push_back(playback.CurrentIndex());
  }
  return shown;
}

TEST(GifDelayMs, TwelveMillisecondsPerUnitWithinBounds) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {0, 120},    {1, 36},      {2, 36},       {3, 36},       {4, 48},        {10, 120},
      {100, 1200}, {999, 11988}, {1000, 12000}, {5000, 12000}, {65535, 12000},
  };
  for (auto [delayCs, ms] : cases) {
    EXPECT_EQ(frames::GifDelayMs(delayCs), ms) << "delay " << delayCs;
  }
}

TEST(GifPlayback, DelaysComeFromEachFramesControl) {
  frames::GifPlayback playback = Play(Screen(
      2, 2,
      {Solid(0, 0, 1, 1, 1, GifControl{0, 0, -1}), Solid(0, 0, 1, 1, 2, GifControl{2, 0, -1}),
       Solid(0, 0, 1, 1, 3, GifControl{5000, 0, -1}), Solid(0, 0, 1, 1, 1)}));
  std::vector<std::int32_t> delays = {playback.CurrentDelayMs()};
  while (playback.Advance()) {
    delays.push_back(playback.CurrentDelayMs());
  }
  // The last frame has no control extension: delay 0.
  EXPECT_EQ(delays, (std::vector<std::int32_t>{120, 36, 12000, 120}));
}

TEST(GifPlayback, PlaysInFileOrderPassingOverFramesWithoutPixels) {
  frames::GifPlayback playback =
      Play(Screen(3, 1,
                  {Solid(0, 0, 1, 1, 1), Solid(0, 0, 0, 0, 0), Solid(1, 0, 1, 1, 2),
                   Solid(0, 0, 3, 0, 0), Solid(0, 0, 0, 1, 0), Solid(2, 0, 1, 1, 3)}));
  EXPECT_TRUE(playback.Animates());
  EXPECT_EQ(ShownIndices(playback), (std::vector<std::size_t>{0, 2, 5}));
  EXPECT_EQ(Shown(playback), (std::vector<std::string>{"RGB"}));
}

TEST(GifPlayback, DisposalOfThePreviousFrame) {
  // Frame 0 fills the screen blue; frame 1 draws red over the left half with the disposal under
  // test; frame 2 is a green bar across the middle whose transparent middle pixel shows what
  // the disposal left.
  struct Case {
    int disposal0;
    int disposal1;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {1, 0, {"RRBB", "GRGG", "RRBB"}},  // unspecified: keep
      {1, 1, {"RRBB", "GRGG", "RRBB"}},  // keep
      {1, 2, {"..BB", "G.GG", "..BB"}},  // background colour in frame 1's area
      {1, 3, {"BBBB", "GBGG", "BBBB"}},  // back to before frame 1
      {2, 3, {"....", "G.GG", "...."}},  // ... which is after frame 0's own disposal
      {1, 4, {"RRBB", "GRGG", "RRBB"}},  // undefined values keep
      {1, 7, {"RRBB", "GRGG", "RRBB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.disposal0 << ", " << c.disposal1);
    test_support::GifImage bar = Solid(0, 1, 4, 1, 2, GifControl{0, 1, 0});
    bar.indices[1] = 0;
    frames::GifPlayback playback =
        Play(Screen(4, 3,
                    {Solid(0, 0, 4, 3, 3, GifControl{0, c.disposal0, -1}),
                     Solid(0, 0, 2, 3, 1, GifControl{0, c.disposal1, -1}), bar}));
    ASSERT_TRUE(playback.Advance());
    const std::string afterFrame1 = c.disposal0 == 2 ? "RR.." : "RRBB";
    EXPECT_EQ(Shown(playback), (std::vector<std::string>(3, afterFrame1)));
    ASSERT_TRUE(playback.Advance());
    EXPECT_EQ(Shown(playback), c.expected);
  }
}

TEST(GifPlayback, DisposalThreeRestoresAcrossSeveralFrames) {
  // Two frames with disposal 3 in a row: each restores what lay under itself only.
  frames::GifPlayback playback = Play(Screen(
      3, 1,
      {Solid(0, 0, 3, 1, 1, GifControl{0, 1, -1}), Solid(0, 0, 2, 1, 2, GifControl{0, 3, -1}),
       Solid(1, 0, 2, 1, 3, GifControl{0, 3, -1}), Solid(2, 0, 1, 1, 2, GifControl{0, 1, -1})}));
  EXPECT_EQ(Shown(playback), (std::vector<std::string>{"RRR"}));
  playback.Advance();
  EXPECT_EQ(Shown(playback), (std::vector<std::string>{"GGR"}));
  playback.Advance();
  EXPECT_EQ(Shown(playback), (std::vector<std::string>{"RBB"}));
  playback.Advance();
  EXPECT_EQ(Shown(playback), (std::vector<std::string>{"RRG"}));
}

TEST(GifPlayback, TransparentPixelsOfTheFirstFrameShowTheBackground) {
  test_support::GifImage first = Solid(0, 0, 2, 1, 1, GifControl{0, 1, 3});
  first.indices = {3, 1};
  frames::GifPlayback playback = Play(Screen(3, 1, {first, Solid(2, 0, 1, 1, 2)}));
  EXPECT_EQ(Shown(playback), (std::vector<std::string>{".R."}));
}

TEST(GifPlayback, LoopCountGivesPassesInAllAndStopsOnTheLastFrame) {
  struct Case {
    std::optional<int> loopCount;
    std::size_t framesShown;  // 0: endless
  };
  const std::vector<Case> cases = {
      {std::nullopt, 3}, {1, 3}, {2, 6}, {3, 9}, {0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loopCount.value_or(-1));
    frames::GifPlayback playback = Play(Screen(
        3, 1, {Solid(0, 0, 1, 1, 1), Solid(1, 0, 1, 1, 2), Solid(2, 0, 1, 1, 3)}, c.loopCount));
    const std::vector<std::size_t> shown = ShownIndices(playback, 60);
    if (c.framesShown == 0) {
      EXPECT_EQ(shown.size(), 61u);
      EXPECT_FALSE(playback.Finished());
      continue;
    }
    ASSERT_EQ(shown.size(), c.framesShown);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i], i % 3);
    }
    EXPECT_TRUE(playback.Finished());
    const frames::Frame before = playback.Picture();
    EXPECT_FALSE(playback.Advance());
    EXPECT_EQ(playback.CurrentIndex(), 2u);
    EXPECT_EQ(playback.Picture(), before);
  }
}

TEST(GifPlayback, WrapFillsTheLastFramesAreaWhateverItsDisposal) {
  // On the wrap the last frame's area becomes background, not what its disposal says (keep
  // would leave "BB", restore would bring back "GG"); what earlier frames left elsewhere
  // stays, and frame 1 is drawn over it all.
  for (int lastDisposal : {0, 1, 2, 3}) {
    SCOPED_TRACE(lastDisposal);
    frames::GifPlayback playback = Play(Screen(
        4, 1,
        {Solid(0, 0, 1, 1, 1, GifControl{0, 1, -1}), Solid(0, 0, 4, 1, 2, GifControl{0, 1, -1}),
         Solid(2, 0, 2, 1, 3, GifControl{0, lastDisposal, -1})},
        0));
    playback.Advance();
    playback.Advance();
    EXPECT_EQ(Shown(playback), (std::vector<std::string>{"GGBB"}));
    ASSERT_TRUE(playback.Advance());
    EXPECT_EQ(playback.CurrentIndex(), 0u);
    EXPECT_EQ(Shown(playback), (std::vector<std::string>{"RG.."}));
  }
}

TEST(GifPlayback, SingleFrameIsStillWithItsTransparentIndexInItsOwnColour) {
  test_support::GifImage image = Solid(1, 0, 3, 1, 1, GifControl{50, 2, 3});
  image.indices = {1, 3, 2};
  frames::GifPlayback still = Play(Screen(5, 1, {image}));
  EXPECT_FALSE(still.Animates());
  EXPECT_TRUE(still.Finished());
  EXPECT_EQ(Shown(still), (std::vector<std::string>{".RBG."}));
  EXPECT_FALSE(still.Advance());
  EXPECT_EQ(Shown(still), (std::vector<std::string>{".RBG."}));

  // The same frame inside an animation is drawn with its transparency.
  frames::GifPlayback animated = Play(Screen(5, 1, {image, Solid(4, 0, 1, 1, 1)}));
  EXPECT_EQ(Shown(animated), (std::vector<std::string>{".R.G."}));

  // A transparent index beyond the table draws black like any index beyond it.
  test_support::Gif small = Screen(3, 1, {image});
  small.globalTable = {{10, 20, 30}, {255, 0, 0}};
  small.images[0].left = 0;
  EXPECT_EQ(Shown(Play(small)), (std::vector<std::string>{"Rkk"}));
}

TEST(GifPlayback, BackgroundColourComesFromTheFile) {
  struct Case {
    const char* name;
    std::vector<RgbColour> globalTable;
    int backgroundIndex;
    std::uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"global table entry", kTable, 2, ColourValue(0, 255, 0)},
      {"entry 0", kTable, 0, ColourValue(10, 20, 30)},
      {"no global table: window colour", {}, 0, kWindow},
      {"index beyond the table: black", kTable, 9, ColourValue(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::Gif gif;
    gif.width = 3;
    gif.height = 2;
    gif.backgroundIndex = c.backgroundIndex;
    gif.globalTable = c.globalTable;
    test_support::GifImage image = Solid(1, 0, 1, 1, 1, GifControl{0, 2, -1});
    image.localTable = kTable;
    gif.images = {image, image};
    frames::GifPlayback playback = Play(gif);
    EXPECT_EQ(playback.BackgroundColour(), c.expected);
    for (int step = 0; step < 2; ++step) {
      EXPECT_EQ(playback.Picture().Pixel(0, 0), c.expected);
      EXPECT_EQ(playback.Picture().Pixel(2, 1), c.expected);
      EXPECT_EQ(playback.Picture().Pixel(1, 0), ColourValue(255, 0, 0));
      playback.Advance();
    }
  }
}

TEST(GifPlayback, FramesAreClippedToTheScreen) {
  test_support::GifImage corner = Solid(3, 2, 3, 3, 1, GifControl{0, 2, -1});
  frames::GifPlayback playback = Play(Screen(
      4, 3, {Solid(60000, 60000, 2, 2, 2, GifControl{0, 2, -1}), corner, Solid(0, 0, 1, 1, 3)}));
  // A frame that lies off the screen still takes its turn, and shows nothing.
  EXPECT_EQ(Shown(playback), (std::vector<std::string>{"....", "....", "...."}));
  playback.Advance();
  EXPECT_EQ(Shown(playback), (std::vector<std::string>{"....", "....", "...R"}));
  playback.Advance();
  EXPECT_EQ(Shown(playback), (std::vector<std::string>{"B...", "....", "...."}));
}

TEST(GifPlayback, NothingToShow) {
  // No image, only images without pixels, an empty screen: a still picture, no crash.
  for (const auto& gif :
       {Screen(2, 1, {}), Screen(2, 1, {Solid(0, 0, 0, 0, 0), Solid(0, 0, 2, 0, 0)}),
        Screen(0, 0, {Solid(0, 0, 2, 2, 1), Solid(0, 0, 1, 1, 2)})}) {
    frames::GifPlayback playback = Play(gif);
    EXPECT_FALSE(playback.Animates());
    EXPECT_TRUE(playback.Finished());
    EXPECT_FALSE(playback.Advance());
    EXPECT_EQ(playback.CurrentIndex(), 0u);
    EXPECT_EQ(playback.CurrentDelayMs(), 120);
    if (gif.width > 0) {
      EXPECT_EQ(Shown(playback), (std::vector<std::string>{".."}));
    } else {
      EXPECT_TRUE(playback.Picture().Empty());
    }
  }
}

TEST(GifPlayback, TenThousandTinyFramesPlayThrough) {
  std::vector<test_support::GifImage> images;
  for (int i = 0; i < 10000; ++i) {
    images.push_back(
        Solid(i % 4, 0, 1, 1, static_cast<std::uint8_t>(1 + i % 3), GifControl{1, 1, -1}));
  }
  const std::vector<std::byte> bytes = test_support::EncodeGif(Screen(4, 1, images, 0));
  frames::GifPlayback playback(frames::ReadGif(bytes), kWindow);
  int steps = 0;
  while (playback.CurrentIndex() != 9999 && playback.Advance()) {
    ++steps;
  }
  EXPECT_EQ(steps, 9999);
  EXPECT_EQ(playback.CurrentDelayMs(), 36);
  EXPECT_EQ(Shown(playback), (std::vector<std::string>{"RGBR"}));
  ASSERT_TRUE(playback.Advance());
  EXPECT_EQ(playback.CurrentIndex(), 0u);
}

}  // namespace
