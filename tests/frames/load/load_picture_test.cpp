/*
 * Checks how single pictures are read from disk. ReadFileBytes returns a file's whole contents, or
 * throws frames::Error whose message is the open-error prefix followed by a reason. LoadPicture
 * reads through it, then picks a decoder from the last extension of the file name, ignoring case.
 * The content never changes that choice, and an unknown extension is refused with EInvalidGraphic
 * by the name alone. Small PNG, JPEG, BMP and GIF files are built in memory for these checks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <string>
#include <system_error>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "frames/errors.h"
#include "frames/limits.h"
#include "frames/load/load_picture.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"

namespace {

using test_support::TempDir;
using test_support::WriteFile;
using testing::StrEq;
using testing::ThrowsMessage;

// Every ReadFileBytes failure message starts with this text naming the path; the reason follows it
// directly.
std::string OpenErrorPrefix(const std::filesystem::path& path) {
  return "ファイル \"" + path.string() + "\" を開けません。";
}

// 3 × 2 RGB PNG with every sample 40. Its width of 3 sets it apart from the JPEG (5) and the BMP
// and GIF (1) in the extension cases.
std::vector<std::byte> SmallPng() {
  return test_support::EncodePng(
      {3, 2, PNG_COLOR_TYPE_RGB, 8, false, std::vector<std::uint16_t>(3 * 2 * 3, 40), {}, {}, {}});
}

// 5 × 4 three-component JPEG with every sample 200, so a loaded one reports width 5.
std::vector<std::byte> SmallJpeg() {
  return test_support::EncodeJpeg(
      {5, 4, 3, JCS_RGB, {}, {}, false, 90, std::vector<std::uint8_t>(5 * 4 * 3, 200)});
}

// 1 x 1, 24 bits, one blue-green-red pixel padded to four bytes.
std::vector<std::byte> OneByOneBmp() {
  // clang-format off
  const std::uint8_t bytes[] = {
      'B', 'M', 58, 0, 0, 0, 0, 0, 0,  0,  54, 0, 0, 0,         // file header
      40,  0,   0,  0, 1, 0, 0, 0, 1,  0,  0,  0, 1, 0, 24, 0,  // info header
      0,   0,   0,  0, 4, 0, 0, 0, 0,  0,  0,  0, 0, 0, 0,  0,
      0,   0,   0,  0, 0, 0, 0, 0, 30, 20, 10, 0};  // the pixel
  // The table is written as uint8_t so plain numbers can be used, then copied into the std::byte
  // vector the loaders take.
  const auto* first = reinterpret_cast<const std::byte*>(bytes);
  return std::vector<std::byte>(first, first + sizeof bytes);
}

// 1 x 1, a two-colour global table, one image whose only pixel is colour 0.
std::vector<std::byte> OneByOneGif() {
  const std::uint8_t bytes[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,  // screen
                                10, 20, 30, 0, 0, 0,                                    // colours
                                0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0,  // image descriptor
                                2, 2, 0x44, 0x01, 0,              // LZW data
                                0x3b};
  // clang-format on
  const auto* first = reinterpret_cast<const std::byte*>(bytes);
  return std::vector<std::byte>(first, first + sizeof bytes);
}

// 70,000 bytes whose values depend on the position (i × 31 mod 251), so a dropped, repeated or
// reordered chunk changes the comparison. An empty file gives an empty vector, not an error.
TEST(ReadFileBytes, ReadsTheWholeFile) {
  TempDir dir;
  std::vector<std::byte> content(70000);
  for (std::size_t i = 0; i < content.size(); ++i) {
    content[i] = static_cast<std::byte>(i * 31 % 251);
  }
  WriteFile(dir / "data.bin", content);
  WriteFile(dir / "empty.bin", {});
  EXPECT_EQ(frames::ReadFileBytes(dir / "data.bin"), content);
  EXPECT_TRUE(frames::ReadFileBytes(dir / "empty.bin").empty());
}

TEST(ReadFileBytes, RefusesWhatIsNotAReadableRegularFile) {
  TempDir dir;
  // A named pipe: it exists on disk but is not a regular file.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  // A link to a character device gets the same reason as the device named directly.
  std::filesystem::create_symlink("/dev/zero", dir / "zero.png");
  std::filesystem::create_directory(dir / "folder.png");
  // A sparse file: past the limit without using the disk.
  {
    WriteFile(dir / "huge.png", {});
    // One byte past kMaxInputFileBytes, so the refusal comes from the size alone; the message must
    // quote both the size and the limit.
    std::filesystem::resize_file(dir / "huge.png",
                                 static_cast<std::uintmax_t>(frames::kMaxInputFileBytes) + 1);
  }

  const struct {
    std::filesystem::path path;
    std::string reason;
  } cases[] = {
      {dir / "missing.png", "ファイルまたはフォルダーがありません"},
      {"/dev/zero", "通常のファイルではありません"},
      {dir / "zero.png", "通常のファイルではありません"},
      {dir / "pipe.png", "通常のファイルではありません"},
      {dir / "folder.png", "フォルダーです"},
      {dir / "huge.png", "ファイルが大きすぎます（" +
                             std::to_string(frames::kMaxInputFileBytes + 1) + " バイト、上限 " +
                             std::to_string(frames::kMaxInputFileBytes) + " バイト）"},
  };
  // Each case must fail with exactly the prefix plus its own reason, and LoadPicture must throw as
  // well.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_THAT([&] { (void)frames::ReadFileBytes(c.path); },
                ThrowsMessage<frames::Error>(StrEq(OpenErrorPrefix(c.path) + c.reason)));
    // The loader reads through the same door.
    EXPECT_THROW(frames::LoadPicture(c.path), frames::Error);
  }
}

// The decoder follows the text after the last dot of the file name, in any case: f.tar.jpeg is a
// JPEG, and .png is a PNG even though std::filesystem::path::extension gives nothing for a name
// whose only dot leads it.
TEST(LoadPicture, ChoosesTheDecoderByExtensionWithoutCase) {
  TempDir dir;
  const struct {
    const char* name;
    std::vector<std::byte> content;
    std::int32_t width;
  } cases[] = {
      {"a.png", SmallPng(), 3},    {"b.PNG", SmallPng(), 3},    {"c.jpg", SmallJpeg(), 5},
      {"d.JPG", SmallJpeg(), 5},   {"e.Jpeg", SmallJpeg(), 5},  {"f.tar.jpeg", SmallJpeg(), 5},
      {".png", SmallPng(), 3},     {"g.bmp", OneByOneBmp(), 1}, {"h.BMP", OneByOneBmp(), 1},
      {"i.gif", OneByOneGif(), 1}, {"j.GIF", OneByOneGif(), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case has its own name in the shared directory, so no file overwrites another.
    WriteFile(dir / c.name, c.content);
    const frames::Picture picture = frames::LoadPicture(dir / c.name);
    EXPECT_EQ(picture.Width(), c.width);
    EXPECT_FALSE(picture.Empty());
  }
}

// Each mismatch fails with the error of the decoder the name chose: libjpeg's
// missing-start-of-image code, the bitmap check, libpng's own not-a-PNG text and the GIF signature
// check.
TEST(LoadPicture, TheExtensionDecidesNotTheContent) {
  TempDir dir;
  WriteFile(dir / "really-a-png.jpg", SmallPng());
  WriteFile(dir / "really-a-png.bmp", SmallPng());
  WriteFile(dir / "really-a-jpeg.png", SmallJpeg());
  WriteFile(dir / "really-a-png.gif", SmallPng());
  const struct {
    const char* name;
    std::string message;
  } cases[] = {
      {"really-a-png.jpg", "JPEG エラー #" + std::to_string(JERR_NO_SOI)},
      {"really-a-png.bmp", "ビットマップ画像が無効です"},
      {"really-a-jpeg.png", "PNG エラー: PNG ファイルではありません（Not a PNG file）"},
      {"really-a-png.gif", "GIF のシグネチャが無効です"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { (void)frames::LoadPicture(dir / c.name); },
                ThrowsMessage<frames::Error>(StrEq(c.message)));
  }
}

// The extension is quoted with its case kept, and only the last name component counts.
// picture.png.txt shows txt, and names with no dot, a trailing dot or no extension in the last
// component show an empty one.
TEST(LoadPicture, UnknownExtensionNamesItAsWritten) {
  TempDir dir;
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"notes.txt", "txt"},      {"NOTES.TXT", "TXT"},  {"picture.png.txt", "txt"},
      {"no-extension", ""},      {"trailing-dot.", ""}, {"photo.tiff", "tiff"},
      {"folder.png/inside", ""},
  };
  // With folder.png a real directory, folder.png/inside shows that a parent's extension is not
  // taken for the file's.
  std::filesystem::create_directory(dir / "folder.png");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Refused by name: these files do not even exist.
    EXPECT_THAT([&] { (void)frames::LoadPicture(dir / c.name); },
                ThrowsMessage<frames::EInvalidGraphic>(
                    StrEq(std::string("画像のファイル拡張子 (.") + c.shown + ") が不明です")));
  }
}

}  // namespace
