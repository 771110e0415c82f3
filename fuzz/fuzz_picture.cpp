// Picture decoding of outside files: the decoder is chosen by the file's signature, so the
// fuzzer reaches all four from one corpus of real files.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "frames/errors.h"
#include "frames/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  auto startsWith = [&](const char* magic) {
    const std::size_t n = std::strlen(magic);
    return size >= n && std::memcmp(data, magic, n) == 0;
  };
  try {
    frames::Picture picture;
    if (startsWith("\x89PNG")) {
      picture = frames::DecodePng(bytes);
    } else if (startsWith("BM")) {
      picture = frames::DecodeBmp(bytes);
    } else if (startsWith("GIF")) {
      picture = frames::DecodeGifPicture(bytes);
    } else {
      picture = frames::DecodeJpeg(bytes);
    }
    // Every decoded pixel is opaque; touching them all lets the sanitizers check the buffer.
    unsigned sum = 0;
    for (std::uint8_t b : picture.Bytes()) sum += b;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
      for (std::int32_t x = 0; x < picture.Width(); ++x) {
        if (picture.Row(y)[4 * static_cast<std::size_t>(x) + 3] != 255) __builtin_trap();
      }
    }
    (void)sum;
  } catch (const frames::Error&) {
  }
  return 0;
}
