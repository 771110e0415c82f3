/*
 * Tests the area-average resampler (ComputeScaledSize, Resampler, ResampleFrame) and the Lanczos-3
 * resampler (LanczosResampler, LanczosResampleFrame and the row and column kernels in detail).
 * Frames are built from lists of colour values or letter drawings through FromColours and Draw,
 * and read back through Colours, where kCleared and kHalfCleared stand for pixels with alpha 0.
 * Hand-worked cases pin down rounding and the rule that an output pixel is cleared once half or
 * more of its footprint is cleared. Random frames from RandomFrame are then checked pixel by pixel
 * against the double-precision oracles through MatchesReference and MatchesLanczosReference, and
 * one const resampler is shared by several threads and compared with the one-shot functions.
 */
#include "frames/scale/resample.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "frames/errors.h"
#include "frames/scale/detail/lanczos_kernels.h"
#include "frames/scale/lanczos.h"
#include "tests/frames/scale/lanczos_oracle.h"
#include "tests/frames/scale/resample_oracle.h"
#include "tests/support/pixels.h"

namespace {

using frames::ColourValue;
using frames::Frame;
using frames::FrameSize;
using frames::ScaleFactor;
using frames::ScaleToHeight;
using frames::ScaleToWidth;

using test_support::ClearPixel;
using test_support::IsCleared;
using test_support::SetPixel;
using testing::AllOf;
using testing::Not;
using testing::StrEq;
using testing::Throws;
using testing::ThrowsMessage;

// Stands for a cleared pixel in lists of colour values; no colour value has a high byte.
constexpr std::uint32_t kCleared = 0xFF000000;
// What a pixel with alpha 0 and a colour left behind reads as: never a frame's pixel.
constexpr std::uint32_t kHalfCleared = 0xFE000000;

// Lays the list out in row-major order, so entry i lands at column i % width and row i / width.
// The list must hold at least width * height entries. kCleared entries go through ClearPixel and
// every other entry through SetPixel.
Frame FromColours(std::int32_t width, std::int32_t height,
                  const std::vector<std::uint32_t>& colours) {
  Frame frame(width, height);
  for (std::int32_t i = 0; i < width * height; ++i) {
    const std::uint32_t colour = colours[static_cast<std::size_t>(i)];
    if (colour == kCleared) {
      ClearPixel(frame, i % width, i / width);
    } else {
      SetPixel(frame, i % width, i / width, colour);
    }
  }
  return frame;
}

// Reads a frame back in the form FromColours takes, so a whole output compares as one vector. A
// pixel that IsCleared accepts reads as kCleared and a fully opaque pixel reads as its colour
// value. Any other pixel reads as kHalfCleared with its alpha in the low byte, a value that no
// expected list can hold, so a stray partial alpha fails the comparison.
std::vector<std::uint32_t> Colours(const Frame& frame) {
  std::vector<std::uint32_t> colours;
  for (std::int32_t y = 0; y < frame.Height(); ++y) {
    for (std::int32_t x = 0; x < frame.Width(); ++x) {
      // Alpha is byte 3 of each 4-byte pixel, read straight from the row so that partial alphas
      // are seen.
      const std::uint8_t alpha = frame.Row(y)[4 * static_cast<std::size_t>(x) + 3];
      if (IsCleared(frame, x, y)) {
        colours.push_back(kCleared);
      } else {
        colours.push_back(alpha == 255 ? frame.Pixel(x, y) : kHalfCleared | alpha);
      }
    }
  }
  return colours;
}

// Rows of letters: '.' cleared, any other letter opaque in its colour from the legend.
Frame Draw(const std::vector<std::string>& rows, const std::map<char, std::uint32_t>& legend) {
  std::vector<std::uint32_t> colours;
  for (const std::string& row : rows) {
    for (const char letter : row) colours.push_back(letter == '.' ? kCleared : legend.at(letter));
  }
  return FromColours(static_cast<std::int32_t>(rows.front().size()),
                     static_cast<std::int32_t>(rows.size()), colours);
}

std::string RequestText(const frames::ScaleRequest& request) {
  if (const auto* f = std::get_if<ScaleFactor>(&request))
    return "factor " + std::to_string(f->factor);
  if (const auto* w = std::get_if<ScaleToWidth>(&request))
    return "width " + std::to_string(w->width);
  return "height " + std::to_string(std::get<ScaleToHeight>(request).height);
}

TEST(ComputeScaledSize, KeepsProportionsRoundsHalfToEvenAndNeverEnlarges) {
  struct Case {
    std::int32_t canvasWidth, canvasHeight;
    frames::ScaleRequest request;
    FrameSize expected;
  };
  const Case cases[] = {
      {640, 480, ScaleFactor{0.5}, {320, 240}},
      {640, 480, ScaleFactor{1.0}, {640, 480}},
      {5, 3, ScaleFactor{0.5}, {2, 2}},  // 2.5 and 1.5 both go to 2
      {7, 3, ScaleFactor{0.5}, {4, 2}},  // 3.5 goes up to 4
      {100, 10, ScaleFactor{0.01}, {1, 1}},
      {65535, 1, ScaleFactor{1e-9}, {1, 1}},
      {1000, 1, ScaleFactor{0.3}, {300, 1}},
      {1920, 1080, ScaleToWidth{640}, {640, 360}},
      {1920, 1080, ScaleToWidth{100}, {100, 56}},    // 56.25
      {1920, 1080, ScaleToHeight{100}, {178, 100}},  // 177.8
      {4, 5, ScaleToWidth{2}, {2, 2}},               // 2.5 down to 2
      {4, 7, ScaleToWidth{2}, {2, 4}},               // 3.5 up to 4
      {10, 1000, ScaleToWidth{1}, {1, 100}},
      {1000, 10, ScaleToWidth{10}, {10, 1}},  // 0.1 held at 1
      {1, 1000, ScaleToHeight{10}, {1, 10}},
      {1048576, 256, ScaleToWidth{3}, {3, 1}},
      {640, 480, ScaleToWidth{640}, {640, 480}},
      {640, 480, ScaleToWidth{800}, {640, 480}},  // not enlarged: the canvas's own size
      {640, 480, ScaleToHeight{100000}, {640, 480}},
      {1, 1, ScaleToHeight{1}, {1, 1}},
  };
  for (const Case& c : cases) {
    // Names the failing case, since the loop runs every case under one test.
    SCOPED_TRACE(frames::SizeText(c.canvasWidth, c.canvasHeight) + ", " + RequestText(c.request));
    const FrameSize size = frames::ComputeScaledSize(c.canvasWidth, c.canvasHeight, c.request);
    EXPECT_EQ(size.width, c.expected.width);
    EXPECT_EQ(size.height, c.expected.height);
  }
}

// Every bad request throws frames::Error with the offending value quoted in the message. NaN and
// infinity must be refused as well, not only the finite values outside (0, 1].
TEST(ComputeScaledSize, RefusesEnlargingFactorsAndSidesBelowOne) {
  struct Case {
    frames::ScaleRequest request;
    std::string message;
  };
  const Case cases[] = {
      {ScaleFactor{0.0}, "縮小の倍率は 0 より大きく 1 以下の数にしてください（0）"},
      {ScaleFactor{-0.5}, "縮小の倍率は 0 より大きく 1 以下の数にしてください（-0.5）"},
      {ScaleFactor{1.5}, "縮小の倍率は 0 より大きく 1 以下の数にしてください（1.5）"},
      {ScaleFactor{std::numeric_limits<double>::quiet_NaN()},
       "縮小の倍率は 0 より大きく 1 以下の数にしてください（nan）"},
      {ScaleFactor{std::numeric_limits<double>::infinity()},
       "縮小の倍率は 0 より大きく 1 以下の数にしてください（inf）"},
      {ScaleToWidth{0}, "縮小後の幅は 1 ピクセル以上にしてください（0）"},
      {ScaleToWidth{-3}, "縮小後の幅は 1 ピクセル以上にしてください（-3）"},
      {ScaleToHeight{0}, "縮小後の高さは 1 ピクセル以上にしてください（0）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(RequestText(c.request));
    EXPECT_THAT([&] { (void)frames::ComputeScaledSize(640, 480, c.request); },
                ThrowsMessage<frames::Error>(StrEq(c.message)));
  }
}

// A target side outside 1..source, or an empty source, throws a plain frames::Error. A source with
// a side over 2^20 pixels, or over 2^28 pixels in all, throws ELimitExceeded. 32768 x 16384 keeps
// each side within 2^20 but holds 2^29 pixels, so it trips only the total.
TEST(Resampler, RefusesEnlargingEmptyAndOversizedFrames) {
  struct Case {
    std::int32_t sourceWidth, sourceHeight, targetWidth, targetHeight;
    std::string message;
    bool limit;
  };
  const Case cases[] = {
      {4, 4, 5, 4, "縮小後の大きさ 5 x 4 は 1 x 1 から 4 x 4 までにしてください", false},
      {4, 4, 2, 5, "縮小後の大きさ 2 x 5 は 1 x 1 から 4 x 4 までにしてください", false},
      {4, 4, 0, 4, "縮小後の大きさ 0 x 4 は 1 x 1 から 4 x 4 までにしてください", false},
      {4, 4, 4, -1, "縮小後の大きさ 4 x -1 は 1 x 1 から 4 x 4 までにしてください", false},
      {0, 0, 1, 1, "空のフレームは縮小できません", false},
      {(1 << 20) + 1, 1, 1, 1,
       "画像が大きすぎます（1048577 x 1、上限は一辺 1048576 ピクセル、全体で 268435456 ピクセル）",
       true},
      {1 << 15, 1 << 14, 1, 1,
       "画像が大きすぎます（32768 x 16384、上限は一辺 1048576 ピクセル、全体で 268435456 "
       "ピクセル）",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto make = [&] {
      frames::Resampler(c.sourceWidth, c.sourceHeight, c.targetWidth, c.targetHeight);
    };
    if (c.limit) {
      EXPECT_THAT(make, ThrowsMessage<frames::ELimitExceeded>(StrEq(c.message)));
    } else {
      // Ordinary size errors must match the message and must also not be the limit type, which
      // keeps the two kinds of refusal apart.
      EXPECT_THAT(make, AllOf(ThrowsMessage<frames::Error>(StrEq(c.message)),
                              Not(Throws<frames::ELimitExceeded>())));
    }
  }
  // Resample checks each frame against the source size given at construction, so a 4 x 3 frame
  // given to a 4 x 4 resampler is refused.
  EXPECT_THAT(
      [] { (void)frames::Resampler(4, 4, 2, 2).Resample(Frame(4, 3)); },
      ThrowsMessage<frames::Error>(StrEq("フレームの大きさが揃っていません（4 x 4 と 4 x 3）")));
}

// ---------------------------------------------------------------------------------------
// Hand-worked cases

TEST(ResampleFrame, SameSizeIsAnExactCopy) {
  std::mt19937 random(7);
  Frame frame(13, 9);
  for (std::int32_t y = 0; y < 9; ++y) {
    for (std::int32_t x = 0; x < 13; ++x) {
      // About a third of the pixels are skipped and stay cleared. A set pixel draws twice from the
      // generator, once for the test and once for its colour.
      if (random() % 3 == 0) continue;  // cleared: all four bytes stay 0
      SetPixel(frame, x, y, static_cast<std::uint32_t>(random()) & 0xFFFFFF);
    }
  }
  // A factor of 1.0 must give back 13 x 9, and resampling to the frame's own size must return an
  // equal frame, cleared pixels included.
  const FrameSize size = frames::ComputeScaledSize(13, 9, ScaleFactor{1.0});
  EXPECT_EQ(frames::ResampleFrame(frame, size.width, size.height), frame);
  EXPECT_EQ(frames::ResampleFrame(frame, 13, 9), frame);
}

// Two cleared pixels, then 49 of blue 1 and 49 of blue 2: a mean of exactly 1.5.
std::vector<std::uint32_t> HalfOver98() {
  // One hundred pixels in all. Cleared pixels are 2 of 100, well under half, so the result is
  // opaque.
  std::vector<std::uint32_t> pixels = {kCleared, kCleared};
  pixels.insert(pixels.end(), 49, ColourValue(0, 0, 1));
  pixels.insert(pixels.end(), 49, ColourValue(0, 0, 2));
  return pixels;
}

TEST(ResampleFrame, HandWorkedMeans) {
  struct Case {
    std::string what;
    std::int32_t width, height;
    std::vector<std::uint32_t> pixels;
    std::int32_t targetWidth, targetHeight;
    std::vector<std::uint32_t> expected;
  };
  // Short alias so that cleared entries line up in the tables below.
  const std::uint32_t k = kCleared;
  const auto blue = [](std::uint32_t value) {
    return ColourValue(0, 0, static_cast<std::uint8_t>(value));
  };
  // Channel means round half up, unlike sizes. In the first case the last channel averages 10.5
  // and gives 11, the middle one averages 0.25 and gives 0, and the first averages 254.75 and
  // gives 255. In the second case the cleared pixel is left out: (100 + 201) / 2 = 150.5 gives
  // 151, and (7 + 8) / 2 = 7.5 gives 8. The 7-into-3 sums are 350 / 7 = 50, 924 / 7 = 132 and 112
  // / 7 = 16.
  const Case cases[] = {
      {"2 x 2 into 1: a half goes up, a quarter down, three quarters up",
       2,
       2,
       {ColourValue(255, 0, 10), ColourValue(255, 0, 11), ColourValue(255, 0, 10),
        ColourValue(254, 1, 11)},
       1,
       1,
       {ColourValue(255, 0, 11)}},
      {"a cleared pixel's black is not averaged in",
       3,
       1,
       {k, ColourValue(100, 40, 7), ColourValue(201, 40, 8)},
       1,
       1,
       {ColourValue(151, 40, 8)}},
      // Sevenths: output 0 takes pixels 0, 1, 2 by 3, 3, 1; output 1 pixels 2, 3, 4 by
      // 2, 3, 2; output 2 pixels 4, 5, 6 by 1, 3, 3.
      {"7 into 3",
       7,
       1,
       {blue(0), blue(70), blue(140), blue(210), blue(7), blue(14), blue(21)},
       3,
       1,
       {blue(50), blue(132), blue(16)}},
      {"7 into 3 down a column",
       1,
       7,
       {blue(0), blue(70), blue(140), blue(210), blue(7), blue(14), blue(21)},
       1,
       3,
       {blue(50), blue(132), blue(16)}},
      // Output 0 keeps 4 of its 7 sevenths, (3 x 70 + 140) / 4 = 87.5; output 1 loses 5;
      // output 2 keeps 6, (3 x 14 + 3 x 21) / 6 = 17.5.
      {"7 into 3 with cleared pixels",
       7,
       1,
       {k, blue(70), blue(140), k, k, blue(14), blue(21)},
       3,
       1,
       {blue(88), k, blue(18)}},
      {"a cleared quarter stays cleared, the others exact",
       4,
       4,
       {k, k, blue(10), blue(20),  //
        k, k, blue(30), blue(41),  //
        ColourValue(255, 255, 255), ColourValue(255, 255, 255), blue(1), blue(2),
        ColourValue(255, 255, 255), ColourValue(253, 254, 255), blue(3), blue(4)},
       2,
       2,
       {k, blue(25), ColourValue(255, 255, 255), blue(3)}},  // 25.25, 254.5 and 2.5
      {"one pixel of two cleared is half: cleared", 1, 2, {k, blue(9)}, 1, 1, {k}},
      // 1/98 has no exact double, and 147 x (1/98) falls just short of 1.5.
      {"a half over 98 opaque pixels of 100", 100, 1, HalfOver98(), 1, 1, {blue(2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Frame out = frames::ResampleFrame(FromColours(c.width, c.height, c.pixels), c.targetWidth,
                                            c.targetHeight);
    // Compares whole frames as lists, so a wrong size, a partial alpha or a wrong colour all show
    // up.
    EXPECT_EQ(Colours(out), c.expected);
  }
}

// Every opaque letter has the same colour, so any opaque output pixel must keep that colour
// exactly, and the expected drawing is built the same way. For example, a 3 x 3 checkerboard with
// five cleared ninths clears its single output pixel, while one with four cleared ninths keeps it.
// In the 9 x 9 case the centre output block holds 3 cleared pixels of 9, under half, so it stays
// opaque.
TEST(ResampleFrame, ClearsWhereHalfOrMoreIsClearedAndKeepsTheRestsColour) {
  struct Case {
    std::string what;
    std::vector<std::string> rows;
    std::int32_t targetWidth, targetHeight;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"checkerboard: every footprint exactly half",
       {"r.r.", ".r.r", "r.r.", ".r.r"},
       2,
       2,
       {"..", ".."}},
      {"checkerboard the other way", {".r.r", "r.r.", ".r.r", "r.r."}, 2, 2, {"..", ".."}},
      {"checkerboard of 3 x 3 to one, 5 ninths cleared", {".r.", "r.r", ".r."}, 1, 1, {"."}},
      {"checkerboard of 3 x 3 to one, 4 ninths cleared", {"r.r", ".r.", "r.r"}, 1, 1, {"r"}},
      {"checkerboard of 6 x 6 to 3 x 3: half each",
       {"r.r.r.", ".r.r.r", "r.r.r.", ".r.r.r", "r.r.r.", ".r.r.r"},
       3,
       3,
       {"...", "...", "..."}},
      // 6 into 4: by thirds, output 0 takes pixels 0 and 1 by 2 and 1, output 1 pixels 1 and
      // 2 by 1 and 2; each output pixel's share of a pixel is a third or two.
      {"6 into 4 across an edge", {"rr..rr"}, 4, 1, {"r..r"}},
      {"one column of a 2 x 2 cleared", {"r.", "r."}, 1, 1, {"."}},
      {"one pixel of a 2 x 2 cleared", {"r.", "rr"}, 1, 1, {"r"}},
      {"a thin cleared line through 9 x 9 to 3 x 3",
       {"rrrrrrrrr", "rrrrrrrrr", "rrrrrrrrr", "rrrr.rrrr", "rrrr.rrrr", "rrrr.rrrr", "rrrrrrrrr",
        "rrrrrrrrr", "rrrrrrrrr"},
       3,
       3,
       {"rrr", "rrr", "rrr"}},
      {"everything cleared", {"...", "..."}, 2, 1, {".."}},
  };
  // Drawn the same way for input and expectation, so only the clearing rule is under test.
  const std::uint32_t red = ColourValue(200, 100, 50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Frame out =
        frames::ResampleFrame(Draw(c.rows, {{'r', red}}), c.targetWidth, c.targetHeight);
    EXPECT_EQ(Colours(out), Colours(Draw(c.expected, {{'r', red}})));
  }
}

// ---------------------------------------------------------------------------------------
// Against the plain reference

// Random colours, noise or only the extremes or only bright ones (sums near their largest),
// cleared as scattered pixels, rectangles, checkerboards, everything or nothing.
Frame RandomFrame(std::mt19937& random, std::int32_t width, std::int32_t height,
                  std::string* kind) {
  const auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  // Mode 0 takes any byte, mode 1 only 0 or 255, and mode 2 only 250..255.
  const int colours = uniform(0, 2);
  const auto channel = [&] {
    switch (colours) {
      case 0:
        return uniform(0, 255);
      case 1:
        return uniform(0, 1) * 255;
      default:
        return uniform(250, 255);
    }
  };
  // Every pixel is set opaque first, then the chosen clearing overwrites some of them.
  Frame frame(width, height);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      SetPixel(
          frame, x, y,
          ColourValue(static_cast<std::uint8_t>(channel()), static_cast<std::uint8_t>(channel()),
                      static_cast<std::uint8_t>(channel())));
    }
  }
  static const char* const kColourNames[] = {"noise", "extremes", "bright"};
  static const char* const kClearNames[] = {"none", "scattered", "rectangles", "checkerboard",
                                            "all"};
  const int clear = uniform(0, 4);
  *kind = std::string(kColourNames[colours]) + ", cleared " + kClearNames[clear];
  const int density = uniform(1, 9);
  const int phase = uniform(0, 1);
  const int rectangles = uniform(1, 4);
  std::vector<std::array<int, 4>> boxes;
  for (int i = 0; i < rectangles; ++i) {
    const int x0 = uniform(0, width - 1), y0 = uniform(0, height - 1);
    boxes.push_back({x0, y0, uniform(x0, width - 1), uniform(y0, height - 1)});
  }
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      bool cleared = false;
      switch (clear) {
        case 1:
          // Clears each pixel with chance density / 10, from 10% to 90%.
          cleared = uniform(0, 9) < density;
          break;
        case 2:
          // Rectangles are inclusive on both ends and may overlap; x1 is drawn from x0..width-1,
          // so none is empty.
          for (const auto& b : boxes) cleared |= x >= b[0] && y >= b[1] && x <= b[2] && y <= b[3];
          break;
        case 3:
          // phase chooses which parity of x + y is cleared.
          cleared = (x + y) % 2 == phase;
          break;
        case 4:
          cleared = true;
          break;
        default:
          break;
      }
      if (cleared) ClearPixel(frame, x, y);
    }
  }
  return frame;
}

// Where the fast path and the reference part: transparency exactly, colours within 1 of the
// exact mean rounded.
testing::AssertionResult MatchesReference(const Frame& frame, const Frame& out,
                                          const std::vector<std::int32_t>& xs,
                                          const std::vector<std::int32_t>& ys) {
  // Column overlaps depend only on x, so they are built once. Row overlaps are built once per
  // output row.
  std::vector<std::vector<std::pair<std::int32_t, double>>> columns;
  for (const std::int32_t x : xs) {
    columns.push_back(resample_oracle::Overlaps(x, frame.Width(), out.Width()));
  }
  for (const std::int32_t y : ys) {
    const auto rows = resample_oracle::Overlaps(y, frame.Height(), out.Height());
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const std::int32_t x = xs[i];
      const resample_oracle::Pixel expected = resample_oracle::Reduce(frame, rows, columns[i]);
      const std::uint8_t* got = out.Row(y).data() + 4 * static_cast<std::size_t>(x);
      const std::string where = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
      // A cleared expectation needs only IsCleared. An opaque one needs alpha 255 and each channel
      // within 1 of the exact mean rounded half up, so a mean of 87.5 accepts 87 to 89.
      if (expected.cleared) {
        // Returns at the first mismatch, with where it is, rather than flooding the log.
        if (!IsCleared(out, x, y)) return testing::AssertionFailure() << where << " not cleared";
        continue;
      }
      if (got[3] != 255) return testing::AssertionFailure() << where << " not opaque";
      const double means[] = {expected.blue, expected.green, expected.red};
      for (int c = 0; c < 3; ++c) {
        // got[c] is promoted to int before the subtraction with the double, so the byte cannot
        // wrap.
        if (std::abs(got[c] - std::floor(means[c] + 0.5)) > 1) {
          return testing::AssertionFailure() << where << " channel " << c << ": " << int{got[c]}
                                             << " for the mean " << means[c];
        }
      }
    }
  }
  return testing::AssertionSuccess();
}

