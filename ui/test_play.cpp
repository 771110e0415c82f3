#include "ui/test_play.h"

#include <vector>

namespace ui {

frames::GifFile ReadBackAsSaved(std::span<const frames::Frame> frames, std::string_view delayText,
                                std::optional<std::uint16_t> loopCount,
                                const frames::WriteProgress& progress) {
  const std::vector<std::byte> file =
      frames::EncodeAnimatedGif(frames, delayText, loopCount, progress);
  return frames::ReadGif(file);
}

}  // namespace ui
