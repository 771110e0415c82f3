// The delay text: any bytes give delays from 1 to 65535, the same for the same text, and
// frames past the list take the last item.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frames/delay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto items = frames::SplitDelayText(text);
  for (std::size_t i = 0; i <= items.size() + 1; ++i) {
    const std::int32_t delay = frames::GetFrameDelay(text, i);
    if (delay < 1 || delay > 65535) __builtin_trap();
  }
  if (!items.empty() &&
      frames::GetFrameDelay(text, items.size() + 5) != frames::GetFrameDelay(text, items.size() - 1)) {
    __builtin_trap();
  }
  if (items.empty() && frames::GetFrameDelay(text, 0) != 10) __builtin_trap();
  (void)frames::ParseInteger(text);
  return 0;
}