// The indices 0..count-1, for checking every output pixel.
std::vector<std::int32_t> Every(std::int32_t count) {
  std::vector<std::int32_t> all(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) all[static_cast<std::size_t>(i)] = i;
  return all;
}

// The fixed shapes cover long thin strips, single pixels and near-equal sizes. 1500 random shapes
// of up to 48 x 48 follow, each target side drawn from the source side, 1, source - 1, half, or a
// uniform choice. All of these lie within 1..source, so no shape is refused, and the fixed seed
// makes a failure repeat.
TEST(ResampleFrame, AgreesWithThePlainReference) {
  struct Shape {
    std::int32_t width, height, targetWidth, targetHeight;
  };
  std::vector<Shape> shapes = {
      {1, 1000, 1, 7},  {1, 997, 1, 1},   {1000, 1, 7, 1}, {1, 3000, 1, 1000},
      {2, 5000, 1, 3},  {5000, 2, 3, 2},  {7, 7, 3, 3},    {64, 64, 63, 1},
      {97, 89, 96, 88}, {40, 30, 13, 29}, {1, 1, 1, 1},    {255, 3, 254, 2},
  };
  std::mt19937 random(20240611);
  const auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int i = 0; i < 1500; ++i) {
    const std::int32_t width = uniform(1, 48), height = uniform(1, 48);
    const auto side = [&](std::int32_t source) {
      switch (uniform(0, 4)) {
        case 0:
          return source;
        case 1:
          return 1;
        case 2:
          // max(1, ...) keeps a 1-pixel source from giving a target of 0.
          return std::max(1, source - 1);
        case 3:
          return std::max(1, source / 2);
        default:
          return uniform(1, source);
      }
    };
    shapes.push_back({width, height, side(width), side(height)});
  }
  for (const Shape& s : shapes) {
    std::string kind;
    const Frame frame = RandomFrame(random, s.width, s.height, &kind);
    SCOPED_TRACE(frames::SizeText(s.width, s.height) + " to " +
                 frames::SizeText(s.targetWidth, s.targetHeight) + ", " + kind);
    const Frame out = frames::ResampleFrame(frame, s.targetWidth, s.targetHeight);
    ASSERT_EQ(out.Width(), s.targetWidth);
    ASSERT_EQ(out.Height(), s.targetHeight);
    // Checks every output pixel, not a sample.
    ASSERT_TRUE(MatchesReference(frame, out, Every(s.targetWidth), Every(s.targetHeight)));
  }
}

