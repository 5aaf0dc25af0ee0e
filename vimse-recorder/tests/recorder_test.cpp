/*
 * Drives a whole recorder, from open through start, stop and close, against a scripted backend,
 * and checks results, log lines and failure-handler calls together. Audio or faults go in through
 * the scripted stream, pass through the recorder's device and delivery threads, and come out in a
 * sink, a stop report or the handler. Tests of deadlines use a manual clock that moves only when
 * told to, so a thread has to be waiting on it before it is advanced. Gates hold a platform call
 * or a sink at a known point, and must be opened again so the held thread can finish. A failure is
 * latched: it reaches the handler once, and later starts are refused with it.
 */
#include "recorder.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <regex>

#include "recorder_rig.hpp"

namespace vimse_recorder {
namespace {

using namespace std::chrono_literals;
using base::log::Level;
using test::eventually;
using test::FunctionSink;
using test::Rig;
using test::step;
using testing::Collected;
using testing::CollectingSink;

constexpr std::string_view engine = "vimse_recorder::capture::engine";

// The sink itself moves into the recorder, so the test keeps the shared Collected and reads the
// audio through that.
std::unique_ptr<CollectingSink> collecting(const std::shared_ptr<Collected>& collected) {
  return std::make_unique<CollectingSink>(collected);
}

// A sink that waits at the gate on every chunk, as a sink that does not return.
std::unique_ptr<FunctionSink> blocking(const std::shared_ptr<testing::Gate>& gate,
                                       std::shared_ptr<std::atomic<bool>> gone = nullptr) {
  // The lambda holds its own reference to the gate, because a delivery thread stuck in the sink
  // can outlast the caller's handle. The gone flag turns true when the sink is destroyed.
  return std::make_unique<FunctionSink>([gate](const AudioChunk&) { gate->pass(); }, std::move(gone));
}

TEST(Recorder, OpensRecordsStopsAndCloses) {
  // The device runs at 48000 Hz in stereo while the recorder is asked for 16000 Hz mono, so rate
  // and channels both have to be converted on the way to the sink.
  Rig rig(base::system_clock(), {48000, 2, SampleKind::F32});
  rig.open(Rig::mono16k(480));
  auto opened = rig.log->matching("opened ");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].level, Level::Info);
  EXPECT_TRUE(std::regex_match(opened[0].message,
                               std::regex("opened USB Microphone \\(WASAPI\\) in [0-9]+ ms at 48000 Hz, 2 ch; "
                                          "delivering 16000 Hz, 1 ch, 480-frame chunks")))
      << opened[0].message;

  auto collected = std::make_shared<Collected>();
  // The raw pointer is kept only to compare identities: ownership goes to start, and stop must
  // hand back this very object in its report.
  auto* sink = new CollectingSink(collected);
  ASSERT_TRUE(rig.recorder->start(std::unique_ptr<Sink>(sink)).has_value());
  EXPECT_TRUE(rig.shared().recording_start.lock()->has_value());
  // A callback of 480 frames at 48000 Hz holds 10 ms, while a delivered chunk of 480 frames at
  // 16000 Hz holds 30 ms, so each chunk needs the input of about three callbacks.
  rig.stream->start_pacing(480, testing::sine(440, 48000));
  collected->wait_for_chunks(5);

  // A second start while recording gives its sink back.
  auto other = std::make_unique<CollectingSink>();
  // The address is taken before the move, since the refused start has to return the same sink
  // rather than destroy it.
  Sink* other_ptr = other.get();
  auto again = rig.recorder->start(std::move(other));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().error.kind, RecorderErrorKind::AlreadyRecording);
  EXPECT_EQ(again.error().sink.get(), other_ptr);

  auto report = rig.recorder->stop();
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->outcome.kind, RecordingOutcome::Kind::Completed);
  EXPECT_EQ(report->sink.get(), sink);
  // The start mark exists only while a recording runs; stop clears it along with the state.
  EXPECT_FALSE(rig.shared().recording_start.lock()->has_value());

  auto second = rig.recorder->stop();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().text(), "there is no recording to stop");

  EXPECT_TRUE(rig.recorder->close().has_value());
  EXPECT_TRUE(rig.stream->released());
  // Closing again succeeds and does nothing. With the destruction that follows there are three
  // chances to log "recorder closed", and only one line may appear.
  EXPECT_TRUE(rig.recorder->close().has_value());
  rig.recorder.reset();
  EXPECT_EQ(rig.log->matching("recorder closed").size(), 1u);
  EXPECT_TRUE(rig.log->matching("closing the recorder on drop failed").empty());
  EXPECT_TRUE(rig.calls->wait_destroyed());
  EXPECT_EQ(rig.calls->count(), 0u);
}

