/*
 * Estimates how much memory a set of uncompressed frames at four bytes per pixel takes, finds how
 * much the system can give, and refuses with a Japanese message when the need is larger.
 * AvailableMemoryBytes reads /proc/meminfo through ParseMemAvailable and falls back to sysconf's
 * free pages. The three Check functions share LoadMemoryBytes and MemorySizeText and differ only
 * in their message. Products saturate at UINT64_MAX, so an absurd count reads as too large instead
 * of wrapping to a small number that would pass.
 */
#include "frames/load/load_memory.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>

#include "frames/errors.h"
#include "frames/frame.h"

namespace frames {

namespace {

constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;
constexpr std::uint64_t kGigabyte = std::uint64_t{1} << 30;
constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();

// a x b, held at kMaxBytes.
std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b) {
  // Tests b against max / a before multiplying: 2^40 x 2^30 would need 2^70, so it returns the
  // maximum. When a is 0 the product is 0.
  if (a != 0 && b > kMaxBytes / a) return kMaxBytes;
  return a * b;
}

// a / b rounded up or down, without the overflow of (a + b - 1) / b.
std::uint64_t Divide(std::uint64_t a, std::uint64_t b, bool roundUp) {
  // 5 MB plus one byte over 1 MB gives 6 rounded up and 5 rounded down. b must not be 0; callers
  // pass constants.
  return a / b + (roundUp && a % b != 0 ? 1 : 0);
}

}  // namespace

std::uint64_t LoadMemoryBytes(std::int32_t canvasWidth, std::int32_t canvasHeight,
                              std::uint64_t files) {
  // A side of 0 or less needs nothing, so the checks pass it.
  if (canvasWidth <= 0 || canvasHeight <= 0) return 0;
  // Each side is below 2^31, so area x 4 stays below 2^64; only the multiplication by `files` can
  // overflow.
  const std::uint64_t frameBytes = std::uint64_t(canvasWidth) * std::uint64_t(canvasHeight) * 4;
  return SaturatingProduct(frameBytes, files);
}

std::optional<std::uint64_t> ParseMemAvailable(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  std::size_t at = 0;
  // Only at the start of a line: no other key ends in this one today, but none may match.
  while ((at = meminfo.find(kKey, at)) != std::string_view::npos) {
    if (at == 0 || meminfo[at - 1] == '\n') break;
    at += kKey.size();
  }
  if (at == std::string_view::npos) return std::nullopt;
  // For "MemAvailable:   812345 kB" the rest is "   812345 kB" until the spaces are dropped.
  std::string_view rest = meminfo.substr(at + kKey.size());
  // The min keeps an empty or all-space rest from removing past its end, since find_first_not_of
  // then gives npos.
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  std::uint64_t kilobytes = 0;
  // from_chars accepts no sign; a number too large for 64 bits reports an error and yields none.
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), kilobytes);
  if (error != std::errc() || end == rest.data()) return std::nullopt;
  // The kernel writes "kB" and means 1024 bytes.
  if (std::string_view(end, static_cast<std::size_t>(rest.data() + rest.size() - end))
          .substr(0, 3) != " kB") {
    return std::nullopt;
  }
  // 812345 kB gives 812345 x 1024 = 831,841,280 bytes.
  return SaturatingProduct(kilobytes, 1024);
}

std::optional<std::uint64_t> AvailableMemoryBytes() {
  std::ifstream meminfo("/proc/meminfo");
  if (meminfo) {
    const std::string text((std::istreambuf_iterator<char>(meminfo)),
                           std::istreambuf_iterator<char>());
    if (const std::optional<std::uint64_t> available = ParseMemAvailable(text)) return available;
  }
  // Free pages leave out the page cache the kernel would give back: lower than MemAvailable,
  // so a load refused by it might have fitted, but none that is let through swaps.
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 when it does not know a value.
  if (pages <= 0 || pageSize <= 0) return std::nullopt;
  return SaturatingProduct(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(pageSize));
}

std::string MemorySizeText(std::uint64_t bytes, bool roundUp) {
  // 835,000,000 bytes is 796.3 MB, written "797 MB" rounded up and "796 MB" rounded down.
  if (bytes < kGigabyte) return std::to_string(Divide(bytes, kMegabyte, roundUp)) + " MB";
  // Counts tenths of a gigabyte: 1,700,000,000 bytes x 10 / 2^30 = 15.8, so "1.6 GB" rounded up
  // and "1.5 GB" rounded down.
  const std::uint64_t tenths = Divide(SaturatingProduct(bytes, 10), kGigabyte, roundUp);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GB";
}

void CheckLoadMemory(std::int32_t canvasWidth, std::int32_t canvasHeight, std::uint64_t files,
                     std::optional<std::uint64_t> available) {
  // With no figure for available memory, nothing is refused.
  if (!available) return;
  const std::uint64_t needed = LoadMemoryBytes(canvasWidth, canvasHeight, files);
  // A need exactly equal to what is available passes.
  if (needed <= *available) return;
  // The need is rounded up and the available size rounded down.
  throw ELimitExceeded("画像 " + std::to_string(files) + " 枚（キャンバス " +
                       SizeText(canvasWidth, canvasHeight) + "）の読み込みには約 " +
                       MemorySizeText(needed, true) + " のメモリが必要ですが、使用できるのは約 " +
                       MemorySizeText(available.value(), false) +
                       " です。枚数を減らすか、小さな画像を先頭にしてください。");
}

// Same test as CheckLoadMemory; only the message differs.
void CheckCopyMemory(std::int32_t canvasWidth, std::int32_t canvasHeight, std::uint64_t copies,
                     std::optional<std::uint64_t> available) {
  if (!available) return;
  const std::uint64_t needed = LoadMemoryBytes(canvasWidth, canvasHeight, copies);
  if (needed <= *available) return;
  throw ELimitExceeded("フレーム " + std::to_string(copies) + " 枚の複製（キャンバス " +
                       SizeText(canvasWidth, canvasHeight) + "）には約 " +
                       MemorySizeText(needed, true) + " のメモリが必要ですが、使用できるのは約 " +
                       MemorySizeText(available.value(), false) +
                       " です。フレームはそのままです。");
}

void CheckCropMemory(std::int32_t cropWidth, std::int32_t cropHeight, std::uint64_t frames,
                     std::optional<std::uint64_t> available) {
  if (!available) return;
  // Counts only the cut frames at the crop size.
  const std::uint64_t needed = LoadMemoryBytes(cropWidth, cropHeight, frames);
  if (needed <= *available) return;
  throw ELimitExceeded("切り抜いたフレーム " + std::to_string(frames) + " 枚（" +
                       SizeText(cropWidth, cropHeight) + "）を元のフレームと一緒に保つには約 " +
                       MemorySizeText(needed, true) + " のメモリが必要ですが、使用できるのは約 " +
                       MemorySizeText(available.value(), false) +
                       " です。フレームはそのままです。");
}

}  // namespace frames
