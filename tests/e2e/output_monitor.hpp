#pragma once
// What kvisla plays on the test server's output, recorded all along from its monitor.
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kvisla_run.hpp"
#include "platform/testing/pulse_server.hpp"

namespace kvisla_e2e {

class OutputMonitor {
 public:
  explicit OutputMonitor(platform::testing::PulseServer& pulse) : path_(pulse.dir() / "out.raw") {
    auto recorder = pulse.run("parec", {"-d", "kvisl_out.monitor", "--raw", "--format=float32le", "--rate=48000",
                                        "--channels=1", "--latency-msec=20", path_.string()});
    if (recorder)
      recorder_ = std::move(*recorder);
    else
      error_ = recorder.error();
  }
  ~OutputMonitor() {
    if (!recorder_) return;
    recorder_->terminate();
    (void)recorder_->wait();
  }
  OutputMonitor(const OutputMonitor&) = delete;
  OutputMonitor& operator=(const OutputMonitor&) = delete;

  bool recording() const { return recorder_ != nullptr; }
  const std::string& error() const { return error_; }

  std::vector<float> samples() const {
    const std::string bytes = slurp(path_);
    std::vector<float> out(bytes.size() / sizeof(float));
    // An empty vector's data may be null, which memcpy must never be given.
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
  }
  std::size_t size() const { return samples().size(); }

  // The first sample from `from` on whose level passes 0.02, looked for until `within` has passed
  // (parec's file gives no signal; the limit every suite's waits share unless told); none when
  // nothing sounded.
  std::optional<std::size_t> wait_for_sound(std::size_t from, std::chrono::milliseconds within = base::testing::kEventLimit) const {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
      const std::vector<float> now = samples();
      for (std::size_t i = from; i < now.size(); ++i)
        if (std::fabs(now[i]) > 0.02f) return i;
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  fs::path path_;
  std::unique_ptr<platform::ChildProcess> recorder_;
  std::string error_;
};

}  // namespace kvisla_e2e
