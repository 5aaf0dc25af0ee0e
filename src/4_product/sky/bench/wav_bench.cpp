// The WAV body of a 600 s take, the largest piece an upload sends, against a plain copy of as
// many bytes in the same run (run by hand).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "4_product/sky/mod.hpp"

namespace {

std::vector<float> take_600s() {
  std::vector<float> samples(kvisl::sky::kMaxUploadSamples);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.6f * std::sin(static_cast<float>(i) * 0.01f);
  return samples;
}

void BM_WavBytes600s(benchmark::State& state) {
  const std::vector<float> samples = take_600s();
  for (auto _ : state) benchmark::DoNotOptimize(kvisl::sky::wav_bytes(samples));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (44 + 2 * samples.size()));
}
BENCHMARK(BM_WavBytes600s)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The reference: a fresh buffer of the WAV's size filled by one copy.
void BM_PlainCopy600s(benchmark::State& state) {
  const std::string source(44 + 2 * kvisl::sky::kMaxUploadSamples, 'x');
  for (auto _ : state) {
    std::string copy(source.size(), '\0');
    std::memcpy(copy.data(), source.data(), source.size());
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_PlainCopy600s)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
