#pragma once

// Internal to the PNG decoder: the filters of PNG 9.2 undone on the rows of an 8-bit RGB
// (`bpp` 3) or RGBA (4) image, defined for those two pixel sizes only.

#include <cstddef>
#include <cstdint>

namespace frames {

// Each reconstruction adds the predictor to the filtered byte modulo 256 (PNG 9.2): `in` is
// the filtered row of `length` bytes, `out` receives it unfiltered, `prior` is the row above
// unfiltered (zeros above the first). The three never overlap; each has one byte to spare
// after its end, so that a pixel of 3 bytes can move as a word of 4.

// Unfilters one row under `filter` (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth); false for an
// unknown filter type, and then nothing is written.
template <std::size_t bpp>
bool UnfilterRow(std::uint8_t filter, std::uint8_t* out, const std::uint8_t* in,
                 const std::uint8_t* prior, std::size_t length);

// Unfilters two rows together, the second (`filterB`, `inB` into `outB`) under the first,
// where that pays: where one of them is filtered with Average or Paeth and the SSE2 kernels
// are built. False when it does not pay, or when a filter type is unknown, and then nothing
// is written; the caller unfilters the rows one by one.
template <std::size_t bpp>
bool UnfilterRowPair(std::uint8_t filterA, std::uint8_t* outA, const std::uint8_t* inA,
                     const std::uint8_t* prior, std::uint8_t filterB, std::uint8_t* outB,
                     const std::uint8_t* inB, std::size_t length);

extern template bool UnfilterRow<3>(std::uint8_t, std::uint8_t*, const std::uint8_t*,
                                    const std::uint8_t*, std::size_t);
extern template bool UnfilterRow<4>(std::uint8_t, std::uint8_t*, const std::uint8_t*,
                                    const std::uint8_t*, std::size_t);
extern template bool UnfilterRowPair<3>(std::uint8_t, std::uint8_t*, const std::uint8_t*,
                                        const std::uint8_t*, std::uint8_t, std::uint8_t*,
                                        const std::uint8_t*, std::size_t);
extern template bool UnfilterRowPair<4>(std::uint8_t, std::uint8_t*, const std::uint8_t*,
                                        const std::uint8_t*, std::uint8_t, std::uint8_t*,
                                        const std::uint8_t*, std::size_t);

}  // namespace frames
