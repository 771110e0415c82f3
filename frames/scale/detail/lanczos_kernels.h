#pragma once

#include <cstddef>
#include <cstdint>

// The two passes of LanczosResampler over whole numbers, plain and, where the processor has
// it, with SSE2. Both give the same bytes: every sum is exact and each is rounded the same way.
namespace frames::detail {

// Weights in 1/2^14: 16-bit with room for the lobes' overshoot, and fine enough that their
// rounding stays far below a colour step.
constexpr int kLanczosWeightBits = 14;
// The rows' sums keep 6 bits below the byte, in 16 bits.
constexpr int kLanczosRowFractionBits = 6;
// A pixel's sums across are in 1/2^20 of a byte; a fully opaque footprint's alpha sum is
// exactly 255 of them, the weights of each axis summing to exactly one.
constexpr int kLanczosSumBits = kLanczosWeightBits + kLanczosRowFractionBits;
constexpr std::int32_t kLanczosOpaqueAlpha = 255 << kLanczosSumBits;
// The alpha of an output pixel whose footprint holds a cleared pixel, which the columns' pass
// leaves for the area average: no frame's pixel has it.
constexpr std::uint8_t kLanczosEdgeMark = 1;

// `count` bytes of `taps` rows, each times its weight, summed and rounded to 1/64 of a byte,
// halves up. The weights' positive and negative parts must each keep the sums within 16 bits.
void SumLanczosRows(const std::uint8_t* const* rows, const std::int16_t* weights, int taps,
                    std::size_t count, std::int16_t* out);
void SumLanczosRowsPlain(const std::uint8_t* const* rows, const std::int16_t* weights, int taps,
                         std::size_t count, std::int16_t* out);

// One output row of `width` BGRA pixels from the rows' sums (4 per source pixel): output
// pixel x sums `taps` source pixels from first[x], weighed by weights[x * taps ...]; where
// its alpha sum is that of a fully opaque footprint it is opaque with the colours rounded and
// held to 0..255, else it is {0, 0, 0, kLanczosEdgeMark}.
void SumLanczosColumns(const std::int16_t* sums, const std::int32_t* first,
                       const std::int16_t* weights, int taps, std::int32_t width,
                       std::uint8_t* out);
void SumLanczosColumnsPlain(const std::int16_t* sums, const std::int32_t* first,
                            const std::int16_t* weights, int taps, std::int32_t width,
                            std::uint8_t* out);

}  // namespace frames::detail
