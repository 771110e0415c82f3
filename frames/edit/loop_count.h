#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The loop count typed by the user: how often the animation plays where GIFs are watched, and
// the looping extension that makes it play so. Nothing here raises.
namespace frames {

// The number of plays for the text of the loop edit (UTF-8), full-width forms read as ASCII:
// an integer as ParseInteger reads it, blanks (characters <= U+0020) around it allowed, held
// within 0 .. 65535. Anything else gives 0, which plays forever.
std::uint16_t ParseLoopCount(std::string_view text);

// The count of the NETSCAPE2.0 looping extension that makes a web browser play the animation
// `plays` times (0: forever), or std::nullopt for a file without the extension. Browsers play
// a file once more than its count, and once when it has no extension: 0 gives 0, 1 gives no
// extension, n >= 2 gives n - 1.
std::optional<std::uint16_t> GetLoopExtensionCount(std::uint16_t plays);

// How often a web browser plays a file whose first looping extension holds `loopCount` (-1: the
// file has none), as the loop edit takes it: the inverse of GetLoopExtensionCount. -1 gives 1,
// 0 gives 0 (forever), c gives c + 1, held to 65535, the most the loop edit holds.
std::uint16_t GetBrowserPlays(std::int32_t loopCount);

}  // namespace frames
