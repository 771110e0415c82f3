#pragma once

#include <cstdint>
#include <span>

#include "frames/colour.h"
#include "frames/frame.h"
#include "frames/write/detail/simd.h"

namespace frames {

// Maps every opaque pixel to the nearest palette colour (squared distance in red, green and
// blue; the lowest index on a tie) to its own colour plus the error diffused to it, each
// channel held to 0 .. 255 and rounded to whole units (halves up) for the search, the rows
// scanned top down, the first from the left and each further one in the opposite direction
// to the row before. Errors are counted in sixteenths of a unit: of the held colour's error
// against the entry, all but a quarter (rounded down, at most 4 units) passes on with the
// Floyd-Steinberg weights 7, 3, 5, 1 (/16), each share rounded toward zero to whole
// sixteenths. Cleared pixels get transparentIndex and pass no error on. `indices` holds
// width x height entries; `palette` holds 1 to 256 colours unless every pixel is cleared.
void DitherFrame(const Frame& frame, std::span<const RgbColour> palette,
                 std::uint8_t transparentIndex, std::span<std::uint8_t> indices);

namespace detail {

// DitherFrame on the arithmetic given, for the tests to run every one that was built.
void DitherFrame(const Frame& frame, std::span<const RgbColour> palette,
                 std::uint8_t transparentIndex, std::span<std::uint8_t> indices, Simd simd);

}  // namespace detail

}  // namespace frames
