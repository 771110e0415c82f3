/*
 * Carries out the refusals every GIF writer makes before it writes: the frame count against the
 * player limit, an empty canvas, the side length, and each frame's size. Each check throws its own
 * writer error and otherwise returns without effect.
 */
#include "frames/write/detail/frame_checks.h"

#include <cassert>

#include "frames/limits.h"
#include "frames/write/writer_messages.h"

namespace frames::detail {

void CheckFrameCount(std::size_t frames) {
  if (frames > static_cast<std::size_t>(kMaxPlayerFrames)) throw TooManyFramesError(frames);
}

void CheckCanvas(std::size_t frameCount, std::int32_t width, std::int32_t height) {
  // The order matters: an empty canvas throws NoFramesError even when it also has too many frames.
  if (frameCount == 0 || width <= 0 || height <= 0) throw NoFramesError();
  CheckFrameCount(frameCount);
  if (width > kMaxCanvasSide || height > kMaxCanvasSide) throw CanvasTooLargeError(width, height);
}

void CheckFrameSize(const Frame& frame, std::int32_t width, std::int32_t height) {
  if (frame.Width() != width || frame.Height() != height) {
    throw FrameSizeMismatchError(width, height, frame.Width(), frame.Height());
  }
}

void CheckFrameSizes(std::span<const Frame> frames) {
  assert(!frames.empty());
  for (const Frame& frame : frames) {
    // The first frame is also compared with itself, which always passes.
    CheckFrameSize(frame, frames.front().Width(), frames.front().Height());
  }
}

}  // namespace frames::detail
