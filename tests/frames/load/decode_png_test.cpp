#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frames/errors.h"
#include "frames/limits.h"
#include "frames/load/decode_png.h"
#include "frames/load/load_picture.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"

namespace {

using test_support::EncodePng;
using test_support::PngSpec;
using test_support::Rgb;

constexpr std::uint32_t Rgb24(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return frames::ColourValue(red, green, blue);
}

void ExpectOpaquePixels(const frames::Picture& picture, std::uint32_t width, std::uint32_t height,
                        const std::vector<std::uint32_t>& expected) {
  ASSERT_EQ(picture.Width(), static_cast<std::int32_t>(width));
  ASSERT_EQ(picture.Height(), static_cast<std::int32_t>(height));
  for (std::int32_t y = 0; y < picture.Height(); ++y) {
    for (std::int32_t x = 0; x < picture.Width(); ++x) {
      const auto index = static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x);
      EXPECT_EQ(picture.Pixel(x, y), expected[index]) << "pixel " << x << "," << y;
      EXPECT_EQ(picture.Row(y)[static_cast<std::size_t>(x) * 4 + 3], 255)
          << "alpha of " << x << "," << y;
    }
  }
}

struct PngCase {
  std::string name;
  PngSpec spec;
  std::vector<std::uint32_t> expected;  // colour values, row-major
};

// A width x height RGB (or grey when grey is set) pattern that differs in every pixel, so a
// pass of Adam7 put in the wrong place shows.
PngCase PatternCase(std::string name, std::uint32_t width, std::uint32_t height, int colourType,
                    int bitDepth) {
  PngCase c{std::move(name), {width, height, colourType, bitDepth, true, {}, {}, {}, {}}, {}};
  const unsigned levels = (1u << bitDepth) - 1;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      if (colourType == PNG_COLOR_TYPE_GRAY) {
        const unsigned level = (x + y * width) % (levels + 1);
        c.spec.samples.push_back(static_cast<std::uint16_t>(level));
        const auto grey = static_cast<std::uint8_t>(level * 255 / levels);
        c.expected.push_back(Rgb24(grey, grey, grey));
      } else {
        const auto red = static_cast<std::uint8_t>(x * 25);
        const auto green = static_cast<std::uint8_t>(y * 25);
        const auto blue = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
        c.spec.samples.insert(c.spec.samples.end(), {red, green, blue});
        c.expected.push_back(Rgb24(red, green, blue));
      }
    }
  }
  return c;
}

