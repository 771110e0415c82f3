#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The size checks that every decoder makes from a picture's header, before allocating.
namespace frames {

// Throws ELimitExceeded "<what>が大きすぎます（W x H、上限は一辺 … ピクセル、全体で …
// ピクセル）" when a side is past kMaxPictureSide or the area past kMaxPicturePixels. `what`
// names the picture for the user, such as "PNG 画像".
void CheckPictureSize(std::string_view what, std::uint64_t width, std::uint64_t height);

// The most pixels a file of fileBytes bytes may declare: kMaxPicturePixelsAnyFile, or
// kMaxPicturePixelsPerByte per byte of the file when that is more (never past
// kMaxPicturePixels).
std::int64_t MaxDeclaredPixels(std::size_t fileBytes);

// Throws ELimitExceeded "<what>の大きさ W x H に対してファイルが小さすぎます（…）" when
// width x height is more than MaxDeclaredPixels(fileBytes).
void CheckDeclaredPixels(std::string_view what, std::uint64_t width, std::uint64_t height,
                         std::size_t fileBytes);

}  // namespace frames
