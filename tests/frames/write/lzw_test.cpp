#include "frames/write/lzw.h"

#include <gtest/gtest.h>

#include <algorithm>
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
// 256-entry global table, image descriptor, the encoded data, trailer.
std::vector<std::byte> WrapInGif(const std::vector<std::uint8_t>& indices, int width, int height) {
  std::vector<std::byte> file =
      Bytes({'G', 'I', 'F', '8', '9', 'a', static_cast<unsigned>(width & 0xFF),
             static_cast<unsigned>(width >> 8), static_cast<unsigned>(height & 0xFF),
             static_cast<unsigned>(height >> 8), 0xF7, 0, 0});
  for (unsigned i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) file.push_back(static_cast<std::byte>(i));
  }
  const std::vector<std::byte> descriptor = Bytes(
      {0x2C, 0, 0, 0, 0, static_cast<unsigned>(width & 0xFF), static_cast<unsigned>(width >> 8),
       static_cast<unsigned>(height & 0xFF), static_cast<unsigned>(height >> 8), 0, 8});
  file.insert(file.end(), descriptor.begin(), descriptor.end());
  frames::AppendSubBlocks(frames::EncodeLzw(indices), file);
  file.push_back(std::byte{0x3B});
  return file;
}

// Encodes, then decodes with giflib; the indices must come back unchanged.
void ExpectRoundTrip(const std::vector<std::uint8_t>& indices) {
  const int width = indices.size() <= 65535 ? static_cast<int>(indices.size()) : 1000;
  const int height = static_cast<int>(indices.size()) / width;
  ASSERT_EQ(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), indices.size());
  const std::vector<std::byte> file = WrapInGif(indices, width, height);
  test_support::DecodedGif gif;
  try {
    gif = test_support::DecodeGif(file);
  } catch (const std::runtime_error& e) {
    FAIL() << e.what();
  }
  ASSERT_EQ(gif.images.size(), 1u);
  const std::vector<std::uint8_t>& decoded = gif.images[0].indices;
  ASSERT_EQ(decoded.size(), indices.size());
  std::size_t firstWrong = indices.size();
  for (std::size_t i = 0; i < indices.size() && firstWrong == indices.size(); ++i) {
    if (decoded[i] != indices[i]) firstWrong = i;
  }
  EXPECT_EQ(firstWrong, indices.size()) << "first index that differs";
  // giflib read on to the trailer.
  EXPECT_EQ(gif.bytesRead, file.size());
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
