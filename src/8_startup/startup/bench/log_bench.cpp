// What a debug record costs when no target takes it: 1,000,000 of them through the desktop run's
// three targets as they stand after start-up (the console at info, the file at warn, the pages
// off). Filtering comes before formatting, so this must stay far below 20 ms. Run by hand: build
// with -DKVISLA_BENCHMARKS=ON and start app_log_bench.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "1_ground/logging/logging.hpp"
#include "base/log.hpp"

namespace {

void BM_MillionDroppedDebugRecords(benchmark::State& state) {
  char tmpl[] = "/tmp/kvisla-log-bench-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(tmpl);
  vimse::logging::LoggingOptions options;
  options.log_dir = dir;
  if (!vimse::logging::init_logging(options)) state.SkipWithError("logging did not start");
  std::uint64_t n = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1'000'000; ++i)
      base::log::debug("vimse_app_lib::managers::transcription", "piece {} of {}: {} samples", i, n, 16000);
    benchmark::ClobberMemory();
    ++n;
  }
  vimse::logging::shutdown_logging();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MillionDroppedDebugRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
