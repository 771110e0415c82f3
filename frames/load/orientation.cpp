#include "frames/load/orientation.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace frames {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTiffShort = 3;
constexpr std::uint16_t kTiffMagic = 42;
constexpr std::size_t kIfdEntryBytes = 12;

// Reads within `data` only: every access checks its own bounds, so an offset from the file
// can point anywhere.
class ByteReader {
 public:
  ByteReader(std::span<const std::byte> data, bool bigEndian)
      : data_(data), bigEndian_(bigEndian) {}

  std::optional<std::uint32_t> Read(std::size_t offset, std::size_t size) const {
    if (offset > data_.size() || size > data_.size() - offset) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const auto byte =
          std::to_integer<std::uint32_t>(data_[offset + (bigEndian_ ? i : size - 1 - i)]);
      value = (value << 8) | byte;
    }
    return value;
  }

 private:
  std::span<const std::byte> data_;
  bool bigEndian_;
};

bool StartsWith(std::span<const std::byte> data, std::string_view prefix) {
  if (data.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (data[i] != static_cast<std::byte>(prefix[i])) return false;
  }
  return true;
}

// The orientation in a TIFF structure (Exif data without its "Exif\0\0" header): byte
// order, magic 42, IFD0, and in it tag 0x0112 as one SHORT.
int TiffOrientation(std::span<const std::byte> tiff) {
  bool bigEndian = false;
  if (StartsWith(tiff, "MM")) {
    bigEndian = true;
  } else if (!StartsWith(tiff, "II")) {
    return 1;
  }
  const ByteReader reader(tiff, bigEndian);
  if (reader.Read(2, 2) != kTiffMagic) return 1;
  const auto ifd = reader.Read(4, 4);
  if (!ifd) return 1;
  const auto count = reader.Read(*ifd, 2);
  if (!count) return 1;
  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t entry = std::size_t{*ifd} + 2 + i * kIfdEntryBytes;
    const auto tag = reader.Read(entry, 2);
    if (!tag) return 1;  // the entries run past the end
    if (*tag != kOrientationTag) continue;
    if (reader.Read(entry + 2, 2) != kTiffShort || reader.Read(entry + 4, 4) != 1u) return 1;
    // A single SHORT sits in the first two bytes of the value field.
    const auto value = reader.Read(entry + 8, 2);
    return value && *value >= 1 && *value <= 8 ? static_cast<int>(*value) : 1;
  }
  return 1;
}

// The Exif data of a JPEG: the first APP1 segment that starts "Exif\0\0", looked for among
// the segments before the first scan.
std::span<const std::byte> JpegExif(std::span<const std::byte> data) {
  using namespace std::string_view_literals;
  const ByteReader reader(data, true);
  std::size_t at = 2;  // after SOI
  for (;;) {
    if (reader.Read(at, 1) != 0xFFu) return {};
    while (reader.Read(at + 1, 1) == 0xFFu) ++at;  // fill bytes before a marker
    const auto marker = reader.Read(at + 1, 1);
    if (!marker || *marker == 0xDA || *marker == 0xD9) return {};  // SOS or EOI: no more
    const auto length = reader.Read(at + 2, 2);
    if (!length || *length < 2 || data.size() - (at + 2) < *length) return {};
    const auto body = data.subspan(at + 4, *length - 2);
    if (*marker == 0xE1 && StartsWith(body, "Exif\0\0"sv)) return body.subspan(6);
    at += 2 + *length;
  }
}

// The eXIf chunk of a PNG: the TIFF structure itself.
std::span<const std::byte> PngExif(std::span<const std::byte> data) {
  const ByteReader reader(data, true);
  std::size_t at = 8;  // after the signature
  for (;;) {
    const auto length = reader.Read(at, 4);
    if (!length || data.size() - at < 12 || data.size() - at - 12 < *length) return {};
    const auto type = data.subspan(at + 4, 4);
    if (StartsWith(type, "eXIf")) return data.subspan(at + 8, *length);
    if (StartsWith(type, "IEND")) return {};
    at += 12 + std::size_t{*length};
  }
}

}  // namespace

int ReadOrientation(std::span<const std::byte> data) {
  using namespace std::string_view_literals;
  if (StartsWith(data, "\xff\xd8"sv)) return TiffOrientation(JpegExif(data));
  if (StartsWith(data, "\x89PNG\r\n\x1a\n"sv)) return TiffOrientation(PngExif(data));
  return 1;
}

Picture UprightPicture(Picture picture, int orientation) {
  if (orientation < 2 || orientation > 8) return picture;
  const std::int32_t w = picture.Width();
  const std::int32_t h = picture.Height();
  const bool swapsSides = orientation >= 5;
  Picture upright(swapsSides ? h : w, swapsSides ? w : h);
  // For each pixel (x, y) of the upright picture, the stored pixel it shows.
  auto source = [&](std::int32_t x, std::int32_t y) -> std::pair<std::int32_t, std::int32_t> {
    switch (orientation) {
      case 2:
        return {w - 1 - x, y};
      case 3:
        return {w - 1 - x, h - 1 - y};
      case 4:
        return {x, h - 1 - y};
      case 5:
        return {y, x};
      case 6:
        return {y, h - 1 - x};
      case 7:
        return {w - 1 - y, h - 1 - x};
      default:  // 8
        return {w - 1 - y, x};
    }
  };
  const std::span<const std::uint8_t> stored = picture.Bytes();
  for (std::int32_t y = 0; y < upright.Height(); ++y) {
    std::uint8_t* target = upright.Row(y).data();
    for (std::int32_t x = 0; x < upright.Width(); ++x, target += 4) {
      const auto [sx, sy] = source(x, y);
      const std::uint8_t* from =
          stored.data() + (static_cast<std::size_t>(sy) * static_cast<std::size_t>(w) +
                           static_cast<std::size_t>(sx)) *
                              4;
      std::copy(from, from + 4, target);
    }
  }
  return upright;
}

}  // namespace frames
