/*
 * Checks the memory arithmetic used before frames are loaded, copied or cropped. LoadMemoryBytes
 * gives width × height × 4 bytes per file, held at the 64-bit maximum. ParseMemAvailable turns the
 * kernel's MemAvailable line into bytes, and MemorySizeText prints sizes in MB or GB. The three
 * Check functions throw ELimitExceeded when the needed bytes exceed a known available amount.
 * Their tests take the threshold from LoadMemoryBytes itself, so an equal amount must pass and one
 * byte less must throw.
 */
#include "frames/load/load_memory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "frames/errors.h"

namespace {

using testing::HasSubstr;
using testing::StrEq;
using testing::ThrowsMessage;

// The expected result wherever a product of sizes passes 2^64 − 1: it is held at this value rather
// than wrapped.
constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();
// Binary units: the rows below bear out that MemorySizeText divides by 2^20 for MB and 2^30 for
// GB, so 8,294,400 × 8 bytes is 63.3 of these MB.
constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;
constexpr std::uint64_t kGigabyte = std::uint64_t{1} << 30;

// Each row is width × height × 4 × files: 1920 × 1080 × 4 is 8,294,400, and 200 such files are
// 1,658,880,000 bytes. A zero width or zero files gives zero rather than an error.
TEST(LoadMemoryBytes, IsAreaTimesFourTimesFiles) {
  struct Row {
    std::int32_t width, height;
    std::uint64_t files, bytes;
  };
  const Row rows[] = {
      {1, 1, 1, 4},
      {1920, 1080, 1, 8'294'400},
      {1920, 1080, 200, 1'658'880'000},
      {65535, 65535, 1, 17'179'344'900},  // beyond 32 bits from one frame
      {1 << 20, 1 << 20, 1, std::uint64_t{1} << 42},
      {1 << 20, 1 << 20, std::uint64_t{1} << 22, kMaxBytes},  // 2^64 exactly: held
      {640, 480, kMaxBytes, kMaxBytes},
      {640, 480, 0, 0},
      {0, 480, 7, 0},
  };
  for (const Row& row : rows) {
    // All rows share one EXPECT, so the trace names the row that failed.
    SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height) + " x " +
                 std::to_string(row.files));
    EXPECT_EQ(frames::LoadMemoryBytes(row.width, row.height, row.files), row.bytes);
  }
}

// The number on the MemAvailable line is taken as kB and multiplied by 1024. A missing line, a
// prefixed name, another unit, no unit, letters or a number too long for 64 bits all give nullopt.
// 2^54 kB, whose product is exactly 2^64, is held at the maximum instead.
TEST(ParseMemAvailable, ReadsTheKernelsLineOnly) {
  struct Row {
    std::string_view text;
    std::optional<std::uint64_t> bytes;
  };
  const Row rows[] = {
      {"MemTotal:        8029804 kB\nMemFree:          512000 kB\nMemAvailable:    4000000 kB\n"
       "Buffers:           12345 kB\n",
       std::uint64_t{4'000'000} * 1024},
      {"MemAvailable: 0 kB\n", 0},
      {"MemAvailable:1 kB", 1024},
      {"MemTotal: 8029804 kB\nMemFree: 512000 kB\n", std::nullopt},  // kernels before 3.14
      {"XMemAvailable: 5 kB\n", std::nullopt},
      {"MemAvailable: lots kB\n", std::nullopt},
      {"MemAvailable: 5 MB\n", std::nullopt},
      {"MemAvailable: 5", std::nullopt},
      {"MemAvailable: 99999999999999999999999 kB\n", std::nullopt},
      {"MemAvailable: 18014398509481984 kB\n", kMaxBytes},  // 2^64 bytes: held
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text));
    EXPECT_EQ(frames::ParseMemAvailable(row.text), row.bytes);
  }
}

// Reads the machine running the test, so it only checks that some value comes back and that it is
// positive.
TEST(AvailableMemoryBytes, KnowsThisMachinesMemory) {
  const std::optional<std::uint64_t> available = frames::AvailableMemoryBytes();
  ASSERT_TRUE(available.has_value());
  EXPECT_GT(*available, 0u);
}

