// One timeline mark on the dictation's critical path, with four records open (run by hand).
#include <benchmark/benchmark.h>

#include "2_tools/latency/timeline.hpp"

namespace {

void BM_LatencyMarkFourOpen(benchmark::State& state) {
  kvisl::LatencyTimeline timeline(kvisl::LatencyTimeline::Options{nullptr, "bench"});
  for (kvisl::DictationId id = 1; id <= 4; ++id) {
    timeline.begin_record(id);
    timeline.mark_stop(id);
  }
  // Marks past the first are ignored after the lookup, as on every later stage of a dictation.
  for (auto _ : state) timeline.mark(kvisl::Mark::AsrDone);
}
BENCHMARK(BM_LatencyMarkFourOpen)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