// An output pixel of these stands for 65537 x 258 units, so its sums pass 2^32 (65537 x 257
// stays just within); the pixels are bright so that the sums come near their largest.
TEST(ResampleFrame, AgreesWithThePlainReferenceWhereSumsPass32Bits) {
  struct Shape {
    std::int32_t width, height;
  };
  for (const Shape& s : {Shape{65537, 258}, Shape{65537, 257}}) {
    SCOPED_TRACE(frames::SizeText(s.width, s.height));
    // Two widths of random pixels, each row a window of them starting elsewhere: copying
    // keeps making 17 million pixels quick in a sanitized build.
    std::mt19937 random(static_cast<unsigned>(s.height));
    // Holds two widths of pixels, 8 bytes each pixel pair.
    std::vector<std::uint8_t> pattern(8 * static_cast<std::size_t>(s.width));
    for (std::size_t i = 0; i < pattern.size(); i += 4) {
      const auto noise = static_cast<std::uint32_t>(random());
      // About one pixel in five is cleared. The rest get bytes 0 and 1 within 3 and 1 of 255 and
      // byte 2 at 255, so the channel sums come near their largest.
      const bool cleared = (noise >> 8) % 5 == 0;
      pattern[i] = cleared ? 0 : static_cast<std::uint8_t>(255 - (noise & 3));
      pattern[i + 1] = cleared ? 0 : static_cast<std::uint8_t>(255 - ((noise >> 2) & 1));
      pattern[i + 2] = cleared ? 0 : 255;
      pattern[i + 3] = cleared ? 0 : 255;
    }
    // Every byte of every row is written by the memcpy below, so nothing depends on what the frame
    // starts with.
    Frame frame(s.width, s.height, Frame::Unfilled{});
    for (std::int32_t y = 0; y < s.height; ++y) {
      // The offset y * 7919 % width is below width, so the window of width pixels taken from it
      // always ends inside the two widths of the pattern.
      const std::size_t start = 4 * (static_cast<std::size_t>(y) * 7919 % s.width);
      std::memcpy(frame.Row(y).data(), pattern.data() + start,
                  4 * static_cast<std::size_t>(s.width));
    }
    // Output 65536 x 257 (or 256), one less on each axis. For the 257-row source, 65537 x 257 x
    // 255 = 2^32 - 1, just within 32 bits, while 258 rows pass it.
    const Frame out = frames::ResampleFrame(frame, s.width - 1, s.height - 1);
    // Samples the first, middle and last two output columns plus 40 random ones in 0..width-2;
    // height - 2 is the last output row.
    std::vector<std::int32_t> xs = {0, 1, s.width / 2, s.width - 3, s.width - 2};
    for (int i = 0; i < 40; ++i) xs.push_back(static_cast<std::int32_t>(random() % (s.width - 1)));
    ASSERT_TRUE(MatchesReference(frame, out, xs, {0, 1, 128, s.height - 2}));
  }
}

