// A 512 MiB body streamed from the loopback fake to a file: through our client, and through the
// curl command on the same route for comparison. Resident memory growth is reported for ours.
// Run by hand: build/src/app_net_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_support.hpp"
#include "fake_http.hpp"
#include "1_ground/net/http.hpp"

namespace {

// 512 * 2^20 = 536,870,912 bytes; both benchmarks and the fake's route use this one size, so a
// short transfer can be told from a full one.
constexpr std::uint64_t kSize = 512ull << 20;
const char* const kFile = "/tmp/kvisla_net_bench.bin";

// Built on the first call and never deleted, so both benchmarks share one server and its route
// stays up until the process ends.
fakes::FakeHttpServer& server() {
  static auto* s = [] {
    auto* srv = new fakes::FakeHttpServer();
    srv->route("GET", "/big", fakes::Reply::generated(kSize));
    return srv;
  }();
  return *s;
}

void BM_ClientToFile(benchmark::State& state) {
  const auto client = MUST(vimse::net::HttpClient::build({.allow_plain_http = true}));
  const std::string url = server().url("/big");
  long growth = 0;
  for (auto _ : state) {
    // Taken anew in each round, so the counter holds the largest growth of a single transfer and
    // not the sum of them.
    const long before = fakes::rss_kib();
    const int fd = ::open(kFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::uint64_t got = 0;
    auto r = client.send({.url = url, .stall_timeout = std::chrono::seconds(60)}, {.on_body = [&](std::string_view p) {
                           got += p.size();
                           // A short or failed write returns false, which stops the transfer and
                           // makes the round count as failed.
                           return ::write(fd, p.data(), p.size()) == static_cast<ssize_t>(p.size());
                         }});
    ::close(fd);
    if (!r || got != kSize) state.SkipWithError("transfer failed");
    growth = std::max(growth, fakes::rss_kib() - before);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
  state.counters["rss_growth_MiB"] = static_cast<double>(growth) / 1024.0;
}

void BM_CurlCommandToFile(benchmark::State& state) {
  fakes::curl_command_to_file(state, server().url("/big"), std::string(kFile), kSize);
}

// The curl runs stand on both sides of ours, so a drift of the machine shows as a difference
// between the two curl rows. Three rounds move 1.5 GiB per row.
BENCHMARK(BM_CurlCommandToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ClientToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlCommandToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(kFile);
  return 0;
}
