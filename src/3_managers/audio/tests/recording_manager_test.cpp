// The recording manager's microphone: opens by device and channel, reopening, the idle close, the
// detector slot and the changes the device commands make.
#include "3_managers/audio/recording_manager.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "audio_fixture.hpp"
#include "base/log.hpp"

namespace vimse::audio::testing {
namespace {

using namespace std::chrono_literals;

// Reads the manager's slots under their locks, so the checks see the state the manager itself
// works with.
class Manager : public AudioFixture {
 protected:
  std::string opened_device() {
    auto slot = manager_->recorder.lock();
    // Empty when the slot holds nothing or its recorder is gone; otherwise the device of the
    // stream actually opened, not the configured one.
    if (!*slot || !(*slot)->recorder) return "";
    return (*slot)->recorder->stream_info().device.id;
  }
  bool open() { return *manager_->stream_open.lock(); }
};

// A name must match exactly. One that is not in the list falls back to the default, clears the
// setting and sends one event. A listing that fails also falls back, but keeps the stored name,
// since it does not show that the microphone is gone.
TEST_F(Manager, OpensTheConfiguredMicrophoneOrTheDefault) {
  const std::string changed = R"(settings-changed {"setting":"selected_microphone","value":"Default"})";
  struct Case {
    const char* what;
    std::optional<std::string> configured;
    bool listing_fails;
    const char* device;
    std::optional<std::string> setting_after;
    bool event;
  };
  const Case cases[] = {
      {"no microphone configured", std::nullopt, false, "mic-a", std::nullopt, false},
      {"a listed microphone", "Mic B", false, "mic-b", "Mic B", false},
      {"a missing microphone", "Mic C", false, "mic-a", std::nullopt, true},
      {"a name that differs in case only", "mic b", false, "mic-a", std::nullopt, true},
      {"a listing that fails", "Mic B", true, "mic-a", "Mic B", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings([&](AppSettings& s) { s.selected_microphone = c.configured; });
    make();
    {
      // Drops the events of the previous case and of the construction, so only the open's own are
      // compared.
      std::lock_guard lock(mutex_);
      events_.clear();
    }
    // Set up after make(), so that the failure is left for the open below.
    if (c.listing_fails) backend_->fail_next_listing({"the list is gone", vimse_recorder::BackendErrorKind::PlatformError});
    ASSERT_TRUE(manager_->open_microphone_stream().has_value());
    EXPECT_TRUE(open());
    EXPECT_EQ(opened_device(), c.device);
    EXPECT_EQ(stored().selected_microphone, c.setting_after);
    EXPECT_EQ(events(), c.event ? std::vector<std::string>{changed} : std::vector<std::string>{});
    manager_->close_microphone_stream();
    EXPECT_FALSE(open());
  }
}

TEST_F(Manager, AHealthyStreamStaysAndAFlaggedOneIsReplaced) {
  make();
  base::log::ScopedCapture capture;
  ASSERT_TRUE(manager_->open_microphone_stream().has_value());
  ASSERT_TRUE(manager_->open_microphone_stream().has_value());
  // The second open found a healthy stream and did not reach the backend.
  EXPECT_EQ(backend_->opens(), 1);
  EXPECT_TRUE(capture.contains("Microphone stream already active"));

  // The flag that a recorder failure sets. The stream still reads as open, yet the next open must
  // not reuse it.
  manager_->recorder.lock()->value().needs_reopen->store(true);
  ASSERT_TRUE(manager_->open_microphone_stream().has_value());
  EXPECT_EQ(backend_->opens(), 2);
  EXPECT_TRUE(capture.contains("Microphone stream failed; reopening"));
  // The slot now holds a new recorder with a flag of its own; a flag carried over would force a
  // reopen each time.
  EXPECT_FALSE(manager_->recorder.lock()->value().needs_reopen->load());
}

TEST_F(Manager, ACachedDeviceThatFailsIsResolvedAgainOnce) {
  settings([](AppSettings& s) { s.selected_microphone = "Mic B"; });
  make();
  ASSERT_TRUE(manager_->open_microphone_stream().has_value());
  // Closing the stream keeps the resolved device in the cache, and that entry is what the next
  // open tries first.
  manager_->close_microphone_stream();
  ASSERT_TRUE(manager_->device_cache.lock()->has_value());

  base::log::ScopedCapture capture;
  backend_->fail_next_open({"the device is busy", vimse_recorder::BackendErrorKind::DeviceInUse});
  ASSERT_TRUE(manager_->open_microphone_stream().has_value());
  EXPECT_TRUE(capture.contains("re-resolving device and retrying once"));
  EXPECT_EQ(opened_device(), "mic-b");
  // Failed opens count too: the first open, the failed try with the cached device, and the retry
  // after resolving it again.
  EXPECT_EQ(backend_->opens(), 3);
}

// Mic B has 2 channels, so channel 5 does not exist on it. The fallback applies to this stream
// only; the choice stays stored for a device that has the channel.
TEST_F(Manager, AMissingChannelAveragesAllAndKeepsTheStoredChannel) {
  settings([](AppSettings& s) {
    s.selected_microphone = "Mic B";
    s.selected_channel = 5;
  });
  make();
  base::log::ScopedCapture capture;
  ASSERT_TRUE(manager_->open_microphone_stream().has_value());
  EXPECT_TRUE(capture.contains("averaging all input channels instead"));
  EXPECT_EQ(*manager_->selected_channel.lock(), std::optional<std::uint16_t>(5));
  EXPECT_EQ(stored().selected_channel, std::optional<std::uint16_t>(5));
}

// A failed open at construction does not fail the construction: the manager comes up with its
// stream closed and logs the reason.
TEST_F(Manager, AnAlwaysOnMicrophoneOpensAtConstructionAndAFailureWaitsForTheFirstTake) {
  settings([](AppSettings& s) { s.always_on_microphone = true; });
  make();
  EXPECT_TRUE(open());
  EXPECT_FALSE(*manager_->on_demand.lock());

  // The first manager, with its open stream, is gone before the failing one is built.
  manager_.reset();
  vad_fails_ = true;
  base::log::ScopedCapture capture;
  make();
  EXPECT_FALSE(open());
  EXPECT_TRUE(capture.contains("Always-on microphone: none at start; opened at the first press (no detector here)"));
}

// Before closing, the idle thread compares the generation it was scheduled with and looks for a
// running take; either one can keep the stream open.
TEST_F(Manager, TheIdleCloseWaitsThirtySecondsAndAnythingNewerCancelsIt) {
  base::ManualClock clock;
  clock_ = &clock;
  struct Case {
    const char* what;
    std::function<void(AudioRecordingManager&)> meanwhile;
    bool closed;
  };
  const Case cases[] = {
      {"nothing happened", [](AudioRecordingManager&) {}, true},
      {"a take started", [](AudioRecordingManager& m) { ++m.close_generation; }, false},
      {"a take is in progress", [](AudioRecordingManager& m) { m.take_state.lock()->kind = TakeState::Kind::Recording; },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make();
    ASSERT_TRUE(manager_->open_microphone_stream().has_value());
    // Threads of earlier cases may still sleep on this shared clock, so the wait is for one
    // sleeper more than now.
    const int sleepers = clock.waiters();
    manager_->schedule_idle_close();
    clock.wait_for_waiters(sleepers + 1);
    // Applied once the idle thread is asleep, so the change is newer than the schedule it has to
    // cancel.
    c.meanwhile(*manager_);
    // One second short of the limit, so the stream must still be open in each case; the next
    // advance completes the 30 seconds.
    clock.advance(29s);
    EXPECT_TRUE(open());
    clock.advance(1s);
    EXPECT_TRUE(test_eventually([&] { return clock.waiters() == sleepers; }));
    // The close runs on the idle thread; it has finished once the stream reads closed or never will.
    if (c.closed) EXPECT_TRUE(test_eventually([&] { return !open(); }));
    else EXPECT_TRUE(open());
    manager_->take_state.lock()->kind = TakeState::Kind::Idle;
  }
}

// Taking a lent detector again does not fail: the manager warns and loads another, so a take that
// lost its detector cannot block the next one.
TEST_F(Manager, TheDetectorIsLentOnceAndReloadedWhenNotReturned) {
  make();
  auto first = manager_->take_vad_detector();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(manager_->detector.lock()->kind, DetectorSlot::Kind::Lent);
  base::log::ScopedCapture capture;
  auto second = manager_->take_vad_detector();
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(capture.contains("The last recording did not return its VAD detector; reloading it"));
  // One load for each take, as the first detector had not come back.
  EXPECT_EQ(vad_loads_, 2);
  // A late return is accepted while the second detector is still out, and the slot reads loaded
  // again.
  manager_->return_vad_detector(std::move(*first));
  EXPECT_EQ(manager_->detector.lock()->kind, DetectorSlot::Kind::Loaded);
}

// The refusal comes before any change: no reopen, and the selected channel stays unset. Once idle,
// the same backend change succeeds and reopens the stream, the second open counted below.
TEST_F(Manager, BackendAndChannelChangesAreRefusedDuringATake) {
  make();
  ASSERT_TRUE(manager_->open_microphone_stream().has_value());
  manager_->take_state.lock()->kind = TakeState::Kind::Recording;
  EXPECT_EQ(manager_->change_vad_backend(VadBackend::Earshot).error(), "Cannot change the VAD backend while recording");
  EXPECT_EQ(manager_->switch_input_channel(1).error(), "Cannot change the input channel while recording");
  EXPECT_EQ(backend_->opens(), 1);
  EXPECT_EQ(*manager_->selected_channel.lock(), std::nullopt);
  manager_->take_state.lock()->kind = TakeState::Kind::Idle;

  base::log::ScopedCapture capture;
  ASSERT_TRUE(manager_->change_vad_backend(VadBackend::Earshot).has_value());
  EXPECT_TRUE(capture.contains("VAD backend changed to Earshot"));
  EXPECT_TRUE(open());
  EXPECT_EQ(backend_->opens(), 2);
}

TEST_F(Manager, SwitchingTheMicrophoneDuringATakeWaitsForTheNextTake) {
  make();
  ASSERT_TRUE(manager_->open_microphone_stream().has_value());
  manager_->take_state.lock()->kind = TakeState::Kind::Recording;
  settings([](AppSettings& s) { s.selected_microphone = "Mic B"; });
  // Reports success although the stream does not change yet; the setting is stored and the next
  // open applies it.
  ASSERT_TRUE(manager_->switch_microphone().has_value());
  // The take's stream stays under it.
  EXPECT_TRUE(open());
  EXPECT_EQ(opened_device(), "mic-a");
  EXPECT_EQ(backend_->opens(), 1);
  manager_->take_state.lock()->kind = TakeState::Kind::Idle;
  // A healthy stream is normally kept, but this one is on the old device, so the open replaces it.
  ASSERT_TRUE(manager_->open_microphone_stream().has_value());
  EXPECT_EQ(opened_device(), "mic-b");
}

// The switch holds the take state from before the close until the new stream is open. Otherwise a
// take could start on a stream that is being released.
TEST_F(Manager, SwitchingTheMicrophoneKeepsTakesOutUntilTheNewOneIsOpen) {
  make();
  // The first stream's release waits at the gate.
  auto gate = backend_->hold_next_release();
  ASSERT_TRUE(manager_->open_microphone_stream().has_value());
  settings([](AppSettings& s) { s.selected_microphone = "Mic B"; });
  std::optional<base::Result<void, std::string>> switched;
  // On a thread of its own, because the switch blocks at the gate until the test opens it.
  std::thread switcher([&] { switched = manager_->switch_microphone(); });
  gate->wait_until_reached();
  // Mid-close: a take that starts now would record on the stream going away.
  EXPECT_FALSE(manager_->take_state.try_lock().has_value());
  gate->open();
  switcher.join();
  ASSERT_TRUE(switched && switched->has_value());
  EXPECT_EQ(opened_device(), "mic-b");
  // The switch has let go of the take state, so takes can start again.
  EXPECT_TRUE(manager_->take_state.try_lock().has_value());
}

TEST_F(Manager, TheModeSwitchOpensOrClosesTheStream) {
  make();
  // The argument is the on-demand mode: false means always on and opens the stream at once.
  ASSERT_TRUE(manager_->switch_microphone_mode(false).has_value());
  EXPECT_TRUE(open());
  EXPECT_FALSE(*manager_->on_demand.lock());
  manager_->take_state.lock()->kind = TakeState::Kind::Recording;
  // The mode changes during the take, but the stream stays open under it; in the idle case below
  // the same call closes it.
  ASSERT_TRUE(manager_->switch_microphone_mode(true).has_value());
  EXPECT_TRUE(open());  // the take's end closes it
  manager_->take_state.lock()->kind = TakeState::Kind::Idle;
  ASSERT_TRUE(manager_->switch_microphone_mode(false).has_value());
  ASSERT_TRUE(manager_->switch_microphone_mode(true).has_value());
  EXPECT_FALSE(open());

  // vad_fails_ matters only when a detector is loaded, so the slot is emptied as well; a detector
  // already there would hide the failure.
  vad_fails_ = true;
  *manager_->detector.lock() = DetectorSlot{};
  EXPECT_FALSE(manager_->switch_microphone_mode(false).has_value());
  // A failed switch leaves the mode as it was, on demand, so mode and stream still agree.
  EXPECT_TRUE(*manager_->on_demand.lock());
}

TEST_F(Manager, AFailureBelongsOnlyToTheRecorderInTheSlot) {
  make();
  ASSERT_TRUE(manager_->open_microphone_stream().has_value());
  auto flag = manager_->recorder.lock()->value().needs_reopen;
  EXPECT_TRUE(manager_->is_current_recorder(flag));
  // This flag has the same value but is another object; only the slot's own flag identifies the
  // recorder.
  EXPECT_FALSE(manager_->is_current_recorder(std::make_shared<std::atomic<bool>>(false)));
  manager_->close_microphone_stream();
  // After the close even the right flag no longer matches, so a late failure of a closed stream
  // ends no take.
  EXPECT_FALSE(manager_->is_current_recorder(flag));
}

// The unit is the largest in which the value is at least 1: 12500 µs is past a millisecond and
// short of a second, giving 12.5ms, while 840 µs stays in microseconds. Zero reaches no unit and
// falls to nanoseconds.
TEST(ShortDuration, UsesTheLargestUnitWithoutTrailingZeros) {
  EXPECT_EQ(short_duration(30s), "30s");
  EXPECT_EQ(short_duration(12500us), "12.5ms");
  EXPECT_EQ(short_duration(840us), "840µs");
  EXPECT_EQ(short_duration(95ns), "95ns");
  EXPECT_EQ(short_duration(0ns), "0ns");
}

}  // namespace
}  // namespace vimse::audio::testing