// Below 2^30 bytes the size is whole MB, rounded as roundUp says, so 2^30 − 1 gives 1024 MB rather
// than switching units. From 2^30 on it is GB with one decimal: 12 GB + 1 MB is 12.001 GB, giving
// 12.1 up and 12.0 down. The last row's text is (2^64 − 1) / 2^30 = 17,179,869,183 read as tenths
// of a GB, which is what a times-ten step held at the maximum yields.
TEST(MemorySizeText, MegabytesThenGigabytesRoundedAsAsked) {
  struct Row {
    std::uint64_t bytes;
    bool roundUp;
    std::string text;
  };
  // Any remainder counts when rounding up: 1 byte is 1 MB up but 0 MB down.
  const Row rows[] = {
      {0, true, "0 MB"},
      {1, true, "1 MB"},
      {1, false, "0 MB"},
      {8'294'400 * std::uint64_t{8}, true, "64 MB"},    // 63.3 MB
      {8'294'400 * std::uint64_t{96}, true, "760 MB"},  // 759.4 MB
      {8'294'400 * std::uint64_t{96}, false, "759 MB"},
      {kGigabyte - 1, true, "1024 MB"},
      {kGigabyte, true, "1.0 GB"},
      {8'294'400 * std::uint64_t{200}, true, "1.6 GB"},  // 1.545 GB
      {8'294'400 * std::uint64_t{200}, false, "1.5 GB"},
      {kGigabyte * 12 + kMegabyte, true, "12.1 GB"},
      {kGigabyte * 12 + kMegabyte, false, "12.0 GB"},
      {kMaxBytes, false, "1717986918.3 GB"},  // held, not wrapped
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.bytes) + (row.roundUp ? " up" : " down"));
    EXPECT_EQ(frames::MemorySizeText(row.bytes, row.roundUp), row.text);
  }
}

// hundredFrames is 829,440,000 bytes, 791.02 MB, so the message shows the need rounded up as 792
// MB and one byte less rounded down as 791 MB. nullopt means the available memory is unknown, and
// then nothing is refused, not even 100,000 frames of 65535 × 65535.
TEST(CheckLoadMemory, RefusesWhatDoesNotFitAndNamesBothSizes) {
  const std::uint64_t hundredFrames = frames::LoadMemoryBytes(1920, 1080, 100);
  EXPECT_NO_THROW(frames::CheckLoadMemory(1920, 1080, 100, hundredFrames));
  EXPECT_NO_THROW(frames::CheckLoadMemory(1920, 1080, 100, std::nullopt));
  EXPECT_NO_THROW(frames::CheckLoadMemory(65535, 65535, 100'000, std::nullopt));
  // One byte short.
  EXPECT_THAT(
      [&] { frames::CheckLoadMemory(1920, 1080, 100, hundredFrames - 1); },
      ThrowsMessage<frames::ELimitExceeded>(StrEq(
          "画像 100 枚（キャンバス 1920 x 1080）の読み込みには約 792 MB のメモリが必要です"
          "が、使用できるのは約 791 MB です。枚数を減らすか、小さな画像を先頭にしてください。")));
  // Three 65535 × 65535 frames need 51,538,034,700 bytes, 47.9999 GB, shown rounded up as 48.0 GB
  // against 2.0 GB.
  EXPECT_THAT([] { frames::CheckLoadMemory(65535, 65535, 3, 2 * kGigabyte); },
              ThrowsMessage<frames::ELimitExceeded>(
                  HasSubstr("約 48.0 GB のメモリが必要ですが、使用できるのは約 2.0 GB")));
}

// Four 1920 × 1080 copies are 33,177,600 bytes, 31.6 MB, hence 32 MB needed against 31 MB. Zero
// copies with zero bytes available passes, because a need equal to the supply is not refused.
TEST(CheckCopyMemory, RefusesCopiesThatDoNotFitAndSaysNothingChanged) {
  const std::uint64_t fourCopies = frames::LoadMemoryBytes(1920, 1080, 4);
  EXPECT_NO_THROW(frames::CheckCopyMemory(1920, 1080, 4, fourCopies));
  EXPECT_NO_THROW(frames::CheckCopyMemory(1920, 1080, 4, std::nullopt));
  EXPECT_NO_THROW(frames::CheckCopyMemory(65535, 65535, 0, 0));
  EXPECT_THAT([&] { frames::CheckCopyMemory(1920, 1080, 4, fourCopies - 1); },
              ThrowsMessage<frames::ELimitExceeded>(
                  StrEq("フレーム 4 枚の複製（キャンバス 1920 x 1080）には約 32 MB のメモリが必要"
                        "ですが、使用できるのは約 31 MB です。フレームはそのままです。")));
}

// The cut frames are new memory beside the whole ones, which the history keeps.
TEST(CheckCropMemory, RefusesCutFramesThatDoNotFitAndSaysNothingChanged) {
  // Eight 1000 × 1000 cut frames are 32,000,000 bytes, 30.5 MB, hence 31 and 30 MB in the message.
  // With the memory unknown, even 20,000 full-size frames go through.
  const std::uint64_t cut = frames::LoadMemoryBytes(1000, 1000, 8);
  EXPECT_NO_THROW(frames::CheckCropMemory(1000, 1000, 8, cut));
  EXPECT_NO_THROW(frames::CheckCropMemory(65535, 65535, 20000, std::nullopt));
  EXPECT_THAT([&] { frames::CheckCropMemory(1000, 1000, 8, cut - 1); },
              ThrowsMessage<frames::ELimitExceeded>(
                  StrEq("切り抜いたフレーム 8 枚（1000 x 1000）を元のフレームと一緒に保つには約 "
                        "31 MB のメモリが必要ですが、使用できるのは約 30 MB です。フレームはその"
                        "ままです。")));
}

}  // namespace
