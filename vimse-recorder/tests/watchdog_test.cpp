/*
 * Drives the capture watchdog on a hand-moved clock and checks which silences, stops and
 * suspensions it only logs and which it latches as a failure. A test writes counters or a
 * recording start into the shared capture state, moves the clock, calls a check, then reads back
 * the latched failure and the log. The order matters, because a check judges the state and the
 * time passed since the check before it. Advancing the clock moves monotonic and boot time
 * together, while a system sleep moves boot time alone, and that difference separates a suspension
 * from a stopped process. The last tests cover how backend errors become recorder errors and how a
 * failure reaches its handler.
 */
#include "capture/watchdog.hpp"

#include <gtest/gtest.h>

#include "capture/engine.hpp"
#include "recorder_rig.hpp"

namespace vimse_recorder {
namespace {

using namespace std::chrono_literals;
using base::log::Level;

// The watchdog's state on a test clock, checked by hand: no device thread.
struct Bench {
  base::ManualClock clock;
  std::shared_ptr<testing::LogWatch> log = testing::LogWatch::install();
  base::Sender<DeviceCommand> device_tx;
  base::Receiver<DeviceCommand> device_rx;
  // Declared last and so destroyed first, while the clock and the channel ends it was built from
  // still exist.
  std::unique_ptr<CaptureShared> shared;

  // The sender goes both to the bench and into the shared state. The bench holds the receiver too,
  // so the channel keeps both its ends for the whole test, although no test reads a command from
  // it.
  Bench() {
    auto [tx, rx] = base::make_channel<DeviceCommand>();
    device_tx = tx;
    device_rx = std::move(rx);
    shared = std::make_unique<CaptureShared>(tx, clock);
  }
  // Done in the destructor so that the log is also released when a failed ASSERT returns early,
  // and before the next bench of a loop installs its own.
  ~Bench() { log->uninstall(); }

