// Cancelling the current operation: idle, during a take, during a stop's extra buffer, twice, and
// without a coordinator.
#include "5_desktop/shortcut/operation_cancel.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "shell/application.hpp"
#include "audio_fixture.hpp"
#include "base/log.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"

namespace vimse::audio::testing {
namespace {

using namespace std::chrono_literals;

// Adds an application to the fixture, since the cancel finds the manager and the coordinator
// through it. Each test calls make() and then manage(), which registers the manager made last.
class Cancel : public AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    shell::AppConfig config;
    config.serve_pages = false;
    app_ = shell::AppBuilder().build(config).value();
  }
  void manage(bool coordinator = true) {
    app_->manage(manager_);
    if (coordinator) {
      // The receiving end is kept in the fixture, so the channel stays open and the test reads
      // what the cancel sent.
      auto [tx, rx] = base::make_channel<StampedCommand>();
      app_->manage(TranscriptionCoordinator{tx});
      coordinator_ = std::move(rx);
    }
  }
  std::optional<CoordinatorCancelled> notice() {
    // Does not wait: the notice must already be in the channel when the cancel returns. Each call
    // removes one message.
    auto got = coordinator_.try_recv();
    if (!got) return std::nullopt;
    return std::get<CoordinatorCancelled>(got->command);
  }

  std::unique_ptr<shell::App> app_;
  base::Receiver<StampedCommand> coordinator_;
};

// Even an idle cancel moves take_id on, 0 to 1 and then to 2, so a take number read earlier no
// longer matches.
TEST_F(Cancel, WhileIdleOnlyTheCountersMoveAndTheCoordinatorIsTold) {
  make();
  manage();
  base::log::ScopedCapture capture;
  cancel_current_operation(*app_);
  EXPECT_EQ(manager_->take_id.load(), 1u);
  EXPECT_EQ(manager_->stop_sequence.load(), 1u);
  EXPECT_EQ(notice(), CoordinatorCancelled{false});
  EXPECT_TRUE(capture.contains("Initiating operation cancellation..."));
  EXPECT_TRUE(capture.contains("Operation cancellation completed - returned to idle state"));
  // Exactly the two lines above: an idle cancel logs nothing else under this target.
  EXPECT_EQ(capture.messages("vimse_app_lib::utils").size(), 2u);

  cancel_current_operation(*app_);
  EXPECT_EQ(manager_->take_id.load(), 2u);
  EXPECT_EQ(notice(), CoordinatorCancelled{false});
}

TEST_F(Cancel, DuringATakeTheAudioIsDroppedAndAnOnDemandMicrophoneCloses) {
  make();
  manage();
  ASSERT_TRUE(manager_->open_microphone_stream().has_value());
  auto& sink = begin_fed_take(VadMode::Off);
  push(sink, std::vector<float>(16000, 0.2f));
  // Read before the cancel, which moves the number on; the late stop below presents this old one.
  const auto take = manager_->take_id.load();
  cancel_current_operation(*app_);
  EXPECT_EQ(notice(), CoordinatorCancelled{true});
  EXPECT_EQ(manager_->take_state.lock()->kind, TakeState::Kind::Idle);
  EXPECT_FALSE(manager_->take_live.load());
  EXPECT_FALSE(*manager_->stream_open.lock());
  // The detector went back to its slot, so the next take need not load it again.
  EXPECT_EQ(manager_->detector.lock()->kind, DetectorSlot::Kind::Loaded);
  EXPECT_FALSE(manager_->sink.lock()->get());
  // A stop requested before the cancel has nothing to stop.
  EXPECT_EQ(stop_recording(*manager_, "transcribe", take), std::nullopt);
}

TEST_F(Cancel, DuringTheExtraBufferTheStopEndsWithinASliceAndReturnsNothing) {
  base::ManualClock clock;
  // Set before make(), which copies the pointer into the manager's environment.
  clock_ = &clock;
  settings([](AppSettings& s) { s.extra_recording_buffer_ms = 1000; });
  make();
  manage();
  auto& sink = begin_fed_take(VadMode::Off);
  push(sink, std::vector<float>(16000, 0.2f));
  base::log::ScopedCapture capture;
  // Starts out holding an empty take, so the nullopt checked below can only come from the stop.
  std::optional<std::vector<float>> samples{std::vector<float>{}};
  // The take number is read before the stop begins, and so before the cancel changes it.
  std::thread stopper([&] { samples = stop_recording(*manager_, "transcribe", manager_->take_id.load()); });
  // The stop now sleeps in its extra buffer, so the cancel is sure to land there and not before or
  // after it.
  clock.wait_for_waiters(1);
  cancel_current_operation(*app_);
  EXPECT_TRUE(capture.contains("Cancellation requested while recording is stopping"));
  // Only 25 of the 1000 ms pass. The join below returns because the stop notices the cancel after
  // this slice; if it slept out the buffer, the test would hang.
  clock.advance(25ms);
  stopper.join();
  EXPECT_EQ(samples, std::nullopt);
  EXPECT_EQ(manager_->take_state.lock()->kind, TakeState::Kind::Idle);
  EXPECT_EQ(notice(), CoordinatorCancelled{true});
}

// Having no coordinator differs from having one whose channel is closed: only the latter would be
// worth the warning checked here.
TEST_F(Cancel, WithoutACoordinatorNothingIsSent) {
  make();
  manage(false);
  base::log::ScopedCapture capture;
  cancel_current_operation(*app_);
  EXPECT_FALSE(capture.contains("Transcription coordinator channel closed"));
  EXPECT_TRUE(capture.contains("Operation cancellation completed - returned to idle state"));
}

}  // namespace
}  // namespace vimse::audio::testing
