/*
 * Checks the GIF reader at three levels. ReadGif turns a whole file into a GifFile holding the
 * screen size, colour tables, loop count and, for each image, its record and deinterlaced indices.
 * DecodeGifPicture draws only the first image, over black, for the picture loader. GifScanner
 * reads records from GifBytes that may still be growing and leaves index decoding to ReadIndices.
 * Truncated input keeps its complete images or fails with a plain Error, never a limit. Sizes,
 * frame counts and pixel totals past the GifReadOptions limits throw ELimitExceeded before any
 * pixels are read.
 */
#include "frames/load/read_gif.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "frames/errors.h"
#include "frames/limits.h"
#include "frames/load/decode_gif.h"
#include "frames/load/load_picture.h"
#include "tests/support/files.h"
#include "tests/support/gif_encode.h"
#include "tests/support/pixels.h"

namespace {

using frames::RgbColour;
using test_support::GifControl;
using test_support::Solid;
using testing::AllOf;
using testing::Not;
using testing::StrEq;
using testing::Throws;
using testing::ThrowsMessage;

// Black, red, green and blue; kLegend below draws them as k, R, G and B.
const std::vector<RgbColour> kTable = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

using test_support::Bytes;

// Three frames: one with a graphic control extension, one with a local table, one bare.
test_support::Gif ThreeFrames() {
  // A 5 × 4 screen with loop count 3 and three images. The first sits at (1, 1), 2 × 2, with delay
  // 7, disposal 2 and transparent index 3. The second covers the whole screen with a two-colour
  // local table. The third is one pixel at (4, 3).
  test_support::Gif gif;
  gif.width = 5;
  gif.height = 4;
  gif.backgroundIndex = 2;
  gif.globalTable = kTable;
  gif.applications = {test_support::Looping(3)};
  test_support::GifImage first = Solid(1, 1, 2, 2, 1, GifControl{7, 2, 3});
  // Replaces the solid indices so that each of the four table entries appears once.
  first.indices = {1, 2, 3, 0};
  test_support::GifImage second = Solid(0, 0, 5, 4, 1);
  second.localTable = {{9, 8, 7}, {6, 5, 4}};
  gif.images = {first, second, Solid(4, 3, 1, 1, 2)};
  return gif;
}

TEST(ReadGif, ReadsScreenTablesAndEachImage) {
  const frames::GifFile file = frames::ReadGif(test_support::EncodeGif(ThreeFrames()));
  EXPECT_EQ(file.screenWidth, 5);
  EXPECT_EQ(file.screenHeight, 4);
  EXPECT_EQ(file.backgroundIndex, 2);
  EXPECT_EQ(file.globalColourTable, kTable);
  EXPECT_EQ(file.loopCount, 3);
  ASSERT_EQ(file.images.size(), 3u);

  const auto& first = file.images[0];
  EXPECT_EQ(first.left, 1);
  EXPECT_EQ(first.top, 1);
  EXPECT_EQ(first.width, 2);
  EXPECT_EQ(first.height, 2);
  EXPECT_EQ(first.indices, (std::vector<std::uint8_t>{1, 2, 3, 0}));
  EXPECT_TRUE(first.localColourTable.empty());
  // Disposal value 2 reads back as kRestoreBackground.
  EXPECT_TRUE(first.hasControl);
  EXPECT_EQ(first.delayCs, 7);
  EXPECT_EQ(first.disposal, frames::gif::Disposal::kRestoreBackground);
  EXPECT_EQ(first.transparentIndex, 3);

  // The control extension of the first image does not carry over to the next ones.
  const auto& second = file.images[1];
  EXPECT_EQ(second.localColourTable, (std::vector<RgbColour>{{9, 8, 7}, {6, 5, 4}}));
  EXPECT_EQ(second.indices.size(), 20u);
  // Without a control extension an image reports delay 0, unspecified disposal and transparent
  // index −1.
  EXPECT_FALSE(second.hasControl);
  EXPECT_EQ(second.delayCs, 0);
  EXPECT_EQ(second.disposal, frames::gif::Disposal::kUnspecified);
  EXPECT_EQ(second.transparentIndex, -1);
  EXPECT_FALSE(file.images[2].hasControl);
}

// Interlaced data stores rows in four passes: every 8th row from 0, every 8th from 4, every 4th
// from 2, then the odd rows. These heights leave some passes short or empty, yet the rows must
// come back top to bottom with the interlaced flag still set.
TEST(ReadGif, InterlacedRowsComeBackInRowOrder) {
  // Heights around the pass boundaries of 8, 4 and 2 rows.
  for (int height : {1, 2, 3, 4, 5, 7, 8, 9, 10, 17}) {
    SCOPED_TRACE(height);
    test_support::Gif gif;
    gif.width = 3;
    gif.height = height;
    // 32 entries, so every index y + x, at most 16 + 2 = 18, lies inside the table.
    gif.globalTable.resize(32);
    test_support::GifImage image = Solid(0, 0, 3, height, 0);
    image.interlaced = true;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < 3; ++x) {
        // Values that change with the row make any row placed out of order visible.
        image.indices[static_cast<std::size_t>(y * 3 + x)] = static_cast<std::uint8_t>(y + x);
      }
    }
    gif.images = {image};
    const frames::GifFile file = frames::ReadGif(test_support::EncodeGif(gif));
    ASSERT_EQ(file.images.size(), 1u);
    EXPECT_TRUE(file.images[0].interlaced);
    EXPECT_EQ(file.images[0].indices, image.indices);
  }
}

