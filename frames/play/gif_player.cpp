#include "frames/play/gif_player.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "frames/errors.h"
#include "frames/gif_format.h"
#include "frames/load/decode_gif.h"

namespace frames {

std::int32_t GifDelayMs(std::int32_t delayCs, PlaybackRules rules) {
  if (rules == PlaybackRules::Browser) {
    // Chromium and Firefox show a frame of 10 ms or less for 100 ms, so that files asking
    // for "as fast as possible" do not flicker; from 2 hundredths on the delay stands.
    return delayCs <= 1 ? 100 : delayCs * 10;
  }
  // Deliberately 12 ms per unit, not the 10 ms of GIF89a: the preview keeps the pace the
  // tool's animations, the sample among them, are timed for.
  const std::int32_t units = delayCs == 0 ? 10 : std::clamp(delayCs, 3, 1000);
  return units * 12;
}

std::int64_t GifPasses(std::int32_t loopCount, PlaybackRules rules) {
  if (loopCount < 0) {
    return 1;
  }
  if (loopCount == 0 || rules == PlaybackRules::Viewer) {
    return loopCount;
  }
  return std::int64_t{loopCount} + 1;
}

GifPlayback::GifPlayback(GifFile file, std::uint32_t windowColour, PlaybackRules rules)
    : rules_(rules), file_(std::move(file)) {
  Start(windowColour);
}

GifPlayback::GifPlayback(std::shared_ptr<const GifBytes> bytes, std::uint32_t windowColour,
                         PlaybackRules rules)
    : rules_(rules), bytes_(std::move(bytes)), scanner_(std::make_unique<GifScanner>()) {
  scanner_->Scan(*bytes_);
  // Growing bytes hold the first frame whole, as the caller promised.
  assert(bytes_->Complete() || !scanner_->File().images.empty());
  Start(windowColour);
}

void GifPlayback::Start(std::uint32_t windowColour) {
  const GifFile& header = Header();
  if (header.globalColourTable.empty()) {
    background_ = windowColour & 0xFFFFFFu;
  } else if (header.backgroundIndex >= 0 &&
             static_cast<std::size_t>(header.backgroundIndex) < header.globalColourTable.size()) {
    const RgbColour& c = header.globalColourTable[static_cast<std::size_t>(header.backgroundIndex)];
    background_ = ColourValue(c.red, c.green, c.blue);
  } else {
    background_ = 0;
  }

  // The viewer shows a single-frame GIF still, its transparent index in its own table colour;
  // a browser draws it transparent like any frame.
  useTransparency_ = rules_ == PlaybackRules::Browser || header.images.size() != 1 || MoreRecords();

  picture_ = Frame(std::max(header.screenWidth, 0), std::max(header.screenHeight, 0));
  FillArea({0, 0, picture_.Width(), picture_.Height()});
  TakeNewRecords();
  if (playable_.empty()) {
    return;
  }
  if (!Decode(playable_[0])) {
    // As ReadGif: broken data before any image read whole fails the file; after images
    // without pixels it leaves nothing to show.
    if (playable_.empty() && imagesTaken_ == 0) {
      throw Error(failure_);
    }
    return;
  }
  DrawCurrent();
}

bool GifPlayback::MoreRecords() const { return scanner_ && !recordsEnded_ && !scanner_->Ended(); }

void GifPlayback::TakeNewRecords() {
  if (recordsEnded_) {
    return;
  }
  const GifFile& header = Header();
  // On an empty logical screen nothing can ever show, so nothing plays either.
  const bool emptyScreen = header.screenWidth <= 0 || header.screenHeight <= 0;
  for (; imagesTaken_ < header.images.size(); ++imagesTaken_) {
    const GifImageRecord& image = header.images[imagesTaken_];
    const bool hasPixels =
        scanner_ ? image.width > 0 && image.height > 0 : GifImageHasPixels(image);
    if (hasPixels && !emptyScreen) {
      playable_.push_back(imagesTaken_);
    }
  }
}

void GifPlayback::ScanMore() {
  if (!MoreRecords()) {
    return;
  }
  try {
    scanner_->Scan(*bytes_);
  } catch (const Error& error) {
    // A record past a limit, found while playing: the frames before it are the sequence.
    failure_ = error.what();
    recordsEnded_ = true;
  }
  TakeNewRecords();
}

bool GifPlayback::Decode(std::size_t index) {
  if (!scanner_ || decoded_ == index) {
    return true;
  }
  if (prepared_ == index) {
    std::swap(indices_, preparedIndices_);
    decoded_ = index;
    prepared_ = kNone;
    return true;
  }
  decoded_ = kNone;
  std::string broken = scanner_->ReadIndices(*bytes_, index, indices_);
  if (!broken.empty()) {
    failure_ = std::move(broken);
    EndBefore(index);
    return false;
  }
  decoded_ = index;
  return true;
}

// ReadGif stops at the first image whose data is broken and returns those before it; the
// sequence ends there in the same way, however far the scan went.
void GifPlayback::EndBefore(std::size_t index) {
  recordsEnded_ = true;
  imagesTaken_ = std::min(imagesTaken_, index);
  std::erase_if(playable_, [index](std::size_t image) { return image >= index; });
  assert(playable_.empty() || position_ < playable_.size());
}

bool GifPlayback::Animates() const {
  return playable_.size() > 1 || (!playable_.empty() && MoreRecords());
}

bool GifPlayback::Finished() const {
  if (!Animates()) {
    return true;
  }
  const bool onLast = position_ + 1 == playable_.size();
  const std::int64_t passes = GifPasses(Header().loopCount, rules_);  // 0: endless
  return onLast && !MoreRecords() && passes != 0 && pass_ >= passes;
}

std::int32_t GifPlayback::CurrentDelayMs() const {
  return GifDelayMs(playable_.empty() ? 0 : Current().delayCs, rules_);
}

std::size_t GifPlayback::CurrentIndex() const {
  return playable_.empty() ? 0 : playable_[position_];
}

void GifPlayback::PrepareNext() {
  if (!scanner_ || Finished()) {
    return;
  }
  std::size_t next = kNone;
  if (position_ + 1 < playable_.size()) {
    next = playable_[position_ + 1];
  } else if (!MoreRecords()) {
    next = playable_[0];
  }
  if (next == kNone || next == decoded_ || next == prepared_) {
    return;
  }
  prepared_ = kNone;
  if (scanner_->ReadIndices(*bytes_, next, preparedIndices_).empty()) {
    prepared_ = next;
  }
}

bool GifPlayback::Advance() {
  if (Finished()) {
    return false;
  }
  waiting_ = false;
  if (position_ + 1 == playable_.size()) {
    ScanMore();
  }
  // The next frame is decoded before anything is disposed of, so that a frame found broken
  // leaves the picture as it is.
  if (position_ + 1 < playable_.size() && Decode(playable_[position_ + 1])) {
    const GifImageRecord& previous = Current();
    if (previous.disposal == gif::Disposal::kRestoreBackground) {
      FillArea(AreaOf(previous));
    } else if (previous.disposal == gif::Disposal::kRestorePrevious) {
      RestoreArea();
    }
    ++position_;
    DrawCurrent();
    return true;
  }
  if (MoreRecords()) {
    waiting_ = true;
    return false;
  }
  // On the last frame: the sequence may have ended just now, by a broken frame.
  if (Finished() || !Decode(playable_[0])) {
    return false;
  }
  if (rules_ == PlaybackRules::Browser) {
    FillArea({0, 0, picture_.Width(), picture_.Height()});
  } else {
    FillArea(AreaOf(Current()));
  }
  position_ = 0;
  if (GifPasses(Header().loopCount, rules_) != 0) {
    ++pass_;
  }
  DrawCurrent();
  return true;
}

ScreenArea GifPlayback::AreaOf(const GifImageRecord& image) const {
  return ClipToScreen(image, picture_.Width(), picture_.Height());
}

void GifPlayback::FillArea(const ScreenArea& area) {
  if (area.right <= area.left || area.bottom <= area.top) {
    return;
  }
  const std::uint8_t pixel[4] = {static_cast<std::uint8_t>((background_ >> 16) & 0xFF),
                                 static_cast<std::uint8_t>((background_ >> 8) & 0xFF),
                                 static_cast<std::uint8_t>(background_ & 0xFF), 255};
  // One row laid pixel by pixel, the others copied from it.
  const std::size_t offset = 4 * static_cast<std::size_t>(area.left);
  const std::size_t bytes = 4 * static_cast<std::size_t>(area.right - area.left);
  std::uint8_t* first = picture_.Row(area.top).data() + offset;
  for (std::size_t at = 0; at < bytes; at += 4) {
    std::memcpy(first + at, pixel, 4);
  }
  for (std::int32_t y = area.top + 1; y < area.bottom; ++y) {
    std::memcpy(picture_.Row(y).data() + offset, first, bytes);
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
  if (image.disposal == gif::Disposal::kRestorePrevious) {
    SaveArea(AreaOf(image));
  }
  const std::span<const std::uint8_t> indices = scanner_ ? indices_ : image.indices;
  DrawGifImage(picture_, image, indices, Header().globalColourTable, useTransparency_);
}

}  // namespace frames
