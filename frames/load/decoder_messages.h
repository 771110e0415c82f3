#pragma once

#include <string>
#include <string_view>

// What libpng and giflib say about a damaged file, told to the user in Japanese.
namespace frames {

// The cause after "PNG エラー: " for a message that libpng raised: Japanese, with libpng's
// own words in parentheses after it, since they name the chunk or the zlib failure. A text
// that is not ASCII is one of our own callbacks' Japanese texts and comes back unchanged.
std::string PngErrorReason(std::string_view libraryText);

// The cause after "GIF データが壊れています: " for a giflib error code: Japanese, with
// giflib's own words (GifErrorString) in parentheses when it has any.
std::string GifErrorReason(int code);

}  // namespace frames