TEST(Recorder, DeadlinesTooLongToCountMeanNoDeadline) {
  const base::Instant now{5s};
  // Half the largest Nanos value stands for "no deadline", which leaves room to do arithmetic on
  // the result without overflow.
  constexpr base::Instant never{base::Nanos::max() / 2};
  EXPECT_EQ(deadline_after(now, 2s), base::Instant{7s});
  // A negative wait gives a deadline of now, not one in the past. The cases below reach the limit
  // from each side: 5 s plus (never minus 5 s) lands exactly on never, and anything beyond it is
  // cut back to never.
  EXPECT_EQ(deadline_after(now, -2s), now);
  EXPECT_EQ(deadline_after(now, base::Nanos::max()), never);
  EXPECT_EQ(deadline_after(now, never.since_origin - 5s), never);
  EXPECT_EQ(deadline_after(base::Instant{base::Nanos::max() - 1s}, 1s), never);

  // Every wait of open, stop and close told to wait "for ever" on the real clock.
  RecorderTimings forever;
  // Adding Nanos::max() to the current time would overflow. Running the full cycle with these
  // values shows that the waits themselves also cope with the capped deadline.
  forever.open_deadline = forever.release_deadline = forever.delivery_exit_deadline = forever.stop_deadline =
      base::Nanos::max();
  Rig rig;
  rig.open(Rig::mono16k(), forever);
  auto collected = std::make_shared<Collected>();
  rig.start(collecting(collected));
  rig.stream->start_pacing(160, testing::sine(440, 16000));
  collected->wait_for_chunks(3);
  auto report = rig.recorder->stop();
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->outcome.kind, RecordingOutcome::Kind::Completed);
  EXPECT_TRUE(rig.recorder->close().has_value());
  EXPECT_TRUE(rig.stream->released());
}

TEST(Recorder, PausesTheStreamBetweenRecordingsWhenAsked) {
  Rig rig;
  RecorderConfig config = Rig::mono16k();
  // Nothing is recorded yet after open, so the first start below already has to work with a stream
  // that may be paused.
  config.pause_when_idle = true;
  rig.open(config);
  rig.stream->start_pacing(160, testing::sine(440, 16000));
  ASSERT_TRUE(rig.recorder->start(std::make_unique<CollectingSink>()).has_value());
  ASSERT_TRUE(rig.recorder->stop().has_value());
  // Polled, because stop returning does not promise that the stream has already been paused.
  EXPECT_TRUE(eventually([&] { return !rig.stream->running(); }));
  ASSERT_TRUE(rig.recorder->start(std::make_unique<CollectingSink>()).has_value());
  EXPECT_TRUE(eventually([&] { return rig.stream->running(); }));
}

TEST(Recorder, OpenRefusesABadConfigurationBeforeAnyThreadStarts) {
  struct Case {
    std::optional<std::size_t> frames_per_chunk;
    std::optional<std::uint32_t> rate;
    std::string detail;
  };
  // The middle row breaks both rules and expects the rate message, the same order as in the
  // validation on its own.
  const Case cases[] = {
      {0, std::nullopt, "frames_per_chunk must be at least 1"},
      {0, 500, "sample_rate 500 Hz is outside 1000..=768000 Hz"},
      {std::nullopt, 768001, "sample_rate 768001 Hz is outside 1000..=768000 Hz"},
  };
  for (const auto& c : cases) {
    Rig rig;
    RecorderConfig config;
    config.frames_per_chunk = c.frames_per_chunk;
    config.sample_rate = c.rate;
    auto opened = rig.try_open(config);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, RecorderErrorKind::UnsupportedFormat);
    EXPECT_EQ(opened.error().detail, c.detail);
    EXPECT_EQ(rig.backend->opens(), 0);
    // Read without waiting, unlike in the other tests: on this path the handler must already be
    // destroyed when try_open returns.
    EXPECT_TRUE(rig.calls->destroyed);
    EXPECT_EQ(rig.calls->count(), 0u);
  }

  Rig rig;
  RecorderTimings timings;
  // Equal is not enough, because stop's deadline has to be strictly longer than the bound on the
  // pause acknowledgement. Breaking this rule raises a Panic instead of returning an error, hence
  // the try block.
  timings.stop_deadline = timings.pause_ack_bound;
  try {
    (void)rig.try_open(Rig::mono16k(), timings);
    ADD_FAILURE() << "open accepted a stop deadline equal to the pause bound";
  } catch (const base::Panic& p) {
    EXPECT_STREQ(p.what(), "stop's deadline must exceed the pause-acknowledgement bound");
  }
  EXPECT_EQ(rig.backend->opens(), 0);
}

