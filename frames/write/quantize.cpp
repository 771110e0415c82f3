#include "frames/write/quantize.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <memory>

namespace frames {
namespace {

constexpr std::uint32_t kNoColour = 0xFFFFFFFFu;

std::uint32_t PixelColour(const std::uint8_t* bgra) {
  return ColourValue(bgra[2], bgra[1], bgra[0]);
}

RgbColour ToRgbColour(std::uint32_t colour) {
  return RgbColour{static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                   static_cast<std::uint8_t>(colour >> 16)};
}

// The distinct colours of a frame and their pixel counts, up to kCapacity of them: enough to
// recognise a frame that needs no reduction, and one that has few colours beyond the table
// (a black-and-white photograph with a small coloured element, a drawing with smoothed
// edges), whose palette then comes from its exact colours.
class ColourCounts {
 public:
  static constexpr std::size_t kCapacity = 4096;

  ColourCounts() { slots_.fill(kNoColour); }

  // Counts `count` pixels of the colour. False when the colour is new and the set is
  // already full.
  bool Add(std::uint32_t colour, std::uint32_t count) {
    std::size_t slot = Hash(colour);
    while (slots_[slot] != kNoColour) {
      if (slots_[slot] == colour) {
        counts_[slot] += count;
        return true;
      }
      slot = (slot + 1) & kSlotMask;
    }
    if (colours_.size() == kCapacity) return false;
    slots_[slot] = colour;
    counts_[slot] = count;
    colours_.push_back(colour);
    return true;
  }

  // Position of a colour in `order`, which holds every colour added (at most 256).
  void SetOrder(const std::vector<std::uint32_t>& order) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      slotIndex_[Find(order[i])] = static_cast<std::uint8_t>(i);
    }
  }
  std::uint8_t IndexOf(std::uint32_t colour) const { return slotIndex_[Find(colour)]; }

  const std::vector<std::uint32_t>& Colours() const { return colours_; }

  std::vector<CountedColour> Counted() const {
    std::vector<CountedColour> counted;
    counted.reserve(colours_.size());
    for (const std::uint32_t colour : colours_) counted.push_back({colour, counts_[Find(colour)]});
    return counted;
  }

 private:
  // Twice the capacity, so that probes stay short.
  static constexpr std::size_t kSlotMask = 2 * kCapacity - 1;
  static std::size_t Hash(std::uint32_t colour) { return (colour * 0x9E3779B1u) >> 19; }
  std::size_t Find(std::uint32_t colour) const {
    std::size_t slot = Hash(colour);
    while (slots_[slot] != colour) {
      assert(slots_[slot] != kNoColour);
      slot = (slot + 1) & kSlotMask;
    }
    return slot;
  }

  std::array<std::uint32_t, kSlotMask + 1> slots_;
  std::array<std::uint32_t, kSlotMask + 1> counts_{};
  std::array<std::uint8_t, kSlotMask + 1> slotIndex_{};
  std::vector<std::uint32_t> colours_;
};

}  // namespace

IndexedFrame QuantizeFrame(const Frame& frame) {
  IndexedFrame result;
  result.indices.resize(static_cast<std::size_t>(frame.Width()) *
                        static_cast<std::size_t>(frame.Height()));

  // First count the distinct colours: a frame that fits the table as it is (a drawing, a
  // screenshot, a frame cleared all over) keeps them exactly, and one with a few more gets
  // its palette from them. The count stops at the 4097th colour, a few thousand pixels into
  // a photograph.
  const std::span<const std::uint8_t> bytes = frame.Bytes();
  auto colours = std::make_unique<ColourCounts>();
  bool hasCleared = false;
  bool counted = true;
  std::uint32_t run = kNoColour;
  std::uint32_t runLength = 0;
  for (std::size_t i = 0; i < bytes.size() && counted; i += 4) {
    const std::uint8_t* p = bytes.data() + i;
    if (p[3] == 0) {
      hasCleared = true;
      continue;
    }
    const std::uint32_t colour = PixelColour(p);
    if (colour == run) {
      ++runLength;
      continue;
    }
    if (runLength > 0) counted = colours->Add(run, runLength);
    run = colour;
    runLength = 1;
  }
  if (counted && runLength > 0) counted = colours->Add(run, runLength);
  if (!hasCleared && !counted) {
    for (std::size_t i = 3; i < bytes.size(); i += 4) {
      if (bytes[i] == 0) {
        hasCleared = true;
        break;
      }
    }
  }
  const std::int32_t maxColours = hasCleared ? 255 : 256;
  const bool fits = counted && colours->Colours().size() <= static_cast<std::size_t>(maxColours);

  std::vector<RgbColour> palette;
  if (fits) {
    // Sorted, so that the table does not depend on where each colour first appears.
    std::vector<std::uint32_t> order = colours->Colours();
    std::sort(order.begin(), order.end());
    colours->SetOrder(order);
    for (const std::uint32_t colour : order) palette.push_back(ToRgbColour(colour));
  } else if (counted) {
    palette = BuildOctreePalette(colours->Counted(), maxColours);
  } else {
    palette = BuildOctreePalette(frame, maxColours);
  }

  result.colourCount = static_cast<std::int32_t>(palette.size());
  std::copy(palette.begin(), palette.end(), result.table.begin());
  if (hasCleared) result.transparentIndex = result.colourCount;
  const auto transparent = static_cast<std::uint8_t>(hasCleared ? result.colourCount : 0);

  if (fits) {
    std::uint8_t* out = result.indices.data();
    for (std::size_t i = 0; i < bytes.size(); i += 4, ++out) {
      const std::uint8_t* p = bytes.data() + i;
      *out = p[3] == 0 ? transparent : colours->IndexOf(PixelColour(p));
    }
  } else {
    DitherFrame(frame, palette, transparent, result.indices);
  }
  return result;
}

}  // namespace frames
