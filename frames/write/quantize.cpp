#include "frames/write/quantize.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>

namespace frames {
namespace {

constexpr std::uint32_t kNoColour = 0xFFFFFFFFu;

std::uint32_t PixelColour(const std::uint8_t* bgra) {
  return ColourValue(bgra[2], bgra[1], bgra[0]);
}

std::uint64_t LoadTwo(const std::uint8_t* bgra) {
  std::uint64_t value = 0;
  std::memcpy(&value, bgra, 8);
  return value;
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

  static constexpr std::size_t kFull = ~std::size_t{0};

  // The slot of the colour, added (with no pixels yet) when it is new; kFull when it is new
  // and the set is already full.
  std::size_t SlotOf(std::uint32_t colour) {
    std::size_t slot = Hash(colour);
    while (slots_[slot] != kNoColour) {
      if (slots_[slot] == colour) return slot;
      slot = (slot + 1) & kSlotMask;
    }
    if (colours_.size() == kCapacity) return kFull;
    slots_[slot] = colour;
    counts_[slot] = 0;
    numbers_[slot] = static_cast<std::uint32_t>(colours_.size());
    colours_.push_back(colour);
    return slot;
  }
  void Count(std::size_t slot, std::uint32_t pixels) { counts_[slot] += pixels; }
  // The order in which the slot's colour came, from 0.
  std::uint32_t Number(std::size_t slot) const { return numbers_[slot]; }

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
  std::array<std::uint32_t, kSlotMask + 1> numbers_{};
  std::vector<std::uint32_t> colours_;
};

// Cleared pixels get this number, which no colour of a frame that fits the table has: one
// with cleared pixels fits in 255 colours.
constexpr std::uint8_t kClearedNumber = 255;

// What counting a frame's colours found.
struct ColourCount {
  bool hasCleared = false;  // a pixel counted is cleared (alpha 0)
  bool counted = true;      // every pixel was counted: the count did not stop
};

// Counts the distinct opaque colours of the pixels (BGRA) into `colours`, stopping at the
// first beyond ColourCounts::kCapacity, a few thousand pixels into a photograph. Meanwhile
// each pixel gets its colour's number in `numbers` (kClearedNumber when cleared), which names
// the colour while there are at most 256 of them, so that a frame that fits the table needs
// only those numbers put in order, not a second look-up of every colour.
ColourCount CountColours(std::span<const std::uint8_t> bytes, ColourCounts& colours,
                         std::uint8_t* numbers) {
  bool hasCleared = false;
  bool counted = true;
  std::uint32_t run = kNoColour;
  std::size_t runSlot = ColourCounts::kFull;
  std::uint32_t runLength = 0;
  std::uint8_t runNumber = 0;
  std::uint8_t* number = numbers;
  std::uint64_t runTwice = 0;  // the run's first pixel, as two pixels side by side
  for (std::size_t i = 0; i < bytes.size() && counted; i += 4, ++number) {
    const std::uint8_t* p = bytes.data() + i;
    if (runLength > 0) {
      // Flat areas of drawings and screenshots: four pixels at a time while they repeat the
      // run's pixel exactly.
      while (i + 16 <= bytes.size() && LoadTwo(p) == runTwice && LoadTwo(p + 8) == runTwice) {
        std::memset(number, runNumber, 4);
        runLength += 4;
        i += 16;
        p += 16;
        number += 4;
      }
      if (i == bytes.size()) break;
    }
    if (p[3] == 0) {
      hasCleared = true;
      *number = kClearedNumber;
      continue;
    }
    const std::uint32_t colour = PixelColour(p);
    if (colour != run) {
      if (runLength > 0) colours.Count(runSlot, runLength);
      run = colour;
      runLength = 0;
      runSlot = colours.SlotOf(colour);
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, p, 4);
      runTwice = std::uint64_t{pixel} * 0x100000001u;
      counted = runSlot != ColourCounts::kFull;
      if (counted) runNumber = static_cast<std::uint8_t>(colours.Number(runSlot));
    }
    ++runLength;
    *number = runNumber;
  }
  if (counted && runLength > 0) colours.Count(runSlot, runLength);
  return {hasCleared, counted};
}

// Whether any pixel (BGRA) is cleared.
bool HasClearedPixel(std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 3; i < bytes.size(); i += 4) {
    if (bytes[i] == 0) return true;
  }
  return false;
}

// The counted colours as the palette, sorted so that the table does not depend on where each
// colour first appears, and for each colour number its place in the palette.
std::vector<RgbColour> SortedColours(const ColourCounts& colours,
                                     std::array<std::uint8_t, 256>& indexOfNumber) {
  const std::vector<std::uint32_t>& found = colours.Colours();
  std::vector<std::uint32_t> order = found;
  std::sort(order.begin(), order.end());
  for (std::size_t n = 0; n < found.size(); ++n) {
    indexOfNumber[n] = static_cast<std::uint8_t>(
        std::lower_bound(order.begin(), order.end(), found[n]) - order.begin());
  }
  std::vector<RgbColour> palette;
  for (const std::uint32_t colour : order) palette.push_back(ToRgbColour(colour));
  return palette;
}

// Each pixel's colour number (CountColours) turned into its table index.
void NumbersToIndices(std::span<std::uint8_t> indices,
                      const std::array<std::uint8_t, 256>& indexOfNumber) {
  for (std::uint8_t& index : indices) index = indexOfNumber[index];
}

}  // namespace

IndexedFrame QuantizeFrame(const Frame& frame, std::int32_t tableEntries) {
  assert(tableEntries >= 2 && tableEntries <= 256);
  IndexedFrame result;
  result.indices.resize(static_cast<std::size_t>(frame.Width()) *
                        static_cast<std::size_t>(frame.Height()));

  // First the distinct colours: a frame that fits the table as it is (a drawing, a
  // screenshot, a frame cleared all over) keeps them exactly, and one with a few more gets its
  // palette from them.
  const std::span<const std::uint8_t> bytes = frame.Bytes();
  auto colours = std::make_unique<ColourCounts>();
  ColourCount count = CountColours(bytes, *colours, result.indices.data());
  if (!count.hasCleared && !count.counted) count.hasCleared = HasClearedPixel(bytes);
  const bool hasCleared = count.hasCleared;
  const std::int32_t maxColours = hasCleared ? tableEntries - 1 : tableEntries;
  const bool fits =
      count.counted && colours->Colours().size() <= static_cast<std::size_t>(maxColours);

  std::array<std::uint8_t, 256> indexOfNumber{};
  std::vector<RgbColour> palette;
  if (fits) {
    palette = SortedColours(*colours, indexOfNumber);
  } else if (count.counted) {
    palette = BuildOctreePalette(colours->Counted(), maxColours);
  } else {
    palette = BuildOctreePalette(frame, maxColours);
  }

  result.colourCount = static_cast<std::int32_t>(palette.size());
  std::copy(palette.begin(), palette.end(), result.table.begin());
  if (hasCleared) result.transparentIndex = result.colourCount;
  const auto transparent = static_cast<std::uint8_t>(hasCleared ? result.colourCount : 0);

  if (fits) {
    if (hasCleared) indexOfNumber[kClearedNumber] = transparent;
    NumbersToIndices(result.indices, indexOfNumber);
  } else {
    DitherFrame(frame, palette, transparent, result.indices);
  }
  return result;
}

}  // namespace frames
