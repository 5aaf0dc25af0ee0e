// One push of a 512-sample chunk into a take's sink: the silence watch, the level meter, the
// smoothed detector and the kept samples. At 16 kHz a chunk arrives every 32 ms, so 2% of one core
// is 640 µs per push.
#include <benchmark/benchmark.h>

#include <cmath>

#include "3_managers/audio/recording_take.hpp"
#include "3_managers/audio/tests/audio_fixture.hpp"

namespace {

using namespace vimse::audio;

void BM_SinkPush(benchmark::State& state) {
  const auto mode = static_cast<VadMode>(state.range(0));
  auto sink = new_recording_sink(vimse::audio::testing::energy_vad(), mode, [](std::vector<float> v) { benchmark::DoNotOptimize(v); },
                                 [](std::span<const float> s) { benchmark::DoNotOptimize(s.data()); }, std::nullopt);
  std::vector<float> chunk(vimse::audio::testing::kFrame);
  std::size_t n = 0;
  for (auto _ : state) {
    for (auto& s : chunk) s = 0.2f * std::sin(0.1f * static_cast<float>(n++));
    sink->push_block(chunk, chunk.size(), 16000, 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SinkPush)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
