#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "frames/colour.h"
#include "frames/write/detail/simd.h"

// Inside the GIF writer only: the nearest-colour search of the dither.
namespace frames::detail {

// Exact nearest-colour search. The colour cube is cut into cells of 8 values per channel;
// for each cell the entries that can be nearest to some colour inside it are worked out when
// the cell is first met (an entry whose closest possible distance to the cell exceeds the
// smallest farthest distance of any entry can never win). They are kept sorted by that
// closest distance in blocks of eight, each compared in one go, and the search stops at the
// first block that cannot beat the best entry found. A cell's entries are picked from those
// of the coarser cell (32 values per channel) around it, since whatever can win somewhere in
// the small cell can win somewhere in the large one. The answer is the exact nearest colour:
// a cache that answered for a whole cell would give every colour of the cell one entry, and
// the dither of a photograph would lose the fine steps between entries.
class NearestColour {
 public:
  // `palette` holds 1 to 256 colours.
  explicit NearestColour(std::span<const RgbColour> palette, Simd simd = kFastestSimd);

  // The index of the palette colour nearest to the colour (each channel 0 .. 255): the
  // least squared distance in red, green and blue, the lowest index on a tie.
  std::uint8_t Find(std::int32_t red, std::int32_t green, std::int32_t blue) {
    return Find(static_cast<std::uint32_t>(red << 16 | green << 8 | blue));
  }

  // The same for a colour packed as red << 16 | green << 8 | blue (the bytes blue, green,
  // red, 0 of a pixel in memory).
  std::uint8_t Find(std::uint32_t colour) {
    std::uint32_t& recent = recent_[RecentSlot(colour)];
    if ((recent & 0xFFFFFF) == colour) return static_cast<std::uint8_t>(recent >> 24);
    const std::uint8_t index = Search(colour);
    recent = colour | std::uint32_t{index} << 24;
    return index;
  }

 private:
  static constexpr int kRecentBits = 15;
  static constexpr int kCoarseBits = 3;
  static constexpr int kFineBits = 5;
  static constexpr int kBlockSize = 8;
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;
  // A fine cell where one entry is nearest to every colour: its entry is this flag and the
  // index, and no distance needs working out.
  static constexpr std::uint32_t kOnlyOne = 0x80000000u;

  struct Candidate {
    std::int32_t cellDistance;  // squared distance from the cell to the entry
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    std::uint8_t index;
  };

  // Eight entries in one cache line: pairs (16 red, 16 green) and (16 blue, -index).
  struct alignas(64) Block {
    std::int16_t redGreen[2 * kBlockSize];
    std::int16_t blueIndex[2 * kBlockSize];
  };

  // Slot of a colour in recent_, a table of exact answers: neighbouring pixels ask for the
  // same colour often enough that many searches are saved. 2^15 entries (128 KiB) still sit in
  // the second-level cache and hold enough of a dithered photograph's recent colours; a
  // smaller table forgets them and sends more colours on to the search, whose branches the
  // processor predicts badly.
  static std::size_t RecentSlot(std::uint32_t colour) {
    return (colour * 0x9E3779B1u) >> (32 - kRecentBits);
  }

  std::uint8_t Search(std::uint32_t colour);
  // The least key of the blocks first .. end - 1, going on to a further block only while its
  // bound can still beat the best key found.
  std::int32_t SmallestKey(std::size_t first, std::size_t end, std::int32_t red, std::int32_t green,
                           std::int32_t blue) const;
#if defined(__SSE2__)
  std::int32_t SmallestKeySse2(std::size_t first, std::size_t end, std::int32_t red,
                               std::int32_t green, std::int32_t blue) const;
#endif

  template <int kBits>
  static std::size_t CellOf(std::int32_t red, std::int32_t green, std::int32_t blue) {
    constexpr int kShift = 8 - kBits;
    return (static_cast<std::size_t>(red >> kShift) << (2 * kBits)) |
           (static_cast<std::size_t>(green >> kShift) << kBits) |
           static_cast<std::size_t>(blue >> kShift);
  }

  static void PickCandidates(std::span<const Candidate> from, std::int32_t red, std::int32_t green,
                             std::int32_t blue, std::int32_t span, std::vector<Candidate>& to);
  std::uint32_t FillFineCell(std::int32_t red, std::int32_t green, std::int32_t blue);

  Simd simd_;
  std::vector<Candidate> palette_;
  // Colour in the low 24 bits, the answer in the high 8.
  std::vector<std::uint32_t> recent_ = std::vector<std::uint32_t>(std::size_t{1} << kRecentBits, 0);
  std::vector<std::uint32_t> coarse_;
  std::vector<std::uint32_t> fine_;
  std::vector<Candidate> coarseCandidates_;
  std::vector<Candidate> scratch_;
  std::vector<Block> blocks_;
  std::vector<std::int32_t> blockBound_;
};

}  // namespace frames::detail
