#include "frames/scale/detail/lanczos_kernels.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace frames::detail {

namespace {

constexpr int kRowShift = kLanczosWeightBits - kLanczosRowFractionBits;
constexpr std::int32_t kRowHalf = std::int32_t{1} << (kRowShift - 1);
constexpr std::int32_t kSumHalf = std::int32_t{1} << (kLanczosSumBits - 1);

std::uint8_t Channel(std::int64_t value) {
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 255));
}

// The sums of one output pixel made a pixel: its colours where every pixel of its footprint
// is opaque, else the mark for LanczosResampler to fill in.
void FinishPixel(std::int32_t blue, std::int32_t green, std::int32_t red, std::int32_t alpha,
                 std::uint8_t* pixel) {
  if (alpha != kLanczosOpaqueAlpha) {
    pixel[0] = pixel[1] = pixel[2] = 0;
    pixel[3] = kLanczosEdgeMark;
    return;
  }
  pixel[0] = Channel((blue + kSumHalf) >> kLanczosSumBits);
  pixel[1] = Channel((green + kSumHalf) >> kLanczosSumBits);
  pixel[2] = Channel((red + kSumHalf) >> kLanczosSumBits);
  pixel[3] = 255;
}

}  // namespace

void SumLanczosRowsPlain(const std::uint8_t* const* rows, const std::int16_t* weights, int taps,
                         std::size_t count, std::int16_t* out) {
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t sum = kRowHalf;
    for (int t = 0; t < taps; ++t) sum += std::int32_t{weights[t]} * rows[t][i];
    // An arithmetic shift: the lobes can take a sum below 0, which rounds down like the others.
    out[i] = static_cast<std::int16_t>(sum >> kRowShift);
  }
}

void SumLanczosColumnsPlain(const std::int16_t* sums, const std::int32_t* first,
                            const std::int16_t* weights, int taps, std::int32_t width,
                            std::uint8_t* out) {
  for (std::int32_t x = 0; x < width; ++x, weights += taps, out += 4) {
    const std::int16_t* p = sums + 4 * static_cast<std::size_t>(first[x]);
    std::int32_t blue = 0, green = 0, red = 0, alpha = 0;
    for (int t = 0; t < taps; ++t, p += 4) {
      const std::int32_t weight = weights[t];
      blue += weight * p[0];
      green += weight * p[1];
      red += weight * p[2];
      alpha += weight * p[3];
    }
    FinishPixel(blue, green, red, alpha, out);
  }
}

#if defined(__SSE2__)

namespace {

// Two 16-bit weights side by side, as _mm_madd_epi16 pairs them with two values.
__m128i WeightPair(std::int16_t first, std::int16_t second) {
  return _mm_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint16_t>(first)) |
                        static_cast<std::int32_t>(
                            static_cast<std::uint32_t>(static_cast<std::uint16_t>(second)) << 16));
}

}  // namespace

void SumLanczosRows(const std::uint8_t* const* rows, const std::int16_t* weights, int taps,
                    std::size_t count, std::int16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi32(kRowHalf);
  std::size_t i = 0;
  // 16 bytes at a time, the taps two by two: each pair of rows interleaved, so that one
  // multiply-add takes both rows' products of 4 bytes into 4 exact 32-bit sums.
  for (; i + 16 <= count; i += 16) {
    __m128i sum0 = half, sum1 = half, sum2 = half, sum3 = half;
    for (int t = 0; t < taps; t += 2) {
      const bool pair = t + 1 < taps;
      const __m128i weight = WeightPair(weights[t], pair ? weights[t + 1] : std::int16_t{0});
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + i));
      const __m128i b =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[pair ? t + 1 : t] + i));
      const __m128i aLow = _mm_unpacklo_epi8(a, zero), aHigh = _mm_unpackhi_epi8(a, zero);
      const __m128i bLow = _mm_unpacklo_epi8(b, zero), bHigh = _mm_unpackhi_epi8(b, zero);
      sum0 = _mm_add_epi32(sum0, _mm_madd_epi16(_mm_unpacklo_epi16(aLow, bLow), weight));
      sum1 = _mm_add_epi32(sum1, _mm_madd_epi16(_mm_unpackhi_epi16(aLow, bLow), weight));
      sum2 = _mm_add_epi32(sum2, _mm_madd_epi16(_mm_unpacklo_epi16(aHigh, bHigh), weight));
      sum3 = _mm_add_epi32(sum3, _mm_madd_epi16(_mm_unpackhi_epi16(aHigh, bHigh), weight));
    }
    const __m128i low =
        _mm_packs_epi32(_mm_srai_epi32(sum0, kRowShift), _mm_srai_epi32(sum1, kRowShift));
    const __m128i high =
        _mm_packs_epi32(_mm_srai_epi32(sum2, kRowShift), _mm_srai_epi32(sum3, kRowShift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), high);
  }
  // The last bytes of a row, fewer than 16, plain.
  for (; i < count; ++i) {
    std::int32_t sum = kRowHalf;
    for (int t = 0; t < taps; ++t) sum += std::int32_t{weights[t]} * rows[t][i];
    out[i] = static_cast<std::int16_t>(sum >> kRowShift);
  }
}

void SumLanczosColumns(const std::int16_t* sums, const std::int32_t* first,
                       const std::int16_t* weights, int taps, std::int32_t width,
                       std::uint8_t* out) {
  const __m128i half = _mm_set1_epi32(kSumHalf);
  for (std::int32_t x = 0; x < width; ++x, weights += taps, out += 4) {
    const std::int16_t* p = sums + 4 * static_cast<std::size_t>(first[x]);
    __m128i sum = _mm_setzero_si128();
    int t = 0;
    // Two pixels at a time, their channels interleaved (B0 B1 G0 G1 R0 R1 A0 A1) so that one
    // multiply-add weighs both into the 4 channels' sums.
    for (; t + 2 <= taps; t += 2, p += 8) {
      const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i pairs = _mm_unpacklo_epi16(two, _mm_unpackhi_epi64(two, two));
      sum = _mm_add_epi32(sum, _mm_madd_epi16(pairs, WeightPair(weights[t], weights[t + 1])));
    }
    if (t < taps) {
      const __m128i one = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
      const __m128i pairs = _mm_unpacklo_epi16(one, _mm_setzero_si128());
      sum = _mm_add_epi32(sum, _mm_madd_epi16(pairs, WeightPair(weights[t], 0)));
    }
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
    if (lanes[3] == kLanczosOpaqueAlpha) {
      // Rounded, then held to 0..255 by the saturating packs.
      const __m128i shifted = _mm_srai_epi32(_mm_add_epi32(sum, half), kLanczosSumBits);
      const __m128i words = _mm_packs_epi32(shifted, shifted);
      const auto bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
      std::memcpy(out, &bytes, 4);
      continue;
    }
    FinishPixel(lanes[0], lanes[1], lanes[2], lanes[3], out);
  }
}

#else

void SumLanczosRows(const std::uint8_t* const* rows, const std::int16_t* weights, int taps,
                    std::size_t count, std::int16_t* out) {
  SumLanczosRowsPlain(rows, weights, taps, count, out);
}

void SumLanczosColumns(const std::int16_t* sums, const std::int32_t* first,
                       const std::int16_t* weights, int taps, std::int32_t width,
                       std::uint8_t* out) {
  SumLanczosColumnsPlain(sums, first, weights, taps, width, out);
}

#endif

}  // namespace frames::detail
