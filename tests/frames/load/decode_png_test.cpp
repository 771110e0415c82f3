#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "frames/errors.h"
#include "frames/limits.h"
#include "frames/load/decode_png.h"
#include "frames/load/load_picture.h"
#include "frames/load/png_image_data.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"

namespace {

using test_support::EncodePng;
using test_support::PngSpec;
using test_support::Rgb;
using testing::HasSubstr;
using testing::StartsWith;
using testing::StrEq;
using testing::ThrowsMessage;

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
    const std::vector<std::byte> file =
        test_support::PngDeclaring(c.width, c.height, PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_THAT([&] { (void)frames::DecodePng(file); },
                ThrowsMessage<frames::ELimitExceeded>(
                    HasSubstr(std::to_string(c.width) + " x " + std::to_string(c.height))));
  }
}

TEST(DecodePng, EveryTruncationBeforeTheImageEndsIsAnError) {
  const std::vector<std::byte> file =
      EncodePng(PatternCase("rgb", 8, 8, PNG_COLOR_TYPE_RGB, 8).spec);
  const std::size_t iendSize = 12;
  for (std::size_t length = 0; length < file.size() - iendSize; ++length) {
    SCOPED_TRACE(length);
    EXPECT_THAT([&] { (void)frames::DecodePng(std::span(file).first(length)); },
                ThrowsMessage<frames::Error>(StartsWith("PNG エラー: ")));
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
    EXPECT_THAT([&] { (void)frames::DecodePng(c.file); },
                ThrowsMessage<frames::Error>(StrEq(c.message)));
  }
}

// What the direct reading of 8-bit RGB and RGBA image data is checked with: files whose every
// row is filtered as the case says and whose zlib stream is cut into IDAT chunks at will,
// which libpng's own writer would not produce.
struct PlainPng {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int channels = 3;                    // 3 RGB, 4 RGBA
  std::vector<std::uint8_t> samples;   // row-major, `channels` per pixel
  std::vector<int> filters;            // per row, repeated; 0 none ... 4 Paeth
  std::vector<std::size_t> idatSizes;  // the stream's first chunks; the rest in one more
};

int PaethPredictor(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// The filtered rows, each behind its filter byte (PNG 9.2, applied as an encoder does).
std::vector<std::uint8_t> FilteredRows(const PlainPng& png) {
  const std::size_t rowBytes = png.width * static_cast<std::size_t>(png.channels);
  const auto bpp = static_cast<std::size_t>(png.channels);
  std::vector<std::uint8_t> out;
  for (std::size_t y = 0; y < png.height; ++y) {
    const int filter = png.filters[y % png.filters.size()];
    out.push_back(static_cast<std::uint8_t>(filter));
    const std::uint8_t* row = png.samples.data() + y * rowBytes;
    const std::uint8_t* prior = y > 0 ? row - rowBytes : nullptr;
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const int a = i >= bpp ? row[i - bpp] : 0;
      const int b = prior != nullptr ? prior[i] : 0;
      const int c = prior != nullptr && i >= bpp ? prior[i - bpp] : 0;
      const int predictor = filter == 1   ? a
                            : filter == 2 ? b
                            : filter == 3 ? (a + b) / 2
                            : filter == 4 ? PaethPredictor(a, b, c)
                                          : 0;
      out.push_back(static_cast<std::uint8_t>(row[i] - predictor));
    }
  }
  return out;
}

std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6), Z_OK);
  out.resize(size);
  return out;
}

