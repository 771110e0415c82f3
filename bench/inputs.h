#pragma once

#include <cstdint>
#include <filesystem>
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
std::vector<frames::Frame> PhotoFrames(std::size_t count, std::int32_t width,
                                       std::int32_t height, std::string* source = nullptr);

}  // namespace bench