// Eight threads share one const Resampler, each writing only its own slot of outs. Leaving the
// inner block destroys the jthreads, which joins them before the results are read. Every result
// must then equal the one-shot ResampleFrame.
TEST(Resampler, OneForManyFramesOnManyThreads) {
  std::mt19937 random(3);
  std::vector<Frame> inputs;
  for (int i = 0; i < 8; ++i) {
    std::string kind;
    inputs.push_back(RandomFrame(random, 97, 61, &kind));
  }
  const frames::Resampler resampler(97, 61, 40, 23);
  std::vector<Frame> outs(inputs.size());
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      threads.emplace_back([&, i] { outs[i] = resampler.Resample(inputs[i]); });
    }
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outs[i], frames::ResampleFrame(inputs[i], 40, 23));
  }
}

// ---------------------------------------------------------------------------------------
// Lanczos-3

TEST(LanczosResampler, RefusesWhatTheAreaAverageRefuses) {
  // The same refused sizes as the area average's, from too-large targets to sources over the
  // limits.
  const std::int32_t sizes[][4] = {
      {4, 4, 5, 4}, {4, 4, 0, 4}, {0, 0, 1, 1}, {(1 << 20) + 1, 1, 1, 1}, {1 << 15, 1 << 14, 1, 1}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(frames::SizeText(s[0], s[1]) + " to " + frames::SizeText(s[2], s[3]));
    std::string areaMessage;
    // Takes the area resampler's message as the expected one. ASSERT_FALSE below makes sure it did
    // throw, so an empty message cannot pass as a match.
    try {
      frames::Resampler(s[0], s[1], s[2], s[3]);
    } catch (const frames::Error& e) {
      areaMessage = e.what();
    }
    ASSERT_FALSE(areaMessage.empty());
    EXPECT_THAT([&] { frames::LanczosResampler(s[0], s[1], s[2], s[3]); },
                ThrowsMessage<frames::Error>(StrEq(areaMessage)));
  }
  EXPECT_THAT(
      [] { (void)frames::LanczosResampler(4, 4, 2, 2).Resample(Frame(4, 3)); },
      ThrowsMessage<frames::Error>(StrEq("フレームの大きさが揃っていません（4 x 4 と 4 x 3）")));
}

