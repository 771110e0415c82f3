/*
 * Checks MapPreviewPoint, which maps a point in a preview area onto the pixel of a frame fitted
 * centred into that area, and the flood fill behind ClearBackground and FindBackground. Frames are
 * drawn from letters or filled byte by byte, a fill runs from a start pixel, and the result is
 * read back as a mask of '.' for cleared and '#' for kept pixels. The fill is checked against
 * hand-drawn pictures, tolerance edges, a second press on an area already cleared, and a plain
 * breadth-first fill on random pictures.
 */
#include "frames/edit/clear_background.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/pixels.h"

namespace {

using frames::PixelPoint;

// One mapping case: a frame of w by h pixels shown in an area of cw by ch, the point (x, y) in
// that area, and the frame pixel expected there, or none when the point falls outside the fitted
// rectangle.
struct MapCase {
  std::int32_t w, h, cw, ch, x, y;
  std::optional<PixelPoint> expected;
};

// For 640 x 480 the area's height limits the fit, since 366 / 480 is below 520 / 640: the width is
// 640 * 366 / 480 = 488, centred at (520 - 488) / 2 = 16. Point (260, 183) gives x = (260 - 16) *
// 640 / 488 = 320 and y = 183 * 480 / 366 = 240. Point 503 gives 487 * 640 / 488 = 638 after
// truncation, and 504 is the first column past the rectangle.
TEST(MapPreviewPoint, MapsIntoTheFittedRectangleOnly) {
  const std::optional<PixelPoint> none;
  const MapCase cases[] = {
      // 640 x 480 in 520 x 366: 488 x 366 at (16, 0).
      {640, 480, 520, 366, 260, 183, PixelPoint{320, 240}},
      {640, 480, 520, 366, 15, 100, none},
      {640, 480, 520, 366, 16, 0, PixelPoint{0, 0}},
      {640, 480, 520, 366, 503, 365, PixelPoint{638, 478}},
      {640, 480, 520, 366, 504, 100, none},
      // 300 x 400: 274 wide at 123.
      {300, 400, 520, 366, 122, 0, none},
      {300, 400, 520, 366, 123, 0, PixelPoint{0, 0}},
      // 1000 x 1: height 0 raised to 1 at row 182.
      {1000, 1, 520, 366, 100, 182, PixelPoint{192, 0}},
      {1000, 1, 520, 366, 100, 181, none},
      {1000, 1, 520, 366, 100, 183, none},
      // Same proportions: the second branch, the whole area.
      {260, 183, 520, 366, 0, 0, PixelPoint{0, 0}},
      {260, 183, 520, 366, 519, 365, PixelPoint{259, 182}},
      // An area without width or height maps nothing.
      {10, 10, 0, 366, 0, 0, none},
      {10, 10, 520, 0, 0, 0, none},
      {10, 10, 0, 0, 0, 0, none},
      // 1 x 1: anywhere in the square.
      {1, 1, 520, 366, 260, 183, PixelPoint{0, 0}},
      {1, 1, 520, 366, 76, 0, none},
      // Wide enough to overflow 32-bit products.
      {60000, 1, 5000, 5000, 4999, 2499, PixelPoint{59988, 0}},
      {1000000, 3000, 3000, 1000000, 2999, 499995, PixelPoint{999666, 0}},
      // Negative points never map.
      {640, 480, 520, 366, -1, 10, none},
  };
  // SCOPED_TRACE puts the case's numbers into any failure message, since all cases share one loop.
  for (const MapCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.cw << "x" << c.ch << " at "
                                    << c.x << "," << c.y);
    const auto got = frames::MapPreviewPoint(c.w, c.h, c.cw, c.ch, c.x, c.y);
    // ASSERT stops the case on a mismatch, so the expected point is dereferenced below only when
    // both sides hold a value.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->x, c.expected->x);
      EXPECT_EQ(got->y, c.expected->y);
    }
  }
}

// Frames drawn as text: each character is one opaque pixel of a named colour.
frames::Frame FrameFrom(const std::vector<std::string>& rows) {
  // Static, so the colour table is built once and not on every call.
  static const std::map<char, std::uint32_t> kColours = {
      {'W', frames::ColourValue(255, 255, 255)},
      {'A', frames::ColourValue(205, 255, 255)},  // 50 from white, in red
      // 54 from white, in blue; 104 from A, yet both join white
      {'B', frames::ColourValue(255, 255, 201)},
      {'R', frames::ColourValue(255, 0, 0)},  // red subject
      {'K', frames::ColourValue(0, 0, 0)},
  };
  return test_support::DrawFrame(rows, kColours);
}

