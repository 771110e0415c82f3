#pragma once

#include <cstdint>

#include "frames/frame.h"
#include "frames/scale/resample.h"

// The checks that every reduction of frames/scale makes, so that all of them refuse the same
// sizes with the same messages.
namespace frames {

// Throws Error for an empty source or a target side below 1 or above the source's,
// ELimitExceeded for a source larger than any frame may be (frames/limits.h).
void CheckReduction(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t targetWidth,
                    std::int32_t targetHeight);

// Throws Error when the frame is not of the source size.
void CheckFrameSize(const Frame& frame, FrameSize source);

}  // namespace frames