std::vector<std::byte> PlainPngFile(const PlainPng& png, const std::vector<std::uint8_t>& stream) {
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::byte> file(reinterpret_cast<const std::byte*>(signature),
                              reinterpret_cast<const std::byte*>(signature) + 8);
  auto append = [&](const std::vector<std::byte>& chunk) {
    file.insert(file.end(), chunk.begin(), chunk.end());
  };
  append(test_support::PngChunk(
      "IHDR",
      test_support::IhdrBody(png.width, png.height,
                             png.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA)));
  std::size_t at = 0;
  for (const std::size_t size : png.idatSizes) {
    const std::size_t take = std::min(size, stream.size() - at);
    append(test_support::PngChunk(
        "IDAT",
        std::vector<std::uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                  stream.begin() + static_cast<std::ptrdiff_t>(at + take))));
    at += take;
  }
  append(test_support::PngChunk(
      "IDAT",
      std::vector<std::uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.end())));
  append(test_support::PngChunk("IEND", {}));
  return file;
}

// Noise with flat runs and repeated rows among it, so that every branch of every predictor,
// ties included, is taken; alpha 0, 255 and in between.
PlainPng PlainPngCase(std::uint32_t width, std::uint32_t height, int channels,
                      std::vector<int> filters, std::vector<std::size_t> idatSizes = {}) {
  PlainPng png{width, height, channels, {}, std::move(filters), std::move(idatSizes)};
  std::mt19937 random(width * 131 + height * 7 + static_cast<std::uint32_t>(channels));
  const std::size_t rowBytes = width * static_cast<std::size_t>(channels);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < rowBytes; ++i) {
      std::uint8_t value = static_cast<std::uint8_t>(random());
      if (y % 3 == 1) value = png.samples[png.samples.size() - rowBytes];  // as the row above
      if (i % 7 < 2 && i >= rowBytes / 2) value = 200;                     // flat
      png.samples.push_back(value);
    }
  }
  return png;
}

// Four levels only: the three distances of the Paeth predictor tie often.
PlainPng FewLevels(PlainPng png) {
  for (std::uint8_t& sample : png.samples) sample = static_cast<std::uint8_t>(sample % 4);
  return png;
}

std::vector<std::uint32_t> ExpectedPixels(const PlainPng& png) {
  std::vector<std::uint32_t> pixels;
  const auto channels = static_cast<std::size_t>(png.channels);
  for (std::size_t i = 0; i < png.samples.size(); i += channels) {
    const unsigned alpha = channels == 4 ? png.samples[i + 3] : 255;
    auto blend = [&](std::uint8_t v) { return static_cast<std::uint8_t>((v * alpha + 127) / 255); };
    pixels.push_back(
        Rgb24(blend(png.samples[i]), blend(png.samples[i + 1]), blend(png.samples[i + 2])));
  }
  return pixels;
}

// Where the image data starts in a file of PlainPngFile: signature, IHDR, first IDAT header.
constexpr std::size_t kFirstIdatData = 8 + 25 + 8;

// Rows two by two under every pair of filters, the first row of each pair at an even row:
// rows are unfiltered in pairs where that pays.
std::vector<int> EveryPairOfFilters() {
  std::vector<int> filters;
  for (int above = 0; above <= 4; ++above) {
    for (int below = 0; below <= 4; ++below) filters.insert(filters.end(), {above, below});
  }
  return filters;
}