  // Returns a copy of the latched failure, or nothing while none is latched.
  std::optional<RecorderError> failure() const {
    if (const auto* f = shared->failure.get()) return *f;
    return std::nullopt;
  }
  // From here on the watchdog applies its recording rules instead of the idle ones. The lock is
  // held for this statement only, so a following check can take it.
  void record_from_now() { *shared->recording_start.lock() = clock.monotonic(); }
};

TEST(CaptureWatchdog, CallbacksPausingWhileIdleAreOnlyLogged) {
  Bench b;
  CaptureWatchdog watchdog(*b.shared, RecorderTimings{});
  b.shared->audio_callbacks = 3;
  b.clock.advance(1s);
  watchdog.check();
  for (int i = 0; i < 6; ++i) {
    // Delivery moves on while the callback count stays at 3, so only the callback silence grows: 1
    // s after the first pass, 6 s after the last. It reaches the 5 s bound once and is logged
    // once, not again at 6 s.
    b.shared->delivery_progress++;
    b.clock.advance(1s);
    watchdog.check();
  }
  EXPECT_FALSE(b.failure());
  auto paused = b.log->matching("no audio callbacks for ");
  ASSERT_EQ(paused.size(), 1u);
  EXPECT_EQ(paused[0].level, Level::Debug);
  EXPECT_EQ(paused[0].message,
            "no audio callbacks for 5.0 s while idle (system sleep?); not a failure unless it lasts into a recording");

  // A changed count ends the silence. Its length is 6 s from the loop plus this half second, hence
  // 6.5 s.
  b.shared->audio_callbacks = 4;
  b.clock.advance(500ms);
  watchdog.check();
  EXPECT_EQ(b.log->matching("audio callbacks resumed after 6.5 s").size(), 1u);
  EXPECT_FALSE(b.failure());
}

// No callback has come yet, and that case has its own 10 s bound which latches a failure even
// without a recording. A pause after earlier callbacks is merely logged while idle.
TEST(CaptureWatchdog, AnIdleSleepOnAClockThatStopsCountsOnlyTheWakingMoments) {
  Bench b;
  CaptureWatchdog watchdog(*b.shared, RecorderTimings{});
  b.clock.advance(3s);
  watchdog.check();
  // Two minutes of sleep that the monotonic clock does not see, then one second awake.
  b.clock.sleep_system(120s);
  b.clock.advance(1s);
  watchdog.check();
  EXPECT_EQ(b.log->matching("the process was suspended for 121.0 s while idle (system sleep?)").size(), 1u);
  // The second between the two checks does not count: 9.9 s of silence so far.
  b.clock.advance(3s);
  watchdog.check();
  // Silence counted so far is 3 s before the sleep and 3 s after it; this step makes 9.9 s, and
  // the next 100 ms reach the bound exactly.
  b.clock.advance(3900ms);
  watchdog.check();
  EXPECT_FALSE(b.failure());
  b.clock.advance(100ms);
  watchdog.check();
  ASSERT_TRUE(b.failure());
  EXPECT_EQ(b.failure()->detail, "no audio 10.0 s after the stream started (bound 10.0 s)");
}

TEST(CaptureWatchdog, OnlyTheFirstFindingIsKept) {
  Bench b;
  CaptureWatchdog watchdog(*b.shared, RecorderTimings{});
  b.clock.advance(4s);
  watchdog.check();
  b.record_from_now();
  // A suspension during the recording, long enough that every other rule would fire as well.
  b.clock.sleep_system(20s);
  watchdog.check();
  ASSERT_TRUE(b.failure());
  EXPECT_EQ(b.failure()->kind, RecorderErrorKind::Stalled);
  EXPECT_EQ(b.failure()->detail,
            "the process was suspended for 20.0 s during a recording (system sleep?), so the audio has a gap (bound "
            "5.0 s)");
  // The stream is still silent at this later check, yet the stored failure must stay as it was.
  b.clock.advance(1s);
  watchdog.check();
  EXPECT_EQ(b.failure()->kind, RecorderErrorKind::Stalled);
}

TEST(CaptureWatchdog, AStoppedProcessIsNoSleepAndItsStreamHasTheBoundsAfterItToComeBack) {
  // The stops lie below, at and above the 5 s callback bound, and the outcome must be the same for
  // each.
  for (const base::Nanos stop : {base::Nanos{3500ms}, base::Nanos{5s}, base::Nanos{8s}, base::Nanos{30s}}) {
    SCOPED_TRACE(seconds_1(stop));
    Bench b;
    CaptureWatchdog watchdog(*b.shared, RecorderTimings{});
    b.shared->audio_callbacks = 3;
    b.shared->delivery_progress = 3;
    b.clock.advance(1s);
    watchdog.check();
    b.record_from_now();
    // Stopped: both clocks run on, and the watchdog checks once when it runs again, before the
    // stream's backlog has come.
    b.clock.advance(stop);
    watchdog.check();
    // The streamed text is evaluated only when the expectation fails, so the empty optional is not
    // dereferenced on success.
    EXPECT_FALSE(b.failure()) << b.failure()->text();
    EXPECT_EQ(b.log->matching("the process did not run for " + seconds_1(stop) + " s (not a system sleep)").size(), 1u);
    // A stream that then stays dead for the bound is one.
    for (int i = 0; i < 49; ++i) {
      // 49 steps of 100 ms give 4.9 s since the check after the stop, just under the bound. The
      // stop itself is not counted, or the longer ones would have failed already.
      b.shared->delivery_progress++;
      b.clock.advance(100ms);
      watchdog.check();
    }
    EXPECT_FALSE(b.failure()) << b.failure()->text();
    b.clock.advance(100ms);
    watchdog.check();
    ASSERT_TRUE(b.failure());
    EXPECT_EQ(b.failure()->kind, RecorderErrorKind::Stalled);
    EXPECT_EQ(b.failure()->detail, "no audio callback for 5.0 s during a recording, after 3 callbacks (bound 5.0 s)");
  }
}

TEST(CaptureWatchdog, AStreamItsServerHoldsIsWaitedForAndHasTheBoundsAfterItToComeBack) {
  // A stream whose callbacks stopped: while its server does not answer it is held, not dead (a
  // new stream would lose what the server keeps for this one); once the server answers, the
  // stream has the bound from then on, and a stream still silent after it is dead.
  struct Held final : CaptureStream {
    bool held = true;
    int asked = 0;
    base::Result<void, CaptureBackendError> set_running(bool) override { return {}; }
    std::optional<CaptureBackendError> take_pending_error() override { return std::nullopt; }
    // Counts the questions, so the test can tell how often the watchdog asks as well as how it
    // uses the answer.
    bool held_by_server() override {
      ++asked;
      return held;
    }
  } stream;
  Bench b;
  CaptureWatchdog watchdog(*b.shared, RecorderTimings{});
  b.shared->audio_callbacks = 3;
  b.record_from_now();
  // Checks every 100 ms with delivery moving and the callback count fixed at 3, so the stream's
  // answer decides the outcome.
  const auto run_for = [&](base::Nanos span) {
    for (base::Nanos passed{0}; passed < span; passed += 100ms) {
      b.shared->delivery_progress++;
      b.clock.advance(100ms);
      watchdog.check(&stream);
    }
  };
  run_for(11s);
  EXPECT_FALSE(b.failure()) << b.failure()->text();
  // Asked from the bound on about once a second, not at each check.
  EXPECT_GE(stream.asked, 5);
  // Asking at 5, 6 and so on up to 11 s makes seven questions; the range leaves room for a
  // slightly longer interval.
  EXPECT_LE(stream.asked, 7);
  EXPECT_EQ(b.log->matching("no audio callback for 5.0 s: the sound server does not answer; waiting for it").size(), 1u);
  stream.held = false;
  // The watchdog may notice the answer up to a second late because it asks only that often. So the
  // stream must survive the first 5 s after the change and be declared dead by the sixth.
  run_for(1s);
  EXPECT_FALSE(b.failure()) << b.failure()->text();
  run_for(4s);
  EXPECT_FALSE(b.failure()) << b.failure()->text();
  run_for(1s);
  ASSERT_TRUE(b.failure());
  EXPECT_EQ(b.failure()->kind, RecorderErrorKind::Stalled);
}

// Tests the free function, which compares the current time with the last check stored in the
// shared state. A take that starts exactly at that check counts as running, and a gap equal to the
// bound counts as too long, while 9.9 s does not.
TEST(CheckCaptureWatchdog, BlamesASuspensionOnlyOnARecordingThatWasRunning) {
  struct Case {
    const char* name;
    bool latched_before;
    std::optional<base::Nanos> recording_from;  // relative to the last check
    base::Nanos gap;
    bool stalls;
  };
  const Case cases[] = {
      {"take before the check", false, -2s, 30s, true},
      {"take at the check", false, 0s, 10s, true},
      {"take after the check", false, 1s, 30s, false},
      {"no take", false, std::nullopt, 30s, false},
      {"gap below the bound", false, -2s, 9900ms, false},
      {"failed before", true, -2s, 30s, false},
  };
  for (const auto& c : cases) {
    Bench b;
    // Moves away from the clock's start, so that a take 2 s before the check still has a valid
    // instant.
    b.clock.advance(10s);
    const base::Instant tick = b.clock.monotonic();
    *b.shared->watchdog.lock() = WatchdogCheck{tick, b.clock.boot_time()};
    if (c.recording_from) *b.shared->recording_start.lock() = tick + *c.recording_from;
    // Latched before the check runs, so the suspension must not replace the earlier DeviceLost.
    if (c.latched_before) (void)latch_capture_failure(*b.shared, RecorderError::of(RecorderErrorKind::DeviceLost));
    b.clock.sleep_system(c.gap);
    check_capture_watchdog(*b.shared, 10s);
    const auto failure = b.failure();
    if (c.stalls) {
      ASSERT_TRUE(failure) << c.name;
      EXPECT_EQ(failure->kind, RecorderErrorKind::Stalled) << c.name;
      EXPECT_EQ(failure->detail, fmt::format("the process was suspended for {} s during a recording (system "
                                             "sleep?), so the audio has a gap (bound 10.0 s)",
                                             seconds_1(c.gap)))
          << c.name;
    } else if (c.latched_before) {
      EXPECT_EQ(failure->kind, RecorderErrorKind::DeviceLost) << c.name;
    } else {
      EXPECT_FALSE(failure) << c.name;
    }
    // The last check stays where the device loop put it.
    EXPECT_EQ((*b.shared->watchdog.lock())->at, tick) << c.name;
  }
}

// A missing device is the one kind whose result depends on more than itself: with permission
// denied it is reported as PermissionDenied, unless the backend checks permission at start, in
// which case it stays DeviceLost.
TEST(MapStreamError, FoldsTheBackendKindsIntoTheRecordersOwn) {
  struct Case {
    BackendErrorKind kind;
    bool checks_at_start;
    MicrophonePermission permission;
    RecorderErrorKind expected;
  };
  using B = BackendErrorKind;
  using R = RecorderErrorKind;
  const auto granted = MicrophonePermission::Granted;
  const auto denied = MicrophonePermission::Denied;
  const Case cases[] = {
      {B::StreamInvalid, false, granted, R::StreamInvalidated},
      {B::DeviceRerouted, false, granted, R::StreamInvalidated},
      {B::AccessDenied, false, granted, R::PermissionDenied},
      {B::NoDevice, false, granted, R::DeviceLost},
      {B::NoDevice, false, denied, R::PermissionDenied},
      {B::NoDevice, true, denied, R::DeviceLost},
      {B::DeviceInUse, false, granted, R::Backend},
      {B::ConfigNotSupported, false, granted, R::Backend},
      {B::BufferXrun, false, granted, R::Backend},
      {B::RealtimeRefused, false, granted, R::Backend},
      {B::PlatformError, false, granted, R::Backend},
  };
  for (const auto& c : cases) {
    Bench b;
    testing::ScriptedBackend backend(b.clock);
    backend.set_checks_permission_at_start(c.checks_at_start);
    backend.set_permission(c.permission);
    b.shared->device.set(test::usb_microphone());
    b.shared->stream_start.set(b.clock.monotonic());
    // Gives the disconnect text its stream age: 12.34 s is printed as 12.3 s. The device and
    // stream start set above supply the rest of that text.
    b.clock.advance(12340ms);
    const RecorderError e = map_stream_error(backend, *b.shared, {"backend message", c.kind});
    const std::string label(backend_error_kind_name(c.kind));
    EXPECT_EQ(e.kind, c.expected) << label;
    if (c.expected == R::PermissionDenied) {
      EXPECT_EQ(e.detail, fmt::format("{}: backend message", access_denied_text)) << label;
    } else {
      EXPECT_EQ(e.detail, "backend message") << label;
    }
    if (c.expected == R::DeviceLost) {
      EXPECT_EQ(e.text(), "USB Microphone (WASAPI) disconnected 12.3 s into the stream: backend message");
    }
  }
}

// Ownership of the handler passes to the notifier, which destroys it after the call. Since the
// handler runs on another thread, the test waits for the call before it reads the recorded thread
// name.
TEST(NotifyFailure, RunsTheHandlerOnceOnItsOwnThreadAndContainsItsFault) {
  auto log = testing::LogWatch::install();
  auto calls = std::make_shared<test::HandlerCalls>();
  notify_failure(std::make_unique<test::RecordingHandler>(calls), RecorderError::of(RecorderErrorKind::NoAudio));
  ASSERT_TRUE(calls->wait_for(1));
  EXPECT_EQ(calls->threads[0], "vimse-recorder-notify");
  EXPECT_TRUE(calls->wait_destroyed());

  struct Throwing final : FailureHandler {
    void on_failure(RecorderError) override { throw std::runtime_error("handler fault"); }
  };
  // An exception leaving a thread's function would end the process, so it has to be caught there
  // and turned into an error log entry.
  notify_failure(std::make_unique<Throwing>(), RecorderError::of(RecorderErrorKind::NoAudio));
  ASSERT_TRUE(log->wait_for("the failure handler panicked"));
  EXPECT_EQ(log->matching("the failure handler panicked")[0].level, Level::Error);
  log->uninstall();
}

}  // namespace
}  // namespace vimse_recorder