TEST(Recorder, OpenReturnsWhatTheDeviceRefused) {
  Rig rig;
  rig.backend->fail_next_open(
      {"Failed to initialize audio client: in use (os error -2004287478)", BackendErrorKind::DeviceInUse});
  auto opened = rig.try_open(Rig::mono16k());
  ASSERT_FALSE(opened.has_value());
  // The backend's DeviceInUse arrives as DeviceBusy. A failed open is logged at Warn even though
  // kind_log_level grades DeviceBusy as Error.
  EXPECT_EQ(opened.error().kind, RecorderErrorKind::DeviceBusy);
  const auto failed = rig.log->matching("open failed: ");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, Level::Warn);
  EXPECT_EQ(failed[0].message, "open failed: " + opened.error().text());
  // A failed open is reported through its return value alone: the handler is destroyed without
  // having been called.
  EXPECT_TRUE(rig.calls->wait_destroyed());
  EXPECT_EQ(rig.calls->count(), 0u);
}

TEST(Recorder, AnOpenWhoseThreadEndsWithoutAnAnswerFailsAsProcessing) {
  Rig rig;
  // The exception ends the opening attempt before it has given a result. Open must notice that
  // instead of waiting out its deadline, and its text tells of the thread's exit, not of the
  // exception's message.
  rig.backend->throw_on_next_open("the platform layer broke");
  auto opened = rig.try_open(Rig::mono16k());
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().text(),
            "audio processing failed (a bug in vimse-recorder): the device thread exited during open");
  EXPECT_EQ(rig.log->matching("open failed: " + opened.error().text()).size(), 1u);
  EXPECT_TRUE(rig.calls->wait_destroyed());
  EXPECT_EQ(rig.calls->count(), 0u);
}

TEST(Recorder, AnOpenPastItsDeadlineLeavesTheThreadToReleaseTheLateStream) {
  // The clock must outlive this test's scope, because the opening thread is detached when the
  // deadline passes.
  auto& clock = test::leaked_clock();
  Rig rig(clock);
  auto gate = rig.backend->hold_next_open();
  std::optional<base::Result<std::unique_ptr<Recorder>, RecorderError>> result;
  std::thread opener([&] { result = rig.try_open(Rig::mono16k()); });
  // Two waits are needed: the gate shows that the platform call has begun, and the waiter count
  // shows that open is blocked on the clock. Advancing before that could put the deadline 10 s
  // past the new time, and opener would never be joined.
  gate->wait_until_reached();
  clock.wait_for_waiters(1);  // open waits for its answer
  clock.advance(10s);
  opener.join();

  // The join comes first, so result is written before it is read here.
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ((*result).error().text(), "the input device did not finish opening in time: no result within 10.0 s");
  const auto detached = rig.log->matching("the opening thread is detached");
  ASSERT_EQ(detached.size(), 1u);
  EXPECT_EQ(detached[0].message,
            "the input device did not finish opening in time: no result within 10.0 s; the opening thread is detached "
            "and will release the stream if the platform call ever completes");

  // The platform finishes two seconds later.
  clock.advance(2s);
  // Only now does the platform call return. The detached thread finds that open has given up and
  // releases the stream by itself, which the log line below announces.
  gate->open();
  ASSERT_TRUE(rig.log->wait_for("released the late-opened stream"));
  EXPECT_EQ(rig.log->matching("the platform finished opening a stream after open timed out; releasing it").size(), 1u);
  EXPECT_TRUE(rig.backend->last_stream()->released());
  EXPECT_TRUE(rig.calls->wait_destroyed());
  EXPECT_EQ(rig.calls->count(), 0u);

  // The device can be opened again.
  rig.calls = std::make_shared<test::HandlerCalls>();
  // Fresh HandlerCalls are needed because the old ones are already marked destroyed. Rig::open
  // also points rig.stream at the newest stream, so the next check is about the second one.
  rig.open();
  EXPECT_FALSE(rig.stream->released());
}

