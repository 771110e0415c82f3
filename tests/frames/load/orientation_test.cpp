#include "frames/load/orientation.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <string>
#include <vector>

#include <jpeglib.h>

#include "frames/load/canvas.h"
#include "frames/load/load_picture.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Ifd0Entry {
  std::uint16_t tag = 0x0112;
  std::uint16_t type = 3;  // SHORT
  std::uint32_t count = 1;
  std::uint32_t value = 1;
};

// A TIFF structure as Exif data holds it: header, IFD0 with the entries at offset 8.
Bytes Tiff(bool bigEndian, const std::vector<Ifd0Entry>& entries) {
  Bytes out;
  auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
      const int shift = 8 * (bigEndian ? size - 1 - i : i);
      out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  };
  out.push_back(bigEndian ? 'M' : 'I');
  out.push_back(bigEndian ? 'M' : 'I');
  put(42, 2);
  put(8, 4);
  put(static_cast<std::uint32_t>(entries.size()), 2);
  for (const Ifd0Entry& e : entries) {
    put(e.tag, 2);
    put(e.type, 2);
    put(e.count, 4);
    if (e.type == 3) {
      put(e.value, 2);  // a SHORT sits left-justified in the value field
      put(0, 2);
    } else {
      put(e.value, 4);
    }
  }
  put(0, 4);  // no next IFD
  return out;
}

Bytes Orientation(int value, bool bigEndian = false) {
  return Tiff(bigEndian, {{.value = static_cast<std::uint32_t>(value)}});
}

// A 3 x 2 grey PNG, row by row A B C / D E F with A = 10 .. F = 60, and the Exif data as an
// eXIf chunk after IHDR.
std::vector<std::byte> TaggedPng(const Bytes& exif) {
  test_support::PngSpec spec;
  spec.width = 3;
  spec.height = 2;
  spec.colourType = PNG_COLOR_TYPE_GRAY;
  spec.samples = {10, 20, 30, 40, 50, 60};
  std::vector<std::byte> png = test_support::EncodePng(spec);
  const std::vector<std::byte> chunk = test_support::PngChunk("eXIf", exif);
  png.insert(png.begin() + 8 + 25, chunk.begin(), chunk.end());  // signature, IHDR
  return png;
}

// A JPEG with the Exif data in an APP1 segment after the JFIF APP0 segment, as cameras
// write it; the body is given whole so that tests can damage it.
std::vector<std::byte> JpegWithApp1(const test_support::JpegSpec& spec, const Bytes& app1Body,
                                    std::size_t declaredLength = 0) {
  std::vector<std::byte> jpeg = test_support::EncodeJpeg(spec);
  const std::size_t app0Length =
      (std::to_integer<std::size_t>(jpeg[4]) << 8) | std::to_integer<std::size_t>(jpeg[5]);
  const std::size_t length = declaredLength != 0 ? declaredLength : app1Body.size() + 2;
  std::vector<std::byte> segment = {std::byte{0xFF}, std::byte{0xE1},
                                    static_cast<std::byte>(length >> 8),
                                    static_cast<std::byte>(length & 0xFF)};
  for (const std::uint8_t b : app1Body) segment.push_back(static_cast<std::byte>(b));
  jpeg.insert(jpeg.begin() + 4 + static_cast<std::ptrdiff_t>(app0Length), segment.begin(),
              segment.end());
  return jpeg;
}

Bytes ExifApp1(const Bytes& tiff) {
  Bytes body(6 + tiff.size(), 0);  // "Exif", two zero bytes, the TIFF structure
  const std::string_view header = "Exif";
  std::copy(header.begin(), header.end(), body.begin());
  std::copy(tiff.begin(), tiff.end(), body.begin() + 6);
  return body;
}

std::vector<int> Greys(const frames::Picture& picture) {
  std::vector<int> greys;
  for (std::int32_t y = 0; y < picture.Height(); ++y)
    for (std::int32_t x = 0; x < picture.Width(); ++x)
      greys.push_back(static_cast<int>(picture.Pixel(x, y) & 0xFF));
  return greys;
}

TEST(UprightPicture, TurnsEachOfTheEightOrientationsUpright) {
  struct Case {
    int orientation;
    std::int32_t width, height;
    std::vector<int> greys;
  };
  // Stored: A B C / D E F. What a viewer shows for each tag.
  const Case cases[] = {
      {1, 3, 2, {10, 20, 30, 40, 50, 60}},  // as stored
      {2, 3, 2, {30, 20, 10, 60, 50, 40}},  // mirrored left to right
      {3, 3, 2, {60, 50, 40, 30, 20, 10}},  // turned 180°
      {4, 3, 2, {40, 50, 60, 10, 20, 30}},  // mirrored top to bottom
      {5, 2, 3, {10, 40, 20, 50, 30, 60}},  // transposed
      {6, 2, 3, {40, 10, 50, 20, 60, 30}},  // turned 90° clockwise
      {7, 2, 3, {60, 30, 50, 20, 40, 10}},  // transversed
      {8, 2, 3, {30, 60, 20, 50, 10, 40}},  // turned 90° counter-clockwise
  };
  test_support::TempDir dir;
  for (const Case& c : cases) {
    for (const bool bigEndian : {false, true}) {
      SCOPED_TRACE(std::to_string(c.orientation) + (bigEndian ? " MM" : " II"));
      const std::vector<std::byte> png = TaggedPng(Orientation(c.orientation, bigEndian));
      EXPECT_EQ(frames::ReadOrientation(png), c.orientation);
      // Through the loader, as the window and the batch command load a file.
      test_support::WriteFile(dir / "photo.png", png);
      const frames::Picture picture = frames::LoadPicture(dir / "photo.png");
      EXPECT_EQ(picture.Width(), c.width);
      EXPECT_EQ(picture.Height(), c.height);
      EXPECT_EQ(Greys(picture), c.greys);
    }
  }
}

