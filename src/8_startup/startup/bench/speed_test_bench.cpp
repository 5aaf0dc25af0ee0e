// Key-up to text of `kvisla --speed-test` on a 10-second tone-coded take with the bundled test
// model: the median (p50_ms) of 5 runs fed at real time, one process per iteration. Run by hand:
// build with -DKVISLA_BENCHMARKS=ON.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "8_startup/startup/bench/take_home.hpp"

namespace {

void BM_KeyUpToText10sP50Of5(benchmark::State& state) {
  static vimse::test::TakeHome home{"kvisla-speed-bench"};
  double worst = 0, best = 1e300;
  for (auto _ : state) {
    const vimse::test::ToolRun r = home.tool.run(
        {"--speed-test", "--transcribe-file", home.wav, "--model", "kvisl-tone-test", "--repeat", "5"});
    auto report = base::json::parse(r.code == 0 && !r.out.empty() ? r.out.substr(0, r.out.size() - 1) : "{}");
    if (!report || !report->find("p50_ms") || !report->find("p50_ms")->is_number()) {
      state.SkipWithError("the speed test failed");
      return;
    }
    const double p50 = report->find("p50_ms")->as_f64();
    for (const auto& t : report->find("key_up_to_text_ms")->as_array()) {
      worst = std::max(worst, t.as_f64());
      best = std::min(best, t.as_f64());
    }
    state.SetIterationTime(p50 / 1000.0);
  }
  state.counters["fastest_run_ms"] = best;
  state.counters["slowest_run_ms"] = worst;
}

BENCHMARK(BM_KeyUpToText10sP50Of5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
