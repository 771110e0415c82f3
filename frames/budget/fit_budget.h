#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frames/frame.h"
#include "frames/scale/resample.h"
#include "frames/write/gif_settings.h"
#include "frames/write/write_gif.h"

// A GIF that fits a size: of the ways to write an animation (its output size, the optimised
// writer or the plain one, the lossy level, the colour count), the best-looking one whose file
// is no larger than the limit, found from a few frames and confirmed on all of them.
namespace frames {

// One way to write the animation.
struct GifPlan {
  FrameSize size;         // the output size: the canvas's, or reduced by the resampler
  bool optimize = false;  // OptimizedGifEncoder rather than the plain writer
  GifSettings settings;
  friend bool operator==(const GifPlan&, const GifPlan&) = default;
};

// The plans tried for a canvas, best-looking first and, as a rule, smaller the further down:
// at the canvas's size, then at 3/4, 1/2, 1/3 and 1/4 of it, each exact first and then with
// lossy levels rising by 2 (to 8 at the canvas's size, 10 or 12 below it; at 1/4 on to 80),
// then fewer colours. Measured on photographs after scaling back to their size, a reduced
// size looks better than a lossy level above these at the larger one. Each plan here is plain;
// FitToBudget tries the optimised writer beside it.
std::vector<GifPlan> BudgetPlans(std::int32_t canvasWidth, std::int32_t canvasHeight);

struct BudgetResult {
  GifPlan plan;
  std::vector<std::byte> file;  // at most the limit
  std::size_t fullEncodes = 0;  // whole animations encoded to find it (1 when the first fit)
};

// What the size estimates of an animation are made from, taken from its frames once: bands of
// rows spread evenly down the canvas, of a few frames spread over the animation for the plain
// writer, whose frames stand alone, and of the first frames in a row for the optimised one,
// whose frames hold what changed and which goes on improving what it has shown over the frames
// that follow. A few million pixels in all whatever the canvas, so that an estimate costs a
// small part of a whole encode and the samples are small to keep; read from any thread.
class EstimateSamples {
 public:
  // A frame of the samples: the bands of canvas frame `frame`, one below the other (the whole
  // frame where they would take every row).
  struct Sample {
    std::size_t frame;
    Frame bands;
  };

  // Asks canvasFrame for each frame it samples once, several at a time from threads of its own.
  // Throws what canvasFrame throws.
  EstimateSamples(std::size_t frameCount, std::int32_t canvasWidth, std::int32_t canvasHeight,
                  const FrameSource& canvasFrame);
  // The same from frames in memory (at least one, all of one size), read where they are.
  explicit EstimateSamples(std::span<const Frame> frames);

  std::size_t FrameCount() const { return frameCount_; }
  FrameSize Canvas() const { return canvas_; }
  // For the plain writer: frames spread over the animation, the first and the last among them.
  const std::vector<Sample>& Spread() const { return spread_; }
  // For the optimised writer: the first frames, in order, all of the same height.
  const std::vector<Sample>& InARow() const { return inARow_; }

 private:
  // Takes the bands, frame(i) giving frame i (by value or by reference).
  template <typename FrameOf>
  void TakeSamples(const FrameOf& frameOf);

  std::size_t frameCount_;
  FrameSize canvas_;
  std::vector<Sample> spread_;
  std::vector<Sample> inARow_;
};

// The size of the file that `plan` writes for the sampled animation: the bands written as the
// plan would write them at its size, each band's image data counted for the rows it stands for,
// the optimised writer's later frames, where it samples fewer than there are, as the last of
// its samples. delaysCs holds one delay a frame. Throws what the writers throw.
double EstimateGifBytes(const EstimateSamples& samples, std::span<const std::int32_t> delaysCs,
                        std::optional<std::uint16_t> loopCount, const GifPlan& plan);

// Writes frameCount frames, frame i being canvasFrame(i) reduced to the plan's size, by the
// plan's writer and settings, to the sink; progress after each frame. Throws what the writers,
// canvasFrame, the sink and progress throw.
void EncodeGifPlan(std::size_t frameCount, std::int32_t canvasWidth, std::int32_t canvasHeight,
                   const FrameSource& canvasFrame, const GifSink& sink,
                   std::span<const std::int32_t> delaysCs, std::optional<std::uint16_t> loopCount,
                   const GifPlan& plan, const WriteProgress& progress = {});

// Called with the plan about to be encoded in full and how many frames of it are done.
using BudgetProgress =
    std::function<void(const GifPlan& plan, std::size_t done, std::size_t total)>;

// Writes frameCount frames, frame i being canvasFrame(i) (canvasWidth x canvasHeight, fitted
// and cleared; asked for more than once, from several threads), as the best-looking plan of
// BudgetPlans whose file is at most limitBytes. The size of each plan is estimated from the
// EstimateSamples of the frames (EstimateGifBytes); the best plan estimated to fit is encoded in
// full and, should it still not fit, the next one. delaysCs and loopCount as for EncodeAnimatedGif.
// Throws ELimitExceeded "<limit> バイト以下の GIF にできません（いちばん小さくて <bytes> バイト）"
// when not even the last plan fits, after encoding it in full; what EncodeAnimatedGif and
// canvasFrame throw passes through.
BudgetResult FitToBudget(std::size_t frameCount, std::int32_t canvasWidth,
                         std::int32_t canvasHeight, const FrameSource& canvasFrame,
                         std::span<const std::int32_t> delaysCs,
                         std::optional<std::uint16_t> loopCount, std::size_t limitBytes,
                         const BudgetProgress& progress = {});

}  // namespace frames