// −1 means no looping extension, while 0 is kept as a real count. Only the NETSCAPE2.0 and
// ANIMEXTS1.0 identifiers count, and the first loop count found wins. An extension holding only an
// id 2 sub-block gives no count, so the next one gives 4. An id 1 sub-block after an id 2
// sub-block in the same extension still gives 6.
TEST(ReadGif, LoopCountFromTheFirstLoopingExtension) {
  struct Case {
    const char* name;
    std::vector<test_support::GifApplication> applications;
    std::int32_t loopCount;
  };
  const std::vector<Case> cases = {
      {"none", {}, -1},
      {"netscape 0", {test_support::Looping(0)}, 0},
      {"netscape little-endian", {test_support::Looping(0x1234)}, 0x1234},
      {"animexts", {test_support::Looping(5, "ANIMEXTS1.0")}, 5},
      {"other application", {test_support::Looping(5, "XMPDataXMP_")}, -1},
      {"first one counts", {test_support::Looping(2), test_support::Looping(9)}, 2},
      // A buffering sub-block (id 2) is no loop count; the next looping extension gives it.
      {"sub-block 2 skipped", {{"NETSCAPE2.0", {{2, 0, 0, 1, 0}}}, test_support::Looping(4)}, 4},
      {"loop after other data",
       {{"NETSCAPE2.0", {{2, 0, 0, 1, 0}, {1, 6, 0}}}, test_support::Looping(4)},
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::Gif gif;
    gif.width = 1;
    gif.height = 1;
    gif.globalTable = kTable;
    gif.applications = c.applications;
    gif.images = {Solid(0, 0, 1, 1, 1)};
    EXPECT_EQ(frames::ReadGif(test_support::EncodeGif(gif)).loopCount, c.loopCount);
  }
}

// Lower-case gif89a is refused, so the signature comparison keeps case. Input shorter than the
// signature gets the same message.
TEST(ReadGif, WrongSignatureIsRefused) {
  for (const std::string text : {"", "G", "GI", "gif89a\x01\x00\x01\x00\x00\x00\x00",
                                 "\x89PNG\r\n\x1a\n", "BM123456789012"}) {
    SCOPED_TRACE(text);
    EXPECT_THAT([&] { (void)frames::ReadGif(Bytes(text)); },
                ThrowsMessage<frames::Error>(StrEq("GIF のシグネチャが無効です")));
  }
}

TEST(ReadGif, BrokenDataBeforeTheFirstImageGivesGiflibsReason) {
  // A header cut short, a bad record byte and a first image whose data breaks off.
  const std::vector<std::byte> whole = test_support::EncodeGif(ThreeFrames());
  const std::string cutShort =
      "GIF データが壊れています: ファイルが途中で終わっています（Failed to read from given file）";
  // The messages keep giflib's English text in brackets after the translated reason. The
  // Not(Throws<ELimitExceeded>) part ensures broken data is never reported as a limit.
  const struct {
    std::vector<std::byte> input;
    std::string message;
  } cases[] = {
      {Bytes("GIF"), cutShort},
      {Bytes("GIF89a\x05\x00"),
       "GIF データが壊れています: 論理画面の記述がありません（No screen descriptor detected）"},
      {Bytes(std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00\x7f", 14)),
       "GIF データが壊れています: ブロックの種類が無効です（Wrong record type detected）"},
      {std::vector<std::byte>(whole.begin(), whole.begin() + 60), cutShort},
      {std::vector<std::byte>(whole.begin(), whole.begin() + 65), cutShort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.size());
    EXPECT_THAT([&] { (void)frames::ReadGif(c.input); },
                AllOf(ThrowsMessage<frames::Error>(StrEq(c.message)),
                      Not(Throws<frames::ELimitExceeded>())));
  }
}

// A screen with no images reads as zero images, and the picture loader gives an empty picture
// rather than throwing.
TEST(ReadGif, AFileWithoutImagesIsNotAnError) {
  test_support::Gif gif;
  gif.width = 4;
  gif.height = 4;
  const frames::GifFile file = frames::ReadGif(test_support::EncodeGif(gif));
  EXPECT_TRUE(file.images.empty());
  EXPECT_TRUE(frames::DecodeGifPicture(test_support::EncodeGif(gif)).Empty());
}

TEST(ReadGif, ImagesWithoutPixelsAreKeptInFileOrder) {
  test_support::Gif gif;
  gif.width = 3;
  gif.height = 3;
  gif.globalTable = kTable;
  // Zero-width and zero-height images are still records and keep their order. The first carries
  // delay 5 with no indices.
  gif.images = {Solid(0, 0, 0, 0, 0, GifControl{5, 0, -1}), Solid(0, 0, 2, 0, 0),
                Solid(0, 0, 0, 2, 0), Solid(1, 1, 1, 1, 2)};
  const frames::GifFile file = frames::ReadGif(test_support::EncodeGif(gif));
  ASSERT_EQ(file.images.size(), 4u);
  EXPECT_EQ(file.images[0].delayCs, 5);
  EXPECT_TRUE(file.images[0].indices.empty());
  EXPECT_EQ(file.images[1].width, 2);
  EXPECT_EQ(file.images[2].height, 2);
  EXPECT_EQ(file.images[3].indices, (std::vector<std::uint8_t>{2}));
}

// For every prefix short of the whole file, ReadGif either throws a plain Error or returns at
// least one image. Each returned image must equal the full file's image at the same index, and the
// count may only grow with the prefix.
TEST(ReadGif, EveryTruncationKeepsOnlyCompleteImages) {
  const std::vector<std::byte> whole = test_support::EncodeGif(ThreeFrames());
  const frames::GifFile full = frames::ReadGif(whole);
  ASSERT_EQ(full.images.size(), 3u);
  const frames::Picture fullPicture = frames::DecodeGifPicture(whole);

  std::size_t previousCount = 0;
  std::vector<bool> countSeen(4, false);
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    const std::span<const std::byte> prefix(whole.data(), length);
    std::size_t count = 0;
    try {
      const frames::GifFile file = frames::ReadGif(prefix);
      count = file.images.size();
      ASSERT_GE(count, 1u);
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(file.images[i], full.images[i]) << "image " << i;
      }
    } catch (const frames::ELimitExceeded&) {
      ADD_FAILURE() << "a truncated file is no limit";
    } catch (const frames::Error&) {
      count = 0;
    }
    EXPECT_GE(count, previousCount) << "a longer prefix lost images";
    previousCount = count;
    // count is at most 3, so the four-slot vector can always record it.
    countSeen[count] = true;

    // The picture loader either refuses or shows the complete first image.
    try {
      // DecodeGifPicture needs only the first image. It must equal the full picture exactly when
      // ReadGif found an image, and throw exactly when ReadGif found none.
      EXPECT_EQ(frames::DecodeGifPicture(prefix), fullPicture);
      EXPECT_GE(count, 1u);
    } catch (const frames::ELimitExceeded&) {
      ADD_FAILURE() << "a truncated file is no limit";
    } catch (const frames::Error&) {
      EXPECT_EQ(count, 0u);
    }
  }
  // Cut after one and after two images, the file still reads.
  EXPECT_TRUE(countSeen[0]);
  EXPECT_TRUE(countSeen[1]);
  EXPECT_TRUE(countSeen[2]);
}