TEST(Recorder, ACloseThePlatformDoesNotFinishTimesOut) {
  // An explicit close returns the timeout to its caller. A destructor cannot, so that path has to
  // log the same text instead.
  for (const bool by_destruction : {false, true}) {
    auto& clock = test::leaked_clock();
    Rig rig(clock);
    // The hold is set up before the recorder opens and takes effect when the stream is released at
    // close.
    auto gate = rig.backend->hold_next_release();
    rig.open();
    std::optional<base::Result<void, RecorderError>> closed;
    std::thread closer([&] {
      if (by_destruction) {
        rig.recorder.reset();
      } else {
        closed = rig.recorder->close();
      }
    });
    gate->wait_until_reached();
    clock.wait_for_waiters(1);  // close waits for the device thread
    // The clock has moved by nothing else, so the 5 s serve both as the release deadline and as
    // the time into the stream, and the expected text shows 5.0 s twice.
    clock.advance(5s);
    closer.join();

    const std::string text =
        "USB Microphone (WASAPI) did not finish closing in time 5.0 s into the stream: the platform did not release "
        "the stream within 5.0 s";
    const auto detached = rig.log->matching("the device thread is detached");
    ASSERT_EQ(detached.size(), 1u);
    EXPECT_EQ(detached[0].message,
              text + "; the device thread is detached and the stream may stay open until the process exits");
    if (by_destruction) {
      const auto dropped = rig.log->matching("closing the recorder on drop failed: ");
      ASSERT_EQ(dropped.size(), 1u);
      EXPECT_EQ(dropped[0].target, "vimse_recorder");
      EXPECT_EQ(dropped[0].message, "closing the recorder on drop failed: " + text);
    } else {
      ASSERT_FALSE(closed->has_value());
      EXPECT_EQ(closed->error().kind, RecorderErrorKind::CloseTimedOut);
      EXPECT_EQ(closed->error().text(), text);
      EXPECT_TRUE(rig.recorder->close().has_value());  // a close after a failed close does nothing
      rig.recorder.reset();
      EXPECT_TRUE(rig.log->matching("closing the recorder on drop failed").empty());
    }
    EXPECT_TRUE(rig.log->matching("recorder closed").empty());

    // The device thread was left behind inside the release call. Opening the gate lets it finish,
    // and rig.stream keeps the stream object alive to be examined even when the recorder is gone.
    gate->open();
    EXPECT_TRUE(eventually([&] { return rig.stream->released(); }));
  }
}

TEST(Recorder, ADeviceThatNeverCallsBackFailsWithNoAudioAfterTenSeconds) {
  auto& clock = test::leaked_clock();
  Rig rig(clock);
  rig.open();
  // Nine steps of 1 s and one of 900 ms make 9.9 s, still below the bound; the last 100 ms reach
  // exactly 10.0 s, which already counts as a failure.
  for (int i = 0; i < 9; ++i) step(clock, rig.shared(), 1s);
  step(clock, rig.shared(), 900ms);
  // The streamed text is evaluated only when the expectation fails, that is, when a failure is
  // set, so get() is not dereferenced while it is empty.
  EXPECT_FALSE(rig.shared().failure.is_set()) << rig.shared().failure.get()->text();
  step(clock, rig.shared(), 100ms);

  ASSERT_TRUE(rig.calls->wait_for(1));
  // This refers into the handler's vector and stays valid only while no further call is recorded,
  // which the count at the end confirms.
  const RecorderError& error = rig.calls->errors[0];
  EXPECT_EQ(error.kind, RecorderErrorKind::NoAudio);
  EXPECT_EQ(error.detail, "no audio 10.0 s after the stream started (bound 10.0 s)");
  // The handler runs on a thread of its own, not on the device or delivery thread.
  EXPECT_EQ(rig.calls->threads[0], "vimse-recorder-notify");
  const auto failed = rig.log->matching("recorder failed: ");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, Level::Warn);
  EXPECT_EQ(failed[0].target, engine);
  EXPECT_EQ(failed[0].message,
            "recorder failed: USB Microphone (WASAPI) never delivered audio 10.0 s into the stream: no audio 10.0 s "
            "after the stream started (bound 10.0 s)");
  // Checked without waiting: the stream has to be released before the handler is told, and without
  // any call to close.
  EXPECT_TRUE(rig.stream->released());

  // A recorder that has failed gives the sink of a start back with its failure.
  auto sink = std::make_unique<CollectingSink>();
  Sink* sink_ptr = sink.get();
  auto started = rig.recorder->start(std::move(sink));
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().error.text(), error.text());
  EXPECT_EQ(started.error().sink.get(), sink_ptr);

  ASSERT_TRUE(rig.recorder->close().has_value());
  EXPECT_EQ(rig.calls->count(), 1u);
}

