#pragma once

// Internal to the GIF writers: what every writer refuses before it writes a byte, checked in
// one place so that the plain writer and the optimising one refuse the same frames with the
// same messages (writer_messages.h).

#include <cstddef>
#include <cstdint>
#include <span>

#include "frames/frame.h"

namespace frames::detail {

// Throws TooManyFramesError for more frames than kMaxPlayerFrames: a file that our own player
// and --info would refuse is not written.
void CheckFrameCount(std::size_t frames);

// Throws NoFramesError for no frames or a canvas without a pixel, then what CheckFrameCount
// throws, then CanvasTooLargeError for a side beyond kMaxCanvasSide.
void CheckCanvas(std::size_t frameCount, std::int32_t width, std::int32_t height);

// Throws FrameSizeMismatchError for a frame that is not width x height.
void CheckFrameSize(const Frame& frame, std::int32_t width, std::int32_t height);

// CheckFrameSize for every frame against the first, which must exist.
void CheckFrameSizes(std::span<const Frame> frames);

}  // namespace frames::detail
