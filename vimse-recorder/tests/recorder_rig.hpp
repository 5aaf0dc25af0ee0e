#pragma once
// A recorder opened on the scripted backend, with a failure handler that records its calls, and
// the helpers that run the recorder's deadlines in test time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/await.hpp"
#include "base/sanitizer.hpp"
#include "harness.hpp"
#include "recorder.hpp"
#include "testing/collecting_sink.hpp"
#include "testing/scripted_backend.hpp"

namespace vimse_recorder::test {

using namespace std::chrono_literals;

// A test clock that outlives the test: threads a test leaves detached may still read it.
inline base::ManualClock& leaked_clock() {
  auto* clock = new base::ManualClock();
  base::keep_for_the_process(clock);
  return *clock;
}

struct HandlerCalls {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<RecorderError> errors;
  std::vector<std::string> threads;
  bool destroyed = false;

  bool wait_for(std::size_t n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return errors.size() >= n; });
  }
  bool wait_destroyed() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return destroyed; });
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return errors.size();
  }
};

class RecordingHandler final : public FailureHandler {
 public:
  explicit RecordingHandler(std::shared_ptr<HandlerCalls> calls) : calls_(std::move(calls)) {}
  ~RecordingHandler() override {
    std::lock_guard lock(calls_->mutex);
    calls_->destroyed = true;
    calls_->changed.notify_all();
  }
  void on_failure(RecorderError error) override {
    std::lock_guard lock(calls_->mutex);
    calls_->errors.push_back(std::move(error));
    calls_->threads.push_back(base::current_thread_name());
    calls_->changed.notify_all();
  }

 private:
  std::shared_ptr<HandlerCalls> calls_;
};

// A sink that runs a function on every chunk: it may block, call the recorder, or throw.
class FunctionSink final : public Sink {
 public:
  explicit FunctionSink(std::function<void(const AudioChunk&)> fn, std::shared_ptr<std::atomic<bool>> gone = nullptr)
      : fn_(std::move(fn)), gone_(std::move(gone)) {}
  ~FunctionSink() override {
    if (gone_) gone_->store(true);
  }
  void deliver(const AudioChunk& chunk) override { fn_(chunk); }

 private:
  std::function<void(const AudioChunk&)> fn_;
  std::shared_ptr<std::atomic<bool>> gone_;
};

// Waits for a condition that no signal announces, bounded by the limit every suite's waits share
// (far more than a loaded machine takes, where 10 s of its own failed a working recorder).
inline bool eventually(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + base::testing::kEventLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// True once the device loop has made its first check, so test time from here counts for it.
inline bool watchdog_running(CaptureShared& shared) {
  return eventually([&] { return shared.watchdog.lock()->has_value(); });
}

// Moves the test clock on and waits until the device loop has checked at the new time (or stopped
// checking because the recorder failed). The loop sets its next deadline from the clock after each
// check, so the clock moves only once the loop waits on it: moved earlier, the deadline would land
// past the new time and nothing would wake the loop.
inline void step(base::ManualClock& clock, CaptureShared& shared, base::Nanos by) {
  ASSERT_TRUE(eventually([&] { return clock.waiters() >= 1; })) << "the device loop does not wait on the clock";
  clock.advance(by);
  const base::Instant now = clock.boot_time();
  EXPECT_TRUE(eventually([&] {
    if (shared.failure.is_set()) return true;
    auto last = shared.watchdog.lock();
    return last->has_value() && (*last)->uptime >= now;
  })) << "the device loop did not check";
}

// Runs a test clock on in small steps while a call waits for one of its deadlines.
class Advancer {
 public:
  Advancer(base::ManualClock& clock, base::Nanos by) {
    thread_ = std::thread([this, &clock, by] {
      while (!stop_.load()) {
        clock.advance(by);
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  ~Advancer() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Timings whose watchdog never fires, for tests of the operations' own deadlines.
inline RecorderTimings quiet_watchdog() {
  RecorderTimings t;
  t.no_audio_bound = std::chrono::hours(1);
  t.suspend_bound = std::chrono::hours(1);
  t.progress_bound = std::chrono::hours(1);
  return t;
}

struct Rig {
  std::shared_ptr<testing::LogWatch> log = testing::LogWatch::install();
  const base::Clock& clock;
  std::shared_ptr<testing::ScriptedBackend> backend;
  std::shared_ptr<HandlerCalls> calls = std::make_shared<HandlerCalls>();
  std::unique_ptr<Recorder> recorder;
  std::shared_ptr<testing::ScriptedStream> stream;

  explicit Rig(const base::Clock& c = base::system_clock(), DeviceFormat format = {16000, 1, SampleKind::F32})
      : clock(c), backend(std::make_shared<testing::ScriptedBackend>(c)) {
    backend->add_device(usb_microphone(), format);
  }
  ~Rig() {
    recorder.reset();
    log->uninstall();
  }

  static RecorderConfig mono16k(std::size_t frames_per_chunk = 160) {
    RecorderConfig config;
    config.sample_rate = 16000;
    config.frames_per_chunk = frames_per_chunk;
    config.channel = ChannelSelection::average();
    return config;
  }

  base::Result<std::unique_ptr<Recorder>, RecorderError> try_open(const RecorderConfig& config,
                                                                  const RecorderTimings& timings = {}) {
    return Recorder::open(backend, config, std::make_unique<RecordingHandler>(calls), timings, clock);
  }

  // Opens and waits until the device loop runs.
  void open(const RecorderConfig& config = mono16k(), const RecorderTimings& timings = {}) {
    auto opened = try_open(config, timings);
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    recorder = std::move(*opened);
    stream = backend->last_stream();
    ASSERT_TRUE(watchdog_running(*recorder->shared()));
  }

  CaptureShared& shared() { return *recorder->shared(); }

  // Starts and waits until the delivery thread has taken the start, so that audio pushed from here
  // belongs to the recording. The thread logs as it takes the command but decides the recording's
  // outcome after that, and counts its progress again only once the command is done: a failure the
  // test brings about before then would count as one from before the start.
  void start(std::unique_ptr<Sink> sink) {
    const std::size_t before = log->matching("start processed").size();
    auto started = recorder->start(std::move(sink));
    ASSERT_TRUE(started.has_value()) << started.error().error.text();
    ASSERT_TRUE(log->wait_for("start processed", before + 1));
    const std::uint64_t progress = shared().delivery_progress.load();
    ASSERT_TRUE(eventually([&] { return shared().delivery_progress.load() != progress; }));
  }

  // `frames` frames of a 440 Hz tone through the data callback.
  void push(std::size_t frames) { stream->push_frames(frames, testing::sine(440, stream->format().sample_rate), 160); }
};

}  // namespace vimse_recorder::test