TEST(Recorder, CallbacksThatStopDuringARecordingFailAsStalled) {
  auto& clock = test::leaked_clock();
  Rig rig(clock);
  rig.open();
  auto collected = std::make_shared<Collected>();
  rig.start(collecting(collected));
  rig.push(320);  // two callbacks, then nothing
  // The first check, at 1 s, is the one that sees the two callbacks, so the silence counts from
  // there. Four more seconds and 900 ms make 4.9 s of it, and the last 100 ms bring it to the
  // bound of 5.0 s.
  step(clock, rig.shared(), 1s);
  for (int i = 0; i < 4; ++i) step(clock, rig.shared(), 1s);
  step(clock, rig.shared(), 900ms);
  EXPECT_FALSE(rig.shared().failure.is_set()) << rig.shared().failure.get()->text();
  step(clock, rig.shared(), 100ms);

  ASSERT_TRUE(rig.calls->wait_for(1));
  EXPECT_EQ(rig.calls->errors[0].kind, RecorderErrorKind::Stalled);
  EXPECT_EQ(rig.calls->errors[0].detail,
            "no audio callback for 5.0 s during a recording, after 2 callbacks (bound 5.0 s)");

  // The recording ends with what came before the failure.
  auto report = rig.recorder->stop();
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->outcome.kind, RecordingOutcome::Kind::Failed);
  EXPECT_EQ(report->outcome.error->kind, RecorderErrorKind::Stalled);
  EXPECT_EQ(collected->valid_frames(), 320u);
}

TEST(Recorder, ASinkThatDoesNotReturnFailsAsSinkStalledAndIsLeftBehindAtClose) {
  auto& clock = test::leaked_clock();
  Rig rig(clock);
  rig.open();
  auto gate = std::make_shared<testing::Gate>();
  auto gone = std::make_shared<std::atomic<bool>>(false);
  rig.start(blocking(gate, gone));
  rig.push(160);
  gate->wait_until_reached();
  // The device keeps calling back while the delivery thread is held up in the sink.
  for (int i = 0; i < 10; ++i) {
    // One frame per step keeps the callbacks coming; otherwise the 5 s bound on missing callbacks
    // would be reached first and the failure would be Stalled instead of SinkStalled.
    rig.push(1);
    step(clock, rig.shared(), 1s);
  }
  EXPECT_FALSE(rig.shared().failure.is_set()) << rig.shared().failure.get()->text();
  // The check at 1 s is the first to see the stuck progress count, so ten steps make only 9 s
  // without progress. The eleventh makes 10 s, at 11.0 s into the stream.
  rig.push(1);
  step(clock, rig.shared(), 1s);

  ASSERT_TRUE(rig.calls->wait_for(1));
  EXPECT_EQ(rig.calls->errors[0].kind, RecorderErrorKind::SinkStalled);
  EXPECT_EQ(rig.calls->errors[0].detail, "the delivery thread made no progress for 10.0 s (bound 10.0 s)");
  const auto failed = rig.log->matching("recorder failed: ");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, Level::Error);
  EXPECT_EQ(failed[0].message,
            "recorder failed: the sink stopped returning 11.0 s into the stream: the delivery thread made no progress "
            "for 10.0 s (bound 10.0 s)");

  // Stop does not wait for a sink known to hang.
  auto stopped = rig.recorder->stop();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().text(), rig.calls->errors[0].text());
  EXPECT_FALSE(rig.shared().recording_start.lock()->has_value());

  {
    // Close waits for the delivery thread up to a deadline on the manual clock, and nothing else
    // moves that clock. The block ends the Advancer before the gate opens.
    test::Advancer advancer(clock, 10ms);
    EXPECT_TRUE(rig.recorder->close().has_value());
  }
  EXPECT_EQ(rig.log->matching("the delivery thread is still inside the sink; it is detached").size(), 1u);
  gate->open();
  // The thread left behind drops the sink and then logs its last line: waiting for that line keeps
  // it out of the next test's log.
  EXPECT_TRUE(rig.log->wait_for("recorder closed during a recording; discarded it"));
  EXPECT_TRUE(gone->load());
}

