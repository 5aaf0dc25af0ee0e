// A take's sink and its stop: who may stop it, the extra buffer and its cancellation, the padding
// of short takes, the digital-silence rule and the voice filter.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>

#include "audio_fixture.hpp"
#include "platform/audio_output.hpp"
#include "base/log.hpp"

namespace {
// The bytes this thread holds from operator new while a test counts, and their peak.
thread_local bool g_counting = false;
// Per thread, so what other threads allocate while a test counts does not enter the figure; only
// work done on the test's own thread is measured.
thread_local std::size_t g_held = 0;
thread_local std::size_t g_peak = 0;
}  // namespace

// (The replacement pair is matched; g++ only sees the malloc and free inside it.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  // malloc(0) may return null, which the next line would take for exhausted memory, so an empty
  // request asks for one byte.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  // Counts the usable size of the block rather than n, the same figure the delete can read back
  // from the pointer alone.
  if (g_counting) g_peak = std::max(g_peak, g_held += malloc_usable_size(p));
  return p;
}
void operator delete(void* p) noexcept {
  // A block allocated before counting began may be freed during it. Subtracting at most g_held
  // keeps the unsigned counter from wrapping to a huge value.
  if (g_counting && p != nullptr) g_held -= std::min(g_held, malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#include "base/testing/replaced_new.hpp"

namespace vimse::audio::testing {
namespace {

using namespace std::chrono_literals;

class Take : public AudioFixture {
 protected:
  // A 440 Hz sine at 16 kHz, so n = 16000 is one second. In the detector tests the default
  // amplitude plays speech and 0.01 plays noise.
  std::vector<float> tone(std::size_t n, float amplitude = 0.3f) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = amplitude * std::sin(2.0f * 3.14159265f * 440.0f * i / 16000.0f);
    return out;
  }
};

TEST_F(Take, OnlyTheBindingThatStartedATakeStopsIt) {
  make();
  auto& sink = begin_fed_take(VadMode::Off);
  push(sink, tone(16000));
  const auto before = manager_->stop_sequence.load();
  // A stop from another binding gets nullopt and leaves the take recording, yet it still raises
  // stop_sequence by one.
  EXPECT_EQ(stop_recording(*manager_, "transcribe_with_post_process", 0), std::nullopt);
  EXPECT_EQ(manager_->stop_sequence.load(), before + 1);
  EXPECT_EQ(manager_->take_state.lock()->kind, TakeState::Kind::Recording);

  // Set by hand to stand for a stop already under way: even the binding that owns the take is then
  // refused.
  manager_->take_state.lock()->kind = TakeState::Kind::Stopping;
  EXPECT_EQ(stop_recording(*manager_, "transcribe", 0), std::nullopt);
  manager_->take_state.lock()->kind = TakeState::Kind::Recording;

  auto samples = stop_recording(*manager_, "transcribe", 0);
  ASSERT_TRUE(samples.has_value());
  EXPECT_EQ(samples->size(), 16000u);
  EXPECT_EQ(manager_->take_state.lock()->kind, TakeState::Kind::Idle);
  EXPECT_FALSE(manager_->take_live.load());
  EXPECT_EQ(manager_->detector.lock()->kind, DetectorSlot::Kind::Loaded);
}

TEST_F(Take, ShortTakesArePaddedToOneAndAQuarterSeconds) {
  struct Case {
    std::size_t recorded;
    std::size_t returned;
  };
  // Anything from 1 to 15999 samples grows to 20000, which is 1.25 s at 16 kHz. An empty take
  // stays empty, and 16000 samples come back as they are.
  for (const auto c : {Case{0, 0}, Case{1, 20000}, Case{15999, 20000}, Case{16000, 16000}}) {
    SCOPED_TRACE(c.recorded);
    make();
    auto& sink = begin_fed_take(VadMode::Off);
    const auto audio = tone(c.recorded);
    sink.deliver_samples(audio);
    auto samples = stop_recording(*manager_, "transcribe", 0);
    ASSERT_TRUE(samples.has_value());
    ASSERT_EQ(samples->size(), c.returned);
    if (c.recorded > 0) {
      EXPECT_EQ((*samples)[0], audio[0]);
      // The padding is zeros after the audio: the first sample keeps its place and the last of a
      // padded take is 0.
      EXPECT_EQ(samples->back(), c.recorded < 16000 ? 0.0f : audio.back());
    }
  }
}

TEST_F(Take, HalfASecondOfExactZerosMarksTheMicrophoneSilent) {
  struct Case {
    const char* what;
    std::size_t frames;
    bool nan;
    bool only_zeros;
  };
  // At 16 kHz half a second is 8000 samples, so 7999 zeros fall one short of the rule.
  const Case cases[] = {
      {"8000 frames of zeros", 8000, false, true},
      {"7999 frames of zeros", 7999, false, false},
      {"one NaN among zeros", 8000, true, false},
  };
  make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto sink = new_recording_sink(energy_vad(), VadMode::Off, {}, {}, std::nullopt);
    std::vector<float> zeros(c.frames, 0.0f);
    // NaN compares unequal to zero, so this take is not silent. A check such as fabs(x) > 0 would
    // be false for NaN and miss it.
    if (c.nan) zeros[100] = std::nanf("");
    for (std::size_t at = 0; at < zeros.size(); at += kFrame) {
      // The last block may be shorter than a frame; the minimum keeps subspan inside the vector.
      const std::size_t n = std::min(kFrame, zeros.size() - at);
      sink->push_block(std::span<const float>(zeros).subspan(at, n), n, 16000, 1);
    }
    EXPECT_EQ(finish_recording_sink(std::move(sink)).only_zeros, c.only_zeros);
  }
}

TEST_F(Take, WithTheDetectorOnNoiseKeepsNothingButStillGivesLevels) {
  make();
  int levels = 0;
  int live = 0;
  auto sink = new_recording_sink(
      energy_vad(), VadMode::ShortHangover, [&](std::vector<float>) { ++levels; },
      [&](std::span<const float>) { ++live; }, std::nullopt);
  push(*sink, tone(16000, 0.01f));
  auto finished = finish_recording_sink(std::move(sink));
  EXPECT_TRUE(finished.samples.empty());
  // The live consumer hears only what the filter lets through, while the level callback also runs
  // for withheld audio.
  EXPECT_EQ(live, 0);
  EXPECT_GT(levels, 20);

  // Speech after the noise brings the withheld prefill along.
  sink = new_recording_sink(std::move(finished.detector), VadMode::ShortHangover, {}, {}, std::nullopt);
  // The detector handed back by the finished sink is used again here: eight frames of noise, then
  // four of speech.
  push(*sink, tone(8 * kFrame, 0.01f));
  push(*sink, tone(4 * kFrame));
  finished = finish_recording_sink(std::move(sink));
  // A lower bound, since frames of noise from the prefill may come in addition to the four of
  // speech.
  EXPECT_GE(finished.samples.size(), 4 * kFrame);
}

// A long take is kept in blocks; joined at the end it is every sample, in order, and the live
// consumer heard the same.
TEST_F(Take, ALongTakeComesBackWholeAndInOrder) {
  make();
  std::vector<float> heard;
  auto sink = new_recording_sink(energy_vad(), VadMode::Off, {},
                                 [&](std::span<const float> b) { heard.insert(heard.end(), b.begin(), b.end()); },
                                 std::nullopt);
  std::vector<float> take(200'000);
  // A ramp that repeats every 9973 samples, so neighbours differ and a lost, doubled or swapped
  // stretch shows in the comparison.
  for (std::size_t i = 0; i < take.size(); ++i) take[i] = static_cast<float>(i % 9973) / 9973.0f;
  // Odd block sizes, so the sink's blocks fill across deliveries.
  for (std::size_t at = 0; at < take.size();) {
    // Sizes run from 1 to 7001: at 0 gives 1, at 1 gives 919, at 920 gives 4441. The added 1
    // guarantees progress, and the minimum stops at the end of the take.
    const std::size_t n = std::min<std::size_t>(take.size() - at, 1 + (at * 7919) % 7001);
    sink->deliver_samples(std::span<const float>(take).subspan(at, n));
    at += n;
  }
  auto finished = finish_recording_sink(std::move(sink));
  EXPECT_EQ(finished.samples, take);
  EXPECT_EQ(heard, take);
}

// Five minutes of recording: what the sink holds at any moment stays near the samples kept. A
// single growing buffer holds its old and its new storage at each growth, one and a half times the
// take and more, and what it outgrew stays resident in the allocator.
TEST_F(Take, ALongTakeNeverHoldsMuchMoreThanItsSamples) {
  make();
  auto sink = new_recording_sink(energy_vad(), VadMode::Off, {}, {}, std::nullopt);
  const std::vector<float> piece(160, 0.1f);  // 10 ms
  constexpr std::size_t kPieces = 5 * 60 * 100;
  // Reset after the sink and the piece exist, so only what the deliveries allocate is counted.
  g_held = g_peak = 0;
  g_counting = true;
  for (std::size_t i = 0; i < kPieces; ++i) sink->deliver_samples(piece);
  // Counting ends before the sink is finished, so joining the blocks is outside the measure.
  g_counting = false;
  const std::size_t kept = kPieces * piece.size() * sizeof(float);
  // 30,000 pieces of 160 floats are 19,200,000 bytes; with the twentieth allowed on top, the limit
  // is 20,160,000.
  EXPECT_LE(g_peak, kept + kept / 20) << "held " << g_peak << " bytes at the peak for " << kept << " bytes of take";
  EXPECT_EQ(finish_recording_sink(std::move(sink)).samples.size(), kPieces * piece.size());
}

TEST_F(Take, TheExtraBufferKeepsRecordingAndACancelEndsItWithinASlice) {
  base::ManualClock clock;
  clock_ = &clock;
  struct Case {
    std::uint64_t buffer_ms;
    bool cancel;
  };
  for (const auto c : {Case{0, false}, Case{1000, false}, Case{1000, true}}) {
    // The added 1 tells the cancelled case (1001) from the full wait (1000) in a failure message.
    SCOPED_TRACE(c.buffer_ms + (c.cancel ? 1 : 0));
    settings([&](AppSettings& s) { s.extra_recording_buffer_ms = c.buffer_ms; });
    make();
    auto& sink = begin_fed_take(VadMode::Off);
    push(sink, tone(16000));
    base::log::ScopedCapture capture;
    const auto started = clock.monotonic();
    std::optional<std::vector<float>> samples;
    // The stop blocks on the manual clock during the buffer, so it needs its own thread while this
    // one moves time.
    std::thread stopper([&] { samples = stop_recording(*manager_, "transcribe", 0); });
    if (c.buffer_ms > 0) {
      // Time may only move once the stopper is waiting; an earlier advance would pass before its
      // sleep began and upset the exact durations below.
      clock.wait_for_waiters(1);
      if (c.cancel) {
        clock.advance(100ms);
        clock.wait_for_waiters(1);
        // The stop was called for take id 0. Raising the id makes it stale, which the stopper sees
        // when it wakes after the next 25 ms, hence 125 ms in all.
        ++manager_->take_id;
        clock.advance(25ms);
      } else {
        // Forty steps of 25 ms, each held back until the stopper waits again, so the clock does
        // not run ahead of it.
        while (clock.monotonic() - started < 1000ms) {
          clock.wait_for_waiters(1);
          clock.advance(25ms);
        }
      }
    }
    // samples is written on the stopper's thread and may be read only after the join.
    stopper.join();
    const auto took = clock.monotonic() - started;
    EXPECT_EQ(capture.contains("Extra recording buffer: sleeping 1000ms before stopping"), c.buffer_ms > 0);
    if (c.cancel) {
      EXPECT_EQ(took, 125ms);
      EXPECT_TRUE(capture.contains("Recording stop cancelled during extra buffer"));
      EXPECT_TRUE(capture.contains("Recording stop cancelled; discarding captured samples"));
      // A cancelled take gives nullopt, not an empty vector, so a caller can tell it from a take
      // without sound.
      EXPECT_EQ(samples, std::nullopt);
    } else {
      EXPECT_EQ(took, std::chrono::milliseconds(c.buffer_ms));
      ASSERT_TRUE(samples.has_value());
      EXPECT_EQ(samples->size(), 16000u);
    }
    EXPECT_EQ(manager_->take_state.lock()->kind, TakeState::Kind::Idle);
  }
}

// The state says Recording for the right binding but no sink was begun. The stop is accepted and
// answers with an empty take instead of nullopt.
TEST_F(Take, WithoutSinkOrRecorderTheStopHasNothing) {
  make();
  manager_->take_state.lock()->kind = TakeState::Kind::Recording;
  manager_->take_state.lock()->binding_id = "transcribe";
  // Set beforehand so the last check can see the stop clear it.
  manager_->last_take_silent.store(true);
  base::log::ScopedCapture capture;
  auto samples = stop_recording(*manager_, "transcribe", 0);
  ASSERT_TRUE(samples.has_value());
  EXPECT_TRUE(samples->empty());
  EXPECT_TRUE(capture.contains("Recorder not available"));
  EXPECT_FALSE(manager_->last_take_silent.load());
}

}  // namespace
}  // namespace vimse::audio::testing

namespace vimse::audio::testing {
namespace {

class Readiness : public AudioFixture {
 protected:
  struct Seen {
    int ready = 0;
    int sounds = 0;
  };
  // Runs the wait for a take whose token is `token`, after `send` decided what arrives.
  Seen wait(std::uint64_t token, bool send) {
    // The chunk, if there is one, is queued before the wait begins and the sender is then dropped,
    // so the wait can run on this thread and ends instead of blocking when nothing was sent.
    auto [tx, rx] = base::make_channel<Ready>();
    if (send) (void)tx.send(Ready{});
    { auto dropped = std::move(tx); }
    Seen seen;
    ReadinessContext context{std::move(rx), manager_, 1, token, true, [&] { ++seen.ready; }, [&] { ++seen.sounds; }};
    wait_for_microphone_ready(std::move(context));
    return seen;
  }
};

TEST_F(Readiness, TheFirstChunkReadiesACurrentTakeOnly) {
  settings([](AppSettings& s) { s.mute_while_recording = true; });
  make();
  auto output = std::make_shared<platform::SimulatedAudioOutput>();
  output->set_muted(true);
  platform::set_audio_output(output);
  ASSERT_TRUE(manager_->open_microphone_stream().has_value());
  base::log::ScopedCapture capture;

  // The token is current, but the channel closes without a chunk: neither callback runs.
  auto seen = wait(manager_->stop_sequence.load(), false);
  EXPECT_EQ(seen.ready + seen.sounds, 0);
  EXPECT_TRUE(capture.contains("Microphone readiness wait ended without receiving samples"));

  // A token one past stop_sequence belongs to no current take, so even a chunk that arrives
  // triggers no callback and no mute.
  seen = wait(manager_->stop_sequence.load() + 1, true);
  EXPECT_EQ(seen.ready + seen.sounds, 0);
  EXPECT_TRUE(capture.contains("Microphone became ready for an inactive recording"));
  EXPECT_TRUE(output->mute_calls().empty());

  seen = wait(manager_->stop_sequence.load(), true);
  EXPECT_EQ(seen.ready, 1);
  EXPECT_EQ(seen.sounds, 1);
  EXPECT_TRUE(capture.contains("Mute applied (prev_muted=Some(true))"));
  // The output was muted already, but the manager still makes its call and remembers the earlier
  // state.
  EXPECT_EQ(output->mute_calls(), std::vector<bool>{true});
  // Muted already by the manager: the next take leaves it alone; the close keeps the user's mute.
  (void)wait(manager_->stop_sequence.load(), true);
  EXPECT_EQ(output->mute_calls().size(), 1u);
  // Because the output was muted before the take, closing makes no unmute call and only clears
  // muted_by_manager.
  manager_->close_microphone_stream();
  EXPECT_EQ(output->mute_calls().size(), 1u);
  EXPECT_FALSE(manager_->mute_state.lock()->muted_by_manager);
  // The output is set globally, so it is taken out again before other tests run.
  platform::set_audio_output(nullptr);
}

}  // namespace
}  // namespace vimse::audio::testing
