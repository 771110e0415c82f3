#pragma once

// Pixels of frames in the tests: setting, clearing and reading them, pictures drawn and read
// as rows of letters, and how far one picture lies from another.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "frames/frame.h"

namespace test_support {

// An opaque pixel of a colour value (frames::ColourValue).
void SetPixel(frames::Frame& frame, std::int32_t x, std::int32_t y, std::uint32_t colour);
// Cleared as the frames of the animation are: all four bytes 0.
void ClearPixel(frames::Frame& frame, std::int32_t x, std::int32_t y);
// All four bytes 0: alpha 0 with a colour left behind is a fault of the clearing, not a
// cleared pixel.
bool IsCleared(const frames::Frame& frame, std::int32_t x, std::int32_t y);

// An opaque frame drawn from letters, one string per row, by a legend of colour values;
// throws std::invalid_argument for a letter not in the legend.
frames::Frame DrawFrame(const std::vector<std::string>& rows,
                        const std::map<char, std::uint32_t>& legend);

// The picture as rows of letters, one per pixel, by a legend of colour values; a colour not in
// the legend shows as '?'. Pixel-exact comparisons then read like the picture itself.
std::vector<std::string> Render(const frames::Frame& frame,
                                const std::map<std::uint32_t, char>& legend);

bool AllOpaque(const frames::Frame& frame);

// Smooth gradients with a little noise (the same for the same seed): thousands of colours,
// like a photograph. `shift` moves the red and green gradients, so that frames of one seed
// family differ everywhere.
frames::Frame PhotoLike(std::int32_t width, std::int32_t height, unsigned seed, double shift = 0);

// Peak signal-to-noise ratio in dB over red, green and blue of the pixels that are opaque in
// `original`; the frames have the same size.
double Psnr(const frames::Frame& original, const frames::Frame& approximation);

}  // namespace test_support
