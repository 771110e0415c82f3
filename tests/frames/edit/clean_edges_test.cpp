#include "frames/edit/clean_edges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "frames/edit/clear_background.h"
#include "frames/edit/clear_record.h"
#include "frames/load/canvas.h"
#include "frames/load/load_picture.h"
#include "tests/support/anti_aliased.h"
#include "tests/support/pixels.h"

namespace {

using frames::ColourValue;

double Distance(std::uint32_t a, const double (&b)[3]) {
  const double red = static_cast<double>(a & 0xFF) - b[0];
  const double green = static_cast<double>((a >> 8) & 0xFF) - b[1];
  const double blue = static_cast<double>((a >> 16) & 0xFF) - b[2];
  return std::sqrt(red * red + green * green + blue * blue);
}

// `share` of `subject` over `under`, per channel red, green, blue.
void Mix(std::uint32_t subject, std::uint32_t under, double share, double (&out)[3]) {
  for (int c = 0; c < 3; ++c) {
    out[c] = share * static_cast<double>((subject >> (8 * c)) & 0xFF) +
             (1 - share) * static_cast<double>((under >> (8 * c)) & 0xFF);
  }
}

bool TouchesCleared(const frames::Frame& frame, std::int32_t x, std::int32_t y) {
  for (std::int32_t dy = -1; dy <= 1; ++dy) {
    for (std::int32_t dx = -1; dx <= 1; ++dx) {
      const std::int32_t nx = x + dx;
      const std::int32_t ny = y + dy;
      if (nx >= 0 && ny >= 0 && nx < frame.Width() && ny < frame.Height() &&
          test_support::IsCleared(frame, nx, ny)) {
        return true;
      }
    }
  }
  return false;
}

struct Scene {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  test_support::Shape shape;
  std::uint32_t subject;
  std::uint32_t background;
  std::uint32_t page;
};

// Anti-aliased drawings over a coloured background, cleared from a corner with the default
// tolerance and cleaned: every edge pixel left opaque is what its share of the subject gives
// over the page, closer to that than to the same share over the old background; pixels made
// transparent were mostly background; nothing one pixel or more inside the edge changes; and
// the record takes the cleaning back and does it again exactly.
TEST(CleanEdges, AntiAliasedOutlinesTakeThePageColour) {
  const std::uint32_t blue = ColourValue(0x30, 0x80, 0xff);
  const std::uint32_t black = ColourValue(0, 0, 0);
  const std::uint32_t white = ColourValue(255, 255, 255);
  const Scene scenes[] = {
      {"large black disc on blue, white page", 200, 200, test_support::Disc(100, 100, 60), black,
       blue, white},
      {"small black disc, page #336699", 40, 40, test_support::Disc(20, 20, 8), black, blue,
       ColourValue(0x33, 0x66, 0x99)},
      {"tiny red disc on green", 24, 24, test_support::Disc(12.3, 11.7, 5),
       ColourValue(220, 20, 20), ColourValue(40, 180, 60), white},
      {"turned navy bar on yellow, black page", 60, 40, test_support::Bar(30, 20, 22, 2.5, 30),
       ColourValue(20, 30, 120), ColourValue(250, 220, 40), black},
      {"steep thin bar", 40, 60, test_support::Bar(20, 30, 25, 1.6, 75), black, blue, white},
      {"ring: its hole keeps its background", 64, 64, test_support::Ring(32, 32, 24, 14), black,
       blue, white},
      {"white disc on dark grey, page red", 50, 50, test_support::Disc(25, 25, 17), white,
       ColourValue(40, 40, 40), ColourValue(255, 0, 0)},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    const test_support::AntiAliased drawn = test_support::DrawAntiAliased(
        scene.width, scene.height, scene.shape, scene.subject, scene.background);
    frames::Frame frame = drawn.frame;
    frames::ClearedBackgrounds backgrounds(frame.Width(), frame.Height());
    backgrounds.AddClear(frames::ClearRecord::Clear(frame, 0, 0));
    const frames::Frame before = frame;
    const frames::EdgeRecord record = frames::EdgeRecord::Clean(frame, backgrounds, scene.page);
    EXPECT_GT(record.Pixels(), 0);

    int edges = 0;
    for (std::int32_t y = 0; y < frame.Height(); ++y) {
      for (std::int32_t x = 0; x < frame.Width(); ++x) {
        SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
        if (test_support::IsCleared(before, x, y)) {
          ASSERT_TRUE(test_support::IsCleared(frame, x, y));
          continue;
        }
        if (!TouchesCleared(before, x, y)) {
          ASSERT_EQ(frame.Pixel(x, y), before.Pixel(x, y));
          ASSERT_FALSE(test_support::IsCleared(frame, x, y));
          continue;
        }
        ++edges;
        const double share = drawn.coverage[static_cast<std::size_t>(y * frame.Width() + x)];
        if (test_support::IsCleared(frame, x, y)) {
          ASSERT_LT(share, 0.6);
          continue;
        }
        ASSERT_GT(share, 0.4);
        double overPage[3];
        double overOld[3];
        Mix(scene.subject, scene.page, share, overPage);
        Mix(scene.subject, scene.background, share, overOld);
        const double toPage = Distance(frame.Pixel(x, y), overPage);
        ASSERT_LE(toPage, Distance(frame.Pixel(x, y), overOld));
        ASSERT_LE(toPage, 12.0);
      }
    }
    EXPECT_GT(edges, 0);

    frames::Frame undone = frame;
    record.Restore(undone);
    EXPECT_EQ(undone, before);
    record.Reapply(undone);
    EXPECT_EQ(undone, frame);
  }
}

// Drawings anti-aliased by ImageMagick rather than by the tests' own rasteriser: black over
// #3080ff, so each pixel's share of the subject is told by its blue alone. Cleaned onto white,
// every edge pixel left is the grey that share gives (no blue left in it), those made
// transparent were mostly background, and nothing inside the edge changes.
TEST(CleanEdges, OutlinesDrawnByAnotherRasteriserTurnGrey) {
  for (const char* name : {"disc-24.png", "disc-60.png", "shapes-80x60.png"}) {
    SCOPED_TRACE(name);
    frames::Picture picture =
        frames::LoadPicture(std::filesystem::path(PELLIMO_FRAMES_TEST_DATA) / name);
    const std::int32_t w = picture.Width();
    const std::int32_t h = picture.Height();
    const frames::Frame drawn = frames::CreateFrameBitmap(std::move(picture), w, h);
    frames::Frame frame = drawn;
    frames::ClearedBackgrounds backgrounds(w, h);
    backgrounds.AddClear(frames::ClearRecord::Clear(frame, 0, 0));
    const frames::Frame before = frame;
    frames::EdgeRecord::Clean(frame, backgrounds, ColourValue(255, 255, 255));
    int edges = 0;
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
        if (test_support::IsCleared(before, x, y)) continue;
        if (!TouchesCleared(before, x, y)) {
          ASSERT_EQ(frame.Pixel(x, y), before.Pixel(x, y));
          ASSERT_FALSE(test_support::IsCleared(frame, x, y));
          continue;
        }
        ++edges;
        const double share = 1.0 - static_cast<double>(drawn.Pixel(x, y) >> 16) / 255.0;
        if (test_support::IsCleared(frame, x, y)) {
          ASSERT_LT(share, 0.6);
          continue;
        }
        ASSERT_GT(share, 0.4);
        const std::uint32_t pixel = frame.Pixel(x, y);
        const double grey = (1.0 - share) * 255.0;
        for (const int shift : {0, 8, 16}) {
          ASSERT_NEAR(static_cast<double>((pixel >> shift) & 0xFF), grey, 8.0);
        }
      }
    }
    EXPECT_GT(edges, 20);
  }
}