// Reads each pixel's four bytes and marks it '.' when its alpha byte, byte 3, is 0. The fills are
// expected to zero the colour bytes of a cleared pixel as well, which is checked on the way.
std::vector<std::string> ClearedMask(const frames::Frame& frame) {
  std::vector<std::string> mask;
  for (std::int32_t y = 0; y < frame.Height(); ++y) {
    std::string line;
    for (std::int32_t x = 0; x < frame.Width(); ++x) {
      const auto p = frame.Row(y).subspan(static_cast<std::size_t>(4 * x), 4);
      if (p[3] == 0) {
        EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0) << "cleared pixel keeps colour";
      }
      line += p[3] == 0 ? '.' : '#';
    }
    mask.push_back(line);
  }
  return mask;
}

// A pixel whose colour differs from white by `distance` in the red channel only.
void SetRedDistance(frames::Frame& frame, std::int32_t x, std::int32_t y, int distance) {
  // Writes byte 2 of the four-byte pixel, the byte this file treats as red, and leaves the others
  // as they are.
  frame.Row(y)[4 * x + 2] = static_cast<std::uint8_t>(255 - distance);
}

// One fill case: a letter picture, the start pixel, and the mask expected after a ClearBackground
// call with no tolerance given.
struct ClearCase {
  const char* name;
  std::vector<std::string> picture;
  PixelPoint start;
  std::vector<std::string> cleared;
};

TEST(ClearBackground, ClearsTheFourConnectedSimilarArea) {
  // clang-format off
  const ClearCase cases[] = {
      {"corner contact does not connect",
       {"WWRW",
        "WWRW",
        "RRWW",
        "WWWW"},
       {0, 0},
       {"..##",
        "..##",
        "####",
        "####"}},
      {"walls stop it, gaps let it through",
       {"WRWW",
        "WRWR",
        "WWWR"},
       {0, 0},
       {".#..",
        ".#.#",
        "...#"}},
      {"everything within tolerance",
       {"WAB",
        "BAW"},
       {2, 1},
       {"...",
        "..."}},
      {"one pixel frame",
       {"R"},
       {0, 0},
       {"."}},
      {"black border reaches dark pixels only",
       {"KKKK",
        "KRWK",
        "KKKK"},
       {0, 0},
       {"....",
        ".##.",
        "...."}},
  };
  // clang-format on
  for (const ClearCase& c : cases) {
    SCOPED_TRACE(c.name);
    // In "everything within tolerance" the fill starts at white (2, 1). A is 50 and B is 54 from
    // white, so both join even though they are 104 apart, because every pixel is measured against
    // the start colour and not against the neighbour it was reached from.
    frames::Frame frame = FrameFrom(c.picture);
    frames::ClearBackground(frame, c.start.x, c.start.y);
    EXPECT_EQ(ClearedMask(frame), c.cleared);
  }
}

// Without a tolerance argument the call uses 100 and keeps a pixel exactly 100 away: pixel 1 is
// cleared and pixel 3, at 101, is not.
TEST(ClearBackground, ToleranceIsInclusiveAtOneHundred) {
  frames::Frame frame = FrameFrom({"WWWW"});
  SetRedDistance(frame, 1, 0, 100);
  SetRedDistance(frame, 3, 0, 101);
  // Pixel 2 is reachable only through pixel 1 (distance 100, cleared).
  frames::ClearBackground(frame, 0, 0);
  EXPECT_EQ(ClearedMask(frame), (std::vector<std::string>{"...#"}));
}

TEST(ClearBackground, FailingPixelIsTestedAgainstStartColourNotNeighbours) {
  // A gradient whose steps are small but whose total drift exceeds the tolerance: the fill
  // compares with the start colour, so it stops after distance 100.
  frames::Frame frame(10, 1);
  for (std::int32_t x = 0; x < 10; ++x) {
    auto p = frame.Row(0).subspan(static_cast<std::size_t>(4 * x), 4);
    p[0] = p[1] = 255;
    p[2] = static_cast<std::uint8_t>(255 - 30 * x);
    p[3] = 255;
  }
  // The return value counts cleared pixels. Pixel 4 lies 120 from the start, above 100, so the
  // fill stops there and the white-ish pixels beyond it cannot be reached.
  EXPECT_EQ(frames::ClearBackground(frame, 0, 0), 4);  // distances 0, 30, 60, 90
  EXPECT_EQ(ClearedMask(frame), (std::vector<std::string>{"....######"}));
}

TEST(ClearBackground, SecondPressOnClearedAreaActsLikeBlack) {
  frames::Frame frame = FrameFrom({"WWK", "RRK"});
  // Cleared pixels are left with all four bytes 0, so the second press starts on a colour matching
  // black. It then spreads into the K column at distance 0 but not into R, which is 255 away.
  frames::ClearBackground(frame, 0, 0);
  EXPECT_EQ(ClearedMask(frame), (std::vector<std::string>{"..#", "###"}));
  frames::ClearBackground(frame, 0, 0);
  EXPECT_EQ(ClearedMask(frame), (std::vector<std::string>{"...", "##."}));
}