TEST(LanczosResampleFrame, SameSizeIsAnExactCopyAndAnEqualAxisIsCopied) {
  std::mt19937 random(11);
  std::string kind;
  const Frame frame = RandomFrame(random, 29, 17, &kind);
  // Resampling to the frame's own size must return it unchanged, cleared pixels included.
  EXPECT_EQ(frames::LanczosResampleFrame(frame, 29, 17), frame);
  // Each row of one colour: only the rows' weights mix them, so an equal width keeps every
  // column's colour and cleared pixels as the column has them.
  Frame columns(29, 17);
  for (std::int32_t x = 0; x < 29; ++x) {
    const auto colour = static_cast<std::uint32_t>(random()) & 0xFFFFFF;
    for (std::int32_t y = 0; y < 17; ++y) {
      // Every fifth column starting at 2 is cleared whole, so each of its output pixels must stay
      // cleared, while the other columns keep their colour exactly.
      if (x % 5 == 2) {
        ClearPixel(columns, x, y);
      } else {
        SetPixel(columns, x, y, colour);
      }
    }
  }
  // Only the height changes, 17 to 6, so each output pixel mixes pixels of its own column alone.
  const Frame shorter = frames::LanczosResampleFrame(columns, 29, 6);
  for (std::int32_t y = 0; y < 6; ++y) {
    for (std::int32_t x = 0; x < 29; ++x) {
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
      if (x % 5 == 2) {
        EXPECT_TRUE(IsCleared(shorter, x, y));
      } else {
        EXPECT_EQ(shorter.Pixel(x, y), columns.Pixel(x, 0));
      }
    }
  }
}

