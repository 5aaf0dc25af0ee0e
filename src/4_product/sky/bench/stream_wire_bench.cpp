// The key-up check of a 600 s streamed take: the check value (16-bit encoding and FNV-1a) over
// 9,600,000 samples, against a plain sum of the same samples in the same run (run by hand).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "4_product/sky/stream_wire.hpp"

namespace {

std::vector<float> take_600s() {
  std::vector<float> samples(kvisl::sky::kStreamLimitSamples);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.6f * std::sin(static_cast<float>(i) * 0.01f);
  return samples;
}

void BM_StreamCheckValue600s(benchmark::State& state) {
  const std::vector<float> samples = take_600s();
  for (auto _ : state) benchmark::DoNotOptimize(kvisl::sky::stream_check_value(samples));
}
BENCHMARK(BM_StreamCheckValue600s)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The reference: one pass that sums the same samples.
void BM_PlainSum600s(benchmark::State& state) {
  const std::vector<float> samples = take_600s();
  for (auto _ : state) {
    double sum = 0;
    for (float s : samples) sum += s;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PlainSum600s)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
