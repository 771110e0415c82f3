#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "frames/frame.h"

// Making the animation smaller: the fitted, cleared frames of one canvas reduced to one output
// size, their pixels still either opaque or cleared. This is the exact area average;
// lanczos.h holds the sharper Lanczos-3 reduction that pellimo-cli and the size budget use,
// which takes its pixels near cleared ones from here.
namespace frames {

struct FrameSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// The ways to ask for a smaller animation: both sides times a factor, or a width or a height
// in pixels with the other side following the canvas's proportions.
struct ScaleFactor {
  double factor = 1.0;
};
struct ScaleToWidth {
  std::int32_t width = 0;
};
struct ScaleToHeight {
  std::int32_t height = 0;
};
using ScaleRequest = std::variant<ScaleFactor, ScaleToWidth, ScaleToHeight>;

// The output size for a canvas of canvasWidth x canvasHeight pixels (both >= 1): each side the
// canvas's times the factor, or times the asked side over the canvas's, rounded half to even
// as canvas fitting rounds, and at least 1. Never larger than the canvas: a width or height
// above the canvas's gives the canvas's own size, so that one request over canvases of mixed
// sizes reduces the larger ones and leaves the others. Throws Error for a factor that is not a
// number above 0 and at most 1 (it could only enlarge), or a width or height below 1.
FrameSize ComputeScaledSize(std::int32_t canvasWidth, std::int32_t canvasHeight,
                            const ScaleRequest& request);

// Reduces frames of sourceWidth x sourceHeight to targetWidth x targetHeight by area
// averaging: each output pixel stands for an exact rectangle of the source, and each source
// pixel counts by the area of it inside that rectangle. The weights depend on the sizes
// alone, so one Resampler serves every frame of an animation, from any number of threads.
//
// Cleared pixels stay cleared or become opaque, never half transparent: an output pixel is
// cleared (all four bytes 0) where cleared pixels cover at least half of its rectangle;
// otherwise it is opaque, each colour channel the area-weighted mean over the opaque pixels
// alone (rounded to nearest, halves up), so the black behind cleared pixels never darkens
// the colours beside them. At the source's own size the output is the input, byte for byte.
class Resampler {
 public:
  // Throws Error for an empty source or a target side below 1 or above the source's (it only
  // reduces), ELimitExceeded for a source larger than any frame may be (frames/limits.h).
  Resampler(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t targetWidth,
            std::int32_t targetHeight);

  FrameSize Source() const { return source_; }
  FrameSize Target() const { return target_; }

  // The frame, of the source size, reduced to the target size. Throws Error for a frame of
  // another size; when memory runs out, what Frame throws (ELimitExceeded) or std::bad_alloc
  // for a row of sums, before any pixel is written.
  Frame Resample(const Frame& frame) const;

 private:
  // Source pixels in the output rectangles of one axis, the sizes divided by their greatest
  // common divisor so the weights stay small: source pixel j spans [j * target, (j + 1) *
  // target) and output pixel i spans [i * source, (i + 1) * source), both in whole units,
  // and a weight is the length of the overlap, so every area is a whole number. Every output
  // pixel has the same number of taps, the extra ones of weight 0, so that the loop over them
  // runs the same length each time.
  struct Axis {
    std::int32_t source = 1;  // units in one output pixel: the sum of its weights
    std::int32_t target = 1;  // units in one source pixel: the largest weight
    std::int32_t taps = 0;
    std::vector<std::int32_t> first;     // per output pixel, the source pixel of its first tap
    std::vector<std::uint32_t> weights;  // taps per output pixel, one after the other
  };

  static Axis MakeAxis(std::int32_t sourceSide, std::int32_t targetSide);
  // The output rows, their source rows summed in integers of type RowSum, then each output
  // pixel's in integers of type Sum.
  template <typename RowSum, typename Sum>
  void ResampleRows(const Frame& frame, Frame& out) const;
  // One output row from its source rows' sums (4 per source pixel).
  template <typename RowSum, typename Sum>
  void SumColumns(const RowSum* sums, std::uint8_t* out) const;

  FrameSize source_;
  FrameSize target_;
  Axis across_;
  Axis down_;
};

// One frame reduced to width x height pixels, as Resampler does it; for many frames of one
// size a Resampler computes the weights once. Throws Error when a side is below 1 or above
// the frame's.
Frame ResampleFrame(const Frame& frame, std::int32_t width, std::int32_t height);

}  // namespace frames
