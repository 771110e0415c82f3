#include "frames/edit/delay.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <string>

namespace frames {

namespace {

constexpr char kDelimiter = ',';
constexpr char kQuote = '"';

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::uint32_t HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
  return static_cast<std::uint32_t>(c - 'A' + 10);
}

// The Halfwidth and Fullwidth Forms block repeats printable ASCII at a fixed distance. The
// ideographic space U+3000, which an input method types for a space, lies outside it and stays
// as it is: it is no blank to TrimBlanks either.
constexpr char32_t kFirstFullWidthForm = 0xFF01;  // "！" for "!"
constexpr char32_t kLastFullWidthForm = 0xFF5E;   // "～" for "~"
constexpr char32_t kFullWidthOffset = 0xFEE0;

bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string FoldFullWidthForms(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Every full-width form takes three bytes in UTF-8, the first 0xEF; 0xEF only ever leads.
    if (static_cast<unsigned char>(text[i]) == 0xEF && i + 2 < text.size()) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      const auto third = static_cast<unsigned char>(text[i + 2]);
      if (IsContinuationByte(second) && IsContinuationByte(third)) {
        const char32_t code = 0xF000u | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
        if (code >= kFirstFullWidthForm && code <= kLastFullWidthForm) {
          folded += static_cast<char>(code - kFullWidthOffset);
          i += 2;
          continue;
        }
      }
    }
    folded += text[i];
  }
  return folded;
}

std::string_view TrimBlanks(std::string_view text) {
  // Only codes up to U+0020 are blanks here; in UTF-8 every byte of a longer character is
  // 0x80 or above, so U+3000 and friends survive and make the item invalid.
  auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string> SplitDelayText(std::string_view text) {
  std::vector<std::string> items;
  if (text.empty()) return items;

  std::size_t pos = 0;
  const std::size_t n = text.size();
  for (;;) {
    if (text[pos] == kQuote) {
      std::string value;
      ++pos;
      bool closed = false;
      while (pos < n) {
        if (text[pos] == kQuote) {
          if (pos + 1 < n && text[pos + 1] == kQuote) {
            value += kQuote;
            pos += 2;
            continue;
          }
          ++pos;
          closed = true;
          break;
        }
        value += text[pos++];
      }
      items.push_back(std::move(value));
      // An unclosed quote swallows the rest of the text, commas included.
      if (!closed || pos >= n) return items;
      if (text[pos] == kDelimiter) {
        ++pos;
        if (pos >= n) {
          items.emplace_back();
          return items;
        }
      }
      // Anything else after the closing quote starts an item of its own.
      continue;
    }

    const std::size_t comma = text.find(kDelimiter, pos);
    if (comma == std::string_view::npos) {
      items.emplace_back(text.substr(pos));
      return items;
    }
    items.emplace_back(text.substr(pos, comma - pos));
    pos = comma + 1;
    if (pos >= n) {
      items.emplace_back();
      return items;
    }
  }
}

std::optional<std::int32_t> ParseInteger(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const std::string_view rest = text.substr(pos);
  if (rest.empty()) return std::nullopt;

  std::size_t prefix = 0;
  if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X') {
    prefix = 1;
  } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    prefix = 2;
  }

  if (prefix > 0) {
    const std::string_view digits = rest.substr(prefix);
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    int significant = 0;
    for (char c : digits) {
      if (!IsHexDigit(c)) return std::nullopt;
      if (significant > 0 || c != '0') {
        if (++significant > 8) return std::nullopt;
      }
      value = (value << 4) | HexValue(c);
    }
    // The digits are a 32-bit pattern; a minus negates it with wrap-around.
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
  }

  std::int64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Leading zeros may be many; only the value is bounded.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

std::int32_t ParseDelay(std::string_view item, std::int32_t defaultDelayCs) {
  const std::int32_t value = ParseInteger(TrimBlanks(item)).value_or(defaultDelayCs);
  return value <= 0 ? 1 : value;
}

namespace {

// One item's delay as a frame gets it: ParseDelay's value held to kMaxDelayCs.
std::int32_t ItemDelay(std::string_view item) {
  const std::int32_t value = ParseDelay(item, kDefaultDelayCs);
  return value >= kMaxDelayCs ? kMaxDelayCs : value;
}

}  // namespace

std::int32_t GetFrameDelay(std::string_view delayText, std::size_t frameIndex) {
  const std::vector<std::string> items = SplitDelayText(FoldFullWidthForms(delayText));
  if (items.empty()) return kDefaultDelayCs;
  return ItemDelay(frameIndex < items.size() ? items[frameIndex] : items.back());
}

std::vector<std::int32_t> FrameDelays(std::string_view delayText, std::size_t frameCount) {
  const std::vector<std::string> items = SplitDelayText(FoldFullWidthForms(delayText));
  if (items.empty()) return std::vector<std::int32_t>(frameCount, kDefaultDelayCs);
  std::vector<std::int32_t> delays;
  delays.reserve(frameCount);
  for (std::size_t i = 0; i < std::min(frameCount, items.size()); ++i) {
    delays.push_back(ItemDelay(items[i]));
  }
  if (frameCount > items.size()) {
    // Frames beyond the last item take its delay.
    const std::int32_t last = delays.back();
    delays.resize(frameCount, last);
  }
  return delays;
}

std::string DelayText(std::span<const std::int32_t> delaysCs) {
  // Every frame after the last item takes that item's delay, so a run at the end needs only
  // its first.
  std::size_t kept = delaysCs.size();
  while (kept > 1 && delaysCs[kept - 1] == delaysCs[kept - 2]) --kept;
  std::string text;
  for (std::size_t i = 0; i < kept; ++i) {
    assert(delaysCs[i] >= 1 && delaysCs[i] <= kMaxDelayCs);
    if (i > 0) text += kDelimiter;
    text += std::to_string(delaysCs[i]);
  }
  return text;
}

std::vector<std::int32_t> HalveDelays(std::span<const std::int32_t> delaysCs) {
  std::vector<std::int32_t> halved;
  halved.reserve(delaysCs.size());
  for (const std::int32_t delay : delaysCs) halved.push_back(std::max(1, (delay + 1) / 2));
  return halved;
}

std::vector<std::int32_t> DoubleDelays(std::span<const std::int32_t> delaysCs) {
  std::vector<std::int32_t> doubled;
  doubled.reserve(delaysCs.size());
  for (const std::int32_t delay : delaysCs) doubled.push_back(std::min(kMaxDelayCs, 2 * delay));
  return doubled;
}

}  // namespace frames