// The trailer 0x3B is overwritten and one more byte is added: damage after the last complete image
// does not cost the images before it.
TEST(ReadGif, GarbageAfterCompleteImagesKeepsThem) {
  std::vector<std::byte> bytes = test_support::EncodeGif(ThreeFrames());
  ASSERT_EQ(bytes.back(), std::byte{0x3B});
  bytes.back() = std::byte{0x99};
  bytes.push_back(std::byte{0xFF});
  EXPECT_EQ(frames::ReadGif(bytes).images.size(), 3u);
}

// With twelve bytes gone the later images are damaged, but firstImageOnly stops after the first
// image and never reaches them.
TEST(ReadGif, FirstImageOnlyStopsBeforeLaterDamage) {
  std::vector<std::byte> bytes = test_support::EncodeGif(ThreeFrames());
  bytes.resize(bytes.size() - 12);
  frames::GifReadOptions options;
  options.firstImageOnly = true;
  const frames::GifFile file = frames::ReadGif(bytes, options);
  ASSERT_EQ(file.images.size(), 1u);
  EXPECT_EQ(file.images[0].indices, (std::vector<std::uint8_t>{1, 2, 3, 0}));
}

TEST(ReadGif, HugeDeclaredSizesAreRefusedBeforeReadingPixels) {
  // A few dozen bytes that declare 60000 x 60000: refused from the header alone, so nothing
  // near 3.6 GB is ever requested.
  test_support::Gif screen;
  // 60000 × 60000 is 3.6 × 10^9 pixels, against the 67,108,864-pixel limit named in the message.
  screen.width = 60000;
  screen.height = 60000;
  const std::vector<std::byte> screenBytes = test_support::EncodeGif(screen);
  EXPECT_LT(screenBytes.size(), 64u);
  EXPECT_THAT([&] { (void)frames::ReadGif(screenBytes); },
              ThrowsMessage<frames::ELimitExceeded>(
                  StrEq("GIF の論理画面が大きすぎます（60000 x 60000、上限 67108864 ピクセル）")));
  EXPECT_THROW(frames::DecodeGifPicture(screenBytes), frames::ELimitExceeded);

  test_support::Gif image;
  image.width = 10;
  image.height = 10;
  image.globalTable = kTable;
  // Written as 0 x 60000 with no pixel data, then the width patched to 60000.
  test_support::GifImage huge;
  huge.height = 60000;
  image.images = {huge};
  std::vector<std::byte> imageBytes = test_support::EncodeGif(image);
  // The width follows ',' and the left and top words.
  const std::size_t descriptor = 13 + 3 * kTable.size();
  ASSERT_EQ(imageBytes[descriptor], std::byte{','});
  // The width is little-endian: 60000 is 0xEA60, so 0x60 goes at +5 and 0xEA at +6.
  imageBytes[descriptor + 5] = std::byte{60000 & 0xFF};
  imageBytes[descriptor + 6] = std::byte{60000 >> 8};
  EXPECT_LT(imageBytes.size(), 64u);
  EXPECT_THAT([&] { (void)frames::ReadGif(imageBytes); },
              ThrowsMessage<frames::ELimitExceeded>(
                  StrEq("GIF の画像が大きすぎます（60000 x 60000、上限 67108864 ピクセル）")));
  EXPECT_THROW(frames::DecodeGifPicture(imageBytes), frames::ELimitExceeded);
}