std::vector<PngCase> PngCases() {
  std::vector<PngCase> cases = {
      // Alpha blends over black in proportion: 51 is a fifth of 255, so every product is exact.
      {"rgba8",
       {4,
        1,
        PNG_COLOR_TYPE_RGB_ALPHA,
        8,
        false,
        {255, 100, 50, 51, 10, 20, 30, 0, 10, 20, 30, 255, 255, 255, 255, 128},
        {},
        {},
        {}},
       {Rgb24(51, 20, 10), 0, Rgb24(10, 20, 30), Rgb24(128, 128, 128)}},
      {"rgba16",
       {2,
        1,
        PNG_COLOR_TYPE_RGB_ALPHA,
        16,
        false,
        {0xffff, 0, 0xffff, 0x3333, 0x8080, 0x1010, 0xffff, 0xffff},
        {},
        {},
        {}},
       {Rgb24(51, 0, 51), Rgb24(128, 16, 255)}},
      {"rgb16",
       {1, 1, PNG_COLOR_TYPE_RGB, 16, false, {0x8080, 0x4040, 0xffff}, {}, {}, {}},
       {Rgb24(128, 64, 255)}},
      {"grey1",
       {3, 1, PNG_COLOR_TYPE_GRAY, 1, false, {1, 0, 1}, {}, {}, {}},
       {Rgb24(255, 255, 255), 0, Rgb24(255, 255, 255)}},
      {"grey2",
       {4, 1, PNG_COLOR_TYPE_GRAY, 2, false, {0, 1, 2, 3}, {}, {}, {}},
       {0, Rgb24(85, 85, 85), Rgb24(170, 170, 170), Rgb24(255, 255, 255)}},
      {"grey4",
       {3, 1, PNG_COLOR_TYPE_GRAY, 4, false, {0, 5, 15}, {}, {}, {}},
       {0, Rgb24(85, 85, 85), Rgb24(255, 255, 255)}},
      {"grey8",
       {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {100, 255}, {}, {}, {}},
       {Rgb24(100, 100, 100), Rgb24(255, 255, 255)}},
      {"grey16",
       {2, 1, PNG_COLOR_TYPE_GRAY, 16, false, {0x6464, 0xffff}, {}, {}, {}},
       {Rgb24(100, 100, 100), Rgb24(255, 255, 255)}},
      {"grey_alpha8",
       {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {200, 255, 255, 51}, {}, {}, {}},
       {Rgb24(200, 200, 200), Rgb24(51, 51, 51)}},
      {"grey_alpha16",
       {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, {0xffff, 0x3333}, {}, {}, {}},
       {Rgb24(51, 51, 51)}},
      // tRNS per palette entry: opaque, fully transparent, a fifth, and no entry (opaque).
      {"palette8_trns",
       {4,
        1,
        PNG_COLOR_TYPE_PALETTE,
        8,
        false,
        {0, 1, 2, 3},
        {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}},
        {255, 0, 51},
        {}},
       {Rgb24(255, 0, 0), 0, Rgb24(0, 0, 51), Rgb24(10, 20, 30)}},
      {"palette1",
       {3, 1, PNG_COLOR_TYPE_PALETTE, 1, false, {1, 0, 1}, {{1, 2, 3}, {200, 150, 100}}, {}, {}},
       {Rgb24(200, 150, 100), Rgb24(1, 2, 3), Rgb24(200, 150, 100)}},
      {"palette4",
       {2, 1, PNG_COLOR_TYPE_PALETTE, 4, false, {9, 1}, std::vector<Rgb>(10, Rgb{7, 8, 9}), {}, {}},
       {Rgb24(7, 8, 9), Rgb24(7, 8, 9)}},
      // A tRNS single colour leaves black exactly where the colour matches.
      {"rgb8_trns_colour",
       {2, 1, PNG_COLOR_TYPE_RGB, 8, false, {10, 20, 30, 10, 20, 31}, {}, {}, {10, 20, 30}},
       {0, Rgb24(10, 20, 31)}},
      {"grey8_trns",
       {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {100, 101}, {}, {}, {100}},
       {0, Rgb24(101, 101, 101)}},
      {"grey16_trns",
       {2, 1, PNG_COLOR_TYPE_GRAY, 16, false, {0x1234, 0x1235}, {}, {}, {0x1234}},
       {0, Rgb24(0x12, 0x12, 0x12)}},
  };
  cases.push_back(PatternCase("rgb8_interlaced", 9, 10, PNG_COLOR_TYPE_RGB, 8));
  cases.push_back(PatternCase("grey2_interlaced", 7, 5, PNG_COLOR_TYPE_GRAY, 2));
  PngCase palette = PatternCase("palette2_interlaced", 5, 3, PNG_COLOR_TYPE_GRAY, 2);
  palette.spec.colourType = PNG_COLOR_TYPE_PALETTE;
  palette.spec.palette = {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}};
  cases.push_back(palette);
  return cases;
}

TEST(DecodePng, EveryColourTypeAndDepthAsOpaqueBgra) {
  for (const PngCase& c : PngCases()) {
    SCOPED_TRACE(c.name);
    const frames::Picture picture = frames::DecodePng(EncodePng(c.spec));
    ExpectOpaquePixels(picture, c.spec.width, c.spec.height, c.expected);
  }
}

TEST(DecodePng, InterlacedDecodesLikeNonInterlaced) {
  PngCase plain = PatternCase("rgb8", 13, 11, PNG_COLOR_TYPE_RGB, 8);
  plain.spec.interlaced = false;
  PngCase adam7 = plain;
  adam7.spec.interlaced = true;
  EXPECT_NE(EncodePng(plain.spec), EncodePng(adam7.spec));
  EXPECT_EQ(frames::DecodePng(EncodePng(plain.spec)), frames::DecodePng(EncodePng(adam7.spec)));
}

std::vector<std::uint8_t> IhdrBody(std::uint32_t width, std::uint32_t height) {
  return test_support::IhdrBody(width, height, PNG_COLOR_TYPE_RGB_ALPHA);
}

