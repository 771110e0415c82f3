// Picture decoding of outside files: the decoder is chosen by the file's signature, so the
// fuzzer reaches all four from one corpus of real files.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "frames/errors.h"
#include "frames/load/canvas.h"
#include "frames/load/decode_bmp.h"
#include "frames/load/decode_gif.h"
#include "frames/load/decode_jpeg.h"
#include "frames/load/decode_png.h"
#include "frames/load/load_picture.h"
#include "frames/load/orientation.h"

namespace {

// The outcome of one way of decoding: the picture, or the message it was refused with.
struct PngOutcome {
  std::optional<frames::Picture> picture;
  std::string message;
};

PngOutcome DecodePngBy(std::span<const std::byte> bytes, frames::PngRoute route) {
  try {
    return {frames::DecodePngByRoute(bytes, route), {}};
  } catch (const frames::Error& error) {
    return {std::nullopt, error.what()};
  }
}

// The direct reading of plain PNG image data must agree with libpng in everything: the same
// pixels, or the same refusal in the same words.
frames::Picture DecodePngBothWays(std::span<const std::byte> bytes) {
  PngOutcome direct = DecodePngBy(bytes, frames::PngRoute::kPlainImageDataDirect);
  const PngOutcome libpng = DecodePngBy(bytes, frames::PngRoute::kLibpngOnly);
  if (direct.picture != libpng.picture || direct.message != libpng.message) __builtin_trap();
  if (!direct.picture) throw frames::Error(direct.message);
  return std::move(*direct.picture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  auto startsWith = [&](const char* magic) {
    const std::size_t n = std::strlen(magic);
    return size >= n && std::memcmp(data, magic, n) == 0;
  };
  try {
    frames::Picture picture;
    if (startsWith("\x89PNG")) {
      picture = DecodePngBothWays(bytes);
    } else if (startsWith("BM")) {
      picture = frames::DecodeBmp(bytes);
    } else if (startsWith("GIF")) {
      picture = frames::DecodeGifPicture(bytes);
    } else {
      picture = frames::DecodeJpeg(bytes);
    }
    picture = frames::UprightPicture(std::move(picture), frames::ReadOrientation(bytes));
    // Every decoded pixel is opaque; reading them all lets the sanitizers check the buffer.
    const auto pixels = picture.Bytes();
    if (pixels.size() != 4 * static_cast<std::size_t>(picture.Width()) *
                             static_cast<std::size_t>(picture.Height())) {
      __builtin_trap();
    }
    for (std::size_t i = 3; i < pixels.size(); i += 4) {
      if (pixels[i] != 255) __builtin_trap();
    }
    // Then fitted as the loader does for a later file of a load, into a canvas of another
    // shape, so that the scaling meets every size a decoder can produce.
    if (!picture.Empty()) {
      const frames::Frame frame =
          frames::CreateFrameBitmap(picture, 1 + picture.Height() % 61, 1 + picture.Width() % 53);
      for (std::int32_t y = 0; y < frame.Height(); ++y) {
        const auto row = frame.Row(y);
        for (std::size_t i = 3; i < row.size(); i += 4) {
          if (row[i] != 255) __builtin_trap();
        }
      }
    }
  } catch (const frames::Error&) {
  }
  return 0;
}
