#include "frames/budget/fit_budget.h"

#include <algorithm>
#include <cassert>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "frames/errors.h"
#include "frames/write/optimize_gif.h"

namespace frames {
namespace {

// Estimates from a few frames run somewhat over or under the whole; aiming a little below the
// limit makes the first whole encode fit more often than not.
constexpr double kAim = 0.95;
// Frames the estimates are made from: spread over the animation for the plain writer, whose
// frames stand alone, and the first ones in a row for the optimised one, whose frames after
// the first hold what changed since the one before.
constexpr std::size_t kSpreadFrames = 2;
constexpr std::size_t kFramesInARow = 2;
// The optimised writer is tried on the smaller plans only where it saves at least this much on
// the first.
constexpr double kOptimizeWorth = 0.9;

// Thrown by the sink of a whole encode once the file has grown past the limit.
struct OverTheLimit {
  std::size_t framesDone;
};

// The frames the estimates are made from, each read once and reduced once for each size; the
// frames handed out stay where they are while others are added, from any thread.
class Samples {
 public:
  explicit Samples(const FrameSource& canvasFrame) : canvasFrame_(canvasFrame) {}

  const Frame& At(std::size_t index, FrameSize size) {
    const std::lock_guard<std::mutex> lock(lock_);
    const auto key = std::make_tuple(index, size.width, size.height);
    if (const auto found = reduced_.find(key); found != reduced_.end()) return found->second;
    auto canvas = canvas_.find(index);
    if (canvas == canvas_.end()) canvas = canvas_.emplace(index, canvasFrame_(index)).first;
    const Frame& whole = canvas->second;
    if (size == FrameSize{whole.Width(), whole.Height()}) return whole;
    return reduced_.emplace(key, ResampleFrame(whole, size.width, size.height)).first->second;
  }

 private:
  const FrameSource& canvasFrame_;
  std::mutex lock_;
  std::map<std::size_t, Frame> canvas_;
  std::map<std::tuple<std::size_t, std::int32_t, std::int32_t>, Frame> reduced_;
};

// The plain writer's size for all frames from its size for the first and the last.
double EstimatePlain(std::size_t count, Samples& samples, std::span<const std::int32_t> delays,
                     std::optional<std::uint16_t> loopCount, const GifPlan& plan) {
  const std::size_t taken = std::min(count, kSpreadFrames);
  std::vector<Frame> frames;
  std::vector<std::int32_t> sampleDelays;
  for (std::size_t k = 0; k < taken; ++k) {
    const std::size_t index = taken == 1 ? 0 : k * (count - 1) / (taken - 1);
    frames.push_back(samples.At(index, plan.size));
    sampleDelays.push_back(delays[index]);
  }
  const std::size_t bytes =
      EncodeAnimatedGif(frames, sampleDelays, loopCount, {}, 0, plan.settings).size();
  return static_cast<double>(bytes) * static_cast<double>(count) / static_cast<double>(taken);
}

// The optimised writer's size for all frames from the first two: the first whole, the
// second's changes standing for every later frame's.
double EstimateOptimized(std::size_t count, Samples& samples, std::span<const std::int32_t> delays,
                         std::optional<std::uint16_t> loopCount, const GifPlan& plan) {
  const std::size_t taken = std::min(count, kFramesInARow);
  std::size_t bytes = 0;
  OptimizedGifEncoder encoder(
      plan.size.width, plan.size.height, loopCount,
      [&bytes](std::span<const std::byte> piece) { bytes += piece.size(); }, plan.settings);
  // The first frame goes out once the second has come; after it, the frames that follow.
  std::size_t afterFirst = 0;
  for (std::size_t i = 0; i < taken; ++i) {
    encoder.AddFrame(samples.At(i, plan.size), delays[i]);
    if (i == 1) afterFirst = bytes;
  }
  encoder.Finish();
  if (taken < 2) return static_cast<double>(bytes);
  const double rest = static_cast<double>(bytes - afterFirst) / static_cast<double>(taken - 1);
  return static_cast<double>(afterFirst) + rest * static_cast<double>(count - 1);
}

class Search {
 public:
  Search(std::size_t frameCount, std::int32_t canvasWidth, std::int32_t canvasHeight,
         const FrameSource& canvasFrame, std::span<const std::int32_t> delaysCs,
         std::optional<std::uint16_t> loopCount, std::size_t limitBytes,
         const BudgetProgress& progress)
      : count_(frameCount),
        canvas_{canvasWidth, canvasHeight},
        canvasFrame_(canvasFrame),
        delays_(delaysCs),
        loopCount_(loopCount),
        limit_(limitBytes),
        progress_(progress),
        samples_(canvasFrame),
        plans_(BudgetPlans(canvasWidth, canvasHeight)),
        estimates_(plans_.size()) {}

