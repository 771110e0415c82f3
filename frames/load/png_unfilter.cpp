#include "frames/load/png_unfilter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace frames {

namespace {

enum PngFilter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

template <std::size_t bpp>
void UnfilterSub(std::uint8_t* out, const std::uint8_t* in, std::size_t length) {
  for (std::size_t i = 0; i < bpp; ++i) out[i] = in[i];
  for (std::size_t i = bpp; i < length; ++i) {
    out[i] = static_cast<std::uint8_t>(in[i] + out[i - bpp]);
  }
}

void UnfilterUp(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* prior,
                std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prior[i]);
}

template <std::size_t bpp>
void UnfilterAverage(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* prior,
                     std::size_t length) {
  for (std::size_t i = 0; i < bpp; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prior[i] / 2);
  for (std::size_t i = bpp; i < length; ++i) {
    out[i] = static_cast<std::uint8_t>(in[i] + (out[i - bpp] + prior[i]) / 2);
  }
}

#if defined(__SSE2__)

// Four bytes whatever the pixel size: the fourth of a 3-byte pixel is the spare or the next
// pixel's first, computed along and then overwritten or left unused.
__m128i LoadPixel(const std::uint8_t* p) {
  std::uint32_t word = 0;
  std::memcpy(&word, p, 4);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(word)), _mm_setzero_si128());
}

void StorePixel(std::uint8_t* p, __m128i pixel) {
  const auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(pixel, pixel)));
  std::memcpy(p, &word, 4);
}

__m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

__m128i Select(__m128i mask, __m128i ifSet, __m128i otherwise) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, otherwise));
}

// One pixel of a row under `filter`, its channels side by side in 16-bit lanes: `x` the
// filtered bytes, `a` the finished pixel to the left, `b` the one above, `c` above left.
template <std::uint8_t filter>
__m128i UnfilterPixel(__m128i x, __m128i a, __m128i b, __m128i c) {
  const __m128i low8 = _mm_set1_epi16(0xff);
  if constexpr (filter == kNone) {
    return x;
  } else if constexpr (filter == kSub) {
    return _mm_and_si128(_mm_add_epi16(x, a), low8);
  } else if constexpr (filter == kUp) {
    return _mm_and_si128(_mm_add_epi16(x, b), low8);
  } else if constexpr (filter == kAverage) {
    return _mm_and_si128(_mm_add_epi16(x, _mm_srli_epi16(_mm_add_epi16(a, b), 1)), low8);
  } else {
    // p = a + b - c; |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |(b - c) + (a - c)|.
    const __m128i bc = _mm_sub_epi16(b, c);
    const __m128i ac = _mm_sub_epi16(a, c);
    const __m128i pa = Abs16(bc);
    const __m128i pb = Abs16(ac);
    const __m128i pc = Abs16(_mm_add_epi16(bc, ac));
    const __m128i smallest = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
    // Ties go to a, then b, then c.
    __m128i predictor = Select(_mm_cmpeq_epi16(pb, smallest), b, c);
    predictor = Select(_mm_cmpeq_epi16(pa, smallest), a, predictor);
    return _mm_and_si128(_mm_add_epi16(x, predictor), low8);
  }
}

// One pixel at a time, its channels side by side: each pixel needs the one to its left
// finished, so the channels are the only work that can go together.
template <std::size_t bpp>
void UnfilterPaeth(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* prior,
                   std::size_t length) {
  __m128i a = _mm_setzero_si128();
  __m128i c = _mm_setzero_si128();
  for (std::size_t i = 0; i < length; i += bpp) {
    const __m128i b = LoadPixel(prior + i);
    a = UnfilterPixel<kPaeth>(LoadPixel(in + i), a, b, c);
    StorePixel(out + i, a);
    c = b;
  }
}

