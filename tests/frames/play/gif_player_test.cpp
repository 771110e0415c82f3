#include "frames/play/gif_player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frames/errors.h"
#include "frames/limits.h"
#include "tests/support/files.h"
#include "tests/support/gif_encode.h"
#include "tests/support/pixels.h"

namespace {

using frames::ColourValue;
using frames::PlaybackRules;
using frames::RgbColour;
using test_support::GifControl;
using test_support::Solid;
using testing::StrEq;
using testing::ThrowsMessage;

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

std::shared_ptr<frames::GifBytes> Whole(std::vector<std::byte> bytes) {
  return std::make_shared<frames::GifBytes>(std::move(bytes));
}

// By the way the window plays: the file's bytes, each frame decoded when it is due.
frames::GifPlayback Play(const test_support::Gif& gif,
                         PlaybackRules rules = PlaybackRules::Viewer) {
  return frames::GifPlayback(Whole(test_support::EncodeGif(gif)), kWindow, rules);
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

TEST(GifDelayMs, ViewerAndBrowserTimes) {
  // Viewer: 12 ms a unit within 3 .. 1000, 0 as 10. Browser: 10 ms a unit, 0 and 1 as 100 ms.
  const struct {
    std::int32_t delayCs;
    std::int32_t viewerMs;
    std::int32_t browserMs;
  } cases[] = {
      {0, 120, 100},
      {1, 36, 100},
      {2, 36, 20},
      {3, 36, 30},
      {4, 48, 40},
      {10, 120, 100},
      {100, 1200, 1000},
      {999, 11988, 9990},
      {1000, 12000, 10000},
      {5000, 12000, 50000},
      {65535, 12000, 655350},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frames::GifDelayMs(c.delayCs), c.viewerMs) << "delay " << c.delayCs;
    EXPECT_EQ(frames::GifDelayMs(c.delayCs, PlaybackRules::Viewer), c.viewerMs)
        << "delay " << c.delayCs;
    EXPECT_EQ(frames::GifDelayMs(c.delayCs, PlaybackRules::Browser), c.browserMs)
        << "delay " << c.delayCs;
  }
}

TEST(GifPlayback, DelaysComeFromEachFramesControlByTheRules) {
  const test_support::Gif gif = Screen(
      2, 2,
      {Solid(0, 0, 1, 1, 1, GifControl{0, 0, -1}), Solid(0, 0, 1, 1, 2, GifControl{2, 0, -1}),
       Solid(0, 0, 1, 1, 3, GifControl{5000, 0, -1}), Solid(0, 0, 1, 1, 1)});
  for (const PlaybackRules rules : {PlaybackRules::Viewer, PlaybackRules::Browser}) {
    frames::GifPlayback playback = Play(gif, rules);
    std::vector<std::int32_t> delays = {playback.CurrentDelayMs()};
    while (playback.Advance()) {
      delays.push_back(playback.CurrentDelayMs());
    }
    // The last frame has no control extension: delay 0.
    EXPECT_EQ(delays, rules == PlaybackRules::Viewer
                          ? (std::vector<std::int32_t>{120, 36, 12000, 120})
                          : (std::vector<std::int32_t>{100, 20, 50000, 100}));
  }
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

TEST(GifPlayback, LoopCountGivesPassesByTheRulesAndStopsOnTheLastFrame) {
  // The viewer plays c passes in all; a browser plays the first pass and c repetitions.
  struct Case {
    std::optional<int> loopCount;
    PlaybackRules rules;
    std::size_t framesShown;  // 0: endless
  };
  const std::vector<Case> cases = {
      {std::nullopt, PlaybackRules::Viewer, 3},
      {0, PlaybackRules::Viewer, 0},
      {1, PlaybackRules::Viewer, 3},
      {2, PlaybackRules::Viewer, 6},
      {3, PlaybackRules::Viewer, 9},
      {std::nullopt, PlaybackRules::Browser, 3},
      {0, PlaybackRules::Browser, 0},
      {1, PlaybackRules::Browser, 6},
      {2, PlaybackRules::Browser, 9},
      {3, PlaybackRules::Browser, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "loop " << c.loopCount.value_or(-1) << ", rules " << static_cast<int>(c.rules));
    const std::int32_t field = c.loopCount.value_or(-1);
    EXPECT_EQ(frames::GifPasses(field, c.rules), static_cast<std::int64_t>(c.framesShown / 3));
    frames::GifPlayback playback =
        Play(Screen(3, 1, {Solid(0, 0, 1, 1, 1), Solid(1, 0, 1, 1, 2), Solid(2, 0, 1, 1, 3)},
                    c.loopCount),
             c.rules);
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

    // A browser starts every pass on a cleared screen.
    frames::GifPlayback browser =
        Play(Screen(4, 1,
                    {Solid(0, 0, 1, 1, 1, GifControl{0, 1, -1}),
                     Solid(0, 0, 4, 1, 2, GifControl{0, 1, -1}),
                     Solid(2, 0, 2, 1, 3, GifControl{0, lastDisposal, -1})},
                    0),
             PlaybackRules::Browser);
    browser.Advance();
    browser.Advance();
    ASSERT_TRUE(browser.Advance());
    EXPECT_EQ(Shown(browser), (std::vector<std::string>{"R..."}));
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

  // The same frame inside an animation is drawn with its transparency, and so is it alone
  // in a browser.
  frames::GifPlayback animated = Play(Screen(5, 1, {image, Solid(4, 0, 1, 1, 1)}));
  EXPECT_EQ(Shown(animated), (std::vector<std::string>{".R.G."}));
  frames::GifPlayback browser = Play(Screen(5, 1, {image}), PlaybackRules::Browser);
  EXPECT_FALSE(browser.Animates());
  EXPECT_EQ(Shown(browser), (std::vector<std::string>{".R.G."}));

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

// The records of a file between its screen (with the global table) and its trailer.
std::vector<std::byte> RecordsOf(const test_support::Gif& gif) {
  const std::vector<std::byte> bytes = test_support::EncodeGif(gif);
  const std::size_t screenEnd = 13 + 3 * gif.globalTable.size();
  return {bytes.begin() + static_cast<std::ptrdiff_t>(screenEnd), bytes.end() - 1};
}

void Append(std::vector<std::byte>& to, std::span<const std::byte> bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// Frames 0 and 1 whole; frame 2 a 2 x 2 image whose LZW data ends at once (clear code, then
// end of information, with four pixels still to come), its sub-blocks well formed, so that
// only decoding it finds the fault; frame 3 whole again.
std::vector<std::byte> LzwDefectInFrameTwo() {
  std::vector<std::byte> bytes = test_support::EncodeGif(
      Screen(2, 2, {Solid(0, 0, 2, 2, 1, GifControl{5, 1, -1}), Solid(0, 0, 1, 1, 2)}, 0));
  bytes.pop_back();
  // GIF89a section 20 and 22: separator, left, top, width 2, height 2, no table; code size 2,
  // one sub-block of one byte: codes 4 and 5 in three bits each, least significant first.
  Append(bytes, test_support::Bytes(std::string("\x2C\0\0\0\0\2\0\2\0\0\2\1\x2C\0", 14)));
  Append(bytes, RecordsOf(Screen(2, 2, {Solid(1, 1, 1, 1, 3)})));
  bytes.push_back(std::byte{0x3B});
  return bytes;
}

// What a playback shows at each step.
struct Step {
  std::size_t index;
  std::int32_t delayMs;
  bool finished;
  frames::Frame picture;
  friend bool operator==(const Step&, const Step&) = default;
};

// With `prepare`, each next frame is decoded ahead, as the window has it done after a paint.
std::vector<Step> Steps(frames::GifPlayback& playback, int count, bool prepare = false) {
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) {
    steps.push_back({playback.CurrentIndex(), playback.CurrentDelayMs(), playback.Finished(),
                     playback.Picture()});
    if (prepare) {
      playback.PrepareNext();
      EXPECT_EQ(playback.Picture(), steps.back().picture) << "preparing changed the picture";
    }
    if (!playback.Advance()) {
      break;
    }
  }
  return steps;
}

// Frames decoded one at a time from the file's bytes compose exactly what the frames of
// ReadGif, all decoded first, compose: every picture, index, delay and stop, by both rules.
TEST(GifPlayback, DecodingEachFrameWhenDueComposesAsReadingTheWholeFile) {
  test_support::GifImage holed = Solid(0, 0, 4, 3, 2, GifControl{3, 1, 0});
  holed.indices[5] = 0;
  holed.indices[6] = 0;
  test_support::GifImage interlaced = Solid(0, 0, 3, 17, 0, GifControl{1, 3, -1});
  interlaced.interlaced = true;
  for (std::size_t i = 0; i < interlaced.indices.size(); ++i) {
    interlaced.indices[i] = static_cast<std::uint8_t>(i % 4);
  }
  test_support::GifImage local = Solid(1, 1, 2, 2, 1, GifControl{7, 2, -1});
  local.localTable = {{1, 2, 3}, {200, 100, 50}};
  test_support::Gif noTable = Screen(4, 3, {Solid(0, 0, 2, 2, 1), Solid(2, 1, 2, 2, 0)}, 2);
  noTable.globalTable = {};
  noTable.images[0].localTable = kTable;
  noTable.images[1].localTable = kTable;
  test_support::Gif backgroundBeyond = Screen(3, 3, {Solid(0, 0, 2, 2, 1), local}, 0);
  backgroundBeyond.backgroundIndex = 200;

  std::vector<std::byte> cutInFrameThree =
      test_support::EncodeGif(Screen(4, 3,
                                     {Solid(0, 0, 4, 3, 3, GifControl{0, 1, -1}), holed, local,
                                      Solid(0, 0, 4, 3, 1, GifControl{0, 2, -1})},
                                     0));
  cutInFrameThree.resize(cutInFrameThree.size() - 6);
  std::vector<std::byte> garbageAfter =
      test_support::EncodeGif(Screen(4, 3, {holed, local, Solid(3, 2, 1, 1, 3)}, 0));
  garbageAfter.back() = std::byte{0x99};

  const struct {
    const char* name;
    std::vector<std::byte> file;
  } cases[] = {
      {"disposals 0 to 3 with transparency",
       test_support::EncodeGif(Screen(
           4, 3,
           {Solid(0, 0, 4, 3, 3, GifControl{10, 0, -1}), Solid(0, 0, 2, 3, 1, GifControl{0, 3, -1}),
            holed, Solid(1, 0, 2, 2, 1, GifControl{0, 2, 1}), local,
            Solid(2, 1, 2, 2, 2, GifControl{0, 1, -1})},
           0))},
      {"interlaced, local table, restored",
       test_support::EncodeGif(
           Screen(3, 17, {Solid(0, 0, 3, 17, 1), interlaced, local, Solid(0, 8, 3, 1, 2)}, 2))},
      {"frames off the screen and without pixels",
       test_support::EncodeGif(
           Screen(4, 3,
                  {Solid(60000, 60000, 2, 2, 2, GifControl{0, 2, -1}), Solid(0, 0, 0, 0, 0),
                   Solid(3, 2, 3, 3, 1, GifControl{0, 3, -1}), Solid(0, 0, 2, 0, 0),
                   Solid(-0, 2, 5, 5, 3, GifControl{0, 2, -1}), Solid(1, 1, 1, 1, 2)},
                  3))},
      {"no global table", test_support::EncodeGif(noTable)},
      {"background index beyond the table", test_support::EncodeGif(backgroundBeyond)},
      {"single frame", test_support::EncodeGif(Screen(4, 3, {holed}))},
      {"cut short in frame three", cutInFrameThree},
      {"garbage after the frames", garbageAfter},
      {"LZW defect in frame two", LzwDefectInFrameTwo()},
  };
  for (const auto& c : cases) {
    for (const PlaybackRules rules : {PlaybackRules::Viewer, PlaybackRules::Browser}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", rules " << static_cast<int>(rules));
      frames::GifPlayback whole(frames::ReadGif(c.file), kWindow, rules);
      const std::vector<Step> expected = Steps(whole, 40);
      for (const bool prepare : {false, true}) {
        SCOPED_TRACE(prepare ? "decoded ahead" : "decoded when due");
        frames::GifPlayback streamed(Whole(c.file), kWindow, rules);
        const std::vector<Step> steps = Steps(streamed, 40, prepare);
        ASSERT_EQ(steps.size(), expected.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
          EXPECT_EQ(steps[i], expected[i]) << "step " << i;
        }
        EXPECT_FALSE(streamed.Waiting());
      }
    }
  }
}

// A frame found broken while playing ends the sequence before it, as ReadGif ended the file
// there, and says why.
TEST(GifPlayback, AFrameBrokenLaterEndsTheSequenceBeforeIt) {
  frames::GifPlayback playback(Whole(LzwDefectInFrameTwo()), kWindow);
  EXPECT_TRUE(playback.Failure().empty());
  EXPECT_EQ(ShownIndices(playback, 7), (std::vector<std::size_t>{0, 1, 0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(playback.Failure(),
            "GIF データが壊れています: ファイルが途中で終わっています（Image EOF detected before "
            "image complete）");

  // Broken in its only frame, the file is refused as ReadGif refuses it.
  std::vector<std::byte> onlyBroken = test_support::EncodeGif(Screen(2, 2, {}));
  onlyBroken.pop_back();
  Append(onlyBroken, test_support::Bytes(std::string("\x2C\0\0\0\0\2\0\2\0\0\2\1\x2C\0", 14)));
  onlyBroken.push_back(std::byte{0x3B});
  EXPECT_THROW(frames::ReadGif(onlyBroken), frames::Error);
  EXPECT_THAT([&] { frames::GifPlayback refused(Whole(onlyBroken), kWindow); },
              ThrowsMessage<frames::Error>(StrEq(playback.Failure())));
}

// Bytes that come piece by piece: the player stands on its frame while the next has not come,
// and goes on once it has, showing what the whole file shows.
TEST(GifPlayback, GrowingBytesAreWaitedForAndPlayAsTheWholeFile) {
  test_support::GifImage holed = Solid(0, 0, 4, 3, 2, GifControl{3, 1, 0});
  holed.indices[5] = 0;
  const std::vector<std::byte> file = test_support::EncodeGif(Screen(
      4, 3,
      {Solid(0, 0, 4, 3, 3, GifControl{10, 0, -1}), Solid(0, 0, 2, 3, 1, GifControl{0, 3, -1}),
       holed, Solid(1, 0, 2, 2, 1, GifControl{0, 2, 1})},
      1));
  for (const PlaybackRules rules : {PlaybackRules::Viewer, PlaybackRules::Browser}) {
    SCOPED_TRACE(static_cast<int>(rules));
    frames::GifPlayback whole(frames::ReadGif(file), kWindow, rules);
    const std::vector<Step> expected = Steps(whole, 40);

    // The first piece holds the first frame: 13 bytes of header and screen, 12 of table, 19
    // of looping extension, 8 of control, 10 of descriptor and its data.
    auto bytes = std::make_shared<frames::GifBytes>();
    std::size_t given = 70;
    bytes->Append({file.begin(), file.begin() + static_cast<std::ptrdiff_t>(given)});
    frames::GifPlayback streamed(bytes, kWindow, rules);
    EXPECT_TRUE(streamed.Animates());
    EXPECT_FALSE(streamed.Finished());
    std::vector<Step> steps;
    int waits = 0;
    for (bool advanced = true; advanced && steps.size() < 40;) {
      steps.push_back({streamed.CurrentIndex(), streamed.CurrentDelayMs(), streamed.Finished(),
                       streamed.Picture()});
      while (!(advanced = streamed.Advance()) && streamed.Waiting()) {
        ++waits;
        ASSERT_LT(given, file.size());
        // A few bytes more each time, so that records are cut everywhere.
        const std::size_t more = std::min<std::size_t>(3, file.size() - given);
        bytes->Append({file.begin() + static_cast<std::ptrdiff_t>(given),
                       file.begin() + static_cast<std::ptrdiff_t>(given + more)});
        given += more;
        if (given == file.size()) bytes->Finish();
      }
    }
    EXPECT_GT(waits, 10);
    // Before the trailer has come the player cannot know that a frame is the last, so the
    // last step's "finished" is not compared; that it stops there at all is.
    ASSERT_EQ(steps.size(), expected.size());
    steps.back().finished = expected.back().finished;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(steps[i], expected[i]) << "step " << i;
    }
    EXPECT_TRUE(streamed.Finished());
  }
}

// Frames that add up to more pixels than the reader of whole files holds, each within the
// per-frame limit, play: only one frame's indices are kept at a time.
TEST(GifPlayback, AFileTooLargeInTotalForReadGifPlaysFrameByFrame) {
  constexpr int kSide = 4096;  // 2^24 pixels a frame; 17 frames pass the total of 2^28
  constexpr int kFrames = 17;
  static_assert(std::int64_t{kSide} * kSide * kFrames > frames::kMaxPlayerTotalPixels);
  test_support::Gif one = Screen(kSide, kSide, {Solid(0, 0, kSide, kSide, 2)}, 0);
  std::vector<std::byte> file = test_support::EncodeGif(one);
  const std::vector<std::byte> record =
      RecordsOf(Screen(kSide, kSide, {Solid(0, 0, kSide, kSide, 2)}));
  file.pop_back();
  for (int i = 1; i < kFrames; ++i) {
    Append(file, record);
  }
  file.push_back(std::byte{0x3B});

  EXPECT_THROW(frames::ReadGif(file), frames::ELimitExceeded);
  // Every record is scanned at once; a few frames are enough to see them decoded in turn
  // (each is 16 megapixels of giflib's decoding).
  frames::GifPlayback playback(Whole(file), kWindow);
  EXPECT_EQ(playback.Picture().Pixel(kSide - 1, kSide - 1), ColourValue(0, 255, 0));
  for (std::size_t next = 1; next < 3; ++next) {
    ASSERT_TRUE(playback.Advance());
    EXPECT_EQ(playback.CurrentIndex(), next);
    EXPECT_EQ(playback.Picture().Pixel(0, 0), ColourValue(0, 255, 0));
  }
  EXPECT_TRUE(playback.Failure().empty());
  EXPECT_TRUE(playback.Animates());
}

// A file that is not a GIF, or is broken before its first frame, fails at once with the
// reader's message; the records of the whole file are checked before anything plays.
TEST(GifPlayback, TheFileIsCheckedBeforeItPlays) {
  const test_support::Gif many =
      Screen(1, 1,
             std::vector<test_support::GifImage>(
                 static_cast<std::size_t>(frames::kMaxPlayerFrames) + 1, Solid(0, 0, 1, 1, 1)));
  const struct {
    const char* name;
    std::vector<std::byte> file;
    std::string message;
  } cases[] = {
      {"not a GIF", test_support::Bytes("\x89PNG\r\n\x1a\n"), "GIF のシグネチャが無効です"},
      {"cut short in the screen", test_support::Bytes("GIF89a\x05\x00"),
       "GIF データが壊れています: 論理画面の記述がありません（No screen descriptor detected）"},
      {"bad record", test_support::Bytes(std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00\x7f", 14)),
       "GIF データが壊れています: ブロックの種類が無効です（Wrong record type detected）"},
      {"one frame too many", test_support::EncodeGif(many),
       "GIF のフレームが多すぎます（上限 " + std::to_string(frames::kMaxPlayerFrames) +
           " フレーム）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reader's message, word for word, from the player as from ReadGif.
    const auto refusal = ThrowsMessage<frames::Error>(StrEq(c.message));
    EXPECT_THAT([&] { (void)frames::ReadGif(c.file); }, refusal);
    EXPECT_THAT([&] { frames::GifPlayback playback(Whole(c.file), kWindow); }, refusal);
  }
}

}  // namespace
