#include "frames/budget/fit_budget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "frames/errors.h"
#include "frames/frame.h"
#include "frames/scale/lanczos.h"
#include "frames/write/optimize_gif.h"
#include "frames/write/write_gif.h"
#include "tests/support/gif_decode.h"
#include "tests/support/pixels.h"

namespace {

using frames::Frame;
using testing::HasSubstr;

// Photographs that differ everywhere, as a slideshow.
std::vector<Frame> Slideshow() {
  std::vector<Frame> frames;
  for (unsigned i = 0; i < 4; ++i) frames.push_back(test_support::PhotoLike(96, 72, 20 + i, 0));
  return frames;
}

// A square moving over a still photograph: the optimised writer's case.
std::vector<Frame> MovingSubject() {
  const Frame photo = test_support::PhotoLike(96, 72, 5, 0);
  std::vector<Frame> frames;
  for (std::int32_t i = 0; i < 8; ++i) {
    Frame frame = photo;
    for (std::int32_t y = 20; y < 36; ++y) {
      for (std::int32_t x = 4 + 10 * i; x < 20 + 10 * i; ++x) {
        test_support::SetPixel(frame, x, y, frames::ColourValue(240, 30, 200));
      }
    }
    frames.push_back(frame);
  }
  return frames;
}

struct Fitted {
  frames::BudgetResult result;
  std::size_t framesAsked = 0;
};

Fitted Fit(const std::vector<Frame>& frames, std::size_t limit) {
  std::atomic<std::size_t> asked = 0;
  const std::vector<std::int32_t> delays(frames.size(), 7);
  Fitted fitted;
  fitted.result = frames::FitToBudget(
      frames.size(), frames[0].Width(), frames[0].Height(),
      [&](std::size_t i) {
        ++asked;
        return frames[i];
      },
      delays, 2, limit);
  fitted.framesAsked = asked;
  return fitted;
}

TEST(BudgetPlans, StartExactAndNeverGrow) {
  for (const auto& [width, height] : {std::pair{1920, 1080}, {97, 31}, {3, 2}, {1, 1}}) {
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    const std::vector<frames::GifPlan> plans = frames::BudgetPlans(width, height);
    ASSERT_FALSE(plans.empty());
    EXPECT_EQ(plans[0], (frames::GifPlan{{width, height}, false, {}}));
    for (std::size_t i = 1; i < plans.size(); ++i) {
      EXPECT_LE(plans[i].size.width, plans[i - 1].size.width);
      EXPECT_LE(plans[i].size.height, plans[i - 1].size.height);
      // At one size the level only rises and the colours only fall.
      if (plans[i].size == plans[i - 1].size) {
        EXPECT_TRUE(plans[i].settings.lossy > plans[i - 1].settings.lossy ||
                    plans[i].settings.colours < plans[i - 1].settings.colours);
      } else {
        // A smaller size is not tried twice.
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(plans[j].size, plans[i].size);
      }
    }
  }
}

// Whatever the limit, a file that is written is no larger; it plays every frame with its
// delays and loop count, at the chosen size; a limit well above the exact file's size gets the
// exact file at once (one just above it may get a lossy one: estimates aim a little below).
TEST(FitToBudget, NeverWritesMoreThanTheLimit) {
  struct Set {
    const char* name;
    std::vector<Frame> frames;
  };
  const Set sets[] = {{"slideshow", Slideshow()}, {"moving subject", MovingSubject()}};
  for (const Set& set : sets) {
    const std::vector<std::int32_t> delays(set.frames.size(), 7);
    const std::size_t plain = frames::EncodeAnimatedGif(set.frames, delays, 2).size();
    const std::size_t optimized = frames::EncodeOptimizedGif(set.frames, delays, 2).size();
    const std::size_t exact = std::min(plain, optimized);
    for (const double share : {2.0, 1.0, 0.8, 0.5, 0.3, 0.15}) {
      const auto limit = static_cast<std::size_t>(share * static_cast<double>(exact));
      SCOPED_TRACE(testing::Message()
                   << set.name << ", limit " << limit << " (exact " << exact << ")");
      const Fitted fitted = Fit(set.frames, limit);
      const frames::BudgetResult& result = fitted.result;
      EXPECT_LE(result.file.size(), limit);
      const test_support::DecodedGif gif = test_support::DecodeGif(result.file);
      EXPECT_EQ(gif.bytesRead, result.file.size());
      EXPECT_EQ(gif.width, result.plan.size.width);
      EXPECT_EQ(gif.height, result.plan.size.height);
      EXPECT_EQ(gif.loopCount, 2);
      ASSERT_EQ(test_support::ComposeFrames(gif).size(), set.frames.size());
      for (const test_support::DecodedImage& image : gif.images) EXPECT_EQ(image.delayCs, 7);
      if (share >= 2.0) {
        EXPECT_EQ(result.plan.size, (frames::FrameSize{96, 72}));
        EXPECT_TRUE(result.plan.settings.Exact());
        EXPECT_EQ(result.file.size(), exact);
        EXPECT_EQ(result.fullEncodes, 1u);
      }
    }
  }
}

// The moving subject fits a limit between its optimised and its plain size at full size,
// without loss; the slideshow, which the optimised writer cannot help, does not choose it.
TEST(FitToBudget, ChoosesTheOptimisedWriterWhereItHelps) {
  const std::vector<Frame> moving = MovingSubject();
  const std::vector<std::int32_t> delays(moving.size(), 7);
  const std::size_t plain = frames::EncodeAnimatedGif(moving, delays, 2).size();
  const std::size_t optimized = frames::EncodeOptimizedGif(moving, delays, 2).size();
  ASSERT_LT(optimized * 2, plain);
  const Fitted fitted = Fit(moving, (optimized + plain) / 2);
  EXPECT_TRUE(fitted.result.plan.optimize);
  EXPECT_TRUE(fitted.result.plan.settings.Exact());
  EXPECT_EQ(fitted.result.plan.size, (frames::FrameSize{96, 72}));

  const std::vector<Frame> slideshow = Slideshow();
  const std::size_t slides =
      frames::EncodeAnimatedGif(slideshow, std::vector<std::int32_t>(4, 7), 2).size();
  EXPECT_FALSE(Fit(slideshow, slides / 2).result.plan.optimize);
}

// Not even the smallest plan fits: nothing comes back, and the message names the limit and
// the smallest size reached, which is what the last plan writes.
TEST(FitToBudget, ALimitTooSmallForAnyPlanNamesTheSmallestSize) {
  const std::vector<Frame> frames = Slideshow();
  const std::vector<std::int32_t> delays(frames.size(), 7);
  const frames::GifPlan last = frames::BudgetPlans(96, 72).back();
  std::vector<Frame> reduced;
  for (const Frame& frame : frames) {
    reduced.push_back(frames::LanczosResampleFrame(frame, last.size.width, last.size.height));
  }
  const std::size_t plain =
      frames::EncodeAnimatedGif(reduced, delays, 2, {}, 0, last.settings).size();
  const std::size_t optimized =
      frames::EncodeOptimizedGif(reduced, delays, 2, {}, last.settings).size();
  EXPECT_THAT([&] { Fit(frames, 100); },
              testing::ThrowsMessage<frames::ELimitExceeded>(
                  HasSubstr("100 バイト以下の GIF にできません（いちばん小さくて ")));
  try {
    Fit(frames, 100);
  } catch (const frames::ELimitExceeded& error) {
    // Written by whichever writer the estimates chose for the last plan.
    const std::string message = error.what();
    const std::size_t reached = std::stoul(message.substr(message.find("くて ") + 7));
    EXPECT_TRUE(reached == plain || reached == optimized) << reached;
  }
}

}  // namespace

