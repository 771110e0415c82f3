// The GIF writer and its stages on photographs fitted to 1920 x 1080, eight frames: the
// workload of a typical save.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/inputs.h"
#include "frames/write/lzw.h"
#include "frames/write/quantize.h"
#include "frames/write/write_gif.h"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
constexpr std::size_t kFrames = 8;

struct Workload {
  std::vector<frames::Frame> frames;
  std::string source;
  double megapixels = 0;
};

const Workload& Photos() {
  static const Workload workload = [] {
    Workload w;
    w.frames = bench::PhotoFrames(kFrames, kWidth, kHeight, &w.source);
    w.megapixels = static_cast<double>(kFrames) * kWidth * kHeight / 1e6;
    return w;
  }();
  return workload;
}

void SetMegapixelRate(benchmark::State& state, double megapixels) {
  state.counters["MP/s"] =
      benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate);
}

// Threads: 1, or 0 for one per core.
void BM_EncodeAnimatedGif(benchmark::State& state) {
  const Workload& photos = Photos();
  std::size_t size = 0;
  for (auto _ : state) {
    const std::vector<std::byte> file = frames::EncodeAnimatedGif(
        photos.frames, "100", 0, {}, static_cast<std::size_t>(state.range(0)));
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
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_WriteAnimatedGif(benchmark::State& state) {
  const Workload& photos = Photos();
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("pellimo-bench-" + std::to_string(::getpid()) + ".gif");
  for (auto _ : state) {
    frames::WriteAnimatedGif(photos.frames, "100", path, 0, {}, 1);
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
  for (auto _ : state) file = frames::EncodeAnimatedGif(photos.frames, "100", 0, {}, 0);
  const bench::Quality quality = bench::MeasureQuality(photos.frames, file);
  state.counters["PSNR_dB"] = quality.psnr;
  state.counters["SSIM"] = quality.ssim;
  state.counters["MB"] = static_cast<double>(file.size()) / 1e6;
  state.SetLabel(photos.source);
}
BENCHMARK(BM_GifQuality)->Iterations(1)->Unit(benchmark::kMillisecond);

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
