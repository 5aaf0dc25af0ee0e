#include "4_product/mote/capture/guard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "4_product/mote/capture/mic_track.hpp"
#include "base/log.hpp"
#include "loopback/sim_loopback.hpp"
#include "loopback/sim_output.hpp"
#include "platform/testing/step_clock.hpp"

namespace kvisl::mote {
namespace {

using namespace std::chrono_literals;
using systemlyd::SampleBlock;
namespace lb = vimse_capture::loopback;

// The guard over a loopback on the simulated host; the test plays the system track's writer,
// so the lengths the guard reads move only when the test says. The meeting begins at the clock's
// start, and every capture counts what it sends to the track, as the meeting's set-up has it.
struct Guarded {
  platform::testing::StepClock clock;
  const base::Instant origin = clock.monotonic();
  std::shared_ptr<std::atomic<std::uint64_t>> sent = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<std::uint64_t>> delivered = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<lb::SimLoopbackHost> host = std::make_shared<lb::SimLoopbackHost>();
  std::shared_ptr<lb::SimEndpoint> out;
  std::shared_ptr<OpptakTeller> teller = std::make_shared<OpptakTeller>();
  base::Receiver<SampleBlock> track;
  base::Sender<systemlyd::Unit> stop;
  base::Thread thread;
  base::log::ScopedCapture log;
  std::shared_ptr<std::atomic<int>> faults = std::make_shared<std::atomic<int>>(0);
  int waits = 0;

