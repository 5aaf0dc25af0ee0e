// The support package's log filter over 64 MiB of log records, against `grep -c '^\['` (which
// finds the header lines) on the same file in the same run (run by hand).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/core.h>

#include "4_product/support/support.hpp"

namespace {

constexpr std::size_t kBytes = 64u << 20;

// Records as the file log writes them: the application's own, a library's at every level, the
// set-up's, and multi-line records.
std::string log_records() {
  static const char* const kLines[] = {
      "[2025-03-04][09:15:00][vimse_app_lib::managers::transcription][INFO] transcription: 2.1 s of audio in 0.4 s\n",
      "[2025-03-04][09:15:00][hyper_util::client::legacy][DEBUG] connecting to 127.0.0.1:8080\n",
      "[2025-03-04][09:15:01][reqwest::connect][INFO] starting new connection\n",
      "[2025-03-04][09:15:01][kvisl_oppsett][INFO] setup: the shortcut is registered\n",
      "[2025-03-04][09:15:02][tao::platform_impl][WARN] the window lost its surface\n  and the message goes on\n  over lines\n",
      "[2025-03-04][09:15:02][vimse_app_lib::kvisl::polish][DEBUG] polish: piece 3 of 7 accepted (æøå)\n",
      "[2025-03-04][09:15:03][wgpu_core::device][TRACE] buffer 42 mapped\n",
  };
  std::string out;
  out.reserve(kBytes + 256);
  for (std::size_t i = 0; out.size() < kBytes; ++i) out += kLines[i % std::size(kLines)];
  return out;
}

// The records written to a file of their own, which the caller removes.
std::filesystem::path write_log_file() {
  auto p = std::filesystem::temp_directory_path() / fmt::format("kv-filter-bench-{}.log", ::getpid());
  std::ofstream(p, std::ios::binary) << log_records();
  return p;
}

void BM_FilterLogText64MiB(benchmark::State& state) {
  const std::string text = log_records();
  for (auto _ : state) benchmark::DoNotOptimize(kvisl::filter_log_text(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FilterLogText64MiB)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The reference: grep counting the lines that begin with a bracket, the file in the page cache.
// Its count goes to a file: with /dev/null as its output, grep stops at the first match.
void BM_GrepCountHeaders64MiB(benchmark::State& state) {
  const std::filesystem::path file = write_log_file();
  const std::string command = fmt::format("grep -c '^\\[' '{0}' > '{0}.count'", file.string());
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(file)));
  std::filesystem::remove(file);
  std::filesystem::remove(file.string() + ".count");
}
BENCHMARK(BM_GrepCountHeaders64MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
