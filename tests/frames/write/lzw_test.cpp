#include "frames/write/lzw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/gif_decode.h"

namespace {

std::vector<std::byte> Bytes(std::initializer_list<unsigned> values) {
  std::vector<std::byte> out;
  for (const unsigned v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

std::vector<std::uint8_t> Octets(std::initializer_list<unsigned> values) {
  std::vector<std::uint8_t> out;
  for (const unsigned v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// The smallest GIF around one image of `width` x `height` indices: header, screen with a
// global table of 2^codeSize grey entries, image descriptor, the data, trailer. `codes` is
// the LZW stream; by default EncodeLzw's of the indices.
std::vector<std::byte> WrapInGif(const std::vector<std::uint8_t>& indices, int width, int height,
                                 int codeSize = 8,
                                 const std::vector<std::uint8_t>* codes = nullptr) {
  std::vector<std::byte> file = Bytes(
      {'G', 'I', 'F', '8', '9', 'a', static_cast<unsigned>(width & 0xFF),
       static_cast<unsigned>(width >> 8), static_cast<unsigned>(height & 0xFF),
       static_cast<unsigned>(height >> 8), 0xF0u | static_cast<unsigned>(codeSize - 1), 0, 0});
  for (unsigned i = 0; i < (1u << codeSize); ++i) {
    for (int c = 0; c < 3; ++c) file.push_back(static_cast<std::byte>(i));
  }
  const std::vector<std::byte> descriptor =
      Bytes({0x2C, 0, 0, 0, 0, static_cast<unsigned>(width & 0xFF),
             static_cast<unsigned>(width >> 8), static_cast<unsigned>(height & 0xFF),
             static_cast<unsigned>(height >> 8), 0, static_cast<unsigned>(codeSize)});
  file.insert(file.end(), descriptor.begin(), descriptor.end());
  frames::AppendSubBlocks(codes != nullptr ? *codes : frames::EncodeLzw(indices, codeSize), file);
  file.push_back(std::byte{0x3B});
  return file;
}

// Decodes with giflib the image of WrapInGif.
std::vector<std::uint8_t> DecodeWrapped(const std::vector<std::byte>& file) {
  const test_support::DecodedGif gif = test_support::DecodeGif(file);
  EXPECT_EQ(gif.images.size(), 1u);
  EXPECT_EQ(gif.bytesRead, file.size());  // giflib read on to the trailer
  return gif.images.empty() ? std::vector<std::uint8_t>{} : gif.images[0].indices;
}

// Encodes, then decodes with giflib; the indices must come back unchanged.
void ExpectRoundTrip(const std::vector<std::uint8_t>& indices, int codeSize = 8) {
  const int width = indices.size() <= 65535 ? static_cast<int>(indices.size()) : 1000;
  const int height = static_cast<int>(indices.size()) / width;
  ASSERT_EQ(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), indices.size());
  const std::vector<std::byte> file = WrapInGif(indices, width, height, codeSize);
  std::vector<std::uint8_t> decoded;
  try {
    decoded = DecodeWrapped(file);
  } catch (const std::runtime_error& e) {
    FAIL() << e.what();
  }
  ASSERT_EQ(decoded.size(), indices.size());
  std::size_t firstWrong = indices.size();
  for (std::size_t i = 0; i < indices.size() && firstWrong == indices.size(); ++i) {
    if (decoded[i] != indices[i]) firstWrong = i;
  }
  EXPECT_EQ(firstWrong, indices.size()) << "first index that differs";
}

TEST(EncodeLzw, ShortStreamsBitForBit) {
  // Worked by hand, codes packed from the least significant bit up, 9 bits each:
  // clear 256, end 257; [0 0 0 0] -> 0, 258 (= 0 0), 0; [1 2] -> 1, 2.
  EXPECT_EQ(frames::EncodeLzw({}), Octets({0x00, 0x03, 0x02}));
  EXPECT_EQ(frames::EncodeLzw(Octets({0, 0, 0, 0})), Octets({0x00, 0x01, 0x08, 0x04, 0x10, 0x10}));
  EXPECT_EQ(frames::EncodeLzw(Octets({1, 2})), Octets({0x00, 0x03, 0x08, 0x08, 0x08}));
}

TEST(EncodeLzw, EveryLengthAroundWiderCodesAndClearCodesDecodes) {
  // Random indices make nearly one code per index, so these lengths end the stream just
  // before, at and after each widening (9 -> 10 -> 11 -> 12 bits) and the first clear code.
  std::mt19937 random(11);
  std::vector<std::uint8_t> data(4200);
  for (std::uint8_t& v : data) v = static_cast<std::uint8_t>(random());
  const std::pair<std::size_t, std::size_t> ranges[] = {{1, 40},      {248, 268},   {500, 525},
                                                        {755, 780},   {1010, 1035}, {1780, 1805},
                                                        {2035, 2060}, {3825, 3860}, {4080, 4100}};
  for (const auto& [from, to] : ranges) {
    for (std::size_t length = from; length <= to; ++length) {
      SCOPED_TRACE(length);
      ExpectRoundTrip(std::vector<std::uint8_t>(
          data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length)));
    }
  }
}

TEST(EncodeLzw, LongInputsDecode) {
  std::mt19937 random(5);
  std::vector<std::uint8_t> noise(1'000'000);
  for (std::uint8_t& v : noise) v = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> fewValues(300'000);
  for (std::uint8_t& v : fewValues) v = static_cast<std::uint8_t>(random() % 3);
  std::vector<std::uint8_t> ramp(500'000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i / 700);
  const std::vector<std::vector<std::uint8_t>> inputs = {
      noise,                                  // a clear code every 3838 codes
      std::vector<std::uint8_t>(200'000, 0),  // strings hundreds of indices long
      std::vector<std::uint8_t>(65535, 255),  // the largest index
      fewValues,                              // the table fills with long strings
      ramp,
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectRoundTrip(inputs[i]);
  }
}

TEST(EncodeLzw, ANewThreadAndAUsedOneGiveTheSameStream) {
  // Each thread keeps its string table from one call to the next; whatever an earlier input
  // left in it (strings cut off by a clear code or by the end) must not reach the next one.
  std::mt19937 random(23);
  std::vector<std::uint8_t> noise(10'000);  // ends two clear codes in, with a full table
  for (std::uint8_t& v : noise) v = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> runs(50'000);  // ends with long strings set in the table
  for (std::size_t i = 0; i < runs.size(); ++i) runs[i] = static_cast<std::uint8_t>(i / 97 % 5);
  const std::vector<std::vector<std::uint8_t>> inputs = {noise, runs, Octets({0, 0, 0, 0}), runs,
                                                         noise};
  std::vector<std::vector<std::uint8_t>> fresh(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    std::thread([&] { fresh[i] = frames::EncodeLzw(inputs[i]); }).join();
  }
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", input " << i);
      EXPECT_EQ(frames::EncodeLzw(inputs[i]), fresh[i]);
    }
  }
}

TEST(EncodeLzw, EveryCodeSizeDecodes) {
  // Smaller alphabets start with narrower codes and fill the table sooner: lengths around
  // where the codes widen and the table fills, for every minimum code size.
  std::mt19937 random(3);
  for (int codeSize = 2; codeSize <= 8; ++codeSize) {
    SCOPED_TRACE(codeSize);
    EXPECT_EQ(frames::LzwCodeSizeFor(1 << codeSize), codeSize);
    std::vector<std::uint8_t> data(20'000);
    for (std::uint8_t& v : data) v = static_cast<std::uint8_t>(random() % (1u << codeSize));
    const std::size_t first = std::size_t{1} << codeSize;  // the first free code, near enough
    for (const std::size_t length :
         {std::size_t{1}, std::size_t{2}, first - 1, first, first + 3, std::size_t{4093},
          std::size_t{4096}, std::size_t{4100}, std::size_t{9000}, data.size()}) {
      SCOPED_TRACE(length);
      ExpectRoundTrip(std::vector<std::uint8_t>(data.begin(),
                                                data.begin() + static_cast<std::ptrdiff_t>(length)),
                      codeSize);
    }
  }
  EXPECT_EQ(frames::LzwCodeSizeFor(1), 2);
  EXPECT_EQ(frames::LzwCodeSizeFor(5), 3);
  EXPECT_EQ(frames::LzwCodeSizeFor(129), 8);
}

// A frame as the writer would hand it over: a smooth ramp of greys dithered onto a table of
// every fourth grey (so neighbouring pixels alternate between entries, as dithered photographs
// do), with a run of transparent pixels on some rows.
struct LossyCase {
  std::vector<std::uint8_t> indices;
  std::vector<frames::RgbColour> table;
  std::int32_t transparentIndex = -1;
  std::size_t rowLength = 0;
};

LossyCase DitheredRamp(std::size_t width, std::size_t height, bool withTransparent) {
  LossyCase c;
  c.rowLength = width;
  for (int i = 0; i < 64; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 4);
    c.table.push_back({v, v, static_cast<std::uint8_t>(255 - v)});
  }
  if (withTransparent) {
    c.transparentIndex = 64;
    c.table.push_back({0, 0, 0});
  }
  std::mt19937 random(9);
  for (std::size_t y = 0; y < height; ++y) {
    double error = 0;
    for (std::size_t x = 0; x < width; ++x) {
      if (withTransparent && y % 7 == 3 && x >= width / 3 && x < width / 2) {
        c.indices.push_back(64);
        continue;
      }
      const double wanted = 63.0 * static_cast<double>(x) / static_cast<double>(width) +
                            static_cast<double>(random() % 100) / 200.0 + error;
      const auto index = static_cast<std::uint8_t>(std::clamp(std::lround(wanted), 0L, 63L));
      error = wanted - index;
      c.indices.push_back(index);
    }
  }
  return c;
}

double ColourDistance(const frames::RgbColour& a, const frames::RgbColour& b) {
  const auto d = [](std::uint8_t x, std::uint8_t y) {
    return static_cast<double>(x) - static_cast<double>(y);
  };
  return std::sqrt(d(a.red, b.red) * d(a.red, b.red) + d(a.green, b.green) * d(a.green, b.green) +
                   d(a.blue, b.blue) * d(a.blue, b.blue));
}

TEST(EncodeLzwLossy, DecodesToWhatItSaysAndStaysNearEveryPixel) {
  for (const bool withTransparent : {false, true}) {
    for (const std::int32_t level : {8, 20, 60}) {
      SCOPED_TRACE(testing::Message() << "transparent " << withTransparent << ", level " << level);
      const LossyCase original = DitheredRamp(300, 40, withTransparent);
      std::vector<std::uint8_t> coded = original.indices;
      const std::vector<std::uint8_t> codes = frames::EncodeLzwLossy(
          coded, original.rowLength, original.table, original.transparentIndex, level, 7);
      const std::vector<std::byte> file = WrapInGif(coded, 300, 40, 7, &codes);
      EXPECT_EQ(DecodeWrapped(file), coded);

      const std::vector<std::uint8_t> exact = frames::EncodeLzw(original.indices, 7);
      EXPECT_LT(codes.size(), exact.size());
      std::size_t changed = 0;
      for (std::size_t i = 0; i < coded.size(); ++i) {
        const bool wasTransparent = original.indices[i] == original.transparentIndex;
        ASSERT_EQ(coded[i] == original.transparentIndex, wasTransparent) << i;
        ASSERT_LT(coded[i], original.table.size());
        // The pixel's own colour and half of what the one before gave up, held to `level` in
        // each channel, then an entry within sqrt(2) * level of that.
        ASSERT_LE(ColourDistance(original.table[coded[i]], original.table[original.indices[i]]),
                  (std::sqrt(2.0) + std::sqrt(3.0)) * level + 1e-9)
            << i;
        if (coded[i] != original.indices[i]) ++changed;
      }
      EXPECT_GT(changed, 0u);
    }
  }
}

TEST(EncodeLzwLossy, AnAreaKeepsItsColourOnAverage) {
  // Rows of one pixel of grey 108 and then grey 100 fill the table with long strings of 108
  // followed by 100s; below them, rows of 108 alone, within the level of 100. Coded as those
  // strings, the area would turn darker; with what each pixel gives up carried on, the pixel
  // after one taken for 100 asks for more than 108 and keeps its own, so the area keeps its
  // colour within a unit on average.
  constexpr std::size_t kWidth = 200;
  const std::vector<frames::RgbColour> table = {{100, 100, 100}, {108, 108, 108}};
  std::vector<std::uint8_t> indices;
  for (int row = 0; row < 153; ++row) {
    indices.push_back(1);
    indices.resize(indices.size() + kWidth - 1, row < 150 ? 0 : 1);
  }
  std::vector<std::uint8_t> coded = indices;
  frames::EncodeLzwLossy(coded, kWidth, table, -1, 16, 2);
  double sum = 0;
  std::size_t taken = 0;
  for (std::size_t i = kWidth * 150; i < coded.size(); ++i) {
    sum += table[coded[i]].red;
    if (coded[i] == 0) ++taken;
  }
  EXPECT_GT(taken, 0u);
  EXPECT_GE(sum / static_cast<double>(kWidth * 3), 107.0);
}

TEST(EncodeLzwLossy, SameStreamOnAnyThreadAndEveryTime) {
  const LossyCase original = DitheredRamp(200, 20, true);
  std::vector<std::uint8_t> first = original.indices;
  std::vector<std::uint8_t> fresh;
  std::thread([&] {
    fresh = frames::EncodeLzwLossy(first, 200, original.table, original.transparentIndex, 10, 7);
  }).join();
  for (int round = 0; round < 2; ++round) {
    std::vector<std::uint8_t> again = original.indices;
    EXPECT_EQ(frames::EncodeLzwLossy(again, 200, original.table, original.transparentIndex, 10, 7),
              fresh);
    EXPECT_EQ(again, first);
  }
  // The exact coder on the same thread is not disturbed by what the lossy one left.
  EXPECT_EQ(frames::EncodeLzw(original.indices, 7), [&] {
    std::vector<std::uint8_t> out;
    std::thread([&] { out = frames::EncodeLzw(original.indices, 7); }).join();
    return out;
  }());
}

TEST(AppendSubBlocks, CutsIntoBlocksOf255AndTerminates) {
  for (const std::size_t size : {0u, 1u, 254u, 255u, 256u, 510u, 511u}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::byte> out = Bytes({0xAA});
    frames::AppendSubBlocks(data, out);

    ASSERT_EQ(out.size(), 1 + size + (size + 254) / 255 + 1);
    EXPECT_EQ(out[0], std::byte{0xAA});
    std::size_t pos = 1;
    std::vector<std::uint8_t> joined;
    for (std::size_t left = size; left > 0;) {
      const std::size_t block = std::min<std::size_t>(left, 255);
      ASSERT_EQ(static_cast<std::size_t>(out[pos]), block);
      for (std::size_t i = 0; i < block; ++i)
        joined.push_back(static_cast<std::uint8_t>(out[pos + 1 + i]));
      pos += 1 + block;
      left -= block;
    }
    EXPECT_EQ(out[pos], std::byte{0});
    EXPECT_EQ(joined, data);
  }
}

}  // namespace