// Two rows at once, the second under the first: each pixel of a row waits for the one to
// its left, but the two rows' pixels do not wait for each other, so the processor works on
// both chains side by side. Only worth it when one of the rows is filtered with Average or
// Paeth, whose steps are long.
template <std::size_t bpp, std::uint8_t filterA, std::uint8_t filterB>
void UnfilterTwoRows(std::uint8_t* outA, const std::uint8_t* inA, const std::uint8_t* prior,
                     std::uint8_t* outB, const std::uint8_t* inB, std::size_t length) {
  __m128i a1 = _mm_setzero_si128();
  __m128i c1 = _mm_setzero_si128();
  __m128i a2 = _mm_setzero_si128();
  __m128i c2 = _mm_setzero_si128();
  for (std::size_t i = 0; i < length; i += bpp) {
    const __m128i b1 = LoadPixel(prior + i);
    a1 = UnfilterPixel<filterA>(LoadPixel(inA + i), a1, b1, c1);
    StorePixel(outA + i, a1);
    a2 = UnfilterPixel<filterB>(LoadPixel(inB + i), a2, a1, c2);
    StorePixel(outB + i, a2);
    c1 = b1;
    c2 = a1;
  }
}

template <std::size_t bpp>
using TwoRows = void (*)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::uint8_t*,
                         const std::uint8_t*, std::size_t);

template <std::size_t bpp, std::uint8_t filterA, std::size_t... filterB>
constexpr std::array<TwoRows<bpp>, 5> TwoRowsUnder(std::index_sequence<filterB...>) {
  return {UnfilterTwoRows<bpp, filterA, static_cast<std::uint8_t>(filterB)>...};
}

template <std::size_t bpp, std::size_t... filterA>
constexpr std::array<std::array<TwoRows<bpp>, 5>, 5> TwoRowsTable(std::index_sequence<filterA...>) {
  return {TwoRowsUnder<bpp, static_cast<std::uint8_t>(filterA)>(std::make_index_sequence<5>())...};
}

#else

template <std::size_t bpp>
void UnfilterPaeth(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* prior,
                   std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const int a = i >= bpp ? out[i - bpp] : 0;
    const int b = prior[i];
    const int c = i >= bpp ? prior[i - bpp] : 0;
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
    out[i] = static_cast<std::uint8_t>(in[i] + predictor);
  }
}

#endif

}  // namespace

template <std::size_t bpp>
bool UnfilterRow(std::uint8_t filter, std::uint8_t* out, const std::uint8_t* in,
                 const std::uint8_t* prior, std::size_t length) {
  switch (filter) {
    case kNone:
      std::memcpy(out, in, length);
      return true;
    case kSub:
      UnfilterSub<bpp>(out, in, length);
      return true;
    case kUp:
      UnfilterUp(out, in, prior, length);
      return true;
    case kAverage:
      UnfilterAverage<bpp>(out, in, prior, length);
      return true;
    case kPaeth:
      UnfilterPaeth<bpp>(out, in, prior, length);
      return true;
    default:
      return false;
  }
}

#if defined(__SSE2__)

// Pairs pay for the reason UnfilterTwoRows gives.
template <std::size_t bpp>
bool UnfilterRowPair(std::uint8_t filterA, std::uint8_t* outA, const std::uint8_t* inA,
                     const std::uint8_t* prior, std::uint8_t filterB, std::uint8_t* outB,
                     const std::uint8_t* inB, std::size_t length) {
  static constexpr auto kTable = TwoRowsTable<bpp>(std::make_index_sequence<5>());
  const auto longSteps = [](std::uint8_t f) { return f == kAverage || f == kPaeth; };
  if (filterA > kPaeth || filterB > kPaeth || !(longSteps(filterA) || longSteps(filterB))) {
    return false;
  }
  kTable[filterA][filterB](outA, inA, prior, outB, inB, length);
  return true;
}

#else

template <std::size_t bpp>
bool UnfilterRowPair(std::uint8_t, std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                     std::uint8_t, std::uint8_t*, const std::uint8_t*, std::size_t) {
  return false;
}

#endif

template bool UnfilterRow<3>(std::uint8_t, std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                             std::size_t);
template bool UnfilterRow<4>(std::uint8_t, std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                             std::size_t);
template bool UnfilterRowPair<3>(std::uint8_t, std::uint8_t*, const std::uint8_t*,
                                 const std::uint8_t*, std::uint8_t, std::uint8_t*,
                                 const std::uint8_t*, std::size_t);
template bool UnfilterRowPair<4>(std::uint8_t, std::uint8_t*, const std::uint8_t*,
                                 const std::uint8_t*, std::uint8_t, std::uint8_t*,
                                 const std::uint8_t*, std::size_t);

}  // namespace frames
