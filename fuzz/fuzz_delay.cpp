// The delay text: any bytes give delays from 1 to 65535, the same for the same text, frames
// past the list take the last item, the splitting agrees with its own quoting, full-width
// forms read as their ASCII forms, and the shortest text of the delays gives them back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frames/edit/delay.h"

namespace {

// Quotes every item, doubling its quotes, and joins them with commas: splitting that text
// must give the items back, whatever they hold.
std::string QuoteAll(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ',';
    text += '"';
    for (char c : items[i]) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The items the delays are read from: those of the text with its full-width forms folded.
  const std::string folded = frames::FoldFullWidthForms(text);
  if (frames::FoldFullWidthForms(folded) != folded) __builtin_trap();
  const auto items = frames::SplitDelayText(folded);
  if (items.empty() != text.empty()) __builtin_trap();

  // Every call splits the text again, so only a sample of indices: the first items, the last
  // one and a few past the end.
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < std::min<std::size_t>(items.size(), 8); ++i) indices.push_back(i);
  for (std::size_t extra = 0; extra < 3; ++extra) indices.push_back(items.size() + extra);
  if (!items.empty()) indices.push_back(items.size() - 1);
  for (std::size_t i : indices) {
    const std::int32_t delay = frames::GetFrameDelay(text, i);
    if (delay < 1 || delay > 65535) __builtin_trap();
    if (delay != frames::GetFrameDelay(text, i)) __builtin_trap();
    if (delay != frames::GetFrameDelay(folded, i)) __builtin_trap();
  }
  if (!items.empty() && frames::GetFrameDelay(text, items.size() + 5) !=
                            frames::GetFrameDelay(text, items.size() - 1)) {
    __builtin_trap();
  }
  if (items.empty() && frames::GetFrameDelay(text, 0) != 10) __builtin_trap();
  // The delays the writers take, the text split once, are GetFrameDelay's frame for frame.
  const std::vector<std::int32_t> delays = frames::FrameDelays(text, items.size() + 3);
  for (std::size_t i : indices) {
    if (delays[i] != frames::GetFrameDelay(text, i)) __builtin_trap();
  }
  if (!items.empty() && frames::SplitDelayText(QuoteAll(items)) != items) __builtin_trap();

  // The shortest text of those delays gives them back in no more items than the text had;
  // halved or doubled, they stay in range.
  const std::string shortest = frames::DelayText(delays);
  if (frames::FrameDelays(shortest, delays.size()) != delays) __builtin_trap();
  if (frames::SplitDelayText(shortest).size() > std::max<std::size_t>(items.size(), 1)) {
    __builtin_trap();
  }
  for (const auto& changed : {frames::HalveDelays(delays), frames::DoubleDelays(delays)}) {
    if (changed.size() != delays.size()) __builtin_trap();
    for (const std::int32_t delay : changed) {
      if (delay < 1 || delay > 65535) __builtin_trap();
    }
  }

  // A number read back from its decimal form is the same number.
  if (const auto value = frames::ParseInteger(text)) {
    if (frames::ParseInteger(std::to_string(*value)) != value) __builtin_trap();
  }
  return 0;
}
