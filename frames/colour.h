#pragma once

#include <cstdint>

namespace frames {

// One colour of a GIF colour table, in the table's byte order: the decoders read them from
// files and the writer puts them into files, so both sides share the one triple.
struct RgbColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const RgbColour&, const RgbColour&) = default;
};

}  // namespace frames
