#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "frames/errors.h"
#include "frames/load/decode_jpeg.h"
#include "frames/load/load_picture.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"

namespace {

using test_support::EncodeJpeg;
using test_support::JpegSpec;
using test_support::Quadrants;
using testing::StartsWith;
using testing::StrEq;
using testing::ThrowsMessage;

constexpr std::uint32_t kSide = 32;

struct Colour {
  int red;
  int green;
  int blue;
};

// Red, green, blue and mid grey, in the quadrant order of Quadrants().
const Colour kQuadrantColours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}};

std::vector<std::uint8_t> RgbQuadrants() {
  return Quadrants(kSide, kSide, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}});
}

// The same colours as inks. Adobe files store them inverted (255 = no ink), as Photoshop
// writes them; plain CMYK files store the amount of ink.
std::vector<std::uint8_t> CmykQuadrants(bool inverted) {
  std::vector<std::vector<std::uint8_t>> inks = {
      {0, 255, 255, 0}, {255, 0, 255, 0}, {255, 255, 0, 0}, {0, 0, 0, 127}};
  if (inverted) {
    for (auto& ink : inks) {
      for (auto& amount : ink) amount = static_cast<std::uint8_t>(255 - amount);
    }
  }
  return Quadrants(kSide, kSide, inks);
}

// Every pixel of each quadrant away from its edges (where chroma subsampling and the
// transform blur) is near the quadrant's colour, and opaque.
void ExpectQuadrants(const frames::Picture& picture, const Colour (&colours)[4]) {
  ASSERT_EQ(picture.Width(), static_cast<std::int32_t>(kSide));
  ASSERT_EQ(picture.Height(), static_cast<std::int32_t>(kSide));
  constexpr int kTolerance = 12;
  constexpr std::int32_t kMargin = 4;
  const std::int32_t half = kSide / 2;
  for (std::int32_t y = 0; y < picture.Height(); ++y) {
    for (std::int32_t x = 0; x < picture.Width(); ++x) {
      const auto row = picture.Row(y);
      ASSERT_EQ(row[static_cast<std::size_t>(x) * 4 + 3], 255) << x << "," << y;
      const std::int32_t inX = x % half;
      const std::int32_t inY = y % half;
      if (inX < kMargin || inX >= half - kMargin || inY < kMargin || inY >= half - kMargin) {
        continue;
      }
      const Colour& want = colours[(y < half ? 0 : 2) + (x < half ? 0 : 1)];
      const std::uint32_t got = picture.Pixel(x, y);
      const int red = static_cast<int>(got & 0xff);
      const int green = static_cast<int>((got >> 8) & 0xff);
      const int blue = static_cast<int>((got >> 16) & 0xff);
      EXPECT_NEAR(red, want.red, kTolerance) << x << "," << y;
      EXPECT_NEAR(green, want.green, kTolerance) << x << "," << y;
      EXPECT_NEAR(blue, want.blue, kTolerance) << x << "," << y;
    }
  }
}

TEST(DecodeJpeg, ColourSpacesAsOpaqueBgra) {
  const Colour greys[4] = {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}};
  const std::vector<std::uint8_t> greySamples = Quadrants(kSide, kSide, {{0}, {85}, {170}, {255}});
  const struct {
    const char* name;
    JpegSpec spec;
    const Colour (&expected)[4];
  } cases[] = {
      {"grey", {kSide, kSide, 1, JCS_GRAYSCALE, {}, {}, false, 95, greySamples}, greys},
      {"grey progressive", {kSide, kSide, 1, JCS_GRAYSCALE, {}, {}, true, 95, greySamples}, greys},
      {"YCbCr", {kSide, kSide, 3, JCS_RGB, {}, {}, false, 95, RgbQuadrants()}, kQuadrantColours},
      {"YCbCr progressive",
       {kSide, kSide, 3, JCS_RGB, {}, {}, true, 95, RgbQuadrants()},
       kQuadrantColours},
      {"RGB stored as RGB",
       {kSide, kSide, 3, JCS_RGB, JCS_RGB, {}, false, 95, RgbQuadrants()},
       kQuadrantColours},
      {"CMYK with Adobe marker",
       {kSide, kSide, 4, JCS_CMYK, {}, true, false, 95, CmykQuadrants(true)},
       kQuadrantColours},
      {"YCCK with Adobe marker",
       {kSide, kSide, 4, JCS_CMYK, JCS_YCCK, true, false, 95, CmykQuadrants(true)},
       kQuadrantColours},
      {"CMYK progressive",
       {kSide, kSide, 4, JCS_CMYK, {}, true, true, 95, CmykQuadrants(true)},
       kQuadrantColours},
      {"CMYK without Adobe marker",
       {kSide, kSide, 4, JCS_CMYK, {}, false, false, 95, CmykQuadrants(false)},
       kQuadrantColours},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectQuadrants(frames::DecodeJpeg(EncodeJpeg(c.spec)), c.expected);
  }
}

std::string JpegErrorText(int code) { return "JPEG エラー #" + std::to_string(code); }

