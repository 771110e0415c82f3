/*
 * Checks telling a picture's kind from its first bytes, and decoding bytes as a kind the caller
 * chooses. SniffPictureKind needs each complete signature, so GIF8, six bytes of the PNG signature
 * or a bare JPEG start-of-image marker give Unknown. DecodePictureOfKind applies the Exif
 * orientation as LoadPicture does. Bytes of one kind handed to another kind's decoder throw that
 * decoder's Error.
 */
#include "frames/load/picture_kind.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <string>
#include <vector>

#include <jpeglib.h>

#include "frames/errors.h"
#include "tests/support/files.h"
#include "tests/support/gif_encode.h"
#include "tests/support/pictures.h"

namespace {

using frames::PictureKind;

// Two grey pixels, black then white. The height is left at the spec's default, which decodes as
// one row.
std::vector<std::byte> TwoPixelPng() {
  test_support::PngSpec spec;
  spec.width = 2;
  spec.colourType = PNG_COLOR_TYPE_GRAY;
  spec.samples = {0, 255};
  return test_support::EncodePng(spec);
}

// Real encoder output shows that complete files sniff correctly; the short byte strings show where
// each signature has to end.
TEST(SniffPictureKind, TellsEachKindByItsSignatureOnly) {
  const std::vector<std::byte> png = TwoPixelPng();
  test_support::JpegSpec jpegSpec;
  jpegSpec.width = 3;
  jpegSpec.height = 2;
  jpegSpec.inColourSpace = JCS_RGB;
  jpegSpec.samples = std::vector<std::uint8_t>(18, 90);
  const std::vector<std::byte> jpeg = test_support::EncodeJpeg(jpegSpec);
  test_support::Gif gifSpec;
  gifSpec.width = 2;
  gifSpec.height = 2;
  gifSpec.globalTable = {{0, 0, 0}, {255, 255, 255}};
  gifSpec.images = {test_support::Solid(0, 0, 2, 2, 1)};
  const std::vector<std::byte> gif = test_support::EncodeGif(gifSpec);
  struct Case {
    const char* name;
    std::vector<std::byte> data;
    PictureKind kind;
  };
  const Case cases[] = {
      {"png", png, PictureKind::Png},
      {"jpeg", jpeg, PictureKind::Jpeg},
      {"gif", gif, PictureKind::Gif},
      {"bmp header", test_support::Bytes("BM\x36\0\0\0"), PictureKind::Bmp},
      {"GIF87a", test_support::Bytes("GIF87a"), PictureKind::Gif},
      {"GIF without version", test_support::Bytes("GIF8"), PictureKind::Unknown},
      {"png signature cut short", test_support::Bytes("\x89PNG\r\n"), PictureKind::Unknown},
      {"jpeg SOI alone", test_support::Bytes("\xff\xd8"), PictureKind::Unknown},
      {"text", test_support::Bytes("hello"), PictureKind::Unknown},
      {"empty", {}, PictureKind::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frames::SniffPictureKind(c.data), c.kind);
  }
}

TEST(DecodePictureOfKind, UsesTheDecoderOfThatKind) {
  const std::vector<std::byte> png = TwoPixelPng();
  // The kind is passed in rather than sniffed, so the caller's choice picks the decoder.
  const frames::Picture picture = frames::DecodePictureOfKind(PictureKind::Png, png);
  EXPECT_EQ(picture.Width(), 2);
  EXPECT_EQ(picture.Height(), 1);
  EXPECT_EQ(frames::PictureKindName(frames::SniffPictureKind(png)), "PNG");
  // A photo tagged to be turned 90° clockwise comes out upright, as LoadPicture gives it.
  // clang-format off
  const std::uint8_t turnClockwise[] = {'I', 'I', 42, 0, 8, 0, 0, 0,  // header, IFD0 at 8
                                        1, 0,                         // one entry:
                                        0x12, 0x01, 3, 0, 1, 0, 0, 0,  // orientation, 1 SHORT
                                        6, 0, 0, 0,                   // 6: turn clockwise
                                        0, 0, 0, 0};                  // no next IFD
  // clang-format on
  std::vector<std::byte> tagged = png;
  const std::vector<std::byte> exif = test_support::PngChunk("eXIf", turnClockwise);
  // 8 + 25 skips the PNG signature and the IHDR chunk (4 length, 4 type, 13 data and 4 CRC bytes),
  // so eXIf comes right after IHDR.
  tagged.insert(tagged.begin() + 8 + 25, exif.begin(), exif.end());  // after IHDR
  const frames::Picture upright = frames::DecodePictureOfKind(PictureKind::Png, tagged);
  // The 2 × 1 row turned a quarter clockwise becomes a 1 × 2 column, with the former left pixel,
  // black, on top.
  EXPECT_EQ(upright.Width(), 1);
  EXPECT_EQ(upright.Height(), 2);
  EXPECT_EQ(upright.Pixel(0, 0), frames::ColourValue(0, 0, 0));
  EXPECT_EQ(upright.Pixel(0, 1), frames::ColourValue(255, 255, 255));
  // The same bytes given to another decoder fail as that decoder fails.
  EXPECT_THROW(frames::DecodePictureOfKind(PictureKind::Jpeg, png), frames::Error);
}

}  // namespace
