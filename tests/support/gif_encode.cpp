/*
 * Writes GIF89a files into a byte vector with giflib's encoder, from plain Gif, GifImage and
 * GifApplication descriptions. EncodeGif opens the encoder on WriteToVector and writes the screen
 * descriptor with the global table, then every application extension, then every image in order.
 * PutImage writes each image's control extension, descriptor and rows. Every giflib status passes
 * through Check, which turns GIF_ERROR into std::runtime_error, and the encoder is closed on both
 * the success and the failure path.
 */
#include "tests/support/gif_encode.h"

#include <gif_lib.h>

#include <algorithm>
#include <stdexcept>

namespace test_support {

namespace {

int WriteToVector(GifFileType* gif, const GifByteType* data, int length) {
  // All bytes are appended and the full length is reported, so giflib never sees a short write.
  auto* out = static_cast<std::vector<std::byte>*>(gif->UserData);
  const auto* bytes = reinterpret_cast<const std::byte*>(data);
  out->insert(out->end(), bytes, bytes + length);
  return length;
}

void Check(int status, const char* what) {
  if (status == GIF_ERROR) {
    throw std::runtime_error(std::string("giflib encoder failed: ") + what);
  }
}

struct MapHolder {
  ColorMapObject* map = nullptr;
  // Owns a giflib colour map built from the table; an empty table leaves map null, which the
  // descriptors below take as no table.
  explicit MapHolder(const std::vector<RgbColour>& table) {
    if (table.empty()) {
      return;
    }
    std::vector<GifColorType> colours;
    for (const auto& c : table) {
      colours.push_back({c.red, c.green, c.blue});
    }
    // GifMakeMapObject returns null when the count is not a power of two, so a table of 3 colours
    // throws here.
    map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    if (map == nullptr) {
      throw std::runtime_error("colour table size must be a power of two");
    }
  }
  ~MapHolder() { GifFreeMapObject(map); }
  MapHolder(const MapHolder&) = delete;
  MapHolder& operator=(const MapHolder&) = delete;
};

void PutApplication(GifFileType* gif, const GifApplication& app) {
  Check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), "leader");
  // The identifier goes out as the first sub-block with its own length; Looping supplies the 11
  // bytes NETSCAPE2.0.
  Check(EGifPutExtensionBlock(gif, static_cast<int>(app.identifier.size()), app.identifier.data()),
        "identifier");
  for (const auto& block : app.blocks) {
    Check(EGifPutExtensionBlock(gif, static_cast<int>(block.size()), block.data()), "block");
  }
  // The trailer ends the sub-block sequence of this extension.
  Check(EGifPutExtensionTrailer(gif), "trailer");
}

void PutImage(GifFileType* gif, const GifImage& image) {
  if (image.control) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = image.control->disposal;
    gcb.UserInputFlag = false;
    gcb.DelayTime = image.control->delayCs;
    gcb.TransparentColor = image.control->transparentIndex;
    GifByteType bytes[4];
    // EGifGCBToExtension packs disposal, delay and transparent index into the 4-byte body and
    // returns its length.
    const auto length = EGifGCBToExtension(&gcb, bytes);
    Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), bytes),
          "control");
  }
  MapHolder local(image.localTable);
  if (local.map == nullptr && gif->Image.ColorMap != nullptr) {
    // giflib 5.2.1's encoder drops, without freeing, the previous image's local table when
    // the next image has none.
    GifFreeMapObject(gif->Image.ColorMap);
    gif->Image.ColorMap = nullptr;
  }
  Check(EGifPutImageDesc(gif, image.left, image.top, image.width, image.height, image.interlaced,
                         local.map),
        "image descriptor");
  // A zero-sized image has no rows, so a null code block ends its data straight after the
  // descriptor.
  if (image.width == 0 || image.height == 0) {
    Check(EGifPutCodeNext(gif, nullptr), "empty image");
    return;
  }
  const auto width = static_cast<std::size_t>(image.width);
  // Only non-empty images are checked, so an empty image ignores any indices it was given.
  if (image.indices.size() != width * static_cast<std::size_t>(image.height)) {
    throw std::runtime_error("the indices do not fill the image");
  }
  std::vector<int> rows;
  if (image.interlaced) {
    // GIF89a appendix E: every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd
    // from 1.
    const int starts[] = {0, 4, 2, 1};
    const int steps[] = {8, 8, 4, 2};
    // With height 10 the rows are written in the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9, while indices
    // stay in row order.
    for (int pass = 0; pass < 4; ++pass) {
      for (int y = starts[pass]; y < image.height; y += steps[pass]) rows.push_back(y);
    }
  } else {
    for (int y = 0; y < image.height; ++y) rows.push_back(y);
  }
  // A separate writable buffer, because EGifPutLine takes a non-const pointer.
  std::vector<GifPixelType> line(width);
  for (const int y : rows) {
    const auto first =
        image.indices.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * width);
    std::copy(first, first + static_cast<std::ptrdiff_t>(width), line.begin());
    Check(EGifPutLine(gif, line.data(), image.width), "line");
  }
}

}  // namespace

GifApplication Looping(int count, const char* identifier) {
  // The sub-block is 1, then the count's low byte, then the next byte: count 300 gives 1, 44, 1;
  // only the low 16 bits survive.
  return {identifier,
          {{1, static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8)}}};
}

GifImage Solid(int left, int top, int width, int height, std::uint8_t index,
               std::optional<GifControl> control) {
  GifImage image;
  image.left = left;
  image.top = top;
  image.width = width;
  image.height = height;
  // Every pixel of the rectangle gets the same index.
  image.indices.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), index);
  image.control = control;
  return image;
}

std::vector<std::byte> EncodeGif(const Gif& gif) {
  std::vector<std::byte> out;
  int error = 0;
  GifFileType* file = EGifOpen(&out, WriteToVector, &error);
  if (file == nullptr) {
    throw std::runtime_error(std::string("EGifOpen failed: ") + GifErrorString(error));
  }
  // Forces the GIF89a header, which the control and application extensions belong to.
  EGifSetGifVersion(file, true);
  try {
    MapHolder global(gif.globalTable);
    Check(EGifPutScreenDesc(file, gif.width, gif.height, 8, gif.backgroundIndex, global.map),
          "screen");
    for (const auto& app : gif.applications) PutApplication(file, app);
    for (const auto& image : gif.images) PutImage(file, image);
  } catch (...) {
    EGifCloseFile(file, &error);
    throw;
  }
  // EGifCloseFile writes the trailer, so out is complete only after it succeeds.
  if (EGifCloseFile(file, &error) == GIF_ERROR) {
    throw std::runtime_error(std::string("EGifCloseFile failed: ") + GifErrorString(error));
  }
  return out;
}

}  // namespace test_support
