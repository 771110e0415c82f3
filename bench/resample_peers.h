#pragma once

#include <functional>
#include <string>
#include <vector>

#include "frames/frame.h"
#include "frames/scale/resample.h"

// The resamplers that frames/scale/resample.cpp is measured against (libswscale, pixman, stb's
// resizer), each made ready once for a pair of sizes and run per frame like frames::Resampler,
// and each output put through the same cleared-or-opaque rule: the frames are premultiplied
// as they stand (a cleared pixel is all 0), so a library that filters the four bytes alike
// gives premultiplied colours and the opaque share in alpha; alpha below 128 (less than half
// opaque) becomes cleared, the rest opaque with its colour divided by its alpha. An 8-bit
// alpha cannot tell exactly half (127.5) from a little more, so this rule keeps half-cleared
// footprints opaque where frames::Resampler clears them.
namespace bench {

using ResampleRun = std::function<frames::Frame(const frames::Frame&)>;

struct ResamplePeer {
  std::string name;
  // Prepares a run from one size to another: contexts, filters and their weights.
  std::function<ResampleRun(frames::FrameSize from, frames::FrameSize to)> prepare;
};

// frames::Resampler and frames::LanczosResampler first, then the libraries with the filters
// worth comparing.
std::vector<ResamplePeer> ResamplePeers();

}  // namespace bench
