#include "frames/edit/clear_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "frames/edit/clear_background.h"

namespace {

// Opaque grey levels from a few values, so that cleared areas are ragged and some pixels were
// cleared before (all four bytes 0) or are opaque black, which a record must tell apart; and
// a few of a grey with another alpha.
frames::Frame RandomFrame(std::mt19937& random, std::int32_t w, std::int32_t h) {
  frames::Frame frame(w, h);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      auto p = frame.Row(y).subspan(static_cast<std::size_t>(4 * x), 4);
      switch (random() % 6) {
        case 5:  // no frame of the animation has it, but the record keeps any bytes
          p[0] = p[1] = p[2] = 40;
          p[3] = static_cast<std::uint8_t>(random() % 255);
          break;
        case 0:  // cleared before
          p[0] = p[1] = p[2] = p[3] = 0;
          break;
        case 1:  // opaque black
          p[0] = p[1] = p[2] = 0;
          p[3] = 255;
          break;
        default: {
          const auto level = static_cast<std::uint8_t>(random() % 3 * 40);
          p[0] = level;
          p[1] = static_cast<std::uint8_t>(level + random() % 2);
          p[2] = level;
          p[3] = 255;
        }
      }
    }
  }
  return frame;
}

TEST(ClearRecord, RestoresAndReappliesExactlyOnRandomPictures) {
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const std::int32_t w = 1 + static_cast<std::int32_t>(random() % 30);
    const std::int32_t h = 1 + static_cast<std::int32_t>(random() % 30);
    const frames::Frame original = RandomFrame(random, w, h);
    // Several clears in turn, each recorded; taken back newest first, each must give back the
    // frame as it stood before it.
    std::vector<frames::Frame> before;
    std::vector<frames::ClearRecord> records;
    frames::Frame frame = original;
    for (int press = 0; press < 3; ++press) {
      const auto px = static_cast<std::int32_t>(random() % static_cast<unsigned>(w));
      const auto py = static_cast<std::int32_t>(random() % static_cast<unsigned>(h));
      const auto tolerance = static_cast<std::int32_t>(random() % 120);
      frames::Frame expected = frame;
      const std::int64_t cleared = frames::ClearBackground(expected, px, py, tolerance);
      before.push_back(frame);
      records.push_back(frames::ClearRecord::Clear(frame, px, py, tolerance));
      ASSERT_EQ(frame, expected) << "a recorded clear differs from the plain one";
      ASSERT_EQ(records.back().Pixels(), cleared);
    }
    const frames::Frame cleared = frame;
    for (std::size_t i = records.size(); i-- > 0;) {
      records[i].Restore(frame);
      ASSERT_EQ(frame, before[i]) << "after taking back clear " << i;
    }
    for (const frames::ClearRecord& record : records) record.Reapply(frame);
    ASSERT_EQ(frame, cleared);
  }
}

// A whole-frame clear of a 4000 x 3000 picture: the frame is 48 MB, the record a dozen bytes
// a row; an even area costs the same whatever its size.
TEST(ClearRecord, WholeFrameClearCostsBytesPerRowNotPerPixel) {
  frames::Frame frame(4000, 3000);
  for (std::int32_t y = 0; y < 3000; ++y) {
    auto row = frame.Row(y);
    for (std::size_t i = 0; i < row.size(); i += 4) {
      row[i] = 200;
      row[i + 1] = 180;
      row[i + 2] = 30;
      row[i + 3] = 255;
    }
  }
  const frames::Frame original = frame;
  const frames::ClearRecord record = frames::ClearRecord::Clear(frame, 2000, 1500);
  EXPECT_EQ(record.Pixels(), std::int64_t{4000} * 3000);
  EXPECT_LT(record.ByteSize(), std::size_t{12} * 3000 + 256);
  record.Restore(frame);
  EXPECT_EQ(frame, original);
}

// Noise within the tolerance: every pixel has its own colour, and the record still holds no
// more than three bytes a cleared pixel (the frame has four) and a little per row.
TEST(ClearRecord, NoiseCostsAtMostThreeBytesAPixelAndAFewPerRow) {
  std::mt19937 random(5);
  const std::int32_t w = 700;
  const std::int32_t h = 500;
  frames::Frame frame(w, h);
  for (std::uint8_t& byte : frame.Bytes()) byte = static_cast<std::uint8_t>(random() % 16);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) frame.Row(y)[static_cast<std::size_t>(4 * x + 3)] = 255;
  }
  const frames::Frame original = frame;
  const frames::ClearRecord record = frames::ClearRecord::Clear(frame, 10, 10);
  ASSERT_EQ(record.Pixels(), std::int64_t{w} * h);
  EXPECT_LE(record.ByteSize(), std::size_t{3} * w * h + std::size_t{16} * h + 256);
  record.Restore(frame);
  EXPECT_EQ(frame, original);
}

// A small clear on a large frame costs what the small area does.
TEST(ClearRecord, SmallClearOnLargeFrameCostsItsOwnArea) {
  frames::Frame frame(4000, 3000);
  for (std::uint8_t& byte : frame.Bytes()) byte = 255;
  for (std::int32_t y = 100; y < 110; ++y) {
    for (std::int32_t x = 100; x < 110; ++x) {
      frame.Row(y)[static_cast<std::size_t>(4 * x)] = 0;
    }
  }
  const frames::ClearRecord record = frames::ClearRecord::Clear(frame, 105, 105, 0);
  EXPECT_EQ(record.Pixels(), 100);
  EXPECT_LT(record.ByteSize(), std::size_t{256});
}

}  // namespace
