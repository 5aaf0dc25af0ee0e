// Wall time of `kvisla --transcribe-file` on a 10-second tone-coded take, split into its phases:
// the process's own start (a parse-only run), the engine start up to the worker's first answer (a
// listing, which starts the engine before it prints), and the model load and decode that the
// tool's JSON line reports. Run by hand: build with -DKVISLA_BENCHMARKS=ON.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "8_startup/startup/bench/take_home.hpp"

namespace {

vimse::test::TakeHome& home() {
  static vimse::test::TakeHome h{"kvisla-bench"};
  return h;
}

// Standard output of a run, or nothing when it failed.
std::string run(std::vector<std::string> args) {
  vimse::test::ToolRun r = home().tool.run(std::move(args));
  return r.code == 0 ? std::move(r.out) : std::string();
}

double timed_ms(const std::vector<std::string>& args, std::string* out = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  std::string text = run(args);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (out) *out = std::move(text);
  return ms;
}

void BM_ProcessStart(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(timed_ms({"--help"}) / 1000.0);
}

// A listing starts the engine and waits for the worker's device report before it prints.
void BM_ProcessStartToFirstWorkerAnswer(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(timed_ms({"--list-models"}) / 1000.0);
}

void BM_TranscribeFile10s(benchmark::State& state) {
  double load = 0, decode = 0, runs = 0;
  for (auto _ : state) {
    std::string out;
    const double ms = timed_ms(
        {"--transcribe-file", home().wav, "--model", "kvisl-tone-test", "--json"}, &out);
    state.SetIterationTime(ms / 1000.0);
    auto line = base::json::parse(out.empty() ? "{}" : out.substr(0, out.size() - 1));
    if (!line || !line->find("load_ms")) {
      state.SkipWithError("the tool failed");
      return;
    }
    load += static_cast<double>(line->find("load_ms")->as_u64());
    decode += static_cast<double>(line->find("best_ms")->as_u64());
    runs += 1;
  }
  state.counters["model_load_ms"] = load / runs;
  state.counters["decode_ms"] = decode / runs;
}

BENCHMARK(BM_ProcessStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ProcessStartToFirstWorkerAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TranscribeFile10s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