TEST(Recorder, AnIdleSuspensionMovesTheWatchdogsReferences) {
  auto& clock = test::leaked_clock();
  Rig rig(clock);
  rig.open();
  step(clock, rig.shared(), 2s);
  // Two minutes of system sleep between two checks: the boot-time clock counts them, the
  // monotonic clock does not.
  clock.sleep_system(120s);
  // The check after the sleep sees 120 s of sleep plus the 100 ms of this step, which gives the
  // 120.1 s in the message.
  step(clock, rig.shared(), 100ms);
  // The check records itself before it logs what it found.
  ASSERT_TRUE(rig.log->wait_for("while idle (system sleep?)", 1));
  const auto suspended = rig.log->matching("while idle (system sleep?)");
  ASSERT_EQ(suspended.size(), 1u);
  // While idle no audio is lost, so the gap is only noted at Info and the recorder keeps working.
  EXPECT_EQ(suspended[0].level, Level::Info);
  EXPECT_EQ(suspended[0].target, "vimse_recorder::capture::watchdog");
  EXPECT_EQ(suspended[0].message, "the process was suspended for 120.1 s while idle (system sleep?)");
  EXPECT_FALSE(rig.shared().failure.is_set()) << rig.shared().failure.get()->text();

  // The silence counts again from the wake-up (the awake moment of that step not counted): ten
  // seconds of it with the two seconds before.
  for (int i = 0; i < 7; ++i) step(clock, rig.shared(), 1s);
  // The 2 s before the sleep, seven steps of 1 s and these 900 ms make 9.9 s; the next 100 ms
  // complete the 10.0 s.
  step(clock, rig.shared(), 900ms);
  EXPECT_FALSE(rig.shared().failure.is_set()) << rig.shared().failure.get()->text();
  step(clock, rig.shared(), 100ms);
  ASSERT_TRUE(rig.calls->wait_for(1));
  EXPECT_EQ(rig.calls->errors[0].detail, "no audio 10.0 s after the stream started (bound 10.0 s)");
}

// The same kind of gap that is merely logged while idle ends a recording, because the audio would
// have a hole in it.
TEST(Recorder, ASuspensionDuringARecordingFailsAsStalled) {
  auto& clock = test::leaked_clock();
  Rig rig(clock);
  rig.open();
  rig.start(std::make_unique<CollectingSink>());
  rig.push(160);
  step(clock, rig.shared(), 1s);
  // A system sleep: the boot-time clock runs on, the monotonic clock does not.
  clock.sleep_system(30s);
  // The gap between two checks is 30 s asleep plus this 1 s step, so 31.0 s are reported against a
  // bound of 5.0 s.
  step(clock, rig.shared(), 1s);
  ASSERT_TRUE(rig.calls->wait_for(1));
  EXPECT_EQ(rig.calls->errors[0].kind, RecorderErrorKind::Stalled);
  EXPECT_EQ(rig.calls->errors[0].detail,
            "the process was suspended for 31.0 s during a recording (system sleep?), so the audio has a gap (bound "
            "5.0 s)");
}

