#include "frames/budget/fit_budget.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <exception>
#include <future>
#include <string>
#include <utility>

#include "frames/errors.h"
#include "frames/gif_format.h"
#include "frames/scale/lanczos.h"
#include "frames/write/optimize_gif.h"

namespace frames {
namespace {

// Estimates run somewhat over or under the whole; aiming a little below the limit makes the
// first whole encode fit more often than not.
constexpr double kAim = 0.95;
// A file of less than this share of the limit leaves enough room to try the plan before it.
constexpr double kFilled = 0.8;
// A band is whole rows at every size the plans reduce to (3/4, 1/2, 1/3, 1/4 of the height), so
// that reducing the bands one below the other mixes no band into the next.
constexpr std::int32_t kBandRows = 24;
// Pixels each writer's estimate reads: enough for the photos' detail, few enough that an
// estimate takes a fraction of a second. Frames up to kWholeFramePixels are sampled whole: what
// moves in them covers few rows, which bands would meet unevenly.
constexpr double kSampledPixels = 4'000'000;
constexpr double kWholeFramePixels = 640 * 480;
// Frames spread over the animation for the plain writer's estimate; the optimised writer's
// takes up to kFramesInARow in a row, enough for it to settle after the first frame, whose
// surroundings it goes on improving for some frames after.
constexpr std::size_t kSpreadFrames = 8;
constexpr std::size_t kFramesInARow = 48;
// The optimised writer is tried on the smaller plans only where it saves at least this much on
// the first.
constexpr double kOptimizeWorth = 0.9;

// Thrown by the sink of a whole encode once the file has grown past the limit.
struct OverTheLimit {
  std::size_t framesDone;
};

// How many bands of kBandRows make `share` of `height` rows: at least one.
std::int32_t BandCount(std::int32_t height, double share) {
  const double rows = std::min(1.0, share) * static_cast<double>(height);
  return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::ceil(rows / kBandRows)));
}

// `count` bands of kBandRows rows centred on evenly spread rows, one below the other; the frame
// itself where they would take every row.
Frame TakeBands(const Frame& frame, std::int32_t count) {
  const std::int32_t height = frame.Height();
  if (static_cast<std::int64_t>(count) * kBandRows >= height) return frame;
  Frame bands(frame.Width(), count * kBandRows, Frame::Unfilled{});
  std::int32_t to = 0;
  for (std::int32_t band = 0; band < count; ++band) {
    // Centres (2 band + 1) height / (2 count) apart by at least kBandRows: bands never overlap.
    const std::int64_t centre =
        (static_cast<std::int64_t>(2 * band + 1) * height) / (2 * static_cast<std::int64_t>(count));
    const auto first = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(centre - kBandRows / 2, 0, height - kBandRows));
    for (std::int32_t y = first; y < first + kBandRows; ++y, ++to) {
      const std::span<const std::uint8_t> row = frame.Row(y);
      std::copy(row.begin(), row.end(), bands.Row(to).begin());
    }
  }
  return bands;
}

// The bands at the plan's size: as many rows as they stand for there, at least one.
Frame BandsAtSize(const Frame& bands, FrameSize canvas, FrameSize size) {
  std::int32_t rows = size.height;
  if (bands.Height() != canvas.height) {
    rows = std::max<std::int32_t>(
        1, static_cast<std::int32_t>(
               std::lround(static_cast<double>(bands.Height()) * size.height / canvas.height)));
  }
  if (bands.Width() == size.width && bands.Height() == rows) return bands;
  return LanczosResampleFrame(bands, size.width, rows);
}

// A file of our writers, split into its image data (the LZW sub-blocks, which grow with the
// pixels), the rest of its frames (control extension, descriptor, colour table) and the rest of
// the file (header, screen, loop extension, trailer).
struct FileParts {
  std::size_t imageData = 0;
  std::size_t frames = 0;
  std::size_t rest = 0;
};

