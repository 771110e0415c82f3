/*
 * Loads an image file and builds a frame of the given canvas size from it, refusing a picture that
 * comes back empty.
 */
#include "frames/canvas.h"
#include "frames/errors.h"
#include "frames/picture.h"

namespace frames {

Frame LoadImageFrame(const std::filesystem::path& path, std::int32_t canvasWidth,
                     std::int32_t canvasHeight) {
  const Picture picture = LoadPicture(path);
  // An empty picture is refused here, so it is never passed on to be framed.
  if (picture.Empty()) throw EInvalidGraphic("画像を読み込めません: " + path.string());
  return CreateFrameBitmap(picture, canvasWidth, canvasHeight);
}

}  // namespace frames