// For the sweeps, where a file may decode or not: "accepted", or the message of the refusal,
// led by "ELimitExceeded: " for a limit.
std::string DecodeJpegError(const std::vector<std::byte>& file) {
  try {
    frames::DecodeJpeg(file);
  } catch (const frames::ELimitExceeded& e) {
    return std::string("ELimitExceeded: ") + e.what();
  } catch (const frames::Error& e) {
    return e.what();
  }
  return "accepted";
}

TEST(DecodeJpeg, FatalErrorsGiveTheDecodersCode) {
  JpegSpec twoComponents{
      8, 8, 2, JCS_UNKNOWN, {}, {}, false, 95, std::vector<std::uint8_t>(8 * 8 * 2, 100)};
  const struct {
    const char* name;
    std::vector<std::byte> file;
    int code;
  } cases[] = {
      {"empty", {}, JERR_INPUT_EMPTY},
      {"not a JPEG", test_support::Bytes("GIF89a not a JPEG"), JERR_NO_SOI},
      {"start marker only", test_support::Bytes("\xff\xd8"), JERR_NO_IMAGE},
      {"two components", EncodeJpeg(twoComponents), JERR_CONVERSION_NOTIMPL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { (void)frames::DecodeJpeg(c.file); },
                ThrowsMessage<frames::Error>(StrEq(JpegErrorText(c.code))));
  }
}

// Offset of the first start-of-scan marker.
std::size_t FirstScanOffset(const std::vector<std::byte>& file) {
  for (std::size_t i = 0; i + 1 < file.size(); ++i) {
    if (file[i] == std::byte{0xff} && file[i + 1] == std::byte{0xda}) return i;
  }
  return file.size();
}

TEST(DecodeJpeg, TruncatedFilesFailInTheHeaderAndShowWhatThereIsAfterIt) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const std::vector<std::byte> file =
        EncodeJpeg({kSide, kSide, 3, JCS_RGB, {}, {}, progressive, 95, RgbQuadrants()});
    const std::size_t firstScan = FirstScanOffset(file);
    // Past the scan header, only entropy-coded data follows in a baseline file.
    const std::size_t baselineData = firstScan + 2 + 12;
    ASSERT_LT(baselineData, file.size());
    for (std::size_t length = 0; length < file.size(); ++length) {
      SCOPED_TRACE(length);
      const std::vector<std::byte> cut(file.begin(), file.begin() + static_cast<long>(length));
      const std::string error = DecodeJpegError(cut);
      if (length < firstScan) {
        EXPECT_EQ(error.rfind("JPEG エラー #", 0), 0u) << error;
      } else if (!progressive && length >= baselineData) {
        // The decoder's warning about the missing data is ignored; what is missing is grey.
        EXPECT_EQ(error, "accepted");
      } else if (error != "accepted") {
        // A cut inside a later table or scan header is fatal; anything else shows.
        EXPECT_EQ(error.rfind("JPEG エラー #", 0), 0u) << error;
      }
      if (error == "accepted") {
        frames::PictureNotes notes;
        const frames::Picture picture = frames::DecodeJpeg(cut, &notes);
        EXPECT_EQ(picture.Width(), static_cast<std::int32_t>(kSide));
        EXPECT_EQ(picture.Height(), static_cast<std::int32_t>(kSide));
        // Shown as far as it goes, but said to be cut short, so the user can be told; the
        // last two bytes are the end marker, which the decoder does without.
        if (length + 2 < file.size()) {
          EXPECT_TRUE(notes.cutShort);
        }
      }
    }
    frames::PictureNotes whole;
    frames::DecodeJpeg(file, &whole);
    EXPECT_FALSE(whole.cutShort);
  }
}

// A progressive file whose last scan is repeated until the file holds `scans` scans.
std::vector<std::byte> ProgressiveWithScans(int scans) {
  const std::vector<std::byte> file =
      EncodeJpeg({8, 8, 1, JCS_GRAYSCALE, {}, {}, true, 95, std::vector<std::uint8_t>(64, 90)});
  return test_support::RepeatLastJpegScan(file, scans - test_support::CountJpegScans(file));
}

TEST(DecodeJpeg, StopsProgressiveFilesWithAbsurdScanCounts) {
  EXPECT_EQ(frames::DecodeJpeg(ProgressiveWithScans(1000)).Width(), 8);
  EXPECT_THAT([] { (void)frames::DecodeJpeg(ProgressiveWithScans(1001)); },
              ThrowsMessage<frames::ELimitExceeded>(
                  StrEq("JPEG のスキャン数が上限 (1000) を超えています")));
}

TEST(DecodeJpeg, RefusesDeclaredSizesPastTheLimitBeforeDecoding) {
  const std::vector<std::byte> file =
      EncodeJpeg({8, 8, 3, JCS_RGB, {}, {}, false, 95, std::vector<std::uint8_t>(8 * 8 * 3, 50)});
  const struct {
    std::uint16_t width;
    std::uint16_t height;
  } cases[] = {{60000, 60000}, {65500, 4099}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::vector<std::byte> huge = test_support::WithJpegFrameSize(file, c.width, c.height);
    EXPECT_THAT([&] { (void)frames::DecodeJpeg(huge); },
                ThrowsMessage<frames::ELimitExceeded>(StartsWith("JPEG 画像が大きすぎます（" +
                                                                 std::to_string(c.width) + " x " +
                                                                 std::to_string(c.height))));
  }
}

}  // namespace