TEST(Recorder, AStreamErrorFailsTheRecorderAndEndsTheRecordingWithWhatCameBefore) {
  Rig rig;
  rig.open();
  auto collected = std::make_shared<Collected>();
  rig.start(collecting(collected));
  rig.push(480);
  // 480 frames fill three chunks of 160. Waiting for them before the error makes the frame count
  // below certain rather than a race.
  collected->wait_for_chunks(3);
  // NoDevice during a stream means DeviceLost, while the same backend kind at open becomes
  // DeviceUnavailable.
  rig.stream->report_error({"the device went away", BackendErrorKind::NoDevice});

  ASSERT_TRUE(rig.calls->wait_for(1));
  const RecorderError& error = rig.calls->errors[0];
  EXPECT_EQ(error.kind, RecorderErrorKind::DeviceLost);
  // This rig uses the real clock, so the time into the stream is matched by pattern only.
  EXPECT_TRUE(std::regex_match(error.text(), std::regex("USB Microphone \\(WASAPI\\) disconnected [0-9]+\\.[0-9] s "
                                                        "into the stream: the device went away")))
      << error.text();
  EXPECT_TRUE(rig.stream->released());

  auto report = rig.recorder->stop();
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->outcome.kind, RecordingOutcome::Kind::Failed);
  EXPECT_EQ(report->outcome.error->text(), error.text());
  EXPECT_EQ(collected->valid_frames(), 480u);
  ASSERT_TRUE(rig.recorder->close().has_value());
  EXPECT_EQ(rig.calls->count(), 1u);

  // An error the stream holds is found at the next check.
  Rig idle;
  idle.open();
  // No callback reports this error; the device loop has to ask the stream for it. StreamInvalid
  // becomes StreamInvalidated on a running stream, though the translation used for open folds it
  // into Backend.
  idle.stream->set_pending_error({"rebuild the stream", BackendErrorKind::StreamInvalid});
  ASSERT_TRUE(idle.calls->wait_for(1));
  EXPECT_EQ(idle.calls->errors[0].kind, RecorderErrorKind::StreamInvalidated);
  EXPECT_EQ(idle.calls->errors[0].detail, "rebuild the stream");
}

TEST(Recorder, AFaultInTheDeviceLoopFailsTheRecorderAsProcessing) {
  Rig rig;
  rig.open();
  // The exception is thrown inside the device loop's own check. It must be caught there, become a
  // latched failure, and still leave the stream released.
  rig.stream->throw_on_pending_check("the platform layer broke");
  ASSERT_TRUE(rig.calls->wait_for(1));
  EXPECT_EQ(rig.calls->errors[0].kind, RecorderErrorKind::Processing);
  EXPECT_EQ(rig.calls->errors[0].detail, "the device thread panicked: the platform layer broke");
  const auto failed = rig.log->matching("recorder failed: ");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, Level::Error);
  EXPECT_TRUE(rig.stream->released());
  // The device thread has ended; close finds it gone.
  EXPECT_TRUE(rig.recorder->close().has_value());
}

TEST(Recorder, StopAndCloseFromInsideTheSink) {
  Rig rig;
  rig.open();
  rig.stream->start_pacing(160, testing::sine(440, 16000));

  // The promise carries the result from the delivery thread to this one.
  std::promise<base::Result<StopReport, RecorderError>> from_sink;
  // The sink runs once per chunk, and setting a promise twice throws, so asked lets only the first
  // chunk make the call.
  bool asked = false;
  Recorder* recorder = rig.recorder.get();
  ASSERT_TRUE(recorder
                  ->start(std::make_unique<FunctionSink>([&](const AudioChunk&) {
                    if (!std::exchange(asked, true)) from_sink.set_value(recorder->stop());
                  }))
                  .has_value());
  // Stop would have to wait for the very thread it is called on, so it is refused and the
  // recording continues.
  auto refused = from_sink.get_future().get();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, RecorderErrorKind::StopFromSink);
  EXPECT_EQ(rig.log->matching("stop called from inside the sink; the recording continues").size(), 1u);
  // The recording went on; a stop from another thread ends it.
  auto report = rig.recorder->stop();
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->outcome.kind, RecordingOutcome::Kind::Completed);

  std::promise<base::Result<void, RecorderError>> closed;
  // Resetting the flag is free of a race because stop has returned and the first sink no longer
  // receives chunks.
  asked = false;
  ASSERT_TRUE(recorder
                  ->start(std::make_unique<FunctionSink>([&](const AudioChunk&) {
                    if (!std::exchange(asked, true)) closed.set_value(recorder->close());
                  }))
                  .has_value());
  // Close cannot wait for its own thread either, but it succeeds: the stream is released now, and
  // the delivery thread ends after the sink returns.
  EXPECT_TRUE(closed.get_future().get().has_value());
  EXPECT_EQ(rig.log->matching("closed from inside the sink; the delivery thread exits after it returns").size(), 1u);
  EXPECT_TRUE(rig.stream->released());
  // The sink refers to closed and asked on this stack, so the test must not return before the
  // delivery thread has dropped it.
  EXPECT_TRUE(rig.log->wait_for("recorder closed during a recording; discarded it"));
}