TEST(DecodePng, DirectReadingGivesTheSourcePixelsForEveryFilterAndChunking) {
  const struct {
    const char* name;
    PlainPng png;
  } cases[] = {
      {"rgb, 1 pixel", PlainPngCase(1, 1, 3, {0})},
      {"rgb none", PlainPngCase(5, 4, 3, {0})},
      {"rgb sub", PlainPngCase(5, 4, 3, {1})},
      {"rgb up", PlainPngCase(5, 4, 3, {2})},
      {"rgb average", PlainPngCase(5, 4, 3, {3})},
      {"rgb paeth", PlainPngCase(17, 9, 3, {4})},
      {"rgb paeth, 1 column", PlainPngCase(1, 6, 3, {4})},
      {"rgb paeth, few levels", FewLevels(PlainPngCase(19, 13, 3, {4}))},
      {"rgba paeth", PlainPngCase(17, 9, 4, {4})},
      {"rgba every filter", PlainPngCase(13, 11, 4, {0, 1, 2, 3, 4, 4, 3, 2, 1})},
      {"rgb every filter", PlainPngCase(2, 11, 3, {4, 3, 2, 1, 0})},
      {"rgb every pair of filters, odd height", PlainPngCase(7, 51, 3, EveryPairOfFilters())},
      {"rgba every pair of filters", PlainPngCase(5, 50, 4, EveryPairOfFilters())},
      {"rgb every pair of filters, few levels",
       FewLevels(PlainPngCase(9, 50, 3, EveryPairOfFilters()))},
      // The stream spread over many chunks, one byte each, and with empty chunks between.
      {"rgb in one-byte chunks", PlainPngCase(6, 5, 3, {4, 1}, std::vector<std::size_t>(40, 1))},
      // The header whole in the first chunk, so ISA-L reads it where it is built in, fed a
      // byte at a time after that.
      {"rgb in one-byte chunks after the header", PlainPngCase(6, 5, 3, {4, 1},
                                                               [] {
                                                                 std::vector<std::size_t> sizes(60,
                                                                                                1);
                                                                 sizes[0] = 2;
                                                                 return sizes;
                                                               }())},
      {"rgba with empty chunks", PlainPngCase(6, 5, 4, {3, 4}, {0, 7, 0, 0, 9, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::byte> file = PlainPngFile(c.png, Deflate(FilteredRows(c.png)));
    const std::optional<frames::Picture> decoded = frames::DecodePlainPngImage(
        file, kFirstIdatData, c.png.channels, static_cast<std::int32_t>(c.png.width),
        static_cast<std::int32_t>(c.png.height));
    ASSERT_TRUE(decoded.has_value());
    const frames::Picture& direct = *decoded;
    ExpectOpaquePixels(direct, c.png.width, c.png.height, ExpectedPixels(c.png));
    EXPECT_EQ(frames::DecodePng(file), direct);
    EXPECT_EQ(frames::DecodePngByRoute(file, frames::PngRoute::kLibpngOnly), direct);
  }
}

struct PngOutcome {
  std::optional<frames::Picture> picture;
  std::string message;
};

PngOutcome DecodePngBy(std::span<const std::byte> file, frames::PngRoute route) {
  try {
    return {frames::DecodePngByRoute(file, route), {}};
  } catch (const frames::Error& e) {
    return {std::nullopt, e.what()};
  }
}

void ExpectSameOutcome(std::span<const std::byte> file) {
  const PngOutcome direct = DecodePngBy(file, frames::PngRoute::kPlainImageDataDirect);
  const PngOutcome libpng = DecodePngBy(file, frames::PngRoute::kLibpngOnly);
  EXPECT_EQ(direct.message, libpng.message);
  EXPECT_EQ(direct.picture.has_value(), libpng.picture.has_value());
  if (direct.picture && libpng.picture) {
    EXPECT_TRUE(*direct.picture == *libpng.picture);
  }
}

// Whatever is wrong with the image data, the direct reading takes only what libpng takes, with
// the same pixels, and a file it gives up on gets libpng's own message.
TEST(DecodePng, DirectReadingAgreesWithLibpngOnDamagedAndUnusualStreams) {
  const PlainPng png = PlainPngCase(7, 6, 4, {4, 1, 3, 2, 0}, {20, 0, 15});
  const std::vector<std::uint8_t> rows = FilteredRows(png);
  const std::vector<std::uint8_t> stream = Deflate(rows);
  const std::vector<std::byte> intact = PlainPngFile(png, stream);

  // Every truncation and every damaged byte of the file, checksums and all.
  for (std::size_t length = 0; length <= intact.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    ExpectSameOutcome(std::span(intact).first(length));
  }
  for (std::size_t at = 8; at < intact.size(); ++at) {
    SCOPED_TRACE("file byte " + std::to_string(at));
    std::vector<std::byte> damaged = intact;
    damaged[at] ^= std::byte{0x21};
    ExpectSameOutcome(damaged);
  }
  // Damage inside the zlib stream behind correct chunk checksums: broken codes, wrong Adler-32,
  // a stream that ends early or late.
  for (std::size_t at = 0; at < stream.size(); ++at) {
    SCOPED_TRACE("stream byte " + std::to_string(at));
    std::vector<std::uint8_t> damaged = stream;
    damaged[at] ^= 0x04;
    ExpectSameOutcome(PlainPngFile(png, damaged));
  }
  // Intact streams of unusual shape.
  const auto withRows = [&](std::vector<std::uint8_t> filtered) {
    return PlainPngFile(png, Deflate(filtered));
  };
  std::vector<std::uint8_t> badFilter = rows;
  badFilter[0] = 5;
  std::vector<std::uint8_t> oneRowShort(rows.begin(), rows.end() - 29);
  std::vector<std::uint8_t> oneByteMore = rows;
  oneByteMore.push_back(0);
  std::vector<std::uint8_t> trailing = stream;
  trailing.insert(trailing.end(), {1, 2, 3});
  PlainPng twoStreams = png;
  twoStreams.idatSizes = {stream.size()};
  std::vector<std::uint8_t> doubled = stream;
  doubled.insert(doubled.end(), stream.begin(), stream.end());
  // The data padded with empty stored blocks (5 bytes each) up to the longest chunk that is
  // read directly, and past it.
  const auto padded = [&](std::size_t length) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 6), Z_OK);
    std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(rows.size())) + 16);
    z.next_in = const_cast<Bytef*>(rows.data());
    z.avail_in = static_cast<uInt>(rows.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    while (out.size() + 5 + 5 + 4 <= length) out.insert(out.end(), {0, 0, 0, 0xff, 0xff});
    out.insert(out.end(), {1, 0, 0, 0xff, 0xff});  // the last block, empty too
    const uLong adler =
        adler32(adler32(0, nullptr, 0), rows.data(), static_cast<uInt>(rows.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(adler >> shift));
    PlainPng whole = png;
    whole.idatSizes = {};
    return PlainPngFile(whole, out);
  };
  const std::size_t longestDirect = rows.size() + 6 + 5 * (rows.size() / 32566 + 1);
  const std::vector<std::byte> longest = padded(longestDirect);
  const std::vector<std::byte> tooLong = padded(longestDirect + 40);
  // The stream's second part in a chunk of another type, checksum and all.
  PlainPng splitAt30 = png;
  splitAt30.idatSizes = {30};
  std::vector<std::byte> otherType = PlainPngFile(splitAt30, stream);
  const std::size_t second = kFirstIdatData + 30 + 4;  // its length field
  std::memcpy(&otherType[second + 4], "zzZz", 4);
  const std::size_t secondLength = stream.size() - 30;
  const uLong secondCrc =
      crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(&otherType[second + 4]),
            static_cast<uInt>(secondLength + 4));
  for (std::size_t i = 0; i < 4; ++i) {
    otherType[second + 8 + secondLength + i] = static_cast<std::byte>(secondCrc >> (24 - 8 * i));
  }
  std::vector<std::byte> noIend = intact;
  noIend.resize(noIend.size() - 12);
  const struct {
    const char* name;
    std::vector<std::byte> file;
  } unusual[] = {
      {"unknown filter", withRows(badFilter)},
      {"a row short", withRows(oneRowShort)},
      {"a byte too many", withRows(oneByteMore)},
      {"bytes after the stream", PlainPngFile(png, trailing)},
      {"a second stream in the next chunk", PlainPngFile(twoStreams, doubled)},
      {"no IEND", noIend},
      {"the stream going on in another chunk", otherType},
      {"the longest chunk read directly", longest},
      {"a longer chunk", tooLong},
  };
  for (const auto& c : unusual) {
    SCOPED_TRACE(c.name);
    ExpectSameOutcome(c.file);
  }
  // Each stream is read within the window its header declares: matches reaching 600 bytes
  // back, where the header allows 512, are refused by both readings; with the header's 32
  // KiB they decode.
  const PlainPng wide = PlainPngCase(64, 40, 3, {0});
  std::vector<std::uint8_t> repeating((64 * 3 + 1) * 40);
  for (std::size_t i = 0; i < repeating.size(); ++i) {
    repeating[i] = i % (64 * 3 + 1) == 0 ? 0 : static_cast<std::uint8_t>((i % 600) * 37 % 251);
  }
  const std::vector<std::uint8_t> farMatches = Deflate(repeating);
  std::vector<std::uint8_t> smallWindow = farMatches;
  smallWindow[0] = 0x18;  // deflate, a 512-byte window
  smallWindow[1] = static_cast<std::uint8_t>(
      (smallWindow[1] & 0xE0) + (31 - (0x18 * 256 + (smallWindow[1] & 0xE0)) % 31) % 31);
  for (const auto& [name, windowed] : {std::pair{"matches beyond the declared window", smallWindow},
                                       std::pair{"matches within it", farMatches}}) {
    SCOPED_TRACE(name);
    ExpectSameOutcome(PlainPngFile(wide, windowed));
  }
  EXPECT_FALSE(
      frames::DecodePlainPngImage(PlainPngFile(wide, smallWindow), kFirstIdatData, 3, 64, 40)
          .has_value());
  EXPECT_TRUE(frames::DecodePlainPngImage(PlainPngFile(wide, farMatches), kFirstIdatData, 3, 64, 40)
                  .has_value());

  // These decode; the others above are refused in libpng's words.
  EXPECT_EQ(frames::DecodePng(noIend), frames::DecodePng(intact));
  EXPECT_EQ(frames::DecodePng(longest), frames::DecodePng(intact));
  EXPECT_EQ(frames::DecodePng(tooLong), frames::DecodePng(intact));
  EXPECT_TRUE(frames::DecodePlainPngImage(longest, kFirstIdatData, 4, 7, 6).has_value());
  EXPECT_FALSE(frames::DecodePlainPngImage(tooLong, kFirstIdatData, 4, 7, 6).has_value());
}

}  // namespace

