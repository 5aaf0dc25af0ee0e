/*
 * Tests the system-audio guard's restarts and its filling of the track with zeros, on a simulated
 * loopback and a stepped clock. The guard runs on its own thread, and the test moves it on by
 * advancing the clock and then waiting until the thread has entered its next wait. Because `waits`
 * is a running total, each helper must add exactly the waits its pass makes. Stalls are staged by
 * raising the microphone's length in the shared counters while the system track's length stands
 * still.
 */
#include "kvisl/mote/capture/guard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvisl/mote/capture/mic_track.hpp"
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
// so the lengths the guard reads move only when the test says.
struct Guarded {
  platform::testing::StepClock clock;
  std::shared_ptr<lb::SimLoopbackHost> host = std::make_shared<lb::SimLoopbackHost>();
  std::shared_ptr<lb::SimEndpoint> out;
  std::shared_ptr<OpptakTeller> teller = std::make_shared<OpptakTeller>();
  base::Receiver<SampleBlock> track;
  base::Sender<systemlyd::Unit> stop;
  base::Thread thread;
  base::log::ScopedCapture log;
  std::shared_ptr<std::atomic<int>> faults = std::make_shared<std::atomic<int>>(0);
  // Total waits the guard thread has made so far; a wrong count would let a test look too early or
  // block.
  int waits = 0;

  Guarded() {
    lb::SimEndpointSetup endpoint_setup;
    endpoint_setup.id = "out";
    endpoint_setup.config = {1, 16000, lb::SampleFormat::f32()};
    out = lb::add_only_output(*host, std::move(endpoint_setup));
  }
  systemlyd::LoopbackEnv env() {
    return {host, &clock, [faults = faults] {
              // Throws once per armed fault. The load comes first so that idle calls don't push
              // the counter below zero.
              if (faults->load() > 0 && faults->fetch_sub(1) > 0) throw std::runtime_error("callback fault");
            }};
  }
  // Passing false starts the guard with no loopback to watch, as when the system audio could not
  // be opened.
  void start(bool with_loopback = true) {
    auto [tx, rx] = base::make_channel<SampleBlock>();
    track = std::move(rx);
    std::optional<systemlyd::LoopbackHandle> loopback;
    if (with_loopback) loopback = MUST(systemlyd::start_loopback(tx, env()));
    auto [stop_tx, stop_rx] = base::make_channel<systemlyd::Unit>();
    stop = std::move(stop_tx);
    GuardClosure g{std::move(stop_rx), std::move(tx), std::move(loopback), 1s, teller, env()};
    thread = MUST(base::spawn_thread(guard_thread_name, 0, [g = std::move(g)]() mutable { run_system_audio_guard(std::move(g)); }));
    // Returns once the guard is in its first wait, so a clock advance afterwards is sure to reach
    // it.
    clock.await_waits(guard_thread_name, ++waits);
  }
  // A plain pass of a second.
  void pass() {
    clock.advance(1s);
    clock.await_waits(guard_thread_name, ++waits);
  }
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
      // Counting the blocks as written closes the gap to the microphone; without it the guard
      // would still see the same samples missing on the next pass.
      teller->system_lengde += b->size();
    }
    return blocks;
  }
  void end() {
    // Replacing the sender drops the old one and closes the channel, which is the guard's sign to
    // end; join then waits for it.
    stop = base::Sender<systemlyd::Unit>();
    thread.join();
  }
  std::vector<std::string> lines() { return log.messages(opptak_target); }
};

TEST(SystemAudioGuard, APoisonedMixerIsRestartedAfterThreeStalledPasses) {
  Guarded g;
  g.start();
  // Armed after start, and for one throw, so it hits the block delivered below and leaves the
  // restarted loopback unharmed.
  g.faults->store(1);
  const std::vector<float> block(1600, 0.5f);
  const auto now = g.clock.monotonic();
  EXPECT_THROW(g.out->deliver_f32(block, {now, now}), std::runtime_error);
  // Two stalled passes of 16000 microphone samples each stay silent; the third one restarts.
  for (int i = 0; i < 2; ++i) {
    g.teller->mikrofon_lengde += 16'000;
    g.pass();
  }
  EXPECT_TRUE(g.lines().empty());
  g.teller->mikrofon_lengde += 16'000;
  g.restarting_pass();
  EXPECT_EQ(g.lines(), (std::vector<std::string>{"Meeting: the system audio stopped; starting it again",
                                                  "Meeting: the system audio is back"}));
  // Nothing came from the poisoned loopback; the zero block brings the track to the microphone's.
  EXPECT_EQ(g.write_track(), std::vector<std::size_t>{48'000});
  EXPECT_FALSE(g.teller->system_borte.load());
  EXPECT_EQ(g.teller->system_omstartet.load(), 1u);
  // Two streams: the one from start and its replacement.
  EXPECT_EQ(g.out->streams_built(), 2);
  g.end();
  EXPECT_FALSE(g.out->streaming());
}

// Five passes are more than the three that make a stall, but with the microphone standing still as
// well none of them counts.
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
  // A request takes effect at the next pass, without the three stalled ones, and the guard clears
  // the flag.
  g.teller->system_igjen = true;
  g.restarting_pass();
  EXPECT_EQ(g.lines(), (std::vector<std::string>{"Meeting: the system audio starts again (asked for)",
                                                  "Meeting: the system audio is back"}));
  EXPECT_FALSE(g.teller->system_igjen.load());
  EXPECT_EQ(g.out->streams_built(), 2);
  g.end();
}

TEST(SystemAudioGuard, WithoutAnOutputEveryPassTriesAgainAndFillsTheTrack) {
  Guarded g;
  g.host->set_routed_default(nullptr);
  g.start(/*with_loopback=*/false);
  for (int i = 1; i <= 2; ++i) {
    g.teller->mikrofon_lengde += 16'000;
    g.restarting_pass();
    // Each round fills 16000, not a growing amount, because write_track has already counted the
    // round before: 32000 - 16000 in the second.
    EXPECT_EQ(g.write_track(), std::vector<std::size_t>{16'000}) << i;
  }
  EXPECT_EQ(g.lines(), (std::vector<std::string>{"Meeting: the system audio did not start again (-3)",
                                                  "Meeting: the system audio did not start again (-3)"}));
  EXPECT_FALSE(g.teller->system_borte.load());  // no loopback ever ran, so none was lost
  g.end();
}

TEST(SystemAudioGuard, AnEndedLoopbackIsRestartedAtTheNextPass) {
  Guarded g;
  g.start();
  // An error reported by the stream needs no stall count: one pass restarts it although no length
  // has moved.
  ASSERT_TRUE(g.out->raise({lb::StreamError::Kind::Other, "device invalidated"}));
  g.restarting_pass();
  EXPECT_EQ(g.lines(), (std::vector<std::string>{"Meeting: the system audio stopped; starting it again",
                                                  "Meeting: the system audio is back"}));
  g.end();
}

}  // namespace
}  // namespace kvisl::mote