// 10000 × 10000 is 10^8 pixels, over the default screen limit. Raising that limit to
// kMaxPicturePixels and reading only the first image lets the same bytes load.
TEST(ReadGif, PictureLoaderAllowsALargerScreenThanThePlayer) {
  test_support::Gif gif;
  gif.width = 10000;
  gif.height = 10000;
  const std::vector<std::byte> bytes = test_support::EncodeGif(gif);
  EXPECT_THROW(frames::ReadGif(bytes), frames::ELimitExceeded);
  frames::GifReadOptions options;
  options.firstImageOnly = true;
  options.maxScreenPixels = frames::kMaxPicturePixels;
  EXPECT_EQ(frames::ReadGif(bytes, options).screenWidth, 10000);
}

// The two 4 × 4 images make 32 pixels and the empty third adds none, so a total limit of 32 passes
// and 31 throws.
TEST(ReadGif, TotalPixelsAndImageCountAreLimited) {
  test_support::Gif gif;
  gif.width = 4;
  gif.height = 4;
  gif.globalTable = kTable;
  gif.images = {Solid(0, 0, 4, 4, 1), Solid(0, 0, 4, 4, 2), Solid(0, 0, 0, 0, 0)};
  const std::vector<std::byte> bytes = test_support::EncodeGif(gif);

  frames::GifReadOptions options;
  options.maxTotalPixels = 32;
  EXPECT_EQ(frames::ReadGif(bytes, options).images.size(), 3u);
  options.maxTotalPixels = 31;
  EXPECT_THAT([&] { (void)frames::ReadGif(bytes, options); },
              ThrowsMessage<frames::ELimitExceeded>(
                  StrEq("GIF の画像の合計が大きすぎます（上限 31 ピクセル）")));

  // Images without pixels count as images: each costs a record.
  options = {};
  // The image limit counts all three records, including the empty one: 3 passes and 2 throws.
  options.maxImages = 3;
  EXPECT_EQ(frames::ReadGif(bytes, options).images.size(), 3u);
  options.maxImages = 2;
  EXPECT_THAT([&] { (void)frames::ReadGif(bytes, options); },
              ThrowsMessage<frames::ELimitExceeded>(
                  StrEq("GIF のフレームが多すぎます（上限 2 フレーム）")));
}

