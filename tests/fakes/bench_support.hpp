#pragma once
// What the by-hand transfer benchmarks share: the process's resident memory, and the curl command
// fetching the same address into a file as the figure to compare against.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace fakes {

// Resident memory of this process in KiB (0 when /proc cannot tell).
inline long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

// One benchmark body: `curl -s -o file url` per iteration, `bytes` counted each time.
inline void curl_command_to_file(benchmark::State& state, const std::string& url, const std::string& file,
                                 std::uint64_t bytes) {
  const std::string command = "curl -s -o " + file + " " + url;
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

}  // namespace fakes
