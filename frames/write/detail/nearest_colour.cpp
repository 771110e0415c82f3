#include "frames/write/detail/nearest_colour.h"

#include <algorithm>
#include <cassert>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace frames::detail {

NearestColour::NearestColour(std::span<const RgbColour> palette, Simd simd)
    : simd_(simd),
      coarse_(std::size_t{1} << (3 * kCoarseBits), kUnknown),
      fine_(std::size_t{1} << (3 * kFineBits), kUnknown) {
  assert(!palette.empty() && palette.size() <= 256);
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette_.push_back(Candidate{0, palette[i].red, palette[i].green, palette[i].blue,
                                 static_cast<std::uint8_t>(i)});
  }
  // An empty slot holds a colour that belongs to another slot, so no lookup matches it.
  const std::size_t zeroSlot = RecentSlot(0);
  std::uint32_t stranger = 1;
  while (RecentSlot(stranger) == zeroSlot) ++stranger;
  recent_[zeroSlot] = stranger;
}

std::uint8_t NearestColour::Search(std::uint32_t colour) {
  const auto red = static_cast<std::int32_t>(colour >> 16);
  const auto green = static_cast<std::int32_t>((colour >> 8) & 0xFF);
  const auto blue = static_cast<std::int32_t>(colour & 0xFF);
  const std::size_t cell = CellOf<kFineBits>(red, green, blue);
  std::uint32_t entry = fine_[cell];
  if (entry == kUnknown) entry = fine_[cell] = FillFineCell(red, green, blue);
  if ((entry & kOnlyOne) != 0) return static_cast<std::uint8_t>(entry);
  const std::size_t first = entry >> 8;
  const std::size_t end = first + (entry & 0xFF) + 1;
  // Each entry is compared by the key 256 x squared distance + index: the smallest key is
  // the nearest entry, and the lowest index among equally near ones.
  std::int32_t bestKey = 0;
  switch (simd_) {
    case Simd::kNone:
      bestKey = SmallestKey(first, end, red, green, blue);
      break;
#if defined(__SSE2__)
    case Simd::kSse2:
      bestKey = SmallestKeySse2(first, end, red, green, blue);
      break;
#endif
  }
  return static_cast<std::uint8_t>(bestKey & 0xFF);
}

std::int32_t NearestColour::SmallestKey(std::size_t first, std::size_t end, std::int32_t red,
                                        std::int32_t green, std::int32_t blue) const {
  std::int32_t bestKey = std::numeric_limits<std::int32_t>::max();
  for (std::size_t b = first; b < end && blockBound_[b] <= bestKey; ++b) {
    const Block& block = blocks_[b];
    for (int i = 0; i < kBlockSize; ++i) {
      const std::int32_t dr = red * 16 - block.redGreen[2 * i];
      const std::int32_t dg = green * 16 - block.redGreen[2 * i + 1];
      const std::int32_t db = blue * 16 - block.blueIndex[2 * i];
      const std::int32_t key = dr * dr + dg * dg + db * db - block.blueIndex[2 * i + 1];
      bestKey = std::min(bestKey, key);
    }
  }
  return bestKey;
}

#if defined(__SSE2__)
std::int32_t NearestColour::SmallestKeySse2(std::size_t first, std::size_t end, std::int32_t red,
                                            std::int32_t green, std::int32_t blue) const {
  // pmaddwd squares and adds pairs of 16-bit lanes: with the values scaled by 16,
  // (16 dr)^2 + (16 dg)^2 from one pair and (16 db)^2 + index x 1 from the other.
  const __m128i pixelRedGreen = _mm_set1_epi32(static_cast<std::int32_t>(
      static_cast<std::uint32_t>(green * 16) << 16 | static_cast<std::uint32_t>(red * 16)));
  const __m128i pixelBlue = _mm_set1_epi32(blue * 16);
  const __m128i lowHalves = _mm_set1_epi32(0x0000FFFF);
  const __m128i highOnes = _mm_set1_epi32(0x00010000);
  __m128i best = _mm_set1_epi32(std::numeric_limits<std::int32_t>::max());
  const auto examine = [&](const Block& block) {
    for (int half = 0; half < 2; ++half) {
      const __m128i redGreen =
          _mm_load_si128(reinterpret_cast<const __m128i*>(block.redGreen) + half);
      const __m128i blueIndex =
          _mm_load_si128(reinterpret_cast<const __m128i*>(block.blueIndex) + half);
      const __m128i dRedGreen = _mm_sub_epi16(pixelRedGreen, redGreen);
      const __m128i dBlueIndex = _mm_sub_epi16(pixelBlue, blueIndex);
      const __m128i key = _mm_add_epi32(
          _mm_madd_epi16(dRedGreen, dRedGreen),
          _mm_madd_epi16(dBlueIndex, _mm_or_si128(_mm_and_si128(dBlueIndex, lowHalves), highOnes)));
      const __m128i less = _mm_cmplt_epi32(key, best);
      best = _mm_or_si128(_mm_and_si128(less, key), _mm_andnot_si128(less, best));
    }
  };
  const auto smallest = [](__m128i keys) {
    const auto min = [](__m128i a, __m128i b) {
      const __m128i less = _mm_cmplt_epi32(a, b);
      return _mm_or_si128(_mm_and_si128(less, a), _mm_andnot_si128(less, b));
    };
    keys = min(keys, _mm_shuffle_epi32(keys, 0x4E));
    keys = min(keys, _mm_shuffle_epi32(keys, 0xB1));
    return _mm_cvtsi128_si32(keys);
  };
  // Most cells need their first block only; the bound of a further block is looked at
  // only when there is one.
  examine(blocks_[first]);
  for (std::size_t b = first + 1; b < end && blockBound_[b] <= smallest(best); ++b) {
    examine(blocks_[b]);
  }
  return smallest(best);
}
#endif

