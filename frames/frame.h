#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace frames {

namespace detail {

// Memory for pixel buffers. One too large for malloc's heap (above 32 MiB, a frame of
// 2896 x 2896) is mapped afresh each time and faulted in page by page, which for a picture of
// 12 megapixels cost as much as decoding it; it is asked for in huge pages instead, where the
// system offers them. Throws std::bad_alloc.
void* AllocatePixelBuffer(std::size_t bytes);
void FreePixelBuffer(void* buffer, std::size_t bytes) noexcept;

// Leaves elements that are resized into existence uninitialised (default-initialised), for
// pixel buffers whose every byte is written before it is read.
template <typename T>
class DefaultInitAllocator : public std::allocator<T> {
 public:
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <typename U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocatePixelBuffer(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { FreePixelBuffer(p, n * sizeof(T)); }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    std::allocator_traits<std::allocator<T>>::construct(static_cast<std::allocator<T>&>(*this), p,
                                                        std::forward<Args>(args)...);
  }
};

}  // namespace detail

// A 32-bit picture: four bytes per pixel in the order blue, green, red, alpha; row 0 on top.
// As a frame of the animation, alpha is 255 (opaque) or 0 (cleared, and then blue, green and
// red are 0 as well); only the GIF writer reads alpha.
class Frame {
 public:
  Frame() = default;
  // All bytes 0. Throws ELimitExceeded when width x height x 4 cannot be held.
  Frame(std::int32_t width, std::int32_t height);
  // Bytes left as they come from the allocator, for a maker that writes every one of them
  // (a decoder filling whole rows, the fitting of a picture to a canvas): zeroing a frame
  // of 8 MB first costs as much again as writing it. Same limits as above.
  struct Unfilled {};
  Frame(std::int32_t width, std::int32_t height, Unfilled);

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  bool Empty() const { return width_ <= 0 || height_ <= 0; }

  std::span<std::uint8_t> Row(std::int32_t y);
  std::span<const std::uint8_t> Row(std::int32_t y) const;
  std::span<std::uint8_t> Bytes() { return bytes_; }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }

  // The colour value of a pixel: red in the low byte, green in the middle, blue in the high
  // byte; alpha is not part of it, so a cleared pixel reads as black.
  std::uint32_t Pixel(std::int32_t x, std::int32_t y) const;

  friend bool operator==(const Frame&, const Frame&) = default;

 private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::vector<std::uint8_t, detail::DefaultInitAllocator<std::uint8_t>> bytes_;
};

// The ordered, owning list of frames of one load.
using FrameList = std::vector<Frame>;

// A decoded picture before fitting: same layout as a frame, every pixel opaque unless it was
// decoded with PictureAlpha::Kept.
using Picture = Frame;

// What a decoder does with a picture's own transparency (a PNG's alpha or tRNS, a GIF's
// transparent colour and uncovered screen): blends it over black into an opaque picture, or
// keeps it as alpha 0 to 255 beside the unblended colour (an uncovered or fully transparent
// pixel of a GIF has all four bytes 0). Pictures without transparency come out the same.
enum class PictureAlpha { OverBlack, Kept };

// What a decoder noticed of a picture it still decoded, for a warning beside the picture.
struct PictureNotes {
  // The data ended before the picture did; the rest of it is the decoder's grey or black.
  bool cutShort = false;
};

// Red, green and blue as a colour value (red in the low byte).
constexpr std::uint32_t ColourValue(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return std::uint32_t{red} | (std::uint32_t{green} << 8) | (std::uint32_t{blue} << 16);
}

// "W x H": a size as every message gives it.
template <std::integral Side>
std::string SizeText(Side width, Side height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace frames
