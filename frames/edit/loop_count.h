#pragma once

#include <cstdint>
#include <string_view>

// The loop count typed by the user, for the looping extension. Nothing here raises.
namespace frames {

// The loop count for the text of the loop edit (UTF-8): an integer as ParseInteger reads it,
// blanks (characters <= U+0020) around it allowed, held within 0 .. 65535, the 16 bits the
// extension has. Anything else gives 0, which plays forever.
std::uint16_t ParseLoopCount(std::string_view text);

}  // namespace frames