TEST(UprightPicture, AJpegTaggedToTurnGivesAnUprightCanvas) {
  // 160 x 120 stored, quadrants red, green / blue, white; the camera was held turned.
  test_support::JpegSpec spec;
  spec.width = 160;
  spec.height = 120;
  spec.inColourSpace = JCS_RGB;
  spec.samples =
      test_support::Quadrants(160, 120, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}});
  test_support::TempDir dir;
  test_support::WriteFile(dir / "photo.jpg", JpegWithApp1(spec, ExifApp1(Orientation(6, true))));

  const frames::Picture picture = frames::LoadPicture(dir / "photo.jpg");
  ASSERT_EQ(picture.Width(), 120);
  ASSERT_EQ(picture.Height(), 160);
  // Turned clockwise: the stored top left (red) is now top right, bottom left (blue) top left.
  auto near = [&](std::int32_t x, std::int32_t y, std::uint32_t colour) {
    const std::uint32_t p = picture.Pixel(x, y);
    for (int shift = 0; shift < 24; shift += 8) {
      const int got = static_cast<int>((p >> shift) & 0xFF);
      const int want = static_cast<int>((colour >> shift) & 0xFF);
      if (std::abs(got - want) > 8) return false;
    }
    return true;
  };
  EXPECT_TRUE(near(110, 10, frames::ColourValue(255, 0, 0)));
  EXPECT_TRUE(near(10, 10, frames::ColourValue(0, 0, 255)));
  EXPECT_TRUE(near(110, 150, frames::ColourValue(0, 255, 0)));
  EXPECT_TRUE(near(10, 150, frames::ColourValue(255, 255, 255)));

  // A later file on the first one's canvas: fitted after it is turned.
  const frames::Frame frame = frames::LoadImageFrame(dir / "photo.jpg", 120, 160);
  EXPECT_EQ(frame.Pixel(110, 10), picture.Pixel(110, 10));
}

TEST(ReadOrientation, IgnoresDamagedOrAbsurdTags) {
  const Bytes good = Orientation(6);
  Bytes loopingOffset = good;
  loopingOffset[4] = 0xF0;  // IFD0 far past the end
  Bytes manyEntries = Tiff(false, {{.tag = 0x0110, .value = 6}});
  manyEntries[8] = 0xFF;  // 0xFFFF entries in a few bytes, none of them the orientation
  manyEntries[9] = 0xFF;
  Bytes badMagic = good;
  badMagic[2] = 43;
  Bytes badOrder = good;
  badOrder[0] = 'X';

  struct Case {
    const char* name;
    std::vector<std::byte> data;
  };
  const Case cases[] = {
      {"value 0", TaggedPng(Orientation(0))},
      {"value 9", TaggedPng(Orientation(9))},
      {"value 0xFFFF", TaggedPng(Orientation(0xFFFF))},
      {"LONG instead of SHORT", TaggedPng(Tiff(false, {{.type = 4, .value = 6}}))},
      {"two values", TaggedPng(Tiff(false, {{.count = 2, .value = 6}}))},
      {"another tag only", TaggedPng(Tiff(false, {{.tag = 0x0110, .value = 6}}))},
      {"no entries", TaggedPng(Tiff(false, {}))},
      {"IFD0 past the end", TaggedPng(loopingOffset)},
      {"entries past the end", TaggedPng(manyEntries)},
      {"bad magic", TaggedPng(badMagic)},
      {"bad byte order", TaggedPng(badOrder)},
      {"header cut short", TaggedPng({'I', 'I', 42})},
      {"empty eXIf", TaggedPng({})},
      {"not a picture", test_support::Bytes("II*\x00\x08")},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frames::ReadOrientation(c.data), 1);
  }

  // JPEG segments that lie or carry something else.
  test_support::JpegSpec spec;
  spec.width = 8;
  spec.height = 8;
  spec.components = 1;
  spec.inColourSpace = JCS_GRAYSCALE;
  spec.samples = Bytes(64, 128);
  const Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0};
  EXPECT_EQ(frames::ReadOrientation(JpegWithApp1(spec, ExifApp1(good))), 6);
  EXPECT_EQ(frames::ReadOrientation(JpegWithApp1(spec, xmp)), 1);
  EXPECT_EQ(frames::ReadOrientation(JpegWithApp1(spec, ExifApp1(good), 0xFFFF)), 1);
  EXPECT_EQ(frames::ReadOrientation(JpegWithApp1(spec, ExifApp1(good), 1)), 1);
  EXPECT_EQ(frames::ReadOrientation(JpegWithApp1(spec, {'E', 'x', 'i', 'f', 0, 0})), 1);
  // A damaged tag never keeps the picture from loading.
  test_support::TempDir dir;
  for (const Bytes& damaged : {badOrder, loopingOffset, Orientation(9)}) {
    test_support::WriteFile(dir / "photo.png", TaggedPng(damaged));
    const frames::Picture picture = frames::LoadPicture(dir / "photo.png");
    EXPECT_EQ(Greys(picture), (std::vector<int>{10, 20, 30, 40, 50, 60}));
  }
}

}  // namespace