// Kept alpha: the file's own alpha and unblended colours, from RGBA of 8 and 16 bits, a
// palette's tRNS and a grey tRNS colour, by both routes alike; opaque files come out as ever.
TEST(DecodePng, KeepsAlphaWhenAsked) {
  using test_support::PngSpec;
  struct Case {
    const char* name;
    PngSpec spec;
    std::vector<std::uint8_t> bgra;  // the expected bytes
  };
  const Case cases[] = {
      {"rgba8",
       {2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {255, 100, 50, 51, 10, 20, 30, 0}, {}, {}, {}},
       {50, 100, 255, 51, 30, 20, 10, 0}},
      {"rgba16",
       {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, {0xffff, 0, 0x8080, 0x7f7f}, {}, {}, {}},
       {128, 0, 255, 127}},
      {"palette with tRNS",
       {2, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {0, 1}, {{1, 2, 3}, {4, 5, 6}}, {0}, {}},
       {3, 2, 1, 0, 6, 5, 4, 255}},
      {"grey with a transparent colour",
       {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {7, 9}, {}, {}, {9}},
       {7, 7, 7, 255, 9, 9, 9, 0}},
      {"rgb8, opaque", {1, 1, PNG_COLOR_TYPE_RGB, 8, false, {1, 2, 3}, {}, {}, {}}, {3, 2, 1, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::byte> file = test_support::EncodePng(c.spec);
    for (const frames::PngRoute route :
         {frames::PngRoute::kPlainImageDataDirect, frames::PngRoute::kLibpngOnly}) {
      const frames::Picture picture =
          frames::DecodePngByRoute(file, route, frames::PictureAlpha::Kept);
      EXPECT_EQ(std::vector<std::uint8_t>(picture.Bytes().begin(), picture.Bytes().end()), c.bgra);
    }
  }
}
