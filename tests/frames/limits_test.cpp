// Decompression bombs: tiny files, built in code byte by byte, that declare pictures, screens or
// frame counts past the limits. Each must be refused by the real decoders from its header,
// with ELimitExceeded and a message that names the limit, before anything of that size exists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "frames/errors.h"
#include "frames/limits.h"
#include "frames/load/decode_bmp.h"
#include "frames/load/decode_gif.h"
#include "frames/load/decode_jpeg.h"
#include "frames/load/decode_png.h"
#include "frames/load/load_picture.h"
#include "frames/load/picture_limits.h"
#include "frames/load/read_gif.h"
#include "frames/play/gif_player.h"
#include "frames/write/write_gif.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"

namespace {

using testing::_;
using testing::Not;
using testing::StrEq;
using testing::Throws;
using testing::ThrowsMessage;
using testing::WhenDynamicCastTo;

// The decoder without its notes, in the table's shape.
frames::Picture DecodeJpegOnly(std::span<const std::byte> data) { return frames::DecodeJpeg(data); }

using Bytes = std::vector<std::byte>;

void Append(Bytes& out, std::initializer_list<int> values) {
  for (int v : values) out.push_back(static_cast<std::byte>(v));
}

void AppendU16(Bytes& out, std::uint32_t v) { Append(out, {int(v & 0xFF), int((v >> 8) & 0xFF)}); }

Bytes Png(std::uint32_t width, std::uint32_t height) {
  return test_support::PngDeclaring(width, height, PNG_COLOR_TYPE_RGB);
}

// An 8 x 8 grey JPEG whose frame header is then patched to the declared size.
Bytes Jpeg(std::uint16_t width, std::uint16_t height) {
  return test_support::WithJpegFrameSize(
      test_support::EncodeJpeg(
          {8, 8, 1, JCS_GRAYSCALE, {}, {}, false, 90, std::vector<std::uint8_t>(64, 128)}),
      width, height);
}

// A progressive grey JPEG of 8 x 8 patched to the declared size, its last scan repeated
// `repeats` more times: each repeat costs a few bytes and a pass over the whole picture.
Bytes JpegRepeatingScans(std::uint16_t width, std::uint16_t height, int repeats) {
  const Bytes file = test_support::EncodeJpeg(
      {8, 8, 1, JCS_GRAYSCALE, {}, {}, true, 90, std::vector<std::uint8_t>(64, 128)});
  return test_support::WithJpegFrameSize(test_support::RepeatLastJpegScan(file, repeats), width,
                                         height);
}

// A Windows bitmap with a 40-byte header and one palette entry. RLE8 data {0, 1} ends the
// bitmap at once, which the format allows.
Bytes Bmp(std::int32_t width, std::int32_t height, bool rle8) {
  return test_support::MakeBmp(
      {.width = width,
       .height = height,
       .bits = static_cast<std::uint16_t>(rle8 ? 8 : 24),
       .compression = rle8 ? test_support::kBmpRle8 : test_support::kBmpRgb,
       .palette = {frames::ColourValue(0x30, 0x20, 0x10)},
       .coloursUsed = 1,
       .pixels = rle8 ? std::vector<std::uint8_t>{0, 1} : std::vector<std::uint8_t>(4, 0x7F)});
}

struct GifImage {
  std::uint16_t width = 1;
  std::uint16_t height = 1;
};

// A GIF89a with a two-colour global table and the given images, each followed by the LZW data
// of one pixel (GIF89a section 22: clear, index 0, end of information, at 3 bits a code), so
// an image declared larger breaks off after its first pixel.
Bytes Gif(std::uint16_t screenWidth, std::uint16_t screenHeight,
          const std::vector<GifImage>& images) {
  Bytes file;
  Append(file, {'G', 'I', 'F', '8', '9', 'a'});
  AppendU16(file, screenWidth);
  AppendU16(file, screenHeight);
  Append(file, {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF});
  for (const GifImage& image : images) {
    Append(file, {0x2C, 0, 0, 0, 0});
    AppendU16(file, image.width);
    AppendU16(file, image.height);
    Append(file, {0, 2, 2, 0x44, 0x01, 0});
  }
  Append(file, {0x3B});
  return file;
}

std::string TooLarge(const std::string& what, int width, int height) {
  return what + "が大きすぎます（" + std::to_string(width) + " x " + std::to_string(height) +
         "、上限は一辺 1048576 ピクセル、全体で 268435456 ピクセル）";
}

std::string TooSmallAFile(const std::string& what, int width, int height, std::size_t bytes) {
  return what + "の大きさ " + std::to_string(width) + " x " + std::to_string(height) +
         " に対してファイルが小さすぎます（" + std::to_string(bytes) +
         " バイト。4194304 ピクセルを超える画像は 1 バイトあたり 16384 ピクセルまで）";
}

void ReadForPlayer(const Bytes& bytes) { (void)frames::ReadGif(bytes); }

TEST(Limits, HostileHeadersAreRefusedWithTheLimitsMessage) {
  const std::vector<GifImage> onePixel = {GifImage{}};
  const Bytes pngBomb = Png(16384, 16384);
  const Bytes jpegBomb = Jpeg(16384, 16384);
  const Bytes bmpBomb = Bmp(16384, 16384, true);
  const Bytes playerImageBomb = Gif(16, 16, {GifImage{4096, 4096}});
  const std::vector<GifImage> tooManyFrames(static_cast<std::size_t>(frames::kMaxPlayerFrames) + 1);
  const struct {
    const char* name;
    Bytes file;
    std::function<void(const Bytes&)> decode;
    std::string message;
  } cases[] = {
      // 60000 x 60000 is 14.4 GB as pixels: past the area limit of every decoder.
      {"PNG 60000 x 60000", Png(60000, 60000), frames::DecodePng,
       TooLarge("PNG 画像", 60000, 60000)},
      {"JPEG 60000 x 60000", Jpeg(60000, 60000), DecodeJpegOnly,
       TooLarge("JPEG 画像", 60000, 60000)},
      {"BMP 60000 x 60000", Bmp(60000, 60000, false), frames::DecodeBmp,
       TooLarge("ビットマップ画像", 60000, 60000)},
      {"BMP RLE8 60000 x 60000", Bmp(60000, 60000, true), frames::DecodeBmp,
       TooLarge("ビットマップ画像", 60000, 60000)},
      {"BMP side past the limit", Bmp(frames::kMaxPictureSide + 1, 1, false), frames::DecodeBmp,
       TooLarge("ビットマップ画像", frames::kMaxPictureSide + 1, 1)},
      {"GIF picture, screen 60000 x 60000", Gif(60000, 60000, onePixel), frames::DecodeGifPicture,
       "GIF の論理画面が大きすぎます（60000 x 60000、上限 268435456 ピクセル）"},
      {"GIF picture, image 60000 x 60000", Gif(16, 16, {GifImage{60000, 60000}}),
       frames::DecodeGifPicture,
       "GIF の画像が大きすぎます（60000 x 60000、上限 268435456 ピクセル）"},
      // The player composes the screen and keeps every frame: a tighter limit.
      {"GIF player, screen one column past 8192 x 8192", Gif(8193, 8192, onePixel), ReadForPlayer,
       "GIF の論理画面が大きすぎます（8193 x 8192、上限 67108864 ピクセル）"},
      {"GIF player, image 8193 x 8192", Gif(16, 16, {GifImage{8193, 8192}}), ReadForPlayer,
       "GIF の画像が大きすぎます（8193 x 8192、上限 67108864 ピクセル）"},
      // 4096 x 4096 is 2^24 pixels: 2^32 / 2^24 = 256 scans, far more than any encoder writes.
      {"JPEG 4096 x 4096 repeating its last scan 300 times", JpegRepeatingScans(4096, 4096, 300),
       DecodeJpegOnly, "JPEG のスキャン数が上限 (256) を超えています"},
      {"GIF player, one frame past the limit", Gif(1, 1, tooManyFrames), ReadForPlayer,
       "GIF のフレームが多すぎます（上限 20000 フレーム）"},
      // Just inside the area limits, but from a few dozen bytes that cannot hold such a
      // picture: a gigabyte (or a quarter of one for the player) is never asked for.
      {"PNG 16384 x 16384 in a tiny file", pngBomb, frames::DecodePng,
       TooSmallAFile("PNG 画像", 16384, 16384, pngBomb.size())},
      {"JPEG 16384 x 16384 in a tiny file", jpegBomb, DecodeJpegOnly,
       TooSmallAFile("JPEG 画像", 16384, 16384, jpegBomb.size())},
      {"BMP RLE8 16384 x 16384 in a tiny file", bmpBomb, frames::DecodeBmp,
       TooSmallAFile("ビットマップ画像", 16384, 16384, bmpBomb.size())},
      {"GIF player, image 4096 x 4096 in a tiny file", playerImageBomb, ReadForPlayer,
       TooSmallAFile("GIF の画像", 4096, 4096, playerImageBomb.size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { c.decode(c.file); }, ThrowsMessage<frames::ELimitExceeded>(StrEq(c.message)));
  }
}

TEST(Limits, DeclaredPixelsGrowWithTheFilesLength) {
  constexpr std::int64_t kAnyFile = std::int64_t{1} << 22;
  const struct {
    std::size_t bytes;
    std::int64_t pixels;
  } cases[] = {
      {0, kAnyFile},
      {256, kAnyFile},
      {257, 257 * 16384},
      {16383, 16383 * 16384},
      {16384, frames::kMaxPicturePixels},
      {std::size_t{1} << 40, frames::kMaxPicturePixels},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(frames::MaxDeclaredPixels(c.bytes), c.pixels);
  }

  // The same 2048 x 4096 image (2^23 pixels, 512 bytes' worth) one byte short of that and at
  // it; at 512 bytes the limit lets it through to its data, which breaks off.
  Bytes gif = Gif(2048, 4096, {GifImage{2048, 4096}});
  gif.resize(511);
  EXPECT_THROW(frames::ReadGif(gif), frames::ELimitExceeded);
  gif.resize(512);
  EXPECT_THAT([&] { (void)frames::ReadGif(gif); },
              Throws<frames::Error>(Not(WhenDynamicCastTo<const frames::ELimitExceeded&>(_))));
}

TEST(Limits, ALargeScreenAroundASmallImageNeedsNoLargeFile) {
  // 35 bytes: a 4000 x 4000 screen is only filled black around its one pixel, so the file's
  // size does not bound it; the area limits still do.
  Bytes gif = Gif(4000, 4000, {GifImage{}});
  ASSERT_EQ(gif.size(), 35u);
  // Global colour 0, the image's one pixel, made red 0x10, green 0x20, blue 0x30.
  gif[13] = std::byte{0x10};
  gif[14] = std::byte{0x20};
  gif[15] = std::byte{0x30};
  const frames::Picture picture = frames::DecodeGifPicture(gif);
  ASSERT_EQ(picture.Width(), 4000);
  ASSERT_EQ(picture.Height(), 4000);
  const auto pixel = [&](std::int32_t x, std::int32_t y) {
    const auto row = picture.Row(y);
    const auto at = static_cast<std::size_t>(x) * 4;
    return std::vector<std::uint8_t>(row.begin() + static_cast<std::ptrdiff_t>(at),
                                     row.begin() + static_cast<std::ptrdiff_t>(at + 4));
  };
  EXPECT_EQ(pixel(0, 0), (std::vector<std::uint8_t>{0x30, 0x20, 0x10, 255}));
  EXPECT_EQ(pixel(1, 0), (std::vector<std::uint8_t>{0, 0, 0, 255}));
  EXPECT_EQ(pixel(3999, 3999), (std::vector<std::uint8_t>{0, 0, 0, 255}));

  EXPECT_EQ(frames::ReadGif(Gif(4096, 4096, {GifImage{}})).screenWidth, 4096);
  EXPECT_THROW(ReadForPlayer(Gif(8193, 8192, {GifImage{}})), frames::ELimitExceeded);
  EXPECT_THROW(frames::DecodeGifPicture(Gif(16385, 16384, {GifImage{}})), frames::ELimitExceeded);
}

TEST(Limits, AGifOfTheMostFramesPlaysThroughInOnePass) {
  const std::vector<GifImage> images(static_cast<std::size_t>(frames::kMaxPlayerFrames));
  const frames::GifFile file = frames::ReadGif(Gif(1, 1, images));
  ASSERT_EQ(file.images.size(), images.size());
  frames::GifPlayback playback(file, 0);
  std::size_t shown = 1;
  while (playback.Advance()) ++shown;
  EXPECT_EQ(shown, images.size());
  EXPECT_EQ(playback.CurrentIndex(), images.size() - 1);
}

TEST(Limits, ACanvasPastGifsSixteenBitsIsRefusedBeforeAnyFileIsTouched) {
  test_support::TempDir dir;
  const std::filesystem::path existing = dir / "kept.gif";
  test_support::WriteFile(existing, test_support::Bytes("old"));
  const struct {
    std::int32_t width;
    std::int32_t height;
  } cases[] = {{65536, 1}, {1, 65536}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::vector<frames::Frame> list(2, frames::Frame(c.width, c.height));
    const std::string message = "GIF に保存できる画像の幅と高さは 65535 ピクセルまでです（" +
                                std::to_string(c.width) + " x " + std::to_string(c.height) + "）";
    for (const std::filesystem::path& path : {dir / "new.gif", existing}) {
      EXPECT_THAT(
          [&] { frames::WriteAnimatedGif(list, std::vector<std::int32_t>(list.size(), 10), path); },
          ThrowsMessage<frames::ELimitExceeded>(StrEq(message)));
    }
    // Nothing new in the folder, not even a temporary file, and the old file as it was.
    EXPECT_EQ(test_support::EntryNames(dir.Path()), std::vector<std::string>{"kept.gif"});
    EXPECT_EQ(std::filesystem::file_size(existing), 3u);
  }
  // 65535 is still a GIF.
  const std::vector<frames::Frame> widest(1, frames::Frame(65535, 1));
  EXPECT_EQ(
      frames::ReadGif(frames::EncodeAnimatedGif(widest, std::vector<std::int32_t>{10})).screenWidth,
      65535);
}

}  // namespace
