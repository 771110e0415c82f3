#pragma once

#include <cstdint>
#include <vector>

#include "frames/frame.h"
#include "frames/scale/resample.h"

// Making the animation smaller with a sharper filter than the area average: Lanczos-3, a sinc
// windowed by a sinc three lobes wide, stretched by the reduction factor so that it spans
// 3 x factor source pixels on each side of an output pixel's centre.
namespace frames {

// The Lanczos-3 weight of a source pixel at `x` output pixels from an output pixel's centre:
// sinc(x) sinc(x / 3) within 3, 0 beyond. Shared with the tests' reference.
double LanczosWeight(double x);

// Reduces frames of sourceWidth x sourceHeight to targetWidth x targetHeight by the Lanczos-3
// filter, one axis after the other. Output pixel i of an axis is centred at (i + 0.5) x factor
// in the source, factor = source side / target side, and source pixel j, centred at j + 0.5,
// weighs LanczosWeight((j + 0.5 - centre) / factor); pixels beyond the frame's edge are left
// out and the weights of the others scaled to sum to 1. Colours are rounded to nearest and
// held to 0..255, so the overshoot of the negative lobes never wraps. The weights depend on
// the sizes alone, so one LanczosResampler serves every frame of an animation, from any
// number of threads, and gives the same bytes on each.
//
// Cleared pixels: the four bytes are filtered alike, so a footprint (the source pixels of
// non-zero weight) with a cleared pixel in it shows as an alpha sum other than full. Such an
// output pixel, near a cleared area, is the area average's (Resampler): cleared where cleared
// pixels cover at least half of its rectangle, else opaque with the mean of its opaque pixels
// alone. The area rule is exact, so a straight edge half cleared stays one straight edge, and
// it is the rectangle's own: by the filter's share, a lobe beyond the rectangle would make a
// pixel opaque because cleared pixels lie under a negative lobe, and the colour of a pixel
// with little opaque weight would be the filter's ringing magnified. Where more than 64
// source pixels make one output pixel on an axis, the whole reduction is the area average's:
// a weight in 14 bits would then be a few units, and the filter no sharper for it.
// At the source's own size the output is the input, byte for byte, and an axis of equal
// sides is copied exactly.
class LanczosResampler {
 public:
  // Throws Error for an empty source or a target side below 1 or above the source's (it only
  // reduces), ELimitExceeded for a source larger than any frame may be (frames/limits.h).
  LanczosResampler(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t targetWidth,
                   std::int32_t targetHeight);

  FrameSize Source() const { return source_; }
  FrameSize Target() const { return target_; }

  // The frame, of the source size, reduced to the target size. Throws Error for a frame of
  // another size; when memory runs out, what Frame throws (ELimitExceeded) or std::bad_alloc.
  Frame Resample(const Frame& frame) const;

 private:
  // The weights of one axis in 1/2^14 (detail/lanczos_kernels.h), those of each output pixel
  // summing to exactly 2^14. Every output pixel has the same number of taps, the extra ones of
  // weight 0, so that the loop over them runs the same length each time.
  struct Axis {
    std::int32_t taps = 0;
    std::vector<std::int32_t> first;    // per output pixel, the source pixel of its first tap
    std::vector<std::int16_t> weights;  // taps per output pixel, one after the other
  };

  static Axis MakeAxis(std::int32_t sourceSide, std::int32_t targetSide);

  // Checks the sizes first, as the area average refuses them.
  Resampler area_;
  FrameSize source_;
  FrameSize target_;
  bool areaOnly_ = false;
  Axis across_;
  Axis down_;
};

// One frame reduced to width x height pixels, as LanczosResampler does it. Throws Error when
// a side is below 1 or above the frame's.
Frame LanczosResampleFrame(const Frame& frame, std::int32_t width, std::int32_t height);

}  // namespace frames
