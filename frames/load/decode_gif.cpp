#include "frames/load/decode_gif.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "frames/limits.h"

namespace frames {

bool GifImageHasPixels(const GifImageRecord& image) {
  return image.width > 0 && image.height > 0 &&
         image.indices.size() ==
             static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
}

ScreenArea ClipToScreen(const GifImageRecord& image, std::int32_t screenWidth,
                        std::int32_t screenHeight) {
  // 64-bit sums: left + width can pass the 16-bit range of a GIF, never the 64-bit one.
  auto clampTo = [](std::int64_t value, std::int32_t limit) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, limit));
  };
  return {clampTo(image.left, screenWidth), clampTo(image.top, screenHeight),
          clampTo(std::int64_t{image.left} + image.width, screenWidth),
          clampTo(std::int64_t{image.top} + image.height, screenHeight)};
}

void DrawGifImage(Frame& target, const GifImageRecord& image,
                  std::span<const RgbColour> globalTable, bool useTransparency) {
  DrawGifImage(target, image, image.indices, globalTable, useTransparency);
}

void DrawGifImage(Frame& target, const GifImageRecord& image, std::span<const std::uint8_t> indices,
                  std::span<const RgbColour> globalTable, bool useTransparency) {
  if (image.width <= 0 || image.height <= 0 ||
      indices.size() !=
          static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
    return;
  }
  const std::span<const RgbColour> table = image.localColourTable.empty()
                                               ? globalTable
                                               : std::span<const RgbColour>(image.localColourTable);
  // Each index's pixel worked out once: a frame of a photo has millions of pixels and at
  // most 256 colours. An index beyond the table is common in damaged files; black, as
  // uncovered areas.
  std::array<std::array<std::uint8_t, 4>, 256> pixels{};
  for (std::size_t index = 0; index < pixels.size(); ++index) {
    const RgbColour colour = index < table.size() ? table[index] : RgbColour{};
    pixels[index] = {colour.blue, colour.green, colour.red, 255};
  }
  const ScreenArea area = ClipToScreen(image, target.Width(), target.Height());
  // An image beside the screen has rows on it but no columns: its row offsets would point
  // before its indices.
  if (area.right <= area.left || area.bottom <= area.top) return;
  const bool transparency = useTransparency && image.transparentIndex >= 0;
  for (std::int32_t y = area.top; y < area.bottom; ++y) {
    std::uint8_t* out = target.Row(y).data() + 4 * static_cast<std::size_t>(area.left);
    const std::uint8_t* in =
        indices.data() +
        static_cast<std::size_t>(y - image.top) * static_cast<std::size_t>(image.width) +
        static_cast<std::size_t>(area.left - image.left);
    const auto count = static_cast<std::size_t>(area.right - area.left);
    if (transparency) {
      for (std::size_t x = 0; x < count; ++x) {
        if (in[x] != image.transparentIndex) {
          std::memcpy(out + 4 * x, pixels[in[x]].data(), 4);
        }
      }
    } else {
      for (std::size_t x = 0; x < count; ++x) {
        std::memcpy(out + 4 * x, pixels[in[x]].data(), 4);
      }
    }
  }
}

Picture DecodeGifPicture(std::span<const std::byte> data) {
  return DecodeGifPictureWithAlpha(data, PictureAlpha::OverBlack);
}

Picture DecodeGifPictureWithAlpha(std::span<const std::byte> data, PictureAlpha alpha) {
  GifReadOptions options;
  options.firstImageOnly = true;
  options.maxScreenPixels = kMaxPicturePixels;
  const GifFile file = ReadGif(data, options);
  // No image or no screen: the loader reports the picture as empty.
  if (file.screenWidth <= 0 || file.screenHeight <= 0 || file.images.empty()) {
    return Picture();
  }
  // All bytes 0 at first, which is the kept transparency; else opaque black first, so that what
  // the first image leaves uncovered or transparent stays black.
  Picture picture(file.screenWidth, file.screenHeight);
  for (std::int32_t y = 0; alpha == PictureAlpha::OverBlack && y < picture.Height(); ++y) {
    auto row = picture.Row(y);
    for (std::size_t i = 3; i < row.size(); i += 4) {
      row[i] = 255;
    }
  }
  DrawGifImage(picture, file.images.front(), file.globalColourTable, true);
  return picture;
}

}  // namespace frames
