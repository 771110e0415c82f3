/*
 * Tests DecodeBmp by building BMP files from a BmpLayout with test_support::MakeBmp, decoding them
 * and comparing the width, the height and each pixel's colour value against hand-worked tables.
 * Row and Rows assemble the pixel bytes in file order. Colours flattens a decoded picture top row
 * first and also checks that every pixel is opaque, and ExpectDecodes runs a table of such cases.
 * The error tests match the thrown type and message text exactly, by prefix or by substring.
 * Sweeps over truncated, corrupted and random files check that any result is either a
 * frames::Error or an opaque picture of the declared size.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frames/errors.h"
#include "frames/load/decode_bmp.h"
#include "frames/load/load_picture.h"
#include "tests/support/pictures.h"

// The BMP files below are laid out field by field and row by row, as they are read.
// clang-format off
namespace {

using frames::ColourValue;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using testing::StrEq;
using testing::ThrowsMessage;

// The whole message for data that fails the signature check. Longer invalid-file messages start
// with it, followed by a full-width opening parenthesis and a reason.
const std::string kInvalid = "ビットマップ画像が無効です";

using test_support::BmpLayout;
using test_support::MakeBmp;
// Compression codes for the layouts, taken from the support header so that the tests and MakeBmp
// agree on the numbers.
constexpr std::uint32_t kRle8 = test_support::kBmpRle8;
constexpr std::uint32_t kRle4 = test_support::kBmpRle4;
constexpr std::uint32_t kBitfields = test_support::kBmpBitfields;
constexpr std::uint32_t kAlphaBitfields = test_support::kBmpAlphaBitfields;

// The plain value 0. Pixels that an RLE stream never reaches, and palette indices with no entry,
// must read as this.
constexpr std::uint32_t kBlack = 0;
constexpr std::uint32_t kWhite = ColourValue(255, 255, 255);
constexpr std::uint32_t kRed = ColourValue(255, 0, 0);
constexpr std::uint32_t kGreen = ColourValue(0, 255, 0);
constexpr std::uint32_t kBlue = ColourValue(0, 0, 255);
// What the 24-bit pixel 0x4080C0 decodes to: written little-endian its bytes are C0, 80, 40, so
// the top byte, 0x40, is the red one.
constexpr std::uint32_t kGrey = ColourValue(0x40, 0x80, 0xC0);

// Index 0 is white on purpose: pixels an RLE stream never writes must come out black, not
// palette entry 0.
const std::vector<std::uint32_t> kPalette4 = {kWhite, kRed, kGreen, kBlue};

// Writes v little-endian at `at`, or nothing when the four bytes would run past the end. This lets
// the garbage test patch header fields into short random files without growing them.
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  if (at + 4 > out.size()) return;
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// The decoder takes std::byte while the layouts are built as uint8_t, so each byte is converted
// one by one.
std::vector<std::byte> ToBytes(const std::vector<std::uint8_t>& v) {
  std::vector<std::byte> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = static_cast<std::byte>(v[i]);
  return out;
}

// One row of `bits`-bit values (palette indices packed from the high bits, or little-endian
// pixels), padded with 0xAA to a multiple of four bytes.
std::vector<std::uint8_t> Row(int bits, const std::vector<std::uint32_t>& values) {
  std::vector<std::uint8_t> row;
  if (bits < 8) {
    // Sub-byte depths pack their values into just enough bytes: for example 3 values at 4 bits are
    // 12 bits, which rounds up to 2 bytes.
    row.assign((values.size() * static_cast<std::size_t>(bits) + 7) / 8, 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::size_t bit = i * static_cast<std::size_t>(bits);
      // The first value takes the high bits. At 4 bits, value 1 shifts by 8 - 4 - 0 = 4 to 0x10,
      // value 2 shifts by 0 to make 0x12, and value 3 starts byte 1 as 0x30.
      row[bit / 8] |= static_cast<std::uint8_t>(values[i] << (8 - bits - bit % 8));
    }
  } else {
    // Depths of 8 bits and more store each value low byte first, in bits / 8 bytes, so the 24-bit
    // 0xFF0000 becomes 00 00 FF.
    for (const std::uint32_t v : values) {
      for (int k = 0; k < bits / 8; ++k) row.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    }
  }
  while (row.size() % 4 != 0) row.push_back(0xAA);
  return row;
}

// Rows in file order.
std::vector<std::uint8_t> Rows(const std::vector<std::vector<std::uint8_t>>& rows) {
  std::vector<std::uint8_t> out;
  // The rows are joined as given. For a bottom-up layout the first row given becomes the bottom
  // row of the picture.
  for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
  return out;
}

// Colour values, top row first; fails the test if any pixel is not opaque.
std::vector<std::uint32_t> Colours(const frames::Picture& picture) {
  std::vector<std::uint32_t> out;
  for (std::int32_t y = 0; y < picture.Height(); ++y) {
    const auto row = picture.Row(y);
    for (std::int32_t x = 0; x < picture.Width(); ++x) {
      // A side check on every pixel. The sweeps call Colours only for this, so each decoded
      // picture must be fully opaque.
      EXPECT_EQ(row[static_cast<std::size_t>(x) * 4 + 3], 255) << "alpha at " << x << "," << y;
      out.push_back(picture.Pixel(x, y));
    }
  }
  return out;
}

struct DecodeCase {
  const char* name;
  BmpLayout layout;
  std::int32_t width;
  std::int32_t height;
  // The expected colours are listed top row first, whatever the file's row order. This is why
  // bottom-up tables list their rows in reverse.
  std::vector<std::uint32_t> colours;  // top row first
};

// Runs every case under its own trace. A frames::Error thrown by the decoder is recorded as a
// failure and the loop moves on, so one bad case does not hide the others.
void ExpectDecodes(const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    frames::Picture picture;
    try {
      picture = frames::DecodeBmp(MakeBmp(c.layout));
    } catch (const frames::Error& e) {
      ADD_FAILURE() << "threw: " << e.what();
      continue;
    }
    EXPECT_EQ(picture.Width(), c.width);
    EXPECT_EQ(picture.Height(), c.height);
    EXPECT_EQ(Colours(picture), c.colours);
  }
}

// The 5-5-5 pixel 0xC210 loses its top bit to become 0x4210, whose three 5-bit fields are each 16;
// 16 * 255 / 31 = 131.6, which rounds to 132.
const std::uint32_t k555Grey = ColourValue(132, 132, 132);  // 16 of 31, rounded

// Each layout is bottom-up unless its height is negative. In the 1-bit case the second row given
// is the top row, so it comes first in the expected list. In the 5-6-5 case, green 0x0400 >> 5 =
// 32 of 63, and 32 * 255 / 63 = 129.5 gives 130. The 10-10-10-2 case puts 512 of 1023 in each
// channel, which gives 128.
TEST(DecodeBmp, DecodesEveryDepthAndCompression) {
  // Bottom-up unless stated: the first row written is the bottom one.
  std::vector<DecodeCase> cases = {
      {"1 bit, row wider than a byte",
       {.width = 10, .height = 2, .bits = 1, .palette = {kRed, kBlue},
        .pixels = Rows({Row(1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 0}),
                        Row(1, {0, 1, 0, 0, 0, 0, 0, 0, 1, 1})})},
       10, 2,
       {kRed, kBlue, kRed, kRed, kRed, kRed, kRed, kRed, kBlue, kBlue,
        kBlue, kBlue, kBlue, kBlue, kBlue, kBlue, kBlue, kBlue, kBlue, kRed}},
      {"2 bits",
       {.width = 5, .height = 1, .bits = 2, .palette = kPalette4,
        .pixels = Row(2, {3, 2, 1, 0, 3})},
       5, 1, {kBlue, kGreen, kRed, kWhite, kBlue}},
      {"4 bits, odd width",
       {.width = 3, .height = 2, .bits = 4, .palette = kPalette4,
        .pixels = Rows({Row(4, {1, 2, 3}), Row(4, {0, 3, 1})})},
       3, 2, {kWhite, kBlue, kRed, kRed, kGreen, kBlue}},
      {"8 bits",
       {.width = 3, .height = 2, .bits = 8, .palette = kPalette4,
        .pixels = Rows({Row(8, {1, 2, 3}), Row(8, {3, 0, 2})})},
       3, 2, {kBlue, kWhite, kGreen, kRed, kGreen, kBlue}},
      {"16 bits default 5-5-5, top bit ignored",
       {.width = 5, .height = 1, .bits = 16,
        .pixels = Row(16, {0x7C00, 0x03E0, 0x001F, 0xC210, 0x8000})},
       5, 1, {kRed, kGreen, kBlue, k555Grey, kBlack}},
      {"16 bits bit fields 5-6-5",
       {.width = 3, .height = 1, .bits = 16, .compression = kBitfields,
        .masks = {0xF800, 0x07E0, 0x001F}, .pixels = Row(16, {0xF800, 0x0400, 0x001F})},
       3, 1, {kRed, ColourValue(0, 130, 0), kBlue}},
      {"24 bits, padded rows",
       {.width = 2, .height = 2, .bits = 24,
        .pixels = Rows({Row(24, {0xFF0000, 0x00FF00}), Row(24, {0x0000FF, 0x4080C0})})},
       2, 2, {kBlue, ColourValue(0x40, 0x80, 0xC0), kRed, kGreen}},
      {"32 bits, fourth byte is not alpha",
       {.width = 3, .height = 1, .bits = 32,
        .pixels = Row(32, {0x00FF0000, 0x80408010, 0xFF000000})},
       3, 1, {kRed, ColourValue(0x40, 0x80, 0x10), kBlack}},
      {"32 bits bit fields, red in the low byte",
       {.width = 2, .height = 1, .bits = 32, .compression = kBitfields,
        .masks = {0x000000FF, 0x0000FF00, 0x00FF0000}, .pixels = Row(32, {0x000000FF, 0xC08040})},
       2, 1, {kRed, ColourValue(0x40, 0x80, 0xC0)}},
      {"32 bits alpha bit fields after a 40-byte header",
       {.width = 2, .height = 1, .bits = 32, .compression = kAlphaBitfields,
        .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
        .pixels = Row(32, {0x00FF0000, 0x000000FF})},
       2, 1, {kRed, kBlue}},
      {"32 bits 10-10-10-2 in a V4 header",
       {.headerSize = 108, .width = 2, .height = 1, .bits = 32, .compression = kBitfields,
        .masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
        .pixels = Row(32, {0x3FF00000, (512u << 20) | (512u << 10) | 512u})},
       2, 1, {kRed, ColourValue(128, 128, 128)}},
      {"8 bits top-down",
       {.width = 2, .height = -2, .bits = 8, .palette = kPalette4,
        .pixels = Rows({Row(8, {1, 2}), Row(8, {3, 0})})},
       2, 2, {kRed, kGreen, kBlue, kWhite}},
      {"RLE8: runs, delta, absolute run, end of line, end of bitmap",
       {.width = 4, .height = 3, .bits = 8, .compression = kRle8, .palette = kPalette4,
        .pixels = {0x02, 0x01, 0x00, 0x00,                          // line 0
                   0x00, 0x02, 0x01, 0x00,                          // line 1: x = 1
                   0x00, 0x03, 0x02, 0x03, 0x01, 0x00, 0x00, 0x00,  // odd run, padded
                   0x01, 0x03, 0x00, 0x01}},                        // line 2
       4, 3,
       {kBlue, kBlack, kBlack, kBlack,
        kBlack, kGreen, kBlue, kRed,
        kRed, kRed, kBlack, kBlack}},
      {"RLE4: alternating runs, odd absolute run",
       {.width = 6, .height = 2, .bits = 4, .compression = kRle4, .palette = kPalette4,
        .pixels = {0x03, 0x12, 0x00, 0x03, 0x31, 0x20, 0x00, 0x00,  // line 0
                   0x00, 0x05, 0x12, 0x31, 0x20, 0x00,              // 3 bytes + pad
                   0x01, 0x30, 0x00, 0x01}},                        // line 1
       6, 2,
       {kRed, kGreen, kBlue, kRed, kGreen, kBlue,
        kRed, kGreen, kRed, kBlue, kRed, kGreen}},
      {"RLE8 top-down",
       {.width = 1, .height = -2, .bits = 8, .compression = kRle8, .palette = kPalette4,
        .pixels = {0x01, 0x01, 0x00, 0x00, 0x01, 0x02}},
       1, 2, {kRed, kGreen}},
  };
  ExpectDecodes(cases);
}

TEST(DecodeBmp, ReadsEveryHeaderSize) {
  // The 8-bit row indexes palette entries 2 and 1, so it decodes to green then red under every
  // header that carries kPalette4.
  const std::vector<std::uint8_t> pixels8 = Rows({Row(8, {2, 1})});
  // 0x4080C0 gives kGrey and 0x0000FF gives blue, the same under every header size that the loop
  // below tries.
  const std::vector<std::uint8_t> pixels24 = Rows({Row(24, {0x4080C0, 0x0000FF})});
  const std::vector<std::uint32_t> expected8 = {kGreen, kRed};
  const std::vector<std::uint32_t> expected24 = {kGrey, kBlue};
  // The 12-byte core header stores 3-byte palette entries, and 16 and 64 are the short and full
  // OS/2 2.x sizes. In the V3 case the pixel 0x00FF0001 sets only the green mask's byte and the
  // alpha mask's bit, and the result is plain opaque green.
  std::vector<DecodeCase> cases = {
      {"OS/2 core header, 3-byte palette entries",
       {.headerSize = 12, .width = 2, .bits = 8, .palette = kPalette4, .pixels = pixels8},
       2, 1, expected8},
      {"OS/2 core header, 24 bits",
       {.headerSize = 12, .width = 2, .pixels = pixels24}, 2, 1, expected24},
      {"OS/2 2.x header cut after the bit count",
       {.headerSize = 16, .width = 2, .bits = 8, .palette = kPalette4, .pixels = pixels8},
       2, 1, expected8},
      {"OS/2 2.x full header",
       {.headerSize = 64, .width = 2, .bits = 8, .palette = kPalette4, .pixels = pixels8},
       2, 1, expected8},
      {"OS/2 2.x RLE8",
       {.headerSize = 64, .width = 2, .bits = 8, .compression = kRle8, .palette = kPalette4,
        .pixels = {0x01, 0x02, 0x01, 0x01, 0x00, 0x01}},
       2, 1, expected8},
      {"info header", {.headerSize = 40, .width = 2, .pixels = pixels24}, 2, 1, expected24},
      {"V2 header", {.headerSize = 52, .width = 2, .pixels = pixels24}, 2, 1, expected24},
      {"V3 header", {.headerSize = 56, .width = 2, .pixels = pixels24}, 2, 1, expected24},
      {"V4 header", {.headerSize = 108, .width = 2, .pixels = pixels24}, 2, 1, expected24},
      {"V5 header", {.headerSize = 124, .width = 2, .pixels = pixels24}, 2, 1, expected24},
      {"header longer than V5", {.headerSize = 140, .width = 2, .pixels = pixels24}, 2, 1,
       expected24},
      {"V5 header, 8 bits",
       {.headerSize = 124, .width = 2, .bits = 8, .palette = kPalette4, .pixels = pixels8},
       2, 1, expected8},
      {"V2 header carries the masks",
       {.headerSize = 52, .width = 2, .bits = 16, .compression = kBitfields,
        .masks = {0x001F, 0x07E0, 0xF800}, .pixels = Row(16, {0x001F, 0xF800})},
       2, 1, {kRed, kBlue}},
      {"V3 header carries the masks and an ignored alpha mask",
       {.headerSize = 56, .width = 1, .bits = 32, .compression = kBitfields,
        .masks = {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF},
        .pixels = Row(32, {0x00FF0001})},
       1, 1, {kGreen}},
  };
  ExpectDecodes(cases);
}

// Builds each top-down file by reversing the rows of a bottom-up one and negating the height. Both
// must decode to the same picture.
TEST(DecodeBmp, TopDownMatchesBottomUp) {
  const std::vector<BmpLayout> layouts = {
      {.width = 3, .height = 3, .bits = 4, .palette = kPalette4,
       .pixels = Rows({Row(4, {1, 2, 3}), Row(4, {0, 1, 2}), Row(4, {0, 3, 3})})},
      {.width = 2, .height = 3, .bits = 24,
       .pixels = Rows({Row(24, {1, 2}), Row(24, {3, 4}), Row(24, {5, 6})})},
      {.width = 2, .height = 2, .bits = 16, .compression = kBitfields,
       .masks = {0xF800, 0x07E0, 0x001F},
       .pixels = Rows({Row(16, {0x1234, 0xFFFF}), Row(16, {0x8000, 0x0001})})},
  };
  for (const BmpLayout& bottomUp : layouts) {
    SCOPED_TRACE(bottomUp.bits);
    BmpLayout topDown = bottomUp;
    topDown.height = -bottomUp.height;
    // Every row produced by Row has the same padded size, so dividing the total by the height
    // gives the stride.
    const std::size_t stride = bottomUp.pixels.size() / static_cast<std::size_t>(bottomUp.height);
    topDown.pixels.clear();
    // The unsigned counter counts down from height - 1 to 0 and stops after row 0 without
    // wrapping.
    for (std::size_t row = static_cast<std::size_t>(bottomUp.height); row-- > 0;) {
      const auto begin = bottomUp.pixels.begin() + static_cast<std::ptrdiff_t>(row * stride);
      topDown.pixels.insert(topDown.pixels.end(), begin, begin + static_cast<std::ptrdiff_t>(stride));
    }
    const frames::Picture expected = frames::DecodeBmp(MakeBmp(bottomUp));
    EXPECT_EQ(frames::DecodeBmp(MakeBmp(topDown)), expected);
    // The first and last pixels differ, so a decoder that ignored the sign of the height would
    // fail the comparison above rather than pass it by chance.
    EXPECT_NE(Colours(expected)[0], Colours(expected).back());
  }
}

// Each channel is taken through its mask, shifted down and scaled to 0..255 against the mask's own
// maximum, rounding half up.
TEST(DecodeBmp, ScalesMasksOfAnyWidth) {
  const auto masked = [](std::vector<std::uint32_t> masks, std::uint32_t pixel) {
    return BmpLayout{.width = 1, .bits = 32, .compression = kBitfields, .masks = std::move(masks),
                   .pixels = Row(32, {pixel})};
  };
  // In the 16-within-32 case, red reads 0x8000 of 0xFFFF, which scales to 127.5 and rounds to 128.
  // Green reads 1 of 65535, which rounds to 0. A one-bit mask can only give 0 or 255.
  std::vector<DecodeCase> cases = {
      {"zero-width mask reads 0, one-bit mask reads 0 or 255",
       masked({0x1, 0x0, 0x2}, 0xFFFFFFFF), 1, 1, {ColourValue(255, 0, 255)}},
      {"one-bit mask clear", masked({0x1, 0x0, 0x2}, 0xFFFFFFFD), 1, 1, {ColourValue(255, 0, 0)}},
      {"32-bit masks, half way", masked({0xFFFFFFFF, 0xFFFFFFFF, 0x0}, 0x80000000), 1, 1,
       {ColourValue(128, 128, 0)}},
      {"32-bit masks, full", masked({0xFFFFFFFF, 0x0, 0x0}, 0xFFFFFFFF), 1, 1,
       {ColourValue(255, 0, 0)}},
      {"top bit only", masked({0x80000000, 0x0, 0x7FFFFFFF}, 0x80000000), 1, 1,
       {ColourValue(255, 0, 0)}},
      // Bits 3 and 1: the values 0..5 in steps of 51 after removing the shift of 1.
      {"non-contiguous mask", masked({0xA, 0x0, 0x0}, 0x8), 1, 1, {ColourValue(204, 0, 0)}},
      {"non-contiguous mask low bit", masked({0xA, 0x0, 0x0}, 0x2), 1, 1, {ColourValue(51, 0, 0)}},
      {"16-bit masks within a 32-bit pixel", masked({0xFFFF0000, 0x0000FFFF, 0}, 0x80000001), 1,
       1, {ColourValue(128, 0, 0)}},
      {"16 bits, masks above the pixel read 0",
       {.width = 1, .bits = 16, .compression = kBitfields, .masks = {0xFF0000, 0xFF, 0xFF00},
        .pixels = Row(16, {0xFFFF})},
       1, 1, {ColourValue(0, 255, 255)}},
  };
  ExpectDecodes(cases);
}

// RLE commands that move past the row, the last line or the end of the data are cut short. They do
// not wrap or fail, and pixels not written stay black.
TEST(DecodeBmp, ClipsRleThatLeavesThePicture) {
  const auto rle8 = [](std::vector<std::uint8_t> data) {
    return BmpLayout{.width = 3, .height = 2, .bits = 8, .compression = kRle8,
                   .palette = kPalette4, .pixels = std::move(data)};
  };
  std::vector<std::uint8_t> farRight;
  // Two hundred deltas of 255 columns each put x about 51000 columns past a 3-pixel row. The run
  // that follows must be dropped whole, and the end of line must still bring x back to column 0.
  for (int n = 0; n < 200; ++n) farRight.insert(farRight.end(), {0x00, 0x02, 0xFF, 0x00});
  farRight.insert(farRight.end(), {0xFF, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01});

  // Traced for the first case: 05 01 asks for five reds but the row holds three, and the other two
  // are not carried onto the next line. After 00 00 the top line gets green, green, and its last
  // pixel stays black.
  std::vector<DecodeCase> cases = {
      {"run longer than the row",
       rle8({0x05, 0x01, 0x00, 0x00, 0x02, 0x02, 0x00, 0x01}), 3, 2,
       {kGreen, kGreen, kBlack, kRed, kRed, kRed}},
      {"absolute run longer than the row",
       rle8({0x00, 0x05, 0x01, 0x02, 0x03, 0x01, 0x02, 0x00, 0x00, 0x01}), 3, 2,
       {kBlack, kBlack, kBlack, kRed, kGreen, kBlue}},
      {"delta right past the edge",
       rle8({0x00, 0x02, 0x05, 0x00, 0x02, 0x01, 0x00, 0x00, 0x01, 0x03}), 3, 2,
       {kBlue, kBlack, kBlack, kBlack, kBlack, kBlack}},
      {"delta up past the last line stops",
       rle8({0x01, 0x01, 0x00, 0x02, 0x00, 0x05, 0x01, 0x02}), 3, 2,
       {kBlack, kBlack, kBlack, kRed, kBlack, kBlack}},
      {"delta to the next line",
       rle8({0x01, 0x01, 0x00, 0x02, 0x01, 0x01, 0x01, 0x02, 0x00, 0x01}), 3, 2,
       {kBlack, kBlack, kGreen, kRed, kBlack, kBlack}},
      {"end of line past the last line stops",
       rle8({0x01, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x03, 0x03}), 3, 2,
       {kGreen, kBlack, kBlack, kRed, kBlack, kBlack}},
      {"many deltas far to the right", rle8(farRight), 3, 2,
       {kGreen, kBlack, kBlack, kBlack, kBlack, kBlack}},
      {"no end of bitmap, data ends inside a pair", rle8({0x01, 0x01, 0x02}), 3, 2,
       {kBlack, kBlack, kBlack, kRed, kBlack, kBlack}},
      {"absolute run cut by the end of data", rle8({0x00, 0x04, 0x01, 0x02}), 3, 2,
       {kBlack, kBlack, kBlack, kRed, kGreen, kBlack}},
      {"delta cut by the end of data", rle8({0x01, 0x01, 0x00, 0x02, 0x01}), 3, 2,
       {kBlack, kBlack, kBlack, kRed, kBlack, kBlack}},
      {"RLE4 run and absolute run past the row",
       {.width = 3, .height = 1, .bits = 4, .compression = kRle4, .palette = kPalette4,
        .pixels = {0x02, 0x12, 0x00, 0x04, 0x33, 0x33, 0x00, 0x01}},
       3, 1, {kRed, kGreen, kBlue}},
      {"RLE4 absolute run cut by the end of data",
       {.width = 4, .height = 1, .bits = 4, .compression = kRle4, .palette = kPalette4,
        .pixels = {0x00, 0x07, 0x12}},
       4, 1, {kRed, kGreen, kBlack, kBlack}},
  };
  // Two of these cases reach the end of the data in the middle of a command. Whatever was painted
  // before that point is kept.
  ExpectDecodes(cases);
}

TEST(DecodeBmp, HandlesShortAndLongPalettes) {
  // Any index without a palette entry, past a short palette or past a palette cut off by the pixel
  // offset, reads as black instead of failing. Entries beyond 2^bits are never used.
  std::vector<DecodeCase> cases = {
      {"index past a short palette is black",
       {.width = 3, .bits = 8, .palette = {kRed, kGreen}, .coloursUsed = 2,
        .pixels = Row(8, {1, 2, 255})},
       3, 1, {kGreen, kBlack, kBlack}},
      {"4 bits, palette of three",
       {.width = 2, .bits = 4, .palette = {kRed, kGreen, kBlue}, .coloursUsed = 3,
        .pixels = Row(4, {2, 15})},
       2, 1, {kBlue, kBlack}},
      {"colours used 0 means the full palette",
       {.width = 2, .bits = 1, .palette = {kRed, kGreen}, .pixels = Row(1, {1, 0})}, 2, 1,
       {kGreen, kRed}},
      {"palette longer than 2^bits",
       {.width = 2, .bits = 1, .palette = {kRed, kGreen, kBlue, kWhite}, .coloursUsed = 4,
        .pixels = Row(1, {1, 0})},
       2, 1, {kGreen, kRed}},
      {"colours used far beyond the file: the palette stops at the pixel data",
       {.width = 3, .bits = 8, .palette = {kRed, kGreen}, .coloursUsed = 0xFFFFFFFF,
        .pixels = Row(8, {0, 1, 2})},
       3, 1, {kRed, kGreen, kBlack}},
      {"core header palette cut short by the pixel offset",
       {.headerSize = 12, .width = 3, .bits = 8, .palette = {kRed, kGreen},
        .pixels = Row(8, {1, 0, 7})},
       3, 1, {kGreen, kRed, kBlack}},
      {"palette on a 24-bit picture is ignored",
       {.width = 1, .palette = {kRed, kGreen}, .coloursUsed = 2, .pixels = Row(24, {0xFF})}, 1,
       1, {kBlue}},
  };
  ExpectDecodes(cases);
}

// The file size field, the gap before the pixel offset, a missing final row padding and extra
// trailing rows do not change the result.
TEST(DecodeBmp, IgnoresLyingSizeFieldsAndGaps) {
  const std::vector<std::uint8_t> pixels = Row(8, {1, 3});
  // A file size of 0 and one of 0xFFFFFFFF both decode normally, so that field is not checked
  // against the real data length.
  std::vector<DecodeCase> cases = {
      {"file size 0", {.width = 2, .bits = 8, .palette = kPalette4, .pixels = pixels,
                       .fileSize = 0u}, 2, 1, {kRed, kBlue}},
      {"file size too large", {.width = 2, .bits = 8, .palette = kPalette4, .pixels = pixels,
                               .fileSize = 0xFFFFFFFF}, 2, 1, {kRed, kBlue}},
      {"garbage between palette and pixels",
       {.width = 2, .bits = 8, .palette = kPalette4, .pixels = pixels, .gap = 37}, 2, 1,
       {kRed, kBlue}},
      {"last row without its padding",
       {.width = 1, .pixels = {0x00, 0x00, 0xFF}}, 1, 1, {kRed}},
      {"rows beyond the declared height are ignored",
       {.width = 1, .pixels = Rows({Row(24, {0xFF}), Row(24, {0xFF00})})}, 1, 1, {kBlue}},
  };
  ExpectDecodes(cases);
}

TEST(DecodeBmp, ZeroBytesOrZeroSizeGiveAnEmptyPicture) {
  // Zero bytes give an empty picture, while a single byte such as "B" throws (see below).
  EXPECT_TRUE(frames::DecodeBmp({}).Empty());
  // A declared width or height of 0 also gives an empty picture, even though there are pixel bytes
  // present.
  EXPECT_TRUE(frames::DecodeBmp(MakeBmp({.width = 0, .pixels = {0, 0, 0, 0}})).Empty());
  EXPECT_TRUE(frames::DecodeBmp(MakeBmp({.width = 1, .height = 0, .pixels = {0, 0, 0, 0}}))
                  .Empty());
}

struct ErrorCase {
  const char* name;
  std::vector<std::byte> data;
  // Empty when `limit` is set, since the limit cases are matched only by a substring of the
  // message.
  std::string message;  // exact, or a prefix when it ends in "（"
  // Selects frames::ELimitExceeded instead of frames::EInvalidGraphic as the expected type.
  bool limit = false;
};

std::vector<std::byte> Text(const std::string& text) {
  return ToBytes(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Overwrites the low two bytes of the little-endian header-size field, which starts at offset 14
// right after the file header. Every size tried fits in those two bytes.
std::vector<std::byte> WithHeaderSize(std::uint32_t size) {
  auto data = MakeBmp({.pixels = {0, 0, 0, 0}});
  data[14] = static_cast<std::byte>(size);
  data[15] = static_cast<std::byte>(size >> 8);
  return data;
}

TEST(DecodeBmp, RefusesBadFilesWithAMessage) {
  // A prefix expectation requires the message to start with this text and to continue past it with
  // a reason.
  const std::string invalidPrefix = kInvalid + "（";
  // The same compression number means different things under different headers: 4 is JPEG under a
  // 40-byte header but RLE24 under the 64-byte OS/2 header. All of them give this message.
  const std::string unsupported = "対応していないビットマップの圧縮形式です（";
  // One 24-bit pixel and its padding, the smallest complete row. With the default header this
  // makes a 58-byte file, so a pixel offset of 58 points exactly at its end.
  const std::vector<std::uint8_t> pixel = {0, 0, 0, 0};
  // The limit cases need no pixel data: a side above 1 << 20, either extreme of int32 height, or
  // 20000 x 20000 pixels. In that last case each side is within bounds but the product is refused.
  // The 65535-square RLE case is refused even though RLE data cannot be sized in advance.
  const std::vector<ErrorCase> cases = {
      {"one byte", Text("B"), kInvalid},
      {"another signature", Text("BA\x28\0\0\0\0\0\0\0"), kInvalid},
      {"PNG data", Text("\x89PNG\r\n\x1a\n"), kInvalid},
      {"lower case", Text("bm"), kInvalid},
      {"only the signature", Text("BM"), invalidPrefix},
      {"garbage after BM", Text("BM garbage, no header at all"), invalidPrefix},
      {"header size 0", WithHeaderSize(0), invalidPrefix},
      {"header size 13", WithHeaderSize(13), invalidPrefix},
      {"header size 100", WithHeaderSize(100), invalidPrefix},
      {"header size past the file", WithHeaderSize(1000), invalidPrefix},
      {"3 bits", MakeBmp({.bits = 3, .pixels = pixel}), invalidPrefix},
      {"64 bits", MakeBmp({.bits = 64, .pixels = {0, 0, 0, 0, 0, 0, 0, 0}}), invalidPrefix},
      {"0 bits", MakeBmp({.bits = 0, .pixels = pixel}), invalidPrefix},
      {"RLE8 with 4 bits", MakeBmp({.bits = 4, .compression = kRle8, .pixels = pixel}),
       invalidPrefix},
      {"RLE4 with 8 bits", MakeBmp({.bits = 8, .compression = kRle4, .pixels = pixel}),
       invalidPrefix},
      {"bit fields with 8 bits",
       MakeBmp({.bits = 8, .compression = kBitfields, .masks = {1, 2, 4}, .pixels = pixel}),
       invalidPrefix},
      {"bit fields with 24 bits",
       MakeBmp({.bits = 24, .compression = kBitfields, .masks = {1, 2, 4}, .pixels = pixel}),
       invalidPrefix},
      {"masks cut off", MakeBmp({.bits = 16, .compression = kBitfields, .masks = {0x7C00}}),
       invalidPrefix},
      {"JPEG inside", MakeBmp({.bits = 0, .compression = 4, .pixels = pixel}), unsupported},
      {"PNG inside", MakeBmp({.bits = 0, .compression = 5, .pixels = pixel}), unsupported},
      {"OS/2 Huffman",
       MakeBmp({.headerSize = 64, .bits = 1, .compression = 3, .pixels = pixel}), unsupported},
      {"OS/2 RLE24",
       MakeBmp({.headerSize = 64, .bits = 24, .compression = 4, .pixels = pixel}), unsupported},
      {"CMYK", MakeBmp({.bits = 32, .compression = 11, .pixels = pixel}), unsupported},
      {"negative width", MakeBmp({.width = -1, .pixels = pixel}), invalidPrefix},
      {"pixel offset past the end", MakeBmp({.pixels = pixel, .pixelOffset = 1000}),
       invalidPrefix},
      {"pixel offset at the end", MakeBmp({.pixels = pixel, .pixelOffset = 58}), invalidPrefix},
      {"pixel offset inside the header", MakeBmp({.pixels = pixel, .pixelOffset = 20}),
       invalidPrefix},
      {"pixel offset 0", MakeBmp({.pixels = pixel, .pixelOffset = 0}), invalidPrefix},
      {"pixel offset inside the masks",
       MakeBmp({.bits = 16, .compression = kBitfields, .masks = {0x7C00, 0x3E0, 0x1F},
                .pixels = pixel, .pixelOffset = 58}),
       invalidPrefix},
      {"rows missing", MakeBmp({.width = 2, .height = 2, .pixels = Row(24, {1, 2})}),
       invalidPrefix},
      {"last row cut", MakeBmp({.width = 2, .pixels = {1, 2, 3, 4, 5}}), invalidPrefix},
      // The data check comes before allocating: 20000 x 10000 would be 800 MB.
      {"huge declared size, tiny data",
       MakeBmp({.width = 20000, .height = 10000, .pixels = pixel}), invalidPrefix},
      {"huge declared size, tiny data, top-down",
       MakeBmp({.width = 20000, .height = -10000, .bits = 1, .pixels = pixel}), invalidPrefix},
      {"width past the side limit", MakeBmp({.width = (1 << 20) + 1, .pixels = pixel}), "",
       true},
      {"height past the side limit", MakeBmp({.height = (1 << 20) + 1, .pixels = pixel}), "",
       true},
      {"height INT32_MIN", MakeBmp({.height = INT32_MIN, .pixels = pixel}), "", true},
      {"height INT32_MAX", MakeBmp({.height = INT32_MAX, .pixels = pixel}), "", true},
      {"width INT32_MAX", MakeBmp({.width = INT32_MAX, .pixels = pixel}), "", true},
      {"too many pixels", MakeBmp({.width = 20000, .height = 20000, .pixels = pixel}), "", true},
      {"too many pixels, RLE",
       MakeBmp({.width = 65535, .height = 65535, .bits = 8, .compression = kRle8,
                .pixels = {0, 1}}),
       "", true},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The picture is discarded, because only the exception thrown matters here.
    const auto decode = [&] { (void)frames::DecodeBmp(c.data); };
    if (c.limit) {
      EXPECT_THAT(decode, ThrowsMessage<frames::ELimitExceeded>(HasSubstr("大きすぎます")));
    } else if (c.message.ends_with("（")) {
      // The reason follows in the parentheses.
      EXPECT_THAT(decode, ThrowsMessage<frames::EInvalidGraphic>(
                              AllOf(StartsWith(c.message), Not(StrEq(c.message)))));
    } else {
      EXPECT_THAT(decode, ThrowsMessage<frames::EInvalidGraphic>(StrEq(c.message)));
    }
  }
}

// Small valid files of every layout, for the robustness sweeps.
std::vector<BmpLayout> SampleLayouts() {
  // One valid sample of each layout: palette depths 1, 4 and 8, top-down, 24 bits, 16-bit and
  // 10-10-10 bit fields, the core header, RLE8 and RLE4. Each of them decodes without error.
  return {
      {.width = 3, .height = 2, .bits = 8, .palette = kPalette4,
       .pixels = Rows({Row(8, {1, 2, 3}), Row(8, {3, 0, 2})})},
      {.width = 5, .height = 2, .bits = 1, .palette = {kRed, kBlue},
       .pixels = Rows({Row(1, {1, 0, 1, 0, 1}), Row(1, {0, 1, 0, 1, 0})})},
      {.width = 3, .height = -2, .bits = 4, .palette = kPalette4,
       .pixels = Rows({Row(4, {1, 2, 3}), Row(4, {0, 3, 1})})},
      {.width = 3, .height = 2,
       .pixels = Rows({Row(24, {0xFF0000, 0x00FF00, 1}), Row(24, {0x0000FF, 0x4080C0, 2})})},
      {.width = 3, .height = 2, .bits = 16, .compression = kBitfields,
       .masks = {0xF800, 0x07E0, 0x001F},
       .pixels = Rows({Row(16, {0xF800, 0x07E0, 3}), Row(16, {0x001F, 0x1234, 4})})},
      {.headerSize = 124, .width = 2, .height = 1, .bits = 32, .compression = kBitfields,
       .masks = {0x3FF00000, 0x000FFC00, 0x3FF, 0}, .pixels = Row(32, {0x3FF00000, 0x12345678})},
      {.headerSize = 12, .width = 2, .height = 2, .bits = 8, .palette = kPalette4,
       .pixels = Rows({Row(8, {1, 2}), Row(8, {3, 0})})},
      {.width = 4, .height = 3, .bits = 8, .compression = kRle8, .palette = kPalette4,
       .pixels = {0x02, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x03, 0x02, 0x03, 0x01,
                  0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x01}},
      {.width = 6, .height = 2, .bits = 4, .compression = kRle4, .palette = kPalette4,
       .pixels = {0x03, 0x12, 0x00, 0x03, 0x31, 0x20, 0x00, 0x00, 0x00, 0x05, 0x12, 0x31, 0x20,
                  0x00, 0x01, 0x30, 0x00, 0x01}},
  };
}

// Every prefix of a valid file either throws frames::Error or gives a picture of the full
// declared size. Uncompressed files decode exactly when every pixel byte is there (the last
// row's padding may be missing); RLE files decode from their first pixel byte on.
TEST(DecodeBmp, SurvivesTruncationAtEveryLength) {
  for (const BmpLayout& layout : SampleLayouts()) {
    const std::vector<std::byte> full = MakeBmp(layout);
    const frames::Picture whole = frames::DecodeBmp(full);
    ASSERT_FALSE(whole.Empty());
    // The pixel bytes are taken to be the file's tail, so what comes before them is the offset at
    // which they start.
    const std::size_t offset = full.size() - layout.pixels.size();
    const bool rle = layout.compression == kRle8 || layout.compression == kRle4;
    const std::size_t rowBits = static_cast<std::size_t>(layout.width) * layout.bits;
    // Worked for the 8-bit sample of width 3: 24 bits round up to a 4-byte row, of which (24 + 7)
    // / 8 = 3 bytes hold pixels, leaving 1 byte of padding.
    const std::size_t lastRowPadding = (rowBits + 31) / 32 * 4 - (rowBits + 7) / 8;
    // An RLE file decodes once at least one pixel byte is present, even when that byte cannot
    // finish a command. An uncompressed file needs every pixel byte, though not the final padding.
    const std::size_t shortestDecodable = rle ? offset + 1 : full.size() - lastRowPadding;
    for (std::size_t length = 1; length < full.size(); ++length) {
      SCOPED_TRACE(testing::Message() << "file of " << full.size() << " bytes cut to " << length);
      // A copy of exactly `length` bytes, so a read past it is a heap overflow under ASan.
      const std::vector<std::byte> cut(full.begin(),
                                       full.begin() + static_cast<std::ptrdiff_t>(length));
      // Any shorter cut must throw, with a message starting with the invalid-file text.
      if (length < shortestDecodable) {
        EXPECT_THAT([&] { (void)frames::DecodeBmp(cut); },
                    ThrowsMessage<frames::Error>(StartsWith(kInvalid)));
        continue;
      }
      frames::Picture picture;
      ASSERT_NO_THROW(picture = frames::DecodeBmp(cut));
      EXPECT_EQ(picture.Width(), whole.Width());
      EXPECT_EQ(picture.Height(), whole.Height());
      (void)Colours(picture);
      // A cut RLE stream paints fewer pixels, so only the size and opacity can be compared. An
      // uncompressed file cut within the padding must match exactly.
      if (!rle) {
        EXPECT_EQ(picture, whole);
      }
    }
  }
}

// Every byte of every sample overwritten with values that hit signs, high bits and zero:
// each result is an error or an opaque picture, never a crash or a read outside the buffer.
TEST(DecodeBmp, SurvivesCorruptedBytes) {
  // Both counts must end above zero, so that the sweep covers both the decoding path and the
  // refusing path.
  int decoded = 0;
  int refused = 0;
  for (const BmpLayout& layout : SampleLayouts()) {
    const std::vector<std::byte> original = MakeBmp(layout);
    for (std::size_t at = 0; at < original.size(); ++at) {
      // 0x00, 0x01, 0x7F, 0x80 and 0xFF cover zero, the smallest value, both sides of the sign bit
      // and all bits set.
      for (const int value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
        SCOPED_TRACE(testing::Message() << "byte " << at << " set to " << value);
        std::vector<std::byte> data = original;
        data[at] = static_cast<std::byte>(value);
        try {
          (void)Colours(frames::DecodeBmp(data));
          ++decoded;
        } catch (const frames::Error&) {
          ++refused;
        }
      }
    }
  }
  EXPECT_GT(decoded, 0);
  EXPECT_GT(refused, 0);
}

TEST(DecodeBmp, SurvivesGarbageAfterTheSignature) {
  // A fixed seed for a linear congruential generator, so the same 3000 files are produced on every
  // run.
  std::uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    // Bits 16 to 23 of the state are used, since the low bits of this generator cycle quickly.
    return static_cast<std::uint8_t>(state >> 16);
  };
  const std::uint8_t depths[] = {1, 2, 4, 8, 16, 24, 32};
  int decoded = 0;
  for (int file = 0; file < 3000; ++file) {
    std::vector<std::uint8_t> bytes = {'B', 'M'};
    // Between 2 and 201 random bytes follow the signature, so lengths both shorter and longer than
    // the 40-byte header are tried.
    const int length = 2 + next() % 200;
    for (int n = 0; n < length; ++n) bytes.push_back(next());
    // Every other file keeps a plausible header (40 bytes, pixels at 54 or just after a
    // palette, sides below 256 or a random sign) so that the pixel decoders are reached too.
    if (file % 2 == 0 && bytes.size() > 34) {
      Put32(bytes, 14, 40);
      // The pixel offset is either 54, right after the 40-byte header, or 54 plus up to 31
      // four-byte palette entries.
      Put32(bytes, 10, next() % 2 == 0 ? 54 : 54 + 4u * (next() % 32));
      // Zeroing the upper width bytes 19 to 21 keeps the width below 256. Zeroing height bytes 23
      // and 24 keeps random values in byte 22 and in the sign byte 25.
      bytes[19] = bytes[20] = bytes[21] = bytes[23] = bytes[24] = 0;
      // One of the seven valid depths goes in the low byte of the bit count at offset 28, and its
      // high byte is cleared.
      bytes[28] = depths[next() % 7];
      bytes[29] = 0;
      // The compression code is 0 to 3: none, RLE8, RLE4 or bit fields in the BMP numbering. Many
      // files then pair a code with a depth it does not allow.
      Put32(bytes, 30, next() % 4);
    }
    try {
      (void)Colours(frames::DecodeBmp(ToBytes(bytes)));
      ++decoded;
    } catch (const frames::Error&) {
    }
  }
  // At least one random file must decode, which shows that the patched headers reached the pixel
  // decoders.
  EXPECT_GT(decoded, 0);
}

}  // namespace
// clang-format on
