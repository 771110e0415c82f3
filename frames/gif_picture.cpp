#include "frames/gif_player.h"
#include "frames/gif_reader.h"
#include "frames/limits.h"
#include "frames/picture.h"

namespace frames {

Picture DecodeGifPicture(std::span<const std::byte> data) {
  GifReadOptions options;
  options.firstImageOnly = true;
  options.maxScreenPixels = kMaxPicturePixels;
  const GifFile file = ReadGif(data, options);
  // No image or no screen: the loader reports the picture as empty.
  if (file.screenWidth <= 0 || file.screenHeight <= 0 || file.images.empty()) {
    return Picture();
  }
  Picture picture(file.screenWidth, file.screenHeight);
  // Opaque black first: what the first image leaves uncovered or transparent stays black.
  for (std::int32_t y = 0; y < picture.Height(); ++y) {
    auto row = picture.Row(y);
    for (std::size_t i = 3; i < row.size(); i += 4) {
      row[i] = 255;
    }
  }
  DrawGifImage(picture, file.images.front(), file.globalColourTable, true);
  return picture;
}

}  // namespace frames
