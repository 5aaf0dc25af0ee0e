#pragma once
// A simulated host put in place for one test, endpoints to fill it with, and a count of the
// recorder's failures.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/host.hpp"
#include "host/sim_host.hpp"
#include "host/wasapi/errors.hpp"
#include "recorder.hpp"

namespace vimse_capture::test {

using namespace host;

inline EndpointSpec microphone(std::u16string id, std::u16string name, WaveFormat format = float_format(48000, 2)) {
  EndpointSpec spec;
  spec.id = std::move(id);
  spec.friendly_name = std::move(name);
  spec.mix_format = format;
  return spec;
}

inline EndpointSpec speakers(std::u16string id, std::u16string name) {
  EndpointSpec spec = microphone(std::move(id), std::move(name));
  spec.flow = DataFlow::eRender;
  return spec;
}

class SimTest : public ::testing::Test {
 protected:
  std::shared_ptr<SimHost> sim = std::make_shared<SimHost>();
  ScopedHost scoped{sim};
};

// Collects what a stream reports, so that a test can wait for it.
template <class T>
class Inbox {
 public:
  void put(T value) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(value));
    changed_.notify_all();
  }
  // Waits (at most 10 s) until `n` items have arrived; true when they have.
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return items_.size() >= n; });
  }
  std::vector<T> items() const {
    std::lock_guard lock(mutex_);
    return items_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<T> items_;
};

// Told of a recorder's failure; counts them.
class CountingHandler final : public vimse_recorder::FailureHandler {
 public:
  explicit CountingHandler(std::shared_ptr<std::atomic<int>> calls) : calls_(std::move(calls)) {}
  void on_failure(vimse_recorder::RecorderError) override { calls_->fetch_add(1); }

 private:
  std::shared_ptr<std::atomic<int>> calls_;
};

inline std::vector<std::byte> bytes_of(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

}  // namespace vimse_capture::test
