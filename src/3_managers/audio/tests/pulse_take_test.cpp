// A take on the PulseAudio microphone, against a server of the test's own.
#include <gtest/gtest.h>

#include <condition_variable>

#include "audio_fixture.hpp"
#include "backend/pulse_backend.hpp"
#include "base/log.hpp"
#include "platform/testing/pulse_server.hpp"

namespace vimse::audio::testing {
namespace {

using platform::testing::PulseServer;
using namespace std::chrono_literals;

// Runs the fixture against a real server process, and skips where its program is not installed.
class PulseTake : public AudioFixture {
 protected:
  void SetUp() override {
    // Skips before the base SetUp, so no scratch folder or stores exist yet at that point.
    if (auto missing = PulseServer::missing_program())
      GTEST_SKIP() << *missing << " is not installed: the PulseAudio tests are skipped";
    AudioFixture::SetUp();
    auto started = server_.start();
    ASSERT_TRUE(started) << started.error();
  }
  // GoogleTest calls this after a skip too; the pointers are then null and dir_ is empty, so the
  // base has nothing to remove. Otherwise the manager lets go of its stream before the server
  // stops.
  void TearDown() override {
    manager_.reset();
    server_.stop();
    AudioFixture::TearDown();
  }

  PulseServer server_;
};

TEST_F(PulseTake, AServerKilledDuringATakeCutsItShortAsAMicrophoneFailure) {
  base::log::ScopedCapture log;
  RecordingManagerEnv e = env();
  // Only the backend is replaced; settings, detector and events still come from the fixture.
  e.backend = std::make_shared<vimse_capture::PulseBackend>();
  manager_ = new_audio_recording_manager(std::move(e), {});

  std::mutex mutex;
  std::condition_variable ready_cv;
  bool ready = false;
  TakeStart start;
  start.manager = manager_;
  start.own_thread = true;
  start.overlay_enabled = true;
  // Runs on the readiness wait's own thread, hence the mutex around the flag that the test waits
  // for.
  start.emit_recording_ready = [&] {
    std::lock_guard lock(mutex);
    ready = true;
    ready_cv.notify_all();
  };
  auto started = start_recording(start, "transcribe");
  ASSERT_TRUE(started) << started.error();
  {
    // The null sink's monitor runs all the time: chunks of silence arrive at once.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(base::testing::await_event(lock, ready_cv, "the monitor's first chunk", [&] { return ready; },
                                           [] { return "no chunk"; }));
  }

  // Killed only after the first chunk, so the failure hits a running take and not its start.
  server_.kill_server();
  // The recorder marks itself failed once the stream's end reaches it.
  ASSERT_TRUE(test_eventually(
      [&] {
        // The slot's lock is taken anew for each poll and released between polls, so other threads
        // can use the recorder slot meanwhile.
        auto slot = manager_->recorder.lock();
        return slot->has_value() && (*slot)->needs_reopen->load();
      }));
  // The take is still current after the failure, so the stop hands over what was recorded instead
  // of nullopt.
  auto samples = stop_recording(*manager_, "transcribe", manager_->take_id.load());
  EXPECT_TRUE(samples.has_value());
  EXPECT_TRUE(log.contains("Recording cut short by a microphone failure")) << ::testing::PrintToString(log.messages());
}

}  // namespace
}  // namespace vimse::audio::testing