TEST(DecodePng, RefusesDeclaredSizesPastTheLimits) {
  const struct {
    std::uint32_t width;
    std::uint32_t height;
  } cases[] = {
      {60000, 60000},                                                // area
      {16384, 16385},                                                // area, just past 2^28
      {static_cast<std::uint32_t>(frames::kMaxPictureSide) + 1, 1},  // side, past libpng's limit
      {1, 0x7fffffff},                                               // side, largest PNG allows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    try {
      frames::DecodePng(test_support::PngDeclaring(c.width, c.height, PNG_COLOR_TYPE_RGB_ALPHA));
      ADD_FAILURE() << "accepted";
    } catch (const frames::ELimitExceeded& e) {
      EXPECT_NE(
          std::string(e.what()).find(std::to_string(c.width) + " x " + std::to_string(c.height)),
          std::string::npos)
          << e.what();
    }
  }
}

TEST(DecodePng, EveryTruncationBeforeTheImageEndsIsAnError) {
  const std::vector<std::byte> file =
      EncodePng(PatternCase("rgb", 8, 8, PNG_COLOR_TYPE_RGB, 8).spec);
  const std::size_t iendSize = 12;
  for (std::size_t length = 0; length < file.size() - iendSize; ++length) {
    SCOPED_TRACE(length);
    try {
      frames::DecodePng(std::span(file).first(length));
      ADD_FAILURE() << "accepted";
    } catch (const frames::Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("PNG エラー: ", 0), 0u) << e.what();
    }
  }
  // Without IEND the image itself is complete.
  EXPECT_EQ(frames::DecodePng(std::span(file).first(file.size() - iendSize)).Width(), 8);
}

TEST(DecodePng, BrokenDataGivesLibpngsMessage) {
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto withChunks = [&](std::vector<std::vector<std::byte>> chunks) {
    std::vector<std::byte> file(reinterpret_cast<const std::byte*>(signature),
                                reinterpret_cast<const std::byte*>(signature) + 8);
    for (const auto& chunk : chunks) file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
  };
  using test_support::PngChunk;
  const std::vector<std::uint8_t> garbage = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc};
  std::vector<std::byte> damagedIdat =
      EncodePng(PatternCase("rgb", 4, 4, PNG_COLOR_TYPE_RGB, 8).spec);
  std::vector<std::byte> badCrc = damagedIdat;
  damagedIdat[45] ^= std::byte{0x01};  // inside the first IDAT's data
  badCrc[30] ^= std::byte{0x01};       // IHDR's CRC: signature 8, length and type 8, data 13

  // Japanese for the user, libpng's words after it for a diagnosis.
  const struct {
    const char* name;
    std::vector<std::byte> file;
    const char* message;
  } cases[] = {
      {"not a PNG", test_support::Bytes("GIF89a this is no PNG at all"),
       "PNG エラー: PNG ファイルではありません（Not a PNG file）"},
      {"IDAT not zlib",
       withChunks(
           {PngChunk("IHDR", IhdrBody(2, 2)), PngChunk("IDAT", garbage), PngChunk("IEND", {})}),
       "PNG エラー: 圧縮データが壊れています（IDAT: incorrect header check）"},
      {"IDAT too short",
       withChunks({PngChunk("IHDR", IhdrBody(2, 2)),
                   PngChunk("IDAT", std::vector<std::uint8_t>{0x78, 0x9c, 0x03, 0x00, 0x00, 0x00,
                                                              0x00, 0x01}),
                   PngChunk("IEND", {})}),
       "PNG エラー: 画像データが足りません（Not enough image data）"},
      {"no IDAT", withChunks({PngChunk("IHDR", IhdrBody(2, 2)), PngChunk("IEND", {})}),
       "PNG エラー: チャンクの順序が正しくありません（IEND: out of place）"},
      {"zero width", withChunks({PngChunk("IHDR", IhdrBody(0, 2)), PngChunk("IEND", {})}),
       "PNG エラー: ヘッダー (IHDR) が無効です（Invalid IHDR data）"},
      // zlib sees the damage before libpng reaches the chunk's checksum.
      {"damaged IDAT", damagedIdat,
       "PNG エラー: 圧縮データが壊れています（IDAT: invalid code lengths set）"},
      {"bad IHDR CRC", badCrc,
       "PNG エラー: チェックサムが一致しません。ファイルが壊れています（IHDR: CRC error）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      frames::DecodePng(c.file);
      ADD_FAILURE() << "accepted";
    } catch (const frames::Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
