// The GIF writer and its stages on photographs fitted to 1920 x 1080, eight frames: the
// workload of a typical save.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/inputs.h"
#include "frames/colour.h"
#include "frames/write/lzw.h"
#include "frames/write/optimize_gif.h"
#include "frames/write/quantize.h"
#include "frames/write/write_gif.h"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
constexpr std::size_t kFrames = 8;

struct Workload {
  std::vector<frames::Frame> frames;
  std::vector<std::int32_t> delays;  // a second each
  std::string source;
  double megapixels = 0;
};

const Workload& Photos() {
  static const Workload workload = [] {
    Workload w;
    w.frames = bench::PhotoFrames(kFrames, kWidth, kHeight, &w.source);
    w.delays.assign(kFrames, 100);
    w.megapixels = static_cast<double>(kFrames) * kWidth * kHeight / 1e6;
    return w;
  }();
  return workload;
}

void SetMegapixelRate(benchmark::State& state, double megapixels) {
  state.counters["MP/s"] =
      benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate);
}

// Threads: 1, 2 (which, pinned to one core, shows what handing frames between threads costs),
// or 0 for one per core.
void BM_EncodeAnimatedGif(benchmark::State& state) {
  const Workload& photos = Photos();
  std::size_t size = 0;
  for (auto _ : state) {
    const std::vector<std::byte> file = frames::EncodeAnimatedGif(
        photos.frames, photos.delays, 0, {}, static_cast<std::size_t>(state.range(0)));
    size = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  SetMegapixelRate(state, photos.megapixels);
  state.counters["MB"] = static_cast<double>(size) / 1e6;
  state.SetLabel(photos.source);
}
BENCHMARK(BM_EncodeAnimatedGif)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_WriteAnimatedGif(benchmark::State& state) {
  const Workload& photos = Photos();
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("pellimo-bench-" + std::to_string(::getpid()) + ".gif");
  for (auto _ : state) {
    frames::WriteAnimatedGif(photos.frames, photos.delays, path, 0, {}, 1);
  }
  std::filesystem::remove(path);
  SetMegapixelRate(state, photos.megapixels);
  state.SetLabel(photos.source);
}
BENCHMARK(BM_WriteAnimatedGif)->Unit(benchmark::kMillisecond)->UseRealTime();

// Not a timing: the quality of the written frames, as counters (mean PSNR in dB, mean luma
// SSIM), so that a change to the quantizer shows what it costs or gains.
void BM_GifQuality(benchmark::State& state) {
  const Workload& photos = Photos();
  std::vector<std::byte> file;
  for (auto _ : state) file = frames::EncodeAnimatedGif(photos.frames, photos.delays, 0, {}, 0);
  const bench::Quality quality = bench::MeasureQuality(photos.frames, file);
  state.counters["PSNR_dB"] = quality.psnr;
  state.counters["SSIM"] = quality.ssim;
  state.counters["MB"] = static_cast<double>(file.size()) / 1e6;
  state.SetLabel(photos.source);
}
BENCHMARK(BM_GifQuality)->Iterations(1)->Unit(benchmark::kMillisecond);

// The optimising writer on the photographs, which change everywhere, and on a moving subject
// over the first of them, with a band cleared in the middle frames: the change scan, the
// refinement of the still background and the disposal of cleared pixels all take part.
std::vector<frames::Frame> MovingSubject() {
  const frames::Frame& photo = Photos().frames.front();
  std::vector<frames::Frame> frames;
  for (std::size_t i = 0; i < kFrames; ++i) {
    frames::Frame frame = photo;
    const std::int32_t left = 100 + 200 * static_cast<std::int32_t>(i);
    for (std::int32_t y = 400; y < 640; ++y) {
      std::uint8_t* row = frame.Row(y).data();
      for (std::int32_t x = left; x < left + 240; ++x) {
        row[4 * x] = 30;
        row[4 * x + 1] = static_cast<std::uint8_t>(x);
        row[4 * x + 2] = 220;
      }
    }
    if (i >= 3 && i <= 5) {
      for (std::int32_t y = 0; y < 120; ++y) std::memset(frame.Row(y).data(), 0, 4 * kWidth);
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

// scene 0: the photographs; 1: the moving subject.
void BM_EncodeOptimizedGif(benchmark::State& state) {
  const std::vector<frames::Frame> frames = state.range(0) == 0 ? Photos().frames : MovingSubject();
  const std::vector<std::int32_t> delays(frames.size(), 100);
  std::size_t size = 0;
  for (auto _ : state) {
    const std::vector<std::byte> file = frames::EncodeOptimizedGif(frames, delays, 0);
    size = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  SetMegapixelRate(state, Photos().megapixels);
  state.counters["MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_EncodeOptimizedGif)
    ->ArgName("scene")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_QuantizeFrame(benchmark::State& state) {
  const Workload& photos = Photos();
  for (auto _ : state) {
    for (const frames::Frame& frame : photos.frames) {
      benchmark::DoNotOptimize(frames::QuantizeFrame(frame).indices.data());
    }
  }
  SetMegapixelRate(state, photos.megapixels);
}
BENCHMARK(BM_QuantizeFrame)->Unit(benchmark::kMillisecond);

// A drawing of flat blocks in `colours` distinct colours: up to 256 the frame keeps them
// exactly, a few thousand give the palette from the counted colours.
frames::Frame Drawing(std::int32_t colours) {
  frames::Frame frame(kWidth, kHeight);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    std::uint8_t* row = frame.Row(y).data();
    for (std::int32_t x = 0; x < kWidth; ++x) {
      const std::int32_t c = (x / 16 + y / 9 * (kWidth / 16)) % colours;
      row[4 * x] = 77;
      row[4 * x + 1] = static_cast<std::uint8_t>((c >> 8) * 16);
      row[4 * x + 2] = static_cast<std::uint8_t>(c & 0xFF);
      row[4 * x + 3] = 255;
    }
  }
  return frame;
}

void BM_QuantizeDrawing(benchmark::State& state) {
  const frames::Frame frame = Drawing(static_cast<std::int32_t>(state.range(0)));
  for (auto _ : state) {
    for (std::size_t i = 0; i < kFrames; ++i) {
      benchmark::DoNotOptimize(frames::QuantizeFrame(frame).indices.data());
    }
  }
  SetMegapixelRate(state, Photos().megapixels);
}
BENCHMARK(BM_QuantizeDrawing)
    ->ArgName("colours")
    ->Arg(200)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond);

void BM_BuildOctreePalette(benchmark::State& state) {
  const Workload& photos = Photos();
  for (auto _ : state) {
    for (const frames::Frame& frame : photos.frames) {
      benchmark::DoNotOptimize(frames::BuildOctreePalette(frame, 256).data());
    }
  }
  SetMegapixelRate(state, photos.megapixels);
}
BENCHMARK(BM_BuildOctreePalette)->Unit(benchmark::kMillisecond);

void BM_DitherFrame(benchmark::State& state) {
  const Workload& photos = Photos();
  std::vector<std::vector<frames::RgbColour>> palettes;
  for (const frames::Frame& frame : photos.frames) {
    palettes.push_back(frames::BuildOctreePalette(frame, 256));
  }
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(kWidth) * kHeight);
  for (auto _ : state) {
    for (std::size_t i = 0; i < photos.frames.size(); ++i) {
      frames::DitherFrame(photos.frames[i], palettes[i], 0, indices);
      benchmark::DoNotOptimize(indices.data());
    }
  }
  SetMegapixelRate(state, photos.megapixels);
}
BENCHMARK(BM_DitherFrame)->Unit(benchmark::kMillisecond);

// LZW alone, on the frames as the quantizer leaves them.
void BM_EncodeLzw(benchmark::State& state) {
  const Workload& photos = Photos();
  std::vector<std::vector<std::uint8_t>> reduced;
  for (const frames::Frame& frame : photos.frames) {
    reduced.push_back(frames::QuantizeFrame(frame).indices);
  }
  std::size_t size = 0;
  for (auto _ : state) {
    size = 0;
    for (const std::vector<std::uint8_t>& indices : reduced) {
      size += frames::EncodeLzw(indices).size();
    }
  }
  SetMegapixelRate(state, photos.megapixels);
  state.counters["MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_EncodeLzw)->Unit(benchmark::kMillisecond);

}  // namespace
