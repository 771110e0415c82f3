#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Frame delays typed as one comma-separated list, in hundredths of a second. Nothing here
// raises: an unusable item silently becomes the default.
namespace frames {

inline constexpr std::int32_t kDefaultDelayCs = 10;
inline constexpr std::int32_t kMaxDelayCs = 65535;

// The text (UTF-8) with the full-width forms U+FF01 .. U+FF5E replaced by the ASCII characters
// U+0021 .. U+007E they stand for ("５０，２０" becomes "50,20"); every other byte, malformed
// UTF-8 included, is kept. Typed texts pass through it before they are split or read.
std::string FoldFullWidthForms(std::string_view text);

// Splits at U+002C with double-quote quoting: a quoted item may hold commas, a doubled quote
// inside it stands for one, and an unclosed quote takes the rest of the text.
std::vector<std::string> SplitDelayText(std::string_view text);

// The text without the characters <= U+0020 at either end; in UTF-8 no other character has a
// byte in that range.
std::string_view TrimBlanks(std::string_view text);

// Reads a whole signed 32-bit integer: optional sign, decimal digits or a hexadecimal
// prefix ($, x, X, 0x, 0X) with at most 8 significant digits. No surrounding blanks.
std::optional<std::int32_t> ParseInteger(std::string_view text);

// One item, trimmed of characters <= U+0020; not an integer gives defaultDelayCs; the result
// is at least 1 with no upper bound.
std::int32_t ParseDelay(std::string_view item, std::int32_t defaultDelayCs);

// The delay of frame `frameIndex` (from 0) for a delay text, its full-width forms read as
// ASCII: 1 to 65535.
std::int32_t GetFrameDelay(std::string_view delayText, std::size_t frameIndex);

// The delays of frames 0 .. frameCount - 1 for a delay text, each what GetFrameDelay gives for
// its index, with the text split once: the numbers the writers take.
std::vector<std::int32_t> FrameDelays(std::string_view delayText, std::size_t frameCount);

// The shortest delay text that gives these delays (each 1 to 65535) to as many frames:
// decimal items, and the repeats at the end left to the last item, which serves the rest
// ({50, 20, 20} gives "50,20"). FrameDelays(DelayText(d), d.size()) == d. Empty for no frame.
std::string DelayText(std::span<const std::int32_t> delaysCs);

// Every delay (1 to 65535) halved, to the nearer hundredth (a half up), at least 1: twice the
// speed.
std::vector<std::int32_t> HalveDelays(std::span<const std::int32_t> delaysCs);

// Every delay (1 to 65535) doubled, held to 65535: half the speed.
std::vector<std::int32_t> DoubleDelays(std::span<const std::int32_t> delaysCs);

}  // namespace frames