// The obvious pixel-by-pixel fill, to compare the real one against on random pictures.
std::vector<std::string> ReferenceMask(const frames::Frame& frame, std::int32_t px, std::int32_t py,
                                       std::int32_t tolerance) {
  // Distance is the sum of absolute differences of the low three bytes of the packed pixel; the
  // top byte, alpha, is left out.
  const std::int32_t w = frame.Width(), h = frame.Height();
  auto distance = [&](std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      d += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    }
    return d;
  };
  const std::uint32_t start = frame.Pixel(px, py);
  std::vector<std::string> mask(static_cast<std::size_t>(h),
                                std::string(static_cast<std::size_t>(w), '#'));
  std::vector<bool> seen(static_cast<std::size_t>(w * h));
  // A pixel is marked seen when it is queued, not when it is popped, so it enters the queue at
  // most once. The queue makes the search breadth-first, with no recursion.
  std::deque<std::pair<int, int>> queue{{px, py}};
  seen[static_cast<std::size_t>(py * w + px)] = true;
  while (!queue.empty()) {
    const auto [x, y] = queue.front();
    queue.pop_front();
    // Inclusive like the real fill: a pixel exactly at the tolerance is cleared. A pixel beyond it
    // stays '#' and its neighbours are not queued from it, so the fill cannot pass through it.
    if (distance(frame.Pixel(x, y), start) > tolerance) continue;
    mask[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '.';
    for (const auto& [nx, ny] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
      if (nx < 0 || nx >= w || ny < 0 || ny >= h || seen[static_cast<std::size_t>(ny * w + nx)])
        continue;
      seen[static_cast<std::size_t>(ny * w + nx)] = true;
      queue.emplace_back(nx, ny);
    }
  }
  return mask;
}

// The fixed seed 7 makes every round repeatable, and the round number goes into the trace.
TEST(ClearBackground, MatchesThePlainFillOnRandomPictures) {
  // Both ClearBackground and FindBackground.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    const std::int32_t w = 1 + static_cast<std::int32_t>(random() % 24);
    const std::int32_t h = 1 + static_cast<std::int32_t>(random() % 24);
    // Few grey levels, so that similar areas are ragged, with holes and diagonal contacts.
    frames::Frame frame(w, h);
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        // Greys of 0, 60 and 120 differ by 180 or 360 across the three bytes. A tolerance below
        // 180 therefore clears only the start's own grey, and 180 to 199 also takes in the
        // neighbouring level.
        const auto level = static_cast<std::uint8_t>((random() % 3) * 60);
        auto p = frame.Row(y).subspan(static_cast<std::size_t>(4 * x), 4);
        p[0] = p[1] = p[2] = level;
        p[3] = 255;
      }
    }
    const std::int32_t px = static_cast<std::int32_t>(random() % static_cast<unsigned>(w));
    const std::int32_t py = static_cast<std::int32_t>(random() % static_cast<unsigned>(h));
    const std::int32_t tolerance = static_cast<std::int32_t>(random() % 200);
    SCOPED_TRACE(testing::Message() << "round " << round);
    const auto expected = ReferenceMask(frame, px, py, tolerance);
    // FindBackground finds the same area without touching the frame.
    std::vector<std::uint8_t> found(static_cast<std::size_t>(w * h));
    // A copy taken before the call, so that the assertion below proves FindBackground leaves the
    // frame unchanged.
    const frames::Frame before = frame;
    const std::int64_t count = frames::FindBackground(frame, px, py, tolerance, found);
    ASSERT_EQ(frame, before);
    std::vector<std::string> foundMask(static_cast<std::size_t>(h));
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        foundMask[static_cast<std::size_t>(y)] +=
            found[static_cast<std::size_t>(y * w + x)] ? '.' : '#';
      }
    }
    ASSERT_EQ(foundMask, expected);
    // ClearBackground must report the same count that FindBackground returned and clear exactly
    // the reference area.
    ASSERT_EQ(frames::ClearBackground(frame, px, py, tolerance), count);
    ASSERT_EQ(ClearedMask(frame), expected);
  }
}

TEST(ClearBackground, LargeUniformFrameNeedsNoRecursion) {
  frames::Frame frame(3000, 2000);
  // The whole uniform frame is one area, so the expected count is 3000 * 2000 = 6,000,000. A fill
  // that recursed once per pixel would need that many nested calls.
  EXPECT_EQ(frames::ClearBackground(frame, 1500, 1000), std::int64_t{3000} * 2000);
}

}  // namespace