// The entries of `from` that can be nearest somewhere in the cell of `span` values per
// channel starting at (red, green, blue), sorted by their distance to the cell.
void NearestColour::PickCandidates(std::span<const Candidate> from, std::int32_t red,
                                   std::int32_t green, std::int32_t blue, std::int32_t span,
                                   std::vector<Candidate>& to) {
  std::int32_t bound = std::numeric_limits<std::int32_t>::max();
  for (const Candidate& c : from) {
    const auto farGap = [span](std::int32_t value, std::int32_t lowEnd) {
      return std::max(value - lowEnd, lowEnd + span - 1 - value);
    };
    const std::int32_t fr = farGap(c.red, red);
    const std::int32_t fg = farGap(c.green, green);
    const std::int32_t fb = farGap(c.blue, blue);
    bound = std::min(bound, fr * fr + fg * fg + fb * fb);
  }
  const std::size_t first = to.size();
  for (const Candidate& c : from) {
    const auto nearGap = [span](std::int32_t value, std::int32_t lowEnd) {
      return value < lowEnd ? lowEnd - value
                            : (value >= lowEnd + span ? value - (lowEnd + span - 1) : 0);
    };
    const std::int32_t nr = nearGap(c.red, red);
    const std::int32_t ng = nearGap(c.green, green);
    const std::int32_t nb = nearGap(c.blue, blue);
    const std::int32_t distance = nr * nr + ng * ng + nb * nb;
    if (distance > bound) continue;
    Candidate picked = c;
    picked.cellDistance = distance;
    to.push_back(picked);
  }
  std::sort(to.begin() + static_cast<std::ptrdiff_t>(first), to.end(),
            [](const Candidate& a, const Candidate& b) {
              return a.cellDistance != b.cellDistance ? a.cellDistance < b.cellDistance
                                                      : a.index < b.index;
            });
  assert(to.size() > first);
}

// Returns the cell's entry: first block << 8 | (block count - 1), or kOnlyOne | index. 256
// entries fill at most 32 blocks, and 2^15 cells at most 2^20 blocks, so both fit.
std::uint32_t NearestColour::FillFineCell(std::int32_t red, std::int32_t green, std::int32_t blue) {
  constexpr std::int32_t kCoarseMask = ~((1 << (8 - kCoarseBits)) - 1);
  const std::size_t coarseCell = CellOf<kCoarseBits>(red, green, blue);
  std::uint32_t& coarse = coarse_[coarseCell];
  if (coarse == kUnknown) {
    const auto offset = static_cast<std::uint32_t>(coarseCandidates_.size());
    PickCandidates(palette_, red & kCoarseMask, green & kCoarseMask, blue & kCoarseMask,
                   1 << (8 - kCoarseBits), coarseCandidates_);
    coarse = offset << 8 | static_cast<std::uint32_t>(coarseCandidates_.size() - offset - 1);
  }
  const std::span<const Candidate> from(coarseCandidates_.data() + (coarse >> 8),
                                        (coarse & 0xFF) + 1);
  constexpr std::int32_t kFineMask = ~((1 << (8 - kFineBits)) - 1);
  scratch_.clear();
  PickCandidates(from, red & kFineMask, green & kFineMask, blue & kFineMask, 1 << (8 - kFineBits),
                 scratch_);
  if (scratch_.size() == 1) return kOnlyOne | scratch_.front().index;

  const auto firstBlock = static_cast<std::uint32_t>(blocks_.size());
  for (std::size_t i = 0; i < scratch_.size(); i += kBlockSize) {
    Block& block = blocks_.emplace_back();
    // In key units, so that the search compares it with its best key directly.
    blockBound_.push_back(scratch_[i].cellDistance * 256);
    for (std::size_t j = 0; j < kBlockSize; ++j) {
      // A short last block repeats its last entry, which changes no minimum.
      const Candidate& c = scratch_[std::min(i + j, scratch_.size() - 1)];
      block.redGreen[2 * j] = static_cast<std::int16_t>(c.red * 16);
      block.redGreen[2 * j + 1] = static_cast<std::int16_t>(c.green * 16);
      block.blueIndex[2 * j] = static_cast<std::int16_t>(c.blue * 16);
      block.blueIndex[2 * j + 1] = static_cast<std::int16_t>(-c.index);
    }
  }
  const auto count = static_cast<std::uint32_t>(blocks_.size()) - firstBlock;
  return firstBlock << 8 | (count - 1);
}

}  // namespace frames::detail
