#include "frames/edit/loop_count.h"

#include <algorithm>
#include <optional>

#include "frames/edit/delay.h"

namespace frames {

std::uint16_t ParseLoopCount(std::string_view text) {
  const std::optional<std::int32_t> count = ParseInteger(TrimBlanks(text));
  if (!count) return 0;
  return static_cast<std::uint16_t>(std::clamp<std::int32_t>(*count, 0, 65535));
}

}  // namespace frames