// One colour with cleared shapes: every opaque output pixel keeps the colour exactly, however
// much of its footprint is cleared, since the black behind cleared pixels is divided out.
TEST(LanczosResampleFrame, ClearedPixelsNeverDarkenTheirNeighbours) {
  const std::uint32_t colour = ColourValue(201, 77, 255);
  struct Case {
    std::int32_t width, height, targetWidth, targetHeight;
  };
  // The last case reduces 30 x 30 to a single pixel.
  for (const Case& c : {Case{64, 48, 32, 24}, Case{61, 47, 20, 15}, Case{100, 9, 7, 3},
                        Case{9, 100, 9, 13}, Case{30, 30, 1, 1}}) {
    SCOPED_TRACE(frames::SizeText(c.width, c.height) + " to " +
                 frames::SizeText(c.targetWidth, c.targetHeight));
    Frame frame(c.width, c.height);
    for (std::int32_t y = 0; y < c.height; ++y) {
      for (std::int32_t x = 0; x < c.width; ++x) {
        // The disc is centred at (width / 3, height / 2) with squared radius under width * height
        // / 16. Every seventh column is cleared as well.
        const bool disc =
            (x - c.width / 3) * (x - c.width / 3) + (y - c.height / 2) * (y - c.height / 2) <
            c.width * c.height / 16;
        if (disc || x % 7 == 0) {
          ClearPixel(frame, x, y);
        } else {
          SetPixel(frame, x, y, colour);
        }
      }
    }
    const Frame out = frames::LanczosResampleFrame(frame, c.targetWidth, c.targetHeight);
    int opaque = 0;
    for (std::int32_t y = 0; y < c.targetHeight; ++y) {
      for (std::int32_t x = 0; x < c.targetWidth; ++x) {
        if (IsCleared(out, x, y)) continue;
        ++opaque;
        EXPECT_EQ(out.Pixel(x, y), colour) << x << ", " << y;
        // Opaque outputs must also carry alpha 255, not a partial alpha.
        EXPECT_EQ(out.Row(y)[4 * static_cast<std::size_t>(x) + 3], 255);
      }
    }
    // At least one opaque output must exist, so the colour checks are not empty.
    EXPECT_GT(opaque, 0);
  }
}

