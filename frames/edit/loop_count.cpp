/*
 * Converts the loop edit's number of plays to and from the looping extension's count:
 * ParseLoopCount reads the text, GetLoopExtensionCount gives the count to write, and
 * GetBrowserPlays turns a read count back into plays.
 */
#include "frames/edit/loop_count.h"

#include <algorithm>
#include <string>

#include "frames/edit/delay.h"

namespace frames {

std::uint16_t ParseLoopCount(std::string_view text) {
  const std::string folded = FoldFullWidthForms(text);
  const std::optional<std::int32_t> count = ParseInteger(TrimBlanks(folded));
  if (!count) return 0;
  return static_cast<std::uint16_t>(std::clamp<std::int32_t>(*count, 0, 65535));
}

std::optional<std::uint16_t> GetLoopExtensionCount(std::uint16_t plays) {
  if (plays == 0) return 0;
  if (plays == 1) return std::nullopt;
  return static_cast<std::uint16_t>(plays - 1);
}

std::uint16_t GetBrowserPlays(std::int32_t loopCount) {
  if (loopCount < 0) return 1;
  if (loopCount == 0) return 0;
  // A count of 65535 would give 65536, past uint16.
  return static_cast<std::uint16_t>(std::min<std::int32_t>(loopCount + 1, 65535));
}

}  // namespace frames