TEST(ReadGif, FramesPastTheLimitAreRefused) {
  test_support::Gif gif;
  gif.width = 1;
  gif.height = 1;
  gif.globalTable = kTable;
  // One image past kMaxPlayerFrames trips the default frame limit.
  gif.images.assign(static_cast<std::size_t>(frames::kMaxPlayerFrames) + 1, Solid(0, 0, 1, 1, 1));
  const std::vector<std::byte> bytes = test_support::EncodeGif(gif);
  EXPECT_THAT([&] { (void)frames::ReadGif(bytes); },
              ThrowsMessage<frames::ELimitExceeded>(StrEq("GIF のフレームが多すぎます（上限 " +
                                                          std::to_string(frames::kMaxPlayerFrames) +
                                                          " フレーム）")));
}

// DecodeGifPicture: the picture loader's view of a GIF.

const std::map<std::uint32_t, char> kLegend = {
    {frames::ColourValue(0, 0, 0), 'k'},   {frames::ColourValue(255, 0, 0), 'R'},
    {frames::ColourValue(0, 255, 0), 'G'}, {frames::ColourValue(0, 0, 255), 'B'},
    {frames::ColourValue(9, 8, 7), 'x'},   {frames::ColourValue(6, 5, 4), 'y'},
};

// Transparent pixels show black rather than the screen's background, parts beyond the screen are
// clipped, and later images are never drawn. In the first case the 2 × 2 image at (2, 1) has
// indices R, 2, B and R. Index 2 is transparent, giving kkRkk and kkBRk.
TEST(DecodeGifPicture, DrawsTheFirstImageWhereItLiesOverBlack) {
  struct Case {
    const char* name;
    std::vector<test_support::GifImage> images;
    std::vector<std::string> expected;
  };
  test_support::GifImage withTransparency = Solid(2, 1, 2, 2, 1, GifControl{0, 0, 2});
  withTransparency.indices = {1, 2, 3, 1};
  test_support::GifImage local = Solid(0, 0, 2, 1, 0);
  local.localTable = {{9, 8, 7}, {6, 5, 4}};
  // In the local table, index 1 is (6, 5, 4) and index 0 is (9, 8, 7), so the row draws yx.
  local.indices = {1, 0};
  const std::vector<Case> cases = {
      {"offset, transparent index black, later frames ignored",
       {withTransparency, Solid(0, 0, 5, 4, 3)},
       {"kkkkk", "kkRkk", "kkBRk", "kkkkk"}},
      {"clipped at the screen's corner",
       {Solid(3, 2, 4, 4, 2)},
       {"kkkkk", "kkkkk", "kkkGG", "kkkGG"}},
      {"entirely outside", {Solid(7, 0, 2, 2, 2)}, {"kkkkk", "kkkkk", "kkkkk", "kkkkk"}},
      {"local table", {local}, {"yxkkk", "kkkkk", "kkkkk", "kkkkk"}},
      {"first image without pixels",
       {Solid(0, 0, 0, 0, 0), Solid(0, 0, 5, 4, 1)},
       {"kkkkk", "kkkkk", "kkkkk", "kkkkk"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::Gif gif;
    gif.width = 5;
    gif.height = 4;
    gif.backgroundIndex = 1;  // the background colour plays no part in the picture
    gif.globalTable = kTable;
    gif.images = c.images;
    const frames::Picture picture = frames::DecodeGifPicture(test_support::EncodeGif(gif));
    EXPECT_EQ(test_support::Render(picture, kLegend), c.expected);
    EXPECT_TRUE(test_support::AllOpaque(picture));
  }
}

TEST(DecodeGifPicture, IndicesBeyondTheTableAreBlack) {
  // A 2-entry table still has a 2-bit code size, so indices 2 and 3 can be written.
  test_support::Gif gif;
  gif.width = 4;
  gif.height = 1;
  gif.globalTable = {{255, 0, 0}, {0, 255, 0}};
  test_support::GifImage image = Solid(0, 0, 4, 1, 0);
  // Indices 2 and 3 have no table entry and draw black, giving RGkk.
  image.indices = {0, 1, 2, 3};
  gif.images = {image};
  EXPECT_EQ(test_support::Render(frames::DecodeGifPicture(test_support::EncodeGif(gif)), kLegend),
            (std::vector<std::string>{"RGkk"}));
}

// A zero width or height gives an empty picture even though an image is present.
TEST(DecodeGifPicture, EmptyScreenGivesAnEmptyPicture) {
  test_support::Gif gif;
  gif.globalTable = kTable;
  gif.images = {Solid(0, 0, 2, 2, 1)};
  for (auto [width, height] : {std::pair{0, 0}, std::pair{0, 3}, std::pair{3, 0}}) {
    gif.width = width;
    gif.height = height;
    EXPECT_TRUE(frames::DecodeGifPicture(test_support::EncodeGif(gif)).Empty());
  }
}

// The scanner's records with each image's indices decoded on their own: what ReadGif reads.
frames::GifFile ScannedWithIndices(const frames::GifScanner& scanner,
                                   const frames::GifBytes& bytes) {
  // File() holds the records. ReadIndices decodes each image's indices on its own and returns
  // empty text on success, so the assembled file can be compared with ReadGif's single call.
  frames::GifFile file = scanner.File();
  for (std::size_t i = 0; i < file.images.size(); ++i) {
    EXPECT_EQ(scanner.ReadIndices(bytes, i, file.images[i].indices), "") << "image " << i;
  }
  return file;
}

// Turns a read into comparable text: the Error's message, or empty text when nothing was thrown.
std::string Outcome(const std::function<void()>& read) {
  try {
    read();
  } catch (const frames::Error& error) {
    return error.what();
  }
  return "";
}

// Every prefix of a file, as complete bytes: the same records, indices and failures as
// ReadGif; as bytes still growing: no failure, and the records complete so far.
TEST(GifScanner, ReadsEveryPrefixAsReadGifDoes) {
  test_support::Gif gif = ThreeFrames();
  gif.images[1].interlaced = true;
  // A 0 × 3 image with a control extension becomes the second image, and the one after it is
  // interlaced, so the prefixes cut through both kinds of record.
  gif.images.insert(gif.images.begin() + 1, Solid(0, 0, 0, 3, 0, GifControl{4, 1, -1}));
  const std::vector<std::byte> whole = test_support::EncodeGif(gif);
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    SCOPED_TRACE(length);
    const std::vector<std::byte> prefix(whole.begin(),
                                        whole.begin() + static_cast<std::ptrdiff_t>(length));
    frames::GifFile expected;
    const std::string failure = Outcome([&] { expected = frames::ReadGif(prefix); });

    const frames::GifBytes complete(prefix);
    frames::GifScanner scanner;
    // The scanner must reach the same failure text as ReadGif for every prefix, including none.
    EXPECT_EQ(Outcome([&] { scanner.Scan(complete); }), failure);
    if (failure.empty()) {
      EXPECT_TRUE(scanner.Ended());
      EXPECT_EQ(ScannedWithIndices(scanner, complete).images, expected.images);
      EXPECT_EQ(scanner.File().loopCount, expected.loopCount);
      EXPECT_EQ(scanner.File().globalColourTable, expected.globalColourTable);
      EXPECT_EQ(scanner.File().backgroundIndex, expected.backgroundIndex);
    }

    // Bytes appended without Finish count as still growing, so a cut record is waited for rather
    // than refused. The scanner holds only the records completed so far, and none for any prefix
    // ReadGif refuses.
    frames::GifBytes growing;
    growing.Append(prefix);
    frames::GifScanner waiting;
    EXPECT_EQ(Outcome([&] { waiting.Scan(growing); }), "");
    EXPECT_EQ(waiting.File().images.size(), failure.empty() ? expected.images.size() : 0u);
    // Ended is reported only once the full file, trailer included, has arrived.
    EXPECT_EQ(waiting.Ended(), length == whole.size());
  }
}

// Bytes that come a few at a time give one scanner, in the end, the records of the whole.
TEST(GifScanner, ResumesAtTheRecordItStoppedIn) {
  const std::vector<std::byte> whole = test_support::EncodeGif(ThreeFrames());
  const frames::GifFile expected = frames::ReadGif(whole);
  // Steps of 1, 2, 5 and 64 bytes cut records at different points. After each Append the same
  // scanner resumes, and its image count must never fall.
  for (std::size_t step : {1, 2, 5, 64}) {
    SCOPED_TRACE(step);
    frames::GifBytes bytes;
    frames::GifScanner scanner;
    std::size_t seen = 0;
    for (std::size_t at = 0; at < whole.size(); at += step) {
      const std::size_t end = std::min(whole.size(), at + step);
      bytes.Append({whole.begin() + static_cast<std::ptrdiff_t>(at),
                    whole.begin() + static_cast<std::ptrdiff_t>(end)});
      scanner.Scan(bytes);
      EXPECT_GE(scanner.File().images.size(), seen);
      seen = scanner.File().images.size();
    }
    // Ended is reached from the bytes alone, before Finish. Finish and one more Scan follow, and
    // the separately decoded indices must match ReadGif's.
    EXPECT_TRUE(scanner.Ended());
    bytes.Finish();
    scanner.Scan(bytes);
    EXPECT_EQ(ScannedWithIndices(scanner, bytes).images, expected.images);
    // ThreeFrames writes a loop count of 3.
    EXPECT_EQ(scanner.File().loopCount, 3);
  }
}

// The limits hold for the scanner as for ReadGif, but for the total of pixels, which only
// ReadGif keeps.
TEST(GifScanner, KeepsTheLimitsButTheTotal) {
  // A total limit of 31 would refuse these 32 pixels in ReadGif, yet the scanner lists all three
  // images. The image limit of 2 still throws, and so does a screen limit of 15, since the screen
  // has 16 pixels.
  test_support::Gif gif;
  gif.width = 4;
  gif.height = 4;
  gif.globalTable = kTable;
  gif.images = {Solid(0, 0, 4, 4, 1), Solid(0, 0, 4, 4, 2), Solid(0, 0, 0, 0, 0)};
  const frames::GifBytes bytes(test_support::EncodeGif(gif));
  frames::GifReadOptions options;
  options.maxTotalPixels = 31;
  frames::GifScanner total(options);
  total.Scan(bytes);
  EXPECT_EQ(total.File().images.size(), 3u);

  options = {};
  options.maxImages = 2;
  frames::GifScanner count(options);
  EXPECT_THAT([&] { count.Scan(bytes); },
              ThrowsMessage<frames::Error>(StrEq("GIF のフレームが多すぎます（上限 2 フレーム）")));
  options = {};
  options.maxScreenPixels = 15;
  frames::GifScanner screen(options);
  EXPECT_THAT([&] { screen.Scan(bytes); },
              ThrowsMessage<frames::Error>(
                  StrEq("GIF の論理画面が大きすぎます（4 x 4、上限 15 ピクセル）")));
}

}  // namespace