// A white bar of 12 on black, reduced by 3: the lobes take the bar's middle past 255 and the
// third pixel beside each end below 0, and the bytes must be held there, not wrap round.
TEST(LanczosResampleFrame, HoldsTheLobesOvershootToTheByte) {
  // 36 pixels to 12 is a factor of 3. The bar covers source pixels 12..23, which become output
  // pixels 4..7.
  const Frame frame = Draw({"kkkkkkkkkkkkwwwwwwwwwwwwkkkkkkkkkkkk"},
                           {{'k', ColourValue(0, 0, 0)}, {'w', ColourValue(255, 255, 255)}});
  const Frame out = frames::LanczosResampleFrame(frame, 12, 1);
  for (const std::int32_t x : {5, 6}) EXPECT_EQ(out.Pixel(x, 0), ColourValue(255, 255, 255)) << x;
  for (const std::int32_t x : {2, 9}) EXPECT_EQ(out.Pixel(x, 0), ColourValue(0, 0, 0)) << x;
  // The black beside it is not held flat: the first lobes still show.
  EXPECT_GT(out.Row(0)[4 * 3], 0);
  EXPECT_GT(out.Row(0)[4 * 1], 0);
}

// Where the fast path and the reference part: away from cleared pixels the colours within 1
// of the filtered colours rounded; beside them, the area average's pixel byte for byte (whose
// own reference is resample_oracle.h).
testing::AssertionResult MatchesLanczosReference(const Frame& frame, const Frame& out,
                                                 const std::vector<std::int32_t>& xs,
                                                 const std::vector<std::int32_t>& ys) {
  const Frame area = frames::ResampleFrame(frame, out.Width(), out.Height());
  const bool areaOnly =
      lanczos_oracle::AreaOnly(frame.Width(), frame.Height(), out.Width(), out.Height());
  std::vector<std::vector<std::pair<std::int32_t, double>>> columns;
  for (const std::int32_t x : xs) {
    // Column weights depend only on x, so they are built once; each output row builds its row
    // weights.
    columns.push_back(lanczos_oracle::Weights(x, frame.Width(), out.Width()));
  }
  for (const std::int32_t y : ys) {
    const auto rows = lanczos_oracle::Weights(y, frame.Height(), out.Height());
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const std::int32_t x = xs[i];
      const lanczos_oracle::Pixel expected = lanczos_oracle::Reduce(frame, rows, columns[i]);
      const std::uint8_t* got = out.Row(y).data() + 4 * static_cast<std::size_t>(x);
      const std::string where = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
      if (areaOnly || expected.edge) {
        const std::uint8_t* wanted = area.Row(y).data() + 4 * static_cast<std::size_t>(x);
        if (!std::equal(got, got + 4, wanted)) {
          return testing::AssertionFailure() << where << " is not the area average's";
        }
        continue;
      }
      if (got[3] != 255) return testing::AssertionFailure() << where << " not opaque";
      const double colours[] = {expected.blue, expected.green, expected.red};
      for (int c = 0; c < 3; ++c) {
        if (std::abs(got[c] - std::floor(colours[c] + 0.5)) > 1) {
          return testing::AssertionFailure()
                 << where << " channel " << c << ": " << int{got[c]} << " for " << colours[c];
        }
      }
    }
  }
  return testing::AssertionSuccess();
}

// The fixed shapes add even factors and the cases at and past 64 source pixels per output. The
// 1500 random shapes follow the same scheme as the area test, with their own seed.
TEST(LanczosResampleFrame, AgreesWithThePlainReference) {
  struct Shape {
    std::int32_t width, height, targetWidth, targetHeight;
  };
  std::vector<Shape> shapes = {
      {1, 1000, 1, 7},
      {1, 997, 1, 1},
      {1000, 1, 7, 1},
      {1, 300, 1, 100},
      {2, 500, 1, 3},
      {500, 2, 3, 2},
      {7, 7, 3, 3},
      {64, 64, 63, 1},
      {97, 89, 96, 88},
      {40, 30, 13, 29},
      {1, 1, 1, 1},
      {255, 3, 254, 2},
      {64, 48, 32, 24},
      {96, 72, 24, 18},
      {90, 60, 30, 20},
      {6, 6, 2, 2},
      // 64 source pixels to one on an axis, the most the filter takes, and a little more.
      {128, 3, 2, 3},
      {130, 3, 2, 3},
      {3, 640, 2, 10},
      {3, 650, 3, 10},
  };
  std::mt19937 random(20261218);
  const auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int i = 0; i < 1500; ++i) {
    const std::int32_t width = uniform(1, 48), height = uniform(1, 48);
    const auto side = [&](std::int32_t source) {
      switch (uniform(0, 4)) {
        case 0:
          return source;
        case 1:
          return 1;
        case 2:
          return std::max(1, source - 1);
        case 3:
          return std::max(1, source / 2);
        default:
          return uniform(1, source);
      }
    };
    shapes.push_back({width, height, side(width), side(height)});
  }
  for (const Shape& s : shapes) {
    std::string kind;
    const Frame frame = RandomFrame(random, s.width, s.height, &kind);
    SCOPED_TRACE(frames::SizeText(s.width, s.height) + " to " +
                 frames::SizeText(s.targetWidth, s.targetHeight) + ", " + kind);
    const Frame out = frames::LanczosResampleFrame(frame, s.targetWidth, s.targetHeight);
    ASSERT_EQ(out.Width(), s.targetWidth);
    ASSERT_EQ(out.Height(), s.targetHeight);
    ASSERT_TRUE(MatchesLanczosReference(frame, out, Every(s.targetWidth), Every(s.targetHeight)));
  }
}