// A second cleaning after the first changes nothing: the page colour is not mixed in twice.
// A clear made after it gives new edges, which the next cleaning takes.
TEST(CleanEdges, CleaningTwiceMixesOnce) {
  const test_support::AntiAliased drawn = test_support::DrawAntiAliased(
      40, 30, test_support::Disc(12, 15, 7), ColourValue(0, 0, 0), ColourValue(0x30, 0x80, 0xff));
  frames::Frame frame = drawn.frame;
  // A second subject to clear around later: a grey square on the right.
  for (std::int32_t y = 10; y < 20; ++y) {
    for (std::int32_t x = 28; x < 36; ++x)
      test_support::SetPixel(frame, x, y, ColourValue(90, 90, 90));
  }
  frames::ClearedBackgrounds backgrounds(frame.Width(), frame.Height());
  backgrounds.AddClear(frames::ClearRecord::Clear(frame, 0, 0));
  const frames::EdgeRecord first = frames::EdgeRecord::Clean(frame, backgrounds, 0xFFFFFF);
  ASSERT_GT(first.Pixels(), 0);
  backgrounds.AddCleaning(first);
  const frames::Frame cleaned = frame;
  EXPECT_EQ(frames::EdgeRecord::Clean(frame, backgrounds, 0xFFFFFF).Pixels(), 0);
  EXPECT_EQ(frame, cleaned);

  // The grey square cleared (its sharp edge has nothing to un-mix), then the dark edge of the
  // disc, which the cleaning made white-ish, is no longer next to a clear of grey.
  backgrounds.AddClear(frames::ClearRecord::Clear(frame, 30, 15));
  const frames::Frame squareCleared = frame;
  EXPECT_EQ(frames::EdgeRecord::Clean(frame, backgrounds, 0xFFFFFF).Pixels(), 0);
  EXPECT_EQ(frame, squareCleared);
}

