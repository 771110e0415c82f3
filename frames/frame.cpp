#include "frames/frame.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <limits>
#include <new>

#include "frames/errors.h"
#include "frames/limits.h"

namespace frames {

namespace {

// glibc's largest mmap threshold: what is smaller the batch command's malloc keeps on its
// heap and reuses from frame to frame.
constexpr std::size_t kLargePixelBufferBytes = std::size_t{32} << 20;
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

}  // namespace

namespace detail {

// Large pictures go into 2 MiB aligned blocks that the kernel may back with huge pages, so that
// filling one takes few page faults and the writer's passes over it need few TLB entries. Only
// a hint: where the system gives no huge pages, the buffer is an ordinary one.
void* AllocatePixelBuffer(std::size_t bytes) {
  if (bytes <= kLargePixelBufferBytes) return ::operator new(bytes);
  const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  void* buffer = std::aligned_alloc(kHugePageBytes, rounded);
  if (buffer == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(buffer, rounded, MADV_HUGEPAGE);
#endif
  return buffer;
}

void FreePixelBuffer(void* buffer, std::size_t bytes) noexcept {
  if (bytes <= kLargePixelBufferBytes) {
    ::operator delete(buffer);
  } else {
    std::free(buffer);
  }
}

}  // namespace detail

Frame::Frame(std::int32_t width, std::int32_t height) : Frame(width, height, Unfilled{}) {
  std::fill(bytes_.begin(), bytes_.end(), std::uint8_t{0});
}

Frame::Frame(std::int32_t width, std::int32_t height, Unfilled) {
  assert(width >= 0 && height >= 0);
  const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (width > kMaxPictureSide || height > kMaxPictureSide ||
      pixels > static_cast<std::uint64_t>(kMaxPicturePixels)) {
    throw ELimitExceeded("画像が大きすぎます（" + SizeText(width, height) + "、上限 " +
                         std::to_string(kMaxPicturePixels) + " ピクセル）");
  }
  try {
    bytes_.resize(static_cast<std::size_t>(pixels) * 4);
  } catch (const std::bad_alloc&) {
    throw ELimitExceeded("画像のメモリを確保できません（" + SizeText(width, height) + "）");
  }
  width_ = width;
  height_ = height;
}

std::span<std::uint8_t> Frame::Row(std::int32_t y) {
  assert(y >= 0 && y < height_);
  const auto stride = static_cast<std::size_t>(width_) * 4;
  return std::span<std::uint8_t>(bytes_).subspan(static_cast<std::size_t>(y) * stride, stride);
}

std::span<const std::uint8_t> Frame::Row(std::int32_t y) const {
  assert(y >= 0 && y < height_);
  const auto stride = static_cast<std::size_t>(width_) * 4;
  return std::span<const std::uint8_t>(bytes_).subspan(static_cast<std::size_t>(y) * stride,
                                                       stride);
}

std::uint32_t Frame::Pixel(std::int32_t x, std::int32_t y) const {
  assert(x >= 0 && x < width_ && y >= 0 && y < height_);
  const std::size_t index =
      static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  const std::uint8_t* p = bytes_.data() + index * 4;
  return ColourValue(p[2], p[1], p[0]);
}

}  // namespace frames
