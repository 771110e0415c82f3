// Loading pictures and clearing backgrounds: the other two costly steps a user waits for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/inputs.h"
#include "frames/edit/clear_background.h"
#include "frames/edit/clear_record.h"
#include "frames/load/canvas.h"
#include "frames/load/decode_png.h"
#include "frames/load/load_picture.h"

namespace {

// The first installed photograph with one of the extensions, if any.
std::filesystem::path FindPhoto(const std::vector<std::string>& extensions) {
  for (const std::filesystem::path& path : bench::FindPhotos(1000)) {
    if (std::find(extensions.begin(), extensions.end(), path.extension().string()) !=
        extensions.end()) {
      return path;
    }
  }
  return {};
}

void LoadOne(benchmark::State& state, const std::filesystem::path& path) {
  if (path.empty()) {
    state.SkipWithError("no picture of this kind in /usr/share/backgrounds");
    return;
  }
  double megapixels = 0;
  for (auto _ : state) {
    const frames::Picture picture = frames::LoadPicture(path);
    megapixels = static_cast<double>(picture.Width()) * picture.Height() / 1e6;
    benchmark::DoNotOptimize(picture.Bytes().data());
  }
  state.counters["MP/s"] =
      benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(path.filename().string());
}

void BM_LoadPicture_Jpeg(benchmark::State& state) { LoadOne(state, FindPhoto({".jpg", ".jpeg"})); }
BENCHMARK(BM_LoadPicture_Jpeg)->Unit(benchmark::kMillisecond);

void BM_LoadPicture_Png(benchmark::State& state) { LoadOne(state, FindPhoto({".png"})); }
BENCHMARK(BM_LoadPicture_Png)->Unit(benchmark::kMillisecond);

// The two ways the image data of an 8-bit RGB or RGBA PNG can be read, on the same file in the
// same run: PELLIMO_BENCH_PNG names it, else the first installed PNG photograph.
void DecodePngBy(benchmark::State& state, frames::PngRoute route) {
  const char* named = std::getenv("PELLIMO_BENCH_PNG");
  const std::filesystem::path path = named != nullptr ? named : FindPhoto({".png"});
  if (path.empty()) {
    state.SkipWithError("no PNG: set PELLIMO_BENCH_PNG");
    return;
  }
  const std::vector<std::byte> bytes = frames::ReadFileBytes(path);
  double megapixels = 0;
  for (auto _ : state) {
    const frames::Picture picture = frames::DecodePngByRoute(bytes, route);
    megapixels = static_cast<double>(picture.Width()) * picture.Height() / 1e6;
    benchmark::DoNotOptimize(picture.Bytes().data());
  }
  state.counters["MP/s"] =
      benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(path.filename().string());
}

void BM_DecodePng_Direct(benchmark::State& state) {
  DecodePngBy(state, frames::PngRoute::kPlainImageDataDirect);
}
BENCHMARK(BM_DecodePng_Direct)->Unit(benchmark::kMillisecond);

void BM_DecodePng_LibpngOnly(benchmark::State& state) {
  DecodePngBy(state, frames::PngRoute::kLibpngOnly);
}
BENCHMARK(BM_DecodePng_LibpngOnly)->Unit(benchmark::kMillisecond);

// Loading and fitting to the canvas, as each image of a load goes.
void BM_LoadImageFrame(benchmark::State& state) {
  const std::filesystem::path path = FindPhoto({".jpg", ".jpeg"});
  if (path.empty()) {
    state.SkipWithError("no JPEG in /usr/share/backgrounds");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(frames::LoadImageFrame(path, 1920, 1080).Bytes().data());
  }
  state.SetLabel(path.filename().string());
}
BENCHMARK(BM_LoadImageFrame)->Unit(benchmark::kMillisecond);

// A 4000 x 3000 frame whose every pixel lies within the tolerance of the centre, and differs
// from its neighbours: the fill visits the whole frame.
frames::Frame NoisyBackground() {
  frames::Frame original(4000, 3000);
  std::mt19937 random(1);
  std::uniform_int_distribution<int> noise(-15, 15);
  for (std::int32_t y = 0; y < original.Height(); ++y) {
    std::uint8_t* row = original.Row(y).data();
    for (std::int32_t x = 0; x < original.Width(); ++x) {
      std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      p[0] = static_cast<std::uint8_t>(200 + noise(random));
      p[1] = static_cast<std::uint8_t>(150 + noise(random));
      p[2] = static_cast<std::uint8_t>(100 + noise(random));
      p[3] = 255;
    }
  }
  return original;
}

// The fill over the whole of NoisyBackground.
void BM_ClearBackground_WholeFrame(benchmark::State& state) {
  const frames::Frame original = NoisyBackground();
  frames::Frame frame;
  std::int64_t cleared = 0;
  for (auto _ : state) {
    state.PauseTiming();
    frame = original;
    state.ResumeTiming();
    cleared = frames::ClearBackground(frame, 2000, 1500);
  }
  state.counters["cleared"] = static_cast<double>(cleared);
  state.counters["MP/s"] = benchmark::Counter(12.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ClearBackground_WholeFrame)->Unit(benchmark::kMillisecond);

// The same clear, recorded so that it can be taken back: compare with the one above, run
// alike in the same run.
void BM_ClearRecord_WholeFrame(benchmark::State& state) {
  const frames::Frame original = NoisyBackground();
  frames::Frame frame;
  frames::ClearRecord record;
  for (auto _ : state) {
    state.PauseTiming();
    frame = original;
    record = frames::ClearRecord();
    state.ResumeTiming();
    record = frames::ClearRecord::Clear(frame, 2000, 1500);
  }
  state.counters["cleared"] = static_cast<double>(record.Pixels());
  state.counters["record bytes"] = static_cast<double>(record.ByteSize());
  state.counters["MP/s"] = benchmark::Counter(12.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ClearRecord_WholeFrame)->Unit(benchmark::kMillisecond);

// A photograph fitted to 4000 x 3000, cleared from a corner: a real background.
void BM_ClearBackground_Photo(benchmark::State& state) {
  std::string source;
  const frames::Frame original = bench::PhotoFrames(1, 4000, 3000, &source).front();
  frames::Frame frame;
  std::int64_t cleared = 0;
  for (auto _ : state) {
    state.PauseTiming();
    frame = original;
    state.ResumeTiming();
    cleared = frames::ClearBackground(frame, 0, 0);
  }
  state.counters["cleared"] = static_cast<double>(cleared);
  state.SetLabel(source);
}
BENCHMARK(BM_ClearBackground_Photo)->Unit(benchmark::kMillisecond);

}  // namespace
