/*
 * Maps a picture file to a decoder kind, either by its extension or by its leading bytes, and
 * hands the bytes to that decoder. The extension alone picks the decoder in DecodePictureOfKind.
 * The byte sniff only feeds KindHint, which adds a note to a failure message when the contents are
 * of another kind than the extension says. LoadFailureText puts the shown name before a message
 * unless the message already names the path. PNG and JPEG pictures are turned upright by their
 * Exif orientation after decoding; BMP and GIF pictures are not.
 */
#include "frames/load/picture_kind.h"

#include <array>
#include <cassert>
#include <fstream>
#include <string>

#include "frames/gif_format.h"
#include "frames/load/decode_bmp.h"
#include "frames/load/decode_gif.h"
#include "frames/load/decode_jpeg.h"
#include "frames/load/decode_png.h"
#include "frames/load/orientation.h"

namespace frames {

namespace {

bool StartsWith(std::span<const std::byte> data, std::string_view signature) {
  if (data.size() < signature.size()) return false;
  for (std::size_t i = 0; i < signature.size(); ++i) {
    if (data[i] != static_cast<std::byte>(signature[i])) return false;
  }
  return true;
}

}  // namespace

// Gives an empty hint for a missing or non-regular file, unknown contents, or contents that match
// the extension. The error_code overload keeps a missing file from throwing. Sixteen bytes cover
// the longest signature, and gcount limits the sniff to what a short file actually held.
std::string KindHint(const std::filesystem::path& path) {
  try {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return {};
    std::array<char, 16> head{};
    std::ifstream file(path, std::ios::binary);
    file.read(head.data(), head.size());
    const PictureKind kind = SniffPictureKind(
        std::as_bytes(std::span(head.data(), static_cast<std::size_t>(file.gcount()))));
    // A "photo.png" whose bytes start like a JPEG gets "（中身は JPEG 画像です）".
    if (kind == PictureKind::Unknown || kind == PictureKindOfExtension(path)) return {};
    return "（中身は " + std::string(PictureKindName(kind)) + " 画像です）";
  } catch (const std::exception&) {
    // A hint is only a help: without one the decoder's own words still stand.
    return {};
  }
}

PictureKind SniffPictureKind(std::span<const std::byte> data) {
  using namespace std::string_view_literals;
  if (StartsWith(data, "\x89PNG\r\n\x1a\n"sv)) return PictureKind::Png;
  // SOI followed by the 0xFF of the next marker, as every JPEG writer puts it.
  if (StartsWith(data, "\xff\xd8\xff"sv)) return PictureKind::Jpeg;
  // Either of the two GIF signatures; the second is taken from gif::kSignature.
  if (StartsWith(data, "GIF87a"sv) || StartsWith(data, gif::kSignature)) return PictureKind::Gif;
  // Only two bytes are matched, so any data starting with them is reported as BMP.
  if (StartsWith(data, "BM"sv)) return PictureKind::Bmp;
  return PictureKind::Unknown;
}

// Lowercases ASCII letters only: "photo.JPEG" gives Jpeg, while "name." and "name" give Unknown.
PictureKind PictureKindOfExtension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return PictureKind::Unknown;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (extension == "png") return PictureKind::Png;
  if (extension == "jpg" || extension == "jpeg") return PictureKind::Jpeg;
  if (extension == "bmp") return PictureKind::Bmp;
  if (extension == "gif") return PictureKind::Gif;
  return PictureKind::Unknown;
}

// Unknown gives an empty name.
std::string_view PictureKindName(PictureKind kind) {
  switch (kind) {
    case PictureKind::Png:
      return "PNG";
    case PictureKind::Jpeg:
      return "JPEG";
    case PictureKind::Bmp:
      return "BMP";
    case PictureKind::Gif:
      return "GIF";
    case PictureKind::Unknown:
      break;
  }
  return {};
}

// The kind hint is added only for failures raised while decoding, not for failures to open the
// file.
std::string LoadFailureText(const std::filesystem::path& path, std::string_view shownName,
                            std::string_view message, bool decoding) {
  std::string text(message);
  if (decoding) text += KindHint(path);
  // The two ways a message names a path: quoted ("ファイル "<path>" を開けません") or last
  // ("画像を読み込めません: <path>").
  const std::string name = path.string();
  // With path "/a/b.png", "画像を読み込めません: /a/b.png" comes back as it is; any other message becomes
  // "<shownName>: message".
  if (text.find("\"" + name + "\"") != std::string::npos || text.ends_with(": " + name)) {
    return text;
  }
  return std::string(shownName) + ": " + text;
}

// The orientation is read from the undecoded bytes. `alpha` reaches only the PNG and GIF decoders,
// and `notes` only the JPEG decoder.
Picture DecodePictureOfKind(PictureKind kind, std::span<const std::byte> data, PictureNotes* notes,
                            PictureAlpha alpha) {
  switch (kind) {
    case PictureKind::Png:
      return UprightPicture(DecodePngByRoute(data, PngRoute::kPlainImageDataDirect, alpha),
                            ReadOrientation(data));
    case PictureKind::Jpeg:
      return UprightPicture(DecodeJpeg(data, notes), ReadOrientation(data));
    case PictureKind::Bmp:
      return DecodeBmp(data);
    case PictureKind::Gif:
      return DecodeGifPictureWithAlpha(data, alpha);
    case PictureKind::Unknown:
      break;
  }
  // LoadPicture checks the extension before it gets here; in a build with NDEBUG an Unknown kind
  // returns a default Picture.
  assert(false && "no decoder for an unknown kind");
  return {};
}

}  // namespace frames
