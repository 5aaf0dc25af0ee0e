// A 512 MiB model downloaded, verified and installed by start_model_download from the loopback
// fake, against the curl command fetching the same file. Resident memory growth is reported for
// ours. Run by hand: build/src/app_model_download_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.hpp"
#include "base/crypto.hpp"
#include "fake_http.hpp"
#include "3_managers/model/model_manager.hpp"
#include "base/runtime.hpp"

namespace {

namespace fs = std::filesystem;

// 512 MiB is 536,870,912 bytes. The served body and the digest are both built to this length, so
// the download verifies only while they share it.
constexpr std::uint64_t kSize = 512ull << 20;

// The folder and the environment variables are set up once, on the first call. The process id in
// the name keeps two runs at the same time apart.
const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("kvisla_download_bench_" + std::to_string(::getpid()));
    fs::create_directories(d / "models");
    // Nothing of the user's own settings or data is touched.
    ::setenv("HOME", d.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (d / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (d / "config").c_str(), 1);
    return d;
  }();
  return dir;
}

// One server, started on first use, serves both benchmarks, so ours and curl fetch the same
// generated body.
fakes::FakeHttpServer& server() {
  static auto* s = [] {
    auto* srv = new fakes::FakeHttpServer();
    srv->route("GET", "/big.bin", fakes::Reply::generated(kSize));
    return srv;
  }();
  return *s;
}

// Hashes the pattern in 512 blocks of 1 MiB, so the whole body never sits in memory. Each byte
// depends on its offset in the file, hence off + i and not i alone.
const std::string& digest() {
  static const std::string d = [] {
    base::Sha256 hash;
    std::string block(1 << 20, '\0');
    for (std::uint64_t off = 0; off < kSize; off += block.size()) {
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = fakes::pattern_byte(off + i);
      hash.update(block);
    }
    return hash.finish_hex();
  }();
  return d;
}

void BM_StartModelDownload(benchmark::State& state) {
  const fs::path models = scratch() / "models";
  vimse::model::ModelInfo info;
  info.id = "big";
  info.name = "big";
  info.filename = "big.bin";
  info.source = vimse::model::UrlSource{server().url("/big.bin"), digest()};
  vimse::model::ModelMap map;
  map.emplace("big", info);
  base::Runtime runtime;
  vimse::model::ModelManagerEnv env;
  env.app_data_dir = [] { return base::Result<fs::path, std::string>(scratch()); };
  // No cache roots: the user's own hub cache stays out of the run.
  env.hf_cache_roots = [] { return std::vector<fs::path>{}; };
  env.runtime = &runtime;
  vimse::model::ModelManager manager(std::move(env), models, std::move(map));
  long growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The file installed by the previous iteration has to go, or there would be nothing to
    // download. The timer is paused around it.
    fs::remove(models / "big.bin");
    state.ResumeTiming();
    const long before = fakes::rss_kib();
    auto result = std::move(runtime.spawn(manager.start_model_download("big"))).wait();
    if (!result || !*result) state.SkipWithError("download failed");
    // Keeps the largest growth of the iterations; starting at 0, a shrinking process counts as no
    // growth.
    growth = std::max(growth, fakes::rss_kib() - before);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
  state.counters["rss_growth_MiB"] = static_cast<double>(growth) / 1024.0;
}

void BM_CurlCommandToFile(benchmark::State& state) {
  fakes::curl_command_to_file(state, server().url("/big.bin"), (scratch() / "curl.bin").string(), kSize);
}

// curl runs before and after ours, so a drift in machine speed shows as a gap between its two
// results. Real time is used because the work happens largely outside the calling thread.
BENCHMARK(BM_CurlCommandToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StartModelDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlCommandToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

// The scratch folder comes first because it redirects HOME and the XDG variables before a manager
// exists. Computing the digest here keeps the hashing of 512 MiB out of the measured time.
int main(int argc, char** argv) {
  (void)scratch();
  (void)digest();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(scratch(), ec);
  return 0;
}
