#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "frames/frame.h"
#include "frames/load/read_gif.h"
#include "frames/write/write_gif.h"

namespace ui {

// The file the save would write for these frames, delay text and looping extension count
// (std::nullopt: none), as the view command reads a file: encoded in memory by the save's
// writer and read back by the view's reader, so that what the preview then plays is the file,
// not the frames. Throws what EncodeAnimatedGif and ReadGif throw (the progress callback's
// exception included).
frames::GifFile ReadBackAsSaved(std::span<const frames::Frame> frames, std::string_view delayText,
                                std::optional<std::uint16_t> loopCount,
                                const frames::WriteProgress& progress = {});

}  // namespace ui