// Walks the blocks the writers write; a file of other shapes is not met here.
FileParts SplitFile(std::span<const std::byte> file) {
  const auto at = [&file](std::size_t i) {
    return i < file.size() ? std::to_integer<std::uint8_t>(file[i]) : std::uint8_t{0};
  };
  const auto skipSubBlocks = [&](std::size_t i) {
    while (i < file.size() && at(i) != gif::kBlockTerminator) i += 1 + at(i);
    return std::min(i + 1, file.size());
  };
  FileParts parts;
  std::size_t i = 13;  // the header and the logical screen descriptor, without a global table
  while (i < file.size() && at(i) != gif::kTrailer) {
    const std::size_t start = i;
    if (at(i) == gif::kExtensionIntroducer) {
      const bool control = at(i + 1) == gif::kGraphicControlLabel;
      i = skipSubBlocks(i + 2);
      (control ? parts.frames : parts.rest) += i - start;
    } else if (at(i) == gif::kImageSeparator) {
      const std::uint8_t packed = at(i + 9);
      i += 10;
      if ((packed & gif::kLocalColourTableFlag) != 0) i += 3u << ((packed & 0x07u) + 1);
      i += 1;  // the LZW minimum code size
      const std::size_t data = i;
      i = skipSubBlocks(i);
      parts.imageData += i - data;
      parts.frames += data - start;
    } else {
      break;
    }
  }
  parts.rest = file.size() - parts.imageData - parts.frames;
  return parts;
}

// The plain writer's size: each spread sample written alone, its image data counted for the rows
// it stands for, the mean frame standing for every frame.
double EstimatePlain(const EstimateSamples& samples, std::span<const std::int32_t> delays,
                     std::optional<std::uint16_t> loopCount, const GifPlan& plan) {
  const std::vector<EstimateSamples::Sample>& spread = samples.Spread();
  std::vector<std::future<std::pair<double, std::size_t>>> sizes;
  for (const EstimateSamples::Sample& sample : spread) {
    sizes.push_back(std::async(std::launch::async, [&samples, &sample, delays, loopCount, &plan] {
      std::vector<Frame> one{BandsAtSize(sample.bands, samples.Canvas(), plan.size)};
      const double standsFor = static_cast<double>(plan.size.height) / one.front().Height();
      const std::vector<std::int32_t> delay{delays[sample.frame]};
      const std::vector<std::byte> file =
          EncodeAnimatedGif(one, delay, loopCount, {}, 1, plan.settings);
      const FileParts parts = SplitFile(file);
      return std::pair{
          static_cast<double>(parts.frames) + static_cast<double>(parts.imageData) * standsFor,
          parts.rest};
    }));
  }
  double frameBytes = 0;
  std::size_t rest = 0;
  for (auto& size : sizes) {
    const auto [bytes, fileRest] = size.get();
    frameBytes += bytes;
    rest = fileRest;
  }
  return static_cast<double>(rest) + frameBytes * static_cast<double>(samples.FrameCount()) /
                                         static_cast<double>(spread.size());
}