  BudgetResult Run() {
    const double aim = kAim * static_cast<double>(limit_);
    // The plans grow smaller down the list: the first estimated to fit, the first plan alone
    // when it does (a limit above the plain file's size costs one estimate), else by halving.
    std::size_t low = Estimate(0) <= aim ? 0 : 1;
    std::size_t high = plans_.size() - 1;
    while (low < high) {
      const std::size_t middle = (low + high) / 2;
      if (Estimate(middle) <= aim) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    BudgetResult result;
    double correction = 1.0;
    for (std::size_t i = low; i < plans_.size();) {
      const bool last = i + 1 == plans_.size();
      ++result.fullEncodes;
      try {
        result.file = EncodeWhole(plans_[i], !last);
      } catch (const OverTheLimit& over) {
        // Projected from how far it got: the next plan is the first whose estimate, corrected
        // the same way, fits.
        const double projected = static_cast<double>(limit_) * static_cast<double>(count_) /
                                 static_cast<double>(std::max<std::size_t>(over.framesDone, 1));
        correction = std::max(correction, projected / Estimate(i));
        std::size_t next = i + 1;
        while (next + 1 < plans_.size() && Estimate(next) * correction > aim) ++next;
        i = next;
        continue;
      }
      if (result.file.size() > limit_) {
        throw ELimitExceeded(std::to_string(limit_) +
                             " バイト以下の GIF にできません（いちばん小さくて " +
                             std::to_string(result.file.size()) + " バイト）");
      }
      result.plan = plans_[i];
      return result;
    }
    assert(false);
    return result;
  }

 private:
  // The estimated file size of plan i, and which writer gives it: the smaller of the two.
  // Whether the optimised writer is worth a look is decided once, on the first plan: where
  // everything changes from frame to frame it saves nothing at any size.
  double Estimate(std::size_t i) {
    if (estimates_[i]) return *estimates_[i];
    GifPlan& plan = plans_[i];
    double plain = 0;
    double optimized = 0;
    if (count_ > 1 && (i == 0 || optimizeHelps_)) {
      // The optimised writer works on one thread: the plain estimate runs beside it.
      auto beside = std::async(std::launch::async, [&] { return EstimateOptimized(plan); });
      plain = EstimatePlain(plan);
      optimized = beside.get();
    } else {
      plain = EstimatePlain(plan);
      optimized = plain;
    }
    if (i == 0) optimizeHelps_ = optimized < kOptimizeWorth * plain;
    plan.optimize = optimized < plain;
    estimates_[i] = std::min(plain, optimized);
    return *estimates_[i];
  }

  double EstimatePlain(const GifPlan& plan) {
    return frames::EstimatePlain(count_, samples_, delays_, loopCount_, plan);
  }

  double EstimateOptimized(const GifPlan& plan) {
    return frames::EstimateOptimized(count_, samples_, delays_, loopCount_, plan);
  }

  // The whole animation by the plan; with `mayStop`, stopped with OverTheLimit as soon as the
  // file grows past the limit.
  std::vector<std::byte> EncodeWhole(const GifPlan& plan, bool mayStop) {
    std::vector<std::byte> file;
    std::size_t done = 0;
    const GifSink sink = [&](std::span<const std::byte> piece) {
      file.insert(file.end(), piece.begin(), piece.end());
      if (mayStop && file.size() > limit_) throw OverTheLimit{done};
    };
    const auto report = [&](std::size_t finished, std::size_t total) {
      done = finished;
      if (progress_) progress_(plan, finished, total);
    };
    EncodeGifPlan(count_, canvas_.width, canvas_.height, canvasFrame_, sink, delays_, loopCount_,
                  plan, report);
    return file;
  }

  std::size_t count_;
  FrameSize canvas_;
  const FrameSource& canvasFrame_;
  std::span<const std::int32_t> delays_;
  std::optional<std::uint16_t> loopCount_;
  std::size_t limit_;
  const BudgetProgress& progress_;
  Samples samples_;
  std::vector<GifPlan> plans_;
  std::vector<std::optional<double>> estimates_;
  bool optimizeHelps_ = false;
};

}  // namespace

std::vector<std::size_t> EstimateSampleFrames(std::size_t frameCount) {
  std::vector<std::size_t> frames;
  for (std::size_t i = 0; i < std::min(frameCount, kFramesInARow); ++i) frames.push_back(i);
  if (frameCount > kFramesInARow) frames.push_back(frameCount - 1);
  return frames;
}

double EstimateGifBytes(std::size_t frameCount, const FrameSource& canvasFrame,
                        std::span<const std::int32_t> delaysCs,
                        std::optional<std::uint16_t> loopCount, const GifPlan& plan) {
  assert(frameCount > 0 && delaysCs.size() == frameCount);
  Samples samples(canvasFrame);
  return plan.optimize ? EstimateOptimized(frameCount, samples, delaysCs, loopCount, plan)
                       : EstimatePlain(frameCount, samples, delaysCs, loopCount, plan);
}

void EncodeGifPlan(std::size_t frameCount, std::int32_t canvasWidth, std::int32_t canvasHeight,
                   const FrameSource& canvasFrame, const GifSink& sink,
                   std::span<const std::int32_t> delaysCs, std::optional<std::uint16_t> loopCount,
                   const GifPlan& plan, const WriteProgress& progress) {
  std::optional<Resampler> resampler;
  if (plan.size != FrameSize{canvasWidth, canvasHeight}) {
    resampler.emplace(canvasWidth, canvasHeight, plan.size.width, plan.size.height);
  }
  const FrameSource frame = [&](std::size_t i) {
    Frame whole = canvasFrame(i);
    return resampler ? resampler->Resample(whole) : whole;
  };
  if (plan.optimize) {
    CheckWritableFrameCount(frameCount);
    OptimizedGifEncoder encoder(plan.size.width, plan.size.height, loopCount, sink, plan.settings);
    for (std::size_t i = 0; i < frameCount; ++i) {
      encoder.AddFrame(frame(i), delaysCs[i]);
      if (progress) progress(i + 1, frameCount);
    }
    encoder.Finish();
  } else {
    StreamAnimatedGif(frameCount, plan.size.width, plan.size.height, frame, sink, delaysCs,
                      loopCount, progress, 0, nullptr, plan.settings);
  }
}

std::vector<GifPlan> BudgetPlans(std::int32_t canvasWidth, std::int32_t canvasHeight) {
  struct Step {
    double scale;
    std::vector<std::int32_t> levels;
  };
  const Step steps[] = {{1.0, {0, 4, 8, 12, 16, 20, 30}},
                        {0.75, {4, 8, 12, 20, 30}},
                        {0.5, {4, 8, 12, 20, 30}},
                        {1.0 / 3.0, {4, 8, 12, 20, 30}},
                        {0.25, {4, 8, 12, 20, 30, 45, 80}}};
  std::vector<GifPlan> plans;
  for (const Step& step : steps) {
    const FrameSize size =
        ComputeScaledSize(canvasWidth, canvasHeight, ScaleRequest{ScaleFactor{step.scale}});
    // A small canvas reduces to the same size at more than one scale: once is enough.
    if (!plans.empty() && plans.back().size == size) continue;
    for (const std::int32_t level : step.levels) {
      plans.push_back({size, false, GifSettings{level, kMaxColourCount}});
    }
  }
  for (const std::int32_t colours : {64, 16}) {
    plans.push_back({plans.back().size, false, GifSettings{80, colours}});
  }
  return plans;
}

BudgetResult FitToBudget(std::size_t frameCount, std::int32_t canvasWidth,
                         std::int32_t canvasHeight, const FrameSource& canvasFrame,
                         std::span<const std::int32_t> delaysCs,
                         std::optional<std::uint16_t> loopCount, std::size_t limitBytes,
                         const BudgetProgress& progress) {
  assert(frameCount > 0 && delaysCs.size() == frameCount);
  CheckWritableFrameCount(frameCount);
  return Search(frameCount, canvasWidth, canvasHeight, canvasFrame, delaysCs, loopCount, limitBytes,
                progress)
      .Run();
}

}  // namespace frames
