#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "frames/frame.h"

// Inputs shared by the benchmarks: real photographs where Debian's wallpaper packages are
// installed, photo-like frames made in code where not.
namespace bench {

// Up to `count` photographs (JPEG or PNG) from /usr/share/backgrounds, sorted by path, the
// nature folders first; empty when none are installed.
std::vector<std::filesystem::path> FindPhotos(std::size_t count);

// `count` frames of width x height: the photographs fitted as the window fits them (cycled
// when there are fewer), or frames made in code. `source` tells which.
std::vector<frames::Frame> PhotoFrames(std::size_t count, std::int32_t width, std::int32_t height,
                                       std::string* source = nullptr);

// How close a written GIF comes to the frames it was made from, averaged over the frames:
// PSNR over red, green and blue, and SSIM of the luma (Gaussian window 11 x 11, sigma 1.5).
// Cleared pixels count as black on both sides.
struct Quality {
  double psnr = 0;
  double ssim = 0;
};
Quality MeasureQuality(std::span<const frames::Frame> frames, std::span<const std::byte> gif);

}  // namespace bench