  Guarded() {
    lb::SimEndpointSetup endpoint_setup;
    endpoint_setup.id = "out";
    endpoint_setup.config = {1, 16000, lb::SampleFormat::f32()};
    out = lb::add_only_output(*host, std::move(endpoint_setup));
  }
  systemlyd::LoopbackEnv env() {
    return {host, &clock,
            [faults = faults] {
              if (faults->load() > 0 && faults->fetch_sub(1) > 0) throw std::runtime_error("callback fault");
            },
            origin, sent, delivered};
  }
  void start(bool with_loopback = true) {
    auto [tx, rx] = base::make_channel<SampleBlock>();
    track = std::move(rx);
    std::optional<systemlyd::LoopbackHandle> loopback;
    if (with_loopback) loopback = MUST(systemlyd::start_loopback(tx, env()));
    auto [stop_tx, stop_rx] = base::make_channel<systemlyd::Unit>();
    stop = std::move(stop_tx);
    GuardClosure g{std::move(stop_rx), std::move(tx), std::move(loopback), 1s, teller, env()};
    thread = MUST(base::spawn_thread(guard_thread_name, 0, [g = std::move(g)]() mutable { run_system_audio_guard(std::move(g)); }));
    clock.await_waits(guard_thread_name, ++waits);
  }
  // A plain pass of a second.
  void pass() {
    clock.advance(1s);
    clock.await_waits(guard_thread_name, ++waits);
  }
  // A pass that wakes `late` past its deadline, as after the program or the machine stood still.
  void late_pass(base::Nanos late) {
    clock.advance(1s + late);
    clock.await_waits(guard_thread_name, ++waits);
  }
  // A block of 0.1 s from the speakers, heard now.
  void give() {
    const auto now = clock.monotonic();
    ASSERT_TRUE(out->deliver_f32(std::vector<float>(1600, 0.5f), {now, now}));
  }
  // A second of the meeting: the microphone's track grows, and so does the system track, as the
  // capture's fill grows it when its stream gives nothing.
  void second() {
    teller->mikrofon_lengde += 16'000;
    teller->system_lengde += 16'000;
  }
  std::uint32_t restarts() const { return teller->system_omstartet.load(); }
  // A pass that restarts: its 100 ms pause, then the new loopback's report.
  void restarting_pass() {
    clock.advance(1s);
    clock.await_waits(guard_thread_name, ++waits);  // the pause
    clock.advance(100ms);
    waits += 2;  // the report's wait, then the next pass
    clock.await_waits(guard_thread_name, waits);
  }
  // What reached the track so far, written as the system-track writer would.
  std::vector<std::size_t> write_track() {
    std::vector<std::size_t> blocks;
    while (auto b = track.try_recv()) {
      blocks.push_back(b->size());
      teller->system_lengde += b->size();
    }
    return blocks;
  }
  // Every sample that reached the track so far.
  std::vector<float> take_track() {
    std::vector<float> all;
    while (auto b = track.try_recv()) all.insert(all.end(), b->begin(), b->end());
    return all;
  }
  void end() {
    stop = base::Sender<systemlyd::Unit>();
    thread.join();
  }
  std::vector<std::string> lines() { return log.messages(opptak_target); }
};

TEST(SystemAudioGuard, APoisonedMixerIsRestartedAfterThreeStalledPasses) {
  Guarded g;
  g.start();
  g.faults->store(1);
  const std::vector<float> block(1600, 0.5f);
  const auto now = g.clock.monotonic();
  EXPECT_THROW(g.out->deliver_f32(block, {now, now}), std::runtime_error);
  // The first pass sees the block the stream gave; three more see nothing.
  for (int i = 0; i < 3; ++i) {
    g.teller->mikrofon_lengde += 16'000;
    g.pass();
  }
  EXPECT_TRUE(g.lines().empty());
  g.teller->mikrofon_lengde += 16'000;
  g.restarting_pass();
  EXPECT_EQ(g.lines(), (std::vector<std::string>{"Meeting: the system audio stopped; starting it again",
                                                  "Meeting: the system audio is back"}));
  // Nothing came from the poisoned loopback; the silence brings the track to the restart's 4.1 s,
  // not to the microphone's 4 s.
  EXPECT_EQ(g.write_track(), std::vector<std::size_t>{65'600});
  EXPECT_FALSE(g.teller->system_borte.load());
  EXPECT_EQ(g.teller->system_omstartet.load(), 1u);
  EXPECT_EQ(g.out->streams_built(), 2);
  g.end();
  EXPECT_FALSE(g.out->streaming());
}

TEST(SystemAudioGuard, AStillMicrophoneCountsNoStall) {
  Guarded g;
  g.start();
  for (int i = 0; i < 5; ++i) g.pass();
  EXPECT_TRUE(g.lines().empty());
  EXPECT_EQ(g.teller->system_omstartet.load(), 0u);
  g.end();
}

TEST(SystemAudioGuard, ARequestRestartsAHealthyLoopback) {
  Guarded g;
  g.start();
  g.teller->system_igjen = true;
  g.restarting_pass();
  EXPECT_EQ(g.lines(), (std::vector<std::string>{"Meeting: the system audio starts again (asked for)",
                                                  "Meeting: the system audio is back"}));
  EXPECT_FALSE(g.teller->system_igjen.load());
  EXPECT_EQ(g.out->streams_built(), 2);
  g.end();
}

TEST(SystemAudioGuard, WithoutAnOutputEveryPassTriesAgainAndFillsTheTrackWithTheTime) {
  Guarded g;
  g.host->set_routed_default(nullptr);
  g.start(/*with_loopback=*/false);
  for (int i = 1; i <= 2; ++i) {
    // A microphone that lags the time does not set the system track's length.
    g.teller->mikrofon_lengde += 8'000;
    g.restarting_pass();
    EXPECT_EQ(g.write_track(), std::vector<std::size_t>{17'600}) << i;  // each pass's 1.1 s
  }
  EXPECT_EQ(g.lines(), (std::vector<std::string>{"Meeting: the system audio did not start again (-3)",
                                                  "Meeting: the system audio did not start again (-3)"}));
  EXPECT_FALSE(g.teller->system_borte.load());  // no loopback ever ran, so none was lost
  // Ended half a second into its next pass, the guard brings the track to that instant.
  g.clock.advance(500ms);
  g.end();
  EXPECT_EQ(g.write_track(), std::vector<std::size_t>{8'000});
}

TEST(SystemAudioGuard, ARestartedCaptureIsPlacedByItsInstantsOnTheMeetingsTimeline) {
  enum class Cause { Asked, Ended, Stalled };
  struct Case {
    const char* what;
    Cause cause;
    int restart_s;  // the pass that restarts
  };
  const std::vector<Case> cases = {
      {"asked for", Cause::Asked, 1},
      {"the stream ended", Cause::Ended, 1},
      // The first pass sees the audio heard at the start; three more see nothing.
      {"stalled while the microphone moved", Cause::Stalled, 4},
  };
  for (const auto& c : cases) {
    Guarded g;
    g.start();
    // 0.1 s of audio heard at the start, then nothing more from the first capture.
    const auto t0 = g.clock.monotonic();
    ASSERT_TRUE(g.out->deliver_f32(std::vector<float>(1600, 0.25f), {t0, t0})) << c.what;
    if (c.cause == Cause::Asked) g.teller->system_igjen = true;
    if (c.cause == Cause::Ended) ASSERT_TRUE(g.out->raise({lb::StreamError::Kind::Other, "device invalidated"}));
    for (int s = 1; s < c.restart_s; ++s) {
      g.teller->mikrofon_lengde += 8'000;  // a microphone at half the time's pace
      g.pass();
    }
    g.teller->mikrofon_lengde += 8'000;
    g.restarting_pass();
    ASSERT_EQ(g.teller->system_omstartet.load(), 1u) << c.what;
    // The new capture, begun 0.1 s after the restart's pass, gives 0.1 s heard 0.2 s later.
    const base::Instant restarted = t0 + std::chrono::seconds(c.restart_s);
    g.clock.advance(300ms);
    ASSERT_TRUE(g.out->deliver_f32(std::vector<float>(1600, 0.5f), {g.clock.monotonic(), restarted + 300ms}))
        << c.what;
    // Asked to start again at the next pass, a second later, it places its audio the same way.
    g.teller->system_igjen = true;
    g.restarting_pass();
    ASSERT_EQ(g.teller->system_omstartet.load(), 2u) << c.what;
    g.clock.advance(300ms);
    ASSERT_TRUE(g.out->deliver_f32(std::vector<float>(1600, 0.75f), {g.clock.monotonic(), restarted + 1700ms}))
        << c.what;
    g.end();
    const std::vector<float> track = g.take_track();
    // On the meeting's timeline: the first audio at 0, each new capture's at its instant, and
    // silence between.
    const std::size_t at = 16 * static_cast<std::size_t>(c.restart_s * 1000 + 300);
    const std::size_t at2 = at + 16 * 1400;
    ASSERT_EQ(track.size(), at2 + 1600) << c.what;
    const auto count = [&](std::size_t from, std::size_t to, float value) {
      return static_cast<std::size_t>(std::count(track.begin() + static_cast<std::ptrdiff_t>(from),
                                                 track.begin() + static_cast<std::ptrdiff_t>(to), value));
    };
    EXPECT_EQ(count(0, 1600, 0.25f), 1600u) << c.what;
    EXPECT_EQ(count(1600, at, 0.0f), at - 1600) << c.what;
    EXPECT_EQ(count(at, at + 1600, 0.5f), 1600u) << c.what;
    EXPECT_EQ(count(at + 1600, at2, 0.0f), at2 - at - 1600) << c.what;
    EXPECT_EQ(count(at2, at2 + 1600, 0.75f), 1600u) << c.what;
  }
}

// A stream that gives nothing stalls though the capture's fill keeps the track's length; one that
// has given nothing since its start may be silent by design, and counts no stall until it gives.
TEST(SystemAudioGuard, AStallIsJudgedByWhatTheStreamGaveNotByTheTracksLength) {
  Guarded g;
  g.start();
  const auto passes = [&](int n) {
    for (int i = 0; i < n; ++i) {
      g.second();
      g.pass();
    }
  };
  // A block given, then nothing: the pass that sees it, then three stalled passes, the third of
  // which starts the capture again.
  const auto given_then_stalled = [&] {
    g.give();
    const std::uint32_t before = g.restarts();
    passes(3);
    EXPECT_EQ(g.restarts(), before);
    g.second();
    g.restarting_pass();
    EXPECT_EQ(g.restarts(), before + 1);
  };
  // Nothing given since the start: no stall, however long.
  passes(5);
  EXPECT_EQ(g.restarts(), 0u);
  given_then_stalled();
  EXPECT_EQ(g.lines(), (std::vector<std::string>{"Meeting: the system audio stopped; starting it again",
                                                  "Meeting: the system audio is back"}));
  // The new capture gives nothing either: a restart did not change that, and another would not.
  passes(6);
  EXPECT_EQ(g.restarts(), 1u);
  // Once it has given audio, it stalls as the first did.
  given_then_stalled();
  g.end();
}

// The whole program stood still (stopped, or starved of the processor): when it runs again the
// microphone's backlog may reach its track before the capture's threads have run, and the
// capture's may take a while. That is no stall: the count starts afresh from the capture's first
// block after it, and a capture that then stalls is started again as before.
TEST(SystemAudioGuard, AProgramThatStoodStillCountsNoStallUntilTheCaptureGivesAgain) {
  Guarded g;
  g.start();
  for (int i = 0; i < 3; ++i) {
    g.give();
    g.second();
    g.pass();
  }
  // Stood still for 15 s, and then more passes than a stall takes before the capture gives.
  for (int i = 0; i < 15; ++i) g.second();
  g.late_pass(14s);
  for (int i = 0; i < 4; ++i) {
    g.second();
    g.pass();
  }
  EXPECT_EQ(g.restarts(), 0u);
  EXPECT_TRUE(g.lines().empty());
  // Giving again, then nothing: three stalled passes start it again.
  g.give();
  for (int i = 0; i < 3; ++i) {
    g.second();
    g.pass();
  }
  EXPECT_EQ(g.restarts(), 0u);
  g.second();
  g.restarting_pass();
  EXPECT_EQ(g.restarts(), 1u);
  EXPECT_EQ(g.lines(), (std::vector<std::string>{"Meeting: the system audio stopped; starting it again",
                                                  "Meeting: the system audio is back"}));
  g.end();
}

TEST(SystemAudioGuard, AnEndedLoopbackIsRestartedAtTheNextPass) {
  Guarded g;
  g.start();
  ASSERT_TRUE(g.out->raise({lb::StreamError::Kind::Other, "device invalidated"}));
  g.restarting_pass();
  EXPECT_EQ(g.lines(), (std::vector<std::string>{"Meeting: the system audio stopped; starting it again",
                                                  "Meeting: the system audio is back"}));
  g.end();
}

}  // namespace
}  // namespace kvisl::mote