// The optimised writer's size: the first frames in a row, their image data counted for the rows
// they stand for, and the frames after them as the last few of those.
double EstimateOptimized(const EstimateSamples& samples, std::span<const std::int32_t> delays,
                         std::optional<std::uint16_t> loopCount, const GifPlan& plan) {
  const std::vector<EstimateSamples::Sample>& inARow = samples.InARow();
  std::vector<std::byte> file;
  // Bytes written after each frame was given: a frame goes out once the next has come.
  std::vector<std::size_t> written;
  double standsFor = 1;
  {
    std::optional<OptimizedGifEncoder> encoder;
    for (const EstimateSamples::Sample& sample : inARow) {
      Frame bands = BandsAtSize(sample.bands, samples.Canvas(), plan.size);
      if (!encoder) {
        standsFor = static_cast<double>(plan.size.height) / bands.Height();
        encoder.emplace(
            bands.Width(), bands.Height(), loopCount,
            [&file](std::span<const std::byte> piece) {
              file.insert(file.end(), piece.begin(), piece.end());
            },
            plan.settings);
      }
      encoder->AddFrame(bands, delays[sample.frame]);
      written.push_back(file.size());
    }
    encoder->Finish();
  }
  const FileParts parts = SplitFile(file);
  const double sampled = static_cast<double>(parts.rest + parts.frames) +
                         static_cast<double>(parts.imageData) * standsFor;
  const std::size_t count = samples.FrameCount();
  if (inARow.size() == count) return sampled;
  // The last third of the frames sampled, whose cost stands for the frames not sampled; frame i
  // is out between the giving of frames i + 1 and i + 2.
  const std::size_t last = inARow.size() - 1;
  const std::size_t from = std::max<std::size_t>(1, inARow.size() - inARow.size() / 3);
  const std::size_t lastOut = file.size() - 1;  // before the trailer
  const double tail =
      static_cast<double>(lastOut - written[from]) / static_cast<double>(last - from + 1);
  const double scale = sampled / static_cast<double>(file.size());
  return sampled + tail * scale * static_cast<double>(count - inARow.size());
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
        plans_(BudgetPlans(canvasWidth, canvasHeight)),
        estimates_(plans_.size()),
        plainEstimates_(plans_.size()),
        derived_(plans_.size(), false) {}

  BudgetResult Run() {
    const double aim = kAim * static_cast<double>(limit_);
    // The plans grow smaller down the list: the first estimated to fit, the first plan alone
    // when it does (a limit above the plain file's size costs one estimate), else by halving.
    std::size_t low = Estimate(0) <= aim ? 0 : 1;
    std::size_t high = low == 0 ? 0 : plans_.size() - 1;
    while (low < high) {
      const std::size_t middle = (low + high) / 2;
      if (Estimate(middle) <= aim) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    while (low + 1 < plans_.size() && Confirm(low) > aim) ++low;
    BudgetResult result;
    double correction = 1.0;
    for (std::size_t i = low; i < plans_.size();) {
      Confirm(i);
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
      FillUp(i, result);
      return result;
    }
    assert(false);
    return result;
  }

 private:
  // A file well under the limit may leave room for the plan before it: its estimate, corrected
  // by how far plan i's estimate was from plan i's file, is tried once when it fits, and its
  // file kept when it does.
  void FillUp(std::size_t i, BudgetResult& result) {
    if (i == 0 ||
        static_cast<double>(result.file.size()) >= kFilled * static_cast<double>(limit_)) {
      return;
    }
    const double correction = static_cast<double>(result.file.size()) / Estimate(i);
    if (Estimate(i - 1) * correction > kAim * static_cast<double>(limit_)) return;
    if (Confirm(i - 1) * correction > kAim * static_cast<double>(limit_)) return;
    ++result.fullEncodes;
    try {
      std::vector<std::byte> better = EncodeWhole(plans_[i - 1], true);
      result.file = std::move(better);
      result.plan = plans_[i - 1];
    } catch (const OverTheLimit&) {
    }
  }

  // The estimated file size of plan i, and which writer gives it: the smaller of the two.
  // Whether the optimised writer is worth a look is decided once, on the first plan: where
  // everything changes from frame to frame it saves nothing at any size. Where it does, its
  // share of the plain writer's size changes little from plan to plan, so the search goes by
  // that share of the first plan and Confirm estimates the optimised writer for the plans to
  // be written.
  double Estimate(std::size_t i) {
    if (estimates_[i]) return *estimates_[i];
    GifPlan& plan = plans_[i];
    Samples();
    double plain = 0;
    double optimized = 0;
    if (i == 0 && count_ > 1) {
      // The optimised writer works on one thread: the plain estimate runs beside it.
      auto beside = std::async(std::launch::async, [&] { return EstimateOptimized(plan); });
      plain = EstimatePlain(plan);
      optimized = beside.get();
      optimizedShare_ = optimized / plain;
      optimizeHelps_ = optimizedShare_ < kOptimizeWorth;
    } else {
      plain = EstimatePlain(plan);
      optimized = plain;
      if (optimizeHelps_) {
        optimized = plain * optimizedShare_;
        derived_[i] = true;
      }
    }
    plainEstimates_[i] = plain;
    plan.optimize = optimized < plain;
    estimates_[i] = std::min(plain, optimized);
    return *estimates_[i];
  }

  // Estimate(i), with the optimised writer's size estimated for the plan itself.
  double Confirm(std::size_t i) {
    Estimate(i);
    if (!derived_[i]) return *estimates_[i];
    derived_[i] = false;
    GifPlan& plan = plans_[i];
    const double optimized = EstimateOptimized(plan);
    plan.optimize = optimized < *plainEstimates_[i];
    estimates_[i] = std::min(*plainEstimates_[i], optimized);
    return *estimates_[i];
  }

  const EstimateSamples& Samples() {
    if (!samples_) samples_.emplace(count_, canvas_.width, canvas_.height, canvasFrame_);
    return *samples_;
  }

  double EstimatePlain(const GifPlan& plan) {
    return frames::EstimatePlain(Samples(), delays_, loopCount_, plan);
  }

  double EstimateOptimized(const GifPlan& plan) {
    return frames::EstimateOptimized(Samples(), delays_, loopCount_, plan);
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
  std::optional<EstimateSamples> samples_;
  std::vector<GifPlan> plans_;
  std::vector<std::optional<double>> estimates_;
  std::vector<std::optional<double>> plainEstimates_;
  // Plans whose optimised size is the first plan's share of their plain size, not yet estimated.
  std::vector<bool> derived_;
  bool optimizeHelps_ = false;
  double optimizedShare_ = 1.0;
};

}  // namespace

EstimateSamples::EstimateSamples(std::size_t frameCount, std::int32_t canvasWidth,
                                 std::int32_t canvasHeight, const FrameSource& canvasFrame)
    : frameCount_(frameCount), canvas_{canvasWidth, canvasHeight} {
  TakeSamples(canvasFrame);
}

EstimateSamples::EstimateSamples(std::span<const Frame> frames)
    : frameCount_(frames.size()), canvas_{frames.front().Width(), frames.front().Height()} {
  TakeSamples([frames](std::size_t i) -> const Frame& { return frames[i]; });
}

template <typename FrameOf>
void EstimateSamples::TakeSamples(const FrameOf& frameOf) {
  const std::size_t frameCount = frameCount_;
  const std::int32_t canvasWidth = canvas_.width;
  const std::int32_t canvasHeight = canvas_.height;
  assert(frameCount > 0);
  const double framePixels = static_cast<double>(canvasWidth) * canvasHeight;
  const std::size_t spreadCount = std::min(frameCount, kSpreadFrames);
  const std::size_t rowCount = std::min(frameCount, kFramesInARow);
  const auto bandsFor = [&](std::size_t frames) {
    if (framePixels <= kWholeFramePixels) return BandCount(canvasHeight, 1);
    return BandCount(canvasHeight, kSampledPixels / (framePixels * static_cast<double>(frames)));
  };
  const std::int32_t spreadBands = bandsFor(spreadCount);
  const std::int32_t rowBands = bandsFor(rowCount);
  for (std::size_t k = 0; k < spreadCount; ++k) {
    const std::size_t frame = spreadCount == 1 ? 0 : k * (frameCount - 1) / (spreadCount - 1);
    spread_.push_back({frame, {}});
  }
  for (std::size_t frame = 0; frame < rowCount; ++frame) inARow_.push_back({frame, {}});

  // Each frame wanted is asked for once, on one of a few threads, and its bands taken there.
  std::vector<std::size_t> wanted;
  for (const Sample& sample : spread_) wanted.push_back(sample.frame);
  for (const Sample& sample : inARow_) wanted.push_back(sample.frame);
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t w = next++; w < wanted.size(); w = next++) {
      const std::size_t frame = wanted[w];
      // A copy where frameOf gives one, the frame where it stands where it gives a reference.
      const auto& whole = frameOf(frame);
      if (frame < rowCount) inARow_[frame].bands = TakeBands(whole, rowBands);
      for (Sample& sample : spread_) {
        if (sample.frame == frame) sample.bands = TakeBands(whole, spreadBands);
      }
    }
  };
  const std::size_t threads = std::min<std::size_t>(WriterThreads(), wanted.size());
  std::vector<std::future<void>> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.push_back(std::async(std::launch::async, work));
  std::exception_ptr failure;
  try {
    work();
  } catch (...) {
    failure = std::current_exception();
    next = wanted.size();
  }
  for (auto& helper : helpers) {
    try {
      helper.get();
    } catch (...) {
      if (!failure) failure = std::current_exception();
      next = wanted.size();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

double EstimateGifBytes(const EstimateSamples& samples, std::span<const std::int32_t> delaysCs,
                        std::optional<std::uint16_t> loopCount, const GifPlan& plan) {
  assert(delaysCs.size() == samples.FrameCount());
  return plan.optimize ? EstimateOptimized(samples, delaysCs, loopCount, plan)
                       : EstimatePlain(samples, delaysCs, loopCount, plan);
}

void EncodeGifPlan(std::size_t frameCount, std::int32_t canvasWidth, std::int32_t canvasHeight,
                   const FrameSource& canvasFrame, const GifSink& sink,
                   std::span<const std::int32_t> delaysCs, std::optional<std::uint16_t> loopCount,
                   const GifPlan& plan, const WriteProgress& progress) {
  std::optional<LanczosResampler> resampler;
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
  // Fine steps at each size, so that the plan chosen fills most of the limit; a size gives way
  // to the next once its lossy level would cost more sharpness than the smaller size does.
  const Step steps[] = {{1.0, {0, 2, 4, 6, 8}},
                        {0.75, {0, 2, 4, 6, 8, 10}},
                        {0.5, {0, 2, 4, 6, 8, 10, 12}},
                        {1.0 / 3.0, {0, 2, 4, 6, 8, 10}},
                        {0.25, {0, 2, 4, 6, 8, 10, 12, 16, 20, 30, 45, 80}}};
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