TEST(Recorder, AStopThatGetsNoAnswerInTimeFailsAsSinkStalled) {
  for (const bool failed_before : {false, true}) {
    auto& clock = test::leaked_clock();
    Rig rig(clock);
    // With the watchdog bounds set to an hour, stop's own 5 s deadline is what fires, not the
    // watchdog's finding about the stuck sink.
    rig.open(Rig::mono16k(), test::quiet_watchdog());
    auto gate = std::make_shared<testing::Gate>();
    rig.start(blocking(gate));
    rig.push(160);
    gate->wait_until_reached();
    if (failed_before) {
      rig.stream->report_error({"unplugged", BackendErrorKind::NoDevice});
      ASSERT_TRUE(rig.calls->wait_for(1));
    }

    std::optional<base::Result<StopReport, RecorderError>> stopped;
    {
      // Stop waits on the manual clock; steps of 50 ms reach its 5 s deadline after about a
      // hundred rounds.
      test::Advancer advancer(clock, 50ms);
      stopped = rig.recorder->stop();
    }
    ASSERT_FALSE(stopped->has_value());
    const RecorderError& error = stopped->error();
    const auto lost = rig.log->matching("recording lost: ");
    // An earlier failure stays the answer, and the missed deadline is only logged as a lost
    // recording. Without one, the timeout itself becomes the failure and reaches the handler.
    if (failed_before) {
      EXPECT_EQ(error.kind, RecorderErrorKind::DeviceLost);
      ASSERT_EQ(lost.size(), 1u);
      EXPECT_EQ(lost[0].level, Level::Error);
      EXPECT_TRUE(lost[0].message.ends_with(": stop did not complete within 5.0 s")) << lost[0].message;
    } else {
      EXPECT_EQ(error.kind, RecorderErrorKind::SinkStalled);
      EXPECT_EQ(error.detail, "stop did not complete within 5.0 s");
      EXPECT_TRUE(lost.empty());
      ASSERT_TRUE(rig.calls->wait_for(1));  // latched, so the handler hears of it
      EXPECT_EQ(rig.calls->errors[0].kind, RecorderErrorKind::SinkStalled);
    }
    EXPECT_FALSE(rig.shared().recording_start.lock()->has_value());
    // The state is Idle again: a start is refused only for the failure.
    auto started = rig.recorder->start(std::make_unique<CollectingSink>());
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().error.kind, error.kind);

    // The gate opens before close, because no Advancer is running any more and a close stuck on
    // the delivery thread would never reach its deadline.
    gate->open();
    ASSERT_TRUE(rig.recorder->close().has_value());
  }
}

TEST(Recorder, APermissionRefusedAtStartIsLatched) {
  Rig rig;
  rig.open();
  // Permission is withdrawn only after open has succeeded, so the refusal can come from start
  // alone.
  rig.backend->set_checks_permission_at_start(true);
  rig.backend->set_permission(MicrophonePermission::Denied);
  auto sink = std::make_unique<CollectingSink>();
  Sink* sink_ptr = sink.get();
  auto started = rig.recorder->start(std::move(sink));
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().error.kind, RecorderErrorKind::PermissionDenied);
  // Nothing more specific is known at this point, so the detail is the bare explanation.
  EXPECT_EQ(started.error().error.detail, std::string(access_denied_text));
  EXPECT_EQ(started.error().sink.get(), sink_ptr);
  // The refusal is both returned to the caller, along with the sink, and reported to the handler.
  ASSERT_TRUE(rig.calls->wait_for(1));
  EXPECT_EQ(rig.calls->errors[0].kind, RecorderErrorKind::PermissionDenied);
}

}  // namespace
}  // namespace vimse_recorder