// Only clears it knows of give edges: pixels cleared otherwise (by hand, or transparent in the
// picture) have no background to un-mix, and their neighbours keep their colours. A pixel a
// later clear reaches again keeps the colour it was first cleared from; the black border a
// clear from a cleared pixel spreads into is cleared from black.
TEST(ClearedBackgrounds, KeepsTheColourEachPixelWasFirstClearedFrom) {
  const std::map<char, std::uint32_t> legend = {{'B', ColourValue(0, 0, 255)},
                                                {'K', ColourValue(0, 0, 0)},
                                                {'W', ColourValue(255, 255, 255)},
                                                {'M', ColourValue(128, 0, 255)}};
  frames::Frame frame = test_support::DrawFrame({"BBWKK", "BMWKK", "BBWKK"}, legend);
  frames::ClearedBackgrounds backgrounds(frame.Width(), frame.Height());
  backgrounds.AddClear(frames::ClearRecord::Clear(frame, 0, 0));
  test_support::ClearPixel(frame, 2, 0);  // by hand
  // From a cleared pixel, which reads black: the blue area again, and through the hand-cleared
  // pixel (black too) the black on the right.
  backgrounds.AddClear(frames::ClearRecord::Clear(frame, 0, 1));
  EXPECT_EQ(backgrounds.ClearedFrom(0, 0), ColourValue(0, 0, 255));
  EXPECT_EQ(backgrounds.ClearedFrom(1, 2), ColourValue(0, 0, 255));
  EXPECT_EQ(backgrounds.ClearedFrom(2, 0), std::nullopt);  // cleared before, by hand
  EXPECT_EQ(backgrounds.ClearedFrom(4, 2), ColourValue(0, 0, 0));
  EXPECT_EQ(backgrounds.ClearedFrom(1, 1), std::nullopt);  // never cleared

  frames::Frame handCleared = test_support::DrawFrame({"BBW", "BMW"}, legend);
  test_support::ClearPixel(handCleared, 0, 0);
  const frames::Frame kept = handCleared;
  const frames::ClearedBackgrounds none(3, 2);
  EXPECT_EQ(frames::EdgeRecord::Clean(handCleared, none, 0xFFFFFF).Pixels(), 0);
  EXPECT_EQ(handCleared, kept);
}

}  // namespace
