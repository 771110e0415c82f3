// Reducing frames: frames::Resampler against libswscale, pixman and stb's resizer on the same
// photographs, one frame at a time on one thread, each with the cleared-or-opaque rule
// applied (bench/resample_peers.h). PELLIMO_BENCH_RESAMPLE_4000 and PELLIMO_BENCH_RESAMPLE_1080
// name photos already of 4000 x 3000 and 1920 x 1080, the former reduced by 2 and by 4, the
// latter by 2, by 3 and by 7:3 (bench/compare_resample.sh makes them
// from the wallpapers); without them, frames made in code stand in.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>

#include "bench/inputs.h"
#include "bench/resample_peers.h"
#include "frames/load/canvas.h"

namespace {

struct Reduction {
  const char* name;
  const char* variable;
  frames::FrameSize from;
  frames::FrameSize to;
};

constexpr Reduction kReductions[] = {
    {"4000x3000_to_2000x1500", "PELLIMO_BENCH_RESAMPLE_4000", {4000, 3000}, {2000, 1500}},
    {"4000x3000_to_1000x750", "PELLIMO_BENCH_RESAMPLE_4000", {4000, 3000}, {1000, 750}},
    {"1920x1080_to_960x540", "PELLIMO_BENCH_RESAMPLE_1080", {1920, 1080}, {960, 540}},
    {"1920x1080_to_640x360", "PELLIMO_BENCH_RESAMPLE_1080", {1920, 1080}, {640, 360}},
    {"1920x1080_to_823x463", "PELLIMO_BENCH_RESAMPLE_1080", {1920, 1080}, {823, 463}},
};

// Loaded once per reduction, whichever peer runs first.
const frames::Frame& Input(const Reduction& reduction, std::string* source) {
  static std::map<std::string, std::pair<frames::Frame, std::string>> inputs;
  auto it = inputs.find(reduction.name);
  if (it == inputs.end()) {
    std::pair<frames::Frame, std::string> input;
    if (const char* path = std::getenv(reduction.variable)) {
      input = {frames::LoadImageFrame(path, reduction.from.width, reduction.from.height), path};
    } else {
      input.first = std::move(
          bench::PhotoFrames(1, reduction.from.width, reduction.from.height, &input.second)
              .front());
    }
    it = inputs.emplace(reduction.name, std::move(input)).first;
  }
  *source = it->second.second;
  return it->second.first;
}

void Run(benchmark::State& state, const bench::ResamplePeer& peer, const Reduction& reduction) {
  std::string source;
  const frames::Frame& frame = Input(reduction, &source);
  const bench::ResampleRun run = peer.prepare(reduction.from, reduction.to);
  for (auto _ : state) {
    frames::Frame out = run(frame);
    benchmark::DoNotOptimize(out.Bytes().data());
  }
  const double megapixels = static_cast<double>(reduction.from.width) * reduction.from.height / 1e6;
  state.counters["MP/s"] =
      benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(source);
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<bench::ResamplePeer> peers = bench::ResamplePeers();
  for (const Reduction& reduction : kReductions) {
    for (const bench::ResamplePeer& peer : peers) {
      std::string name = "BM_Resample/" + std::string(reduction.name) + "/" + peer.name;
      for (char& c : name) {
        if (c == ' ') c = '_';
      }
      benchmark::RegisterBenchmark(name.c_str(), Run, peer, reduction)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
