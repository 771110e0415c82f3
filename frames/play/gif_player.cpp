#include "frames/play/gif_player.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "frames/load/decode_gif.h"

namespace frames {

std::int32_t GifDelayMs(std::int32_t delayCs) {
  // Deliberately 12 ms per unit, not the 10 ms of GIF89a: the preview keeps the pace the
  // tool's animations, the sample among them, are timed for.
  const std::int32_t units = delayCs == 0 ? 10 : std::clamp(delayCs, 3, 1000);
  return units * 12;
}

GifPlayback::GifPlayback(GifFile file, std::uint32_t windowColour) : file_(std::move(file)) {
  // On an empty logical screen nothing can ever show, so nothing plays either.
  const bool emptyScreen = file_.screenWidth <= 0 || file_.screenHeight <= 0;
  for (std::size_t i = 0; i < file_.images.size() && !emptyScreen; ++i) {
    if (GifImageHasPixels(file_.images[i])) {
      playable_.push_back(i);
    }
  }

  if (file_.globalColourTable.empty()) {
    background_ = windowColour & 0xFFFFFFu;
  } else if (file_.backgroundIndex >= 0 &&
             static_cast<std::size_t>(file_.backgroundIndex) < file_.globalColourTable.size()) {
    const RgbColour& c = file_.globalColourTable[static_cast<std::size_t>(file_.backgroundIndex)];
    background_ = ColourValue(c.red, c.green, c.blue);
  } else {
    background_ = 0;
  }

  // A single-frame GIF is shown still, its transparent index in its own table colour.
  useTransparency_ = file_.images.size() != 1;

  picture_ = Frame(std::max(file_.screenWidth, 0), std::max(file_.screenHeight, 0));
  FillArea({0, 0, picture_.Width(), picture_.Height()});
  if (!playable_.empty()) {
    DrawCurrent();
  }
}

bool GifPlayback::Finished() const {
  if (!Animates()) {
    return true;
  }
  const bool onLast = position_ + 1 == playable_.size();
  const std::int64_t passes = file_.loopCount < 0 ? 1 : file_.loopCount;  // 0: endless
  return onLast && passes != 0 && pass_ >= passes;
}

std::int32_t GifPlayback::CurrentDelayMs() const {
  return GifDelayMs(playable_.empty() ? 0 : Current().delayCs);
}

std::size_t GifPlayback::CurrentIndex() const {
  return playable_.empty() ? 0 : playable_[position_];
}

bool GifPlayback::Advance() {
  if (Finished()) {
    return false;
  }
  const GifImageRecord& previous = Current();
  if (position_ + 1 == playable_.size()) {
    FillArea(AreaOf(previous));
    position_ = 0;
    if (file_.loopCount != 0) {
      ++pass_;
    }
  } else {
    if (previous.disposal == 2) {
      FillArea(AreaOf(previous));
    } else if (previous.disposal == 3) {
      RestoreArea();
    }
    ++position_;
  }
  DrawCurrent();
  return true;
}

ScreenArea GifPlayback::AreaOf(const GifImageRecord& image) const {
  return ClipToScreen(image, picture_.Width(), picture_.Height());
}

void GifPlayback::FillArea(const ScreenArea& area) {
  const auto red = static_cast<std::uint8_t>(background_ & 0xFF);
  const auto green = static_cast<std::uint8_t>((background_ >> 8) & 0xFF);
  const auto blue = static_cast<std::uint8_t>((background_ >> 16) & 0xFF);
  for (std::int32_t y = area.top; y < area.bottom; ++y) {
    std::uint8_t* out = picture_.Row(y).data();
    for (std::int32_t x = area.left; x < area.right; ++x) {
      std::uint8_t* pixel = out + 4 * static_cast<std::size_t>(x);
      pixel[0] = blue;
      pixel[1] = green;
      pixel[2] = red;
      pixel[3] = 255;
    }
  }
}

// Disposal 3 puts back what lay under the frame; only its own area can have changed since, so
// that area is all that is kept, not a copy of the whole screen.
void GifPlayback::SaveArea(const ScreenArea& area) {
  savedArea_ = area;
  savedPixels_.clear();
  for (std::int32_t y = area.top; y < area.bottom; ++y) {
    const std::uint8_t* row = picture_.Row(y).data();
    savedPixels_.insert(savedPixels_.end(), row + 4 * static_cast<std::size_t>(area.left),
                        row + 4 * static_cast<std::size_t>(area.right));
  }
}

void GifPlayback::RestoreArea() {
  const auto stride = 4 * static_cast<std::size_t>(savedArea_.right - savedArea_.left);
  assert(savedPixels_.size() ==
         stride * static_cast<std::size_t>(savedArea_.bottom - savedArea_.top));
  for (std::int32_t y = savedArea_.top; y < savedArea_.bottom; ++y) {
    std::copy_n(savedPixels_.data() + static_cast<std::size_t>(y - savedArea_.top) * stride, stride,
                picture_.Row(y).data() + 4 * static_cast<std::size_t>(savedArea_.left));
  }
}

void GifPlayback::DrawCurrent() {
  const GifImageRecord& image = Current();
  if (image.disposal == 3) {
    SaveArea(AreaOf(image));
  }
  DrawGifImage(picture_, image, file_.globalColourTable, useTransparency_);
}

}  // namespace frames