// As for the area resampler: one const LanczosResampler shared by eight joined threads must give
// what LanczosResampleFrame gives for each frame.
TEST(LanczosResampler, OneForManyFramesOnManyThreads) {
  std::mt19937 random(5);
  std::vector<Frame> inputs;
  for (int i = 0; i < 8; ++i) {
    std::string kind;
    inputs.push_back(RandomFrame(random, 97, 61, &kind));
  }
  const frames::LanczosResampler resampler(97, 61, 40, 23);
  std::vector<Frame> outs(inputs.size());
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      threads.emplace_back([&, i] { outs[i] = resampler.Resample(inputs[i]); });
    }
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outs[i], frames::LanczosResampleFrame(inputs[i], 40, 23));
  }
}

// Random weights of one output pixel summing to one, with lobes as deep as the filter's.
std::vector<std::int16_t> RandomWeights(std::mt19937& random, int taps) {
  // The weights are whole steps of 2^-kLanczosWeightBits. Weights 1..taps-1 are drawn within plus
  // or minus 8192 / taps, and weight 0 takes whatever is left, so the sum is exactly 1 <<
  // kLanczosWeightBits. With taps = 1 the loop is empty and the only weight is exactly one.
  std::vector<std::int16_t> weights(static_cast<std::size_t>(taps));
  std::int32_t sum = 0;
  for (int t = 1; t < taps; ++t) {
    const auto w = std::uniform_int_distribution<int>(-8192 / taps, 8192 / taps)(random);
    weights[static_cast<std::size_t>(t)] = static_cast<std::int16_t>(w);
    sum += w;
  }
  weights[0] = static_cast<std::int16_t>((1 << frames::detail::kLanczosWeightBits) - sum);
  return weights;
}

// The SSE2 passes against the plain ones, byte for byte: odd and even tap counts, rows whose
// length leaves a tail, whole footprints opaque, cleared or in part.
TEST(LanczosKernels, FastPassesGiveThePlainPassesBytes) {
  // Each round draws 1 to 13 taps and a row width from taps to 70 pixels. clearedEvery of 0 clears
  // nothing; otherwise each pixel is cleared with chance 1 / clearedEvery, so a value of 1 clears
  // every pixel.
  std::mt19937 random(29);
  for (int round = 0; round < 300; ++round) {
    const int taps = std::uniform_int_distribution<int>(1, 13)(random);
    const std::int32_t width = std::uniform_int_distribution<std::int32_t>(taps, 70)(random);
    const std::size_t count = 4 * static_cast<std::size_t>(width);
    const int clearedEvery = std::uniform_int_distribution<int>(0, 6)(random);
    std::vector<std::vector<std::uint8_t>> sourceRows(static_cast<std::size_t>(taps),
                                                      std::vector<std::uint8_t>(count));
    std::vector<const std::uint8_t*> rows;
    for (auto& row : sourceRows) {
      for (std::size_t i = 0; i < count; i += 4) {
        const bool cleared =
            clearedEvery > 0 && random() % static_cast<unsigned>(clearedEvery) == 0;
        for (std::size_t c = 0; c < 3; ++c) {
          row[i + c] = cleared ? 0 : static_cast<std::uint8_t>(random());
        }
        row[i + 3] = cleared ? 0 : 255;
      }
      rows.push_back(row.data());
    }
    SCOPED_TRACE(std::to_string(taps) + " taps over " + std::to_string(width) + " pixels");
    const std::vector<std::int16_t> rowWeights = RandomWeights(random, taps);
    std::vector<std::int16_t> fast(count), plain(count);
    // The row pass weighs taps rows into count 16-bit values; the fast and plain results must be
    // equal in every element.
    frames::detail::SumLanczosRows(rows.data(), rowWeights.data(), taps, count, fast.data());
    frames::detail::SumLanczosRowsPlain(rows.data(), rowWeights.data(), taps, count, plain.data());
    ASSERT_EQ(fast, plain);

    // Each output column gets a first source pixel in 0..width - taps, so its taps pixels fit
    // inside the row. Its taps weights are stored one after another in weights.
    const std::int32_t outWidth = std::uniform_int_distribution<std::int32_t>(1, width)(random);
    std::vector<std::int32_t> first;
    std::vector<std::int16_t> weights;
    for (std::int32_t x = 0; x < outWidth; ++x) {
      first.push_back(std::uniform_int_distribution<std::int32_t>(0, width - taps)(random));
      const std::vector<std::int16_t> w = RandomWeights(random, taps);
      weights.insert(weights.end(), w.begin(), w.end());
    }
    std::vector<std::uint8_t> fastOut(4 * static_cast<std::size_t>(outWidth)),
        plainOut(fastOut.size());
    // Both column passes read the same intermediate row, the plain one, so a difference can come
    // only from the column pass.
    frames::detail::SumLanczosColumns(plain.data(), first.data(), weights.data(), taps, outWidth,
                                      fastOut.data());
    frames::detail::SumLanczosColumnsPlain(plain.data(), first.data(), weights.data(), taps,
                                           outWidth, plainOut.data());
    ASSERT_EQ(fastOut, plainOut);
  }
}

}  // namespace
