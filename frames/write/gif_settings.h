#pragma once

#include <cstdint>

// What a writer may give up for a smaller file. The defaults give up nothing: every frame
// keeps the 256-entry table and the exact LZW, the file the writers have always written.
namespace frames {

inline constexpr std::int32_t kMaxLossyLevel = 200;
inline constexpr std::int32_t kMinColourCount = 2;
inline constexpr std::int32_t kMaxColourCount = 256;

struct GifSettings {
  // 0: the exact LZW. Above 0, a pixel may be coded as another entry of its frame's table
  // at most about this far from the colour it asks for (the distance in red, green and blue,
  // 0 .. 255 each, with lightness counting more than hue), when that makes the string being
  // coded longer; half of what a pixel gives up is carried on to the next pixel of its row,
  // so that an area keeps its colour on average. 5 to 10 is barely visible on photographs,
  // 20 and more plainly so.
  std::int32_t lossy = 0;
  // The most entries a frame's colour table may have, the transparent one included
  // (kMinColourCount .. kMaxColourCount). Below 256 the table and the LZW codes shrink with it.
  std::int32_t colours = kMaxColourCount;

  // Whether these are the defaults, and so the file is the plain one.
  bool Exact() const { return lossy == 0 && colours == kMaxColourCount; }
  friend bool operator==(const GifSettings&, const GifSettings&) = default;
};

}  // namespace frames