namespace {

std::vector<std::byte> EncodePlan(const std::vector<Frame>& frames,
                                  std::span<const std::int32_t> delays,
                                  const frames::GifPlan& plan) {
  std::vector<std::byte> file;
  frames::EncodeGifPlan(
      frames.size(), frames[0].Width(), frames[0].Height(),
      [&](std::size_t i) { return frames[i]; },
      [&](std::span<const std::byte> piece) {
        file.insert(file.end(), piece.begin(), piece.end());
      },
      delays, 0, plan);
  return file;
}

frames::EstimateSamples SamplesOf(const std::vector<Frame>& frames,
                                  std::vector<std::size_t>* asked = nullptr) {
  std::mutex lock;
  return frames::EstimateSamples(frames.size(), frames[0].Width(), frames[0].Height(),
                                 [&](std::size_t i) {
                                   const std::lock_guard<std::mutex> hold(lock);
                                   if (asked) asked->push_back(i);
                                   return frames[i];
                                 });
}

// Where the samples are whole frames, every one of them (a small animation), the estimate is
// the file's size to the byte: what it counts of each frame and of the file around them is what
// the writers write. Writing a plan at the canvas's size with the defaults is the plain or the
// optimised file itself.
TEST(EstimateGifBytes, ExactWhereEveryFrameIsSampledWhole) {
  const std::vector<Frame> sets[] = {Slideshow(), MovingSubject()};
  for (const std::vector<Frame>& frames : sets) {
    const std::vector<std::int32_t> delays(frames.size(), 7);
    std::vector<std::size_t> asked;
    const frames::EstimateSamples samples = SamplesOf(frames, &asked);
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(std::adjacent_find(asked.begin(), asked.end()), asked.end()) << "a frame asked twice";
    for (const bool optimize : {false, true}) {
      for (const frames::GifPlan plan : {frames::GifPlan{{96, 72}, optimize, {}},
                                         frames::GifPlan{{48, 36}, optimize, {10, 64}}}) {
        SCOPED_TRACE(testing::Message() << frames.size() << " frames, " << plan.size.width
                                        << (optimize ? " optimised" : " plain"));
        const std::vector<std::byte> file = EncodePlan(frames, delays, plan);
        EXPECT_EQ(frames::EstimateGifBytes(samples, delays, 0, plan),
                  static_cast<double>(file.size()));
        EXPECT_EQ(frames::EstimateGifBytes(frames::EstimateSamples(frames), delays, 0, plan),
                  static_cast<double>(file.size()));
        const test_support::DecodedGif gif = test_support::DecodeGif(file);
        EXPECT_EQ(gif.width, plan.size.width);
        EXPECT_EQ(gif.images.size(), frames.size());
        if (plan.settings.Exact()) {
          EXPECT_EQ(file, optimize ? frames::EncodeOptimizedGif(frames, delays, 0)
                                   : frames::EncodeAnimatedGif(frames, delays, 0));
        }
      }
    }
  }
}

// A larger animation is sampled in bands of rows, of some frames: the estimate stays within a
// tenth of the file, for photographs that differ (the plain writer's samples are spread, the
// first and the last among them) and for a subject moving over a photograph for more frames
// than the optimised writer's samples hold in a row.
TEST(EstimateGifBytes, WithinATenthFromBandsOfSomeFrames) {
  std::vector<Frame> slideshow;
  for (unsigned i = 0; i < 12; ++i) slideshow.push_back(test_support::PhotoLike(1000, 750, 40 + i));
  std::vector<Frame> moving;
  const Frame photo = test_support::PhotoLike(320, 240, 9);
  for (std::int32_t i = 0; i < 60; ++i) {
    Frame frame = photo;
    for (std::int32_t y = 60 + i % 7; y < 110 + i % 7; ++y) {
      for (std::int32_t x = 4 * i; x < 4 * i + 50; ++x) {
        test_support::SetPixel(frame, x % 320, y, frames::ColourValue(250, 200, 30));
      }
    }
    moving.push_back(frame);
  }
  struct Case {
    const std::vector<Frame>* frames;
    frames::GifPlan plan;
  };
  const Case cases[] = {
      {&slideshow, {{1000, 750}, false, {}}},  {&slideshow, {{500, 375}, false, {12, 256}}},
      {&slideshow, {{1000, 750}, true, {}}},   {&moving, {{320, 240}, true, {}}},
      {&moving, {{160, 120}, true, {8, 256}}}, {&moving, {{320, 240}, false, {}}},
  };
  for (const Case& c : cases) {
    const std::vector<Frame>& frames = *c.frames;
    SCOPED_TRACE(testing::Message() << frames.size() << " frames to " << c.plan.size.width
                                    << (c.plan.optimize ? " optimised" : " plain") << ", lossy "
                                    << c.plan.settings.lossy);
    const frames::EstimateSamples samples = SamplesOf(frames);
    // What makes these cases: the photographs are sampled in bands, the moving subject in fewer
    // frames in a row than it has.
    if (&frames == &slideshow) {
      ASSERT_LT(samples.Spread().front().bands.Height(), frames[0].Height());
    } else {
      ASSERT_LT(samples.InARow().size(), frames.size());
    }
    EXPECT_EQ(samples.Spread().front().frame, 0u);
    EXPECT_EQ(samples.Spread().back().frame, frames.size() - 1);
    const std::vector<std::int32_t> delays(frames.size(), 5);
    const double file = static_cast<double>(EncodePlan(frames, delays, c.plan).size());
    EXPECT_NEAR(frames::EstimateGifBytes(samples, delays, 0, c.plan), file, 0.1 * file);
  }
}

}  // namespace
