#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <numbers>
#include <regex>

#include "harness.hpp"

namespace vimse_recorder {
namespace {

using namespace std::chrono_literals;
using test::Harness;
using testing::Collected;
using testing::CollectingSink;

constexpr DeviceFormat mono16{16000, 1, SampleKind::F32};

RecorderConfig config_16k(std::size_t frames_per_chunk = 160) {
  RecorderConfig c;
  c.sample_rate = 16000;
  c.frames_per_chunk = frames_per_chunk;
  c.channel = ChannelSelection::average();
  return c;
}

std::unique_ptr<CollectingSink> sink_for(const std::shared_ptr<Collected>& collected) {
  return std::make_unique<CollectingSink>(collected);
}

testing::Signal constant(float v) {
  return [v](std::uint64_t, std::uint16_t) { return v; };
}

// The closing line of a recording's report, with the times (which the test does not control)
// written as "T s" and "N ms".
std::string closing_line(testing::LogWatch& log) {
  for (const auto& l : log.lines()) {
    if (l.message.starts_with("recording stopped after") || l.message.starts_with("recording ended early after")) {
      std::string text = std::regex_replace(l.message, std::regex("after [0-9]+\\.[0-9] s"), "after T s");
      return std::regex_replace(text, std::regex("first audio after [0-9]+ ms"), "first audio after N ms");
    }
  }
  return "";
}

TEST(Delivery, A48kStereoFloatSourceBecomes16kMonoChunks) {
  Harness h({48000, 2, SampleKind::F32}, config_16k());
  auto collected = std::make_shared<Collected>();
  h.start(sink_for(collected));
  // One second of a 1 kHz tone in 10 ms packets; the left and right channels average to it.
  h.stream->push_frames(48000, [](std::uint64_t f, std::uint16_t c) {
    const float s = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * double(f) / 48000.0));
    return c == 0 ? s + 0.25f : s - 0.25f;
  });
  auto report = h.stop();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->outcome.kind, RecordingOutcome::Kind::Completed)
      << (report->outcome.error ? report->outcome.error->text() : report->outcome.panic_message);
  EXPECT_EQ(report->dropped_frames, 0u);
  EXPECT_NE(report->take_sink<CollectingSink>(), nullptr);

  ASSERT_EQ(collected->chunks.size(), 102u);
  for (const auto& c : collected->chunks) {
    EXPECT_EQ(c.samples.size(), 160u);
    EXPECT_EQ(c.sample_rate, 16000u);
    EXPECT_EQ(c.channels, 1u);
  }
  EXPECT_EQ(collected->chunks.back().valid_frames, 11u);
  auto out = collected->valid_samples();
  ASSERT_EQ(out.size(), 16000u + 171u);
  double worst = 0;
  for (std::size_t m = 400; m < 15800; ++m)
    worst =
        std::max(worst, std::abs(out[m] - 0.5 * std::sin(2 * std::numbers::pi * 1000.0 * (double(m) - 171) / 16000.0)));
  EXPECT_LT(worst, 2e-3);
  EXPECT_EQ(closing_line(*h.log), "recording stopped after T s: first audio after N ms, 16171 frames");
  EXPECT_EQ(h.log->matching("recording stopped after")[0].level, base::log::Level::Info);
}

TEST(Delivery, TheLastChunkOfARecordingIsPaddedWithZeros) {
  Harness h(mono16, config_16k());
  auto collected = std::make_shared<Collected>();
  h.start(sink_for(collected));
  h.stream->push_frames(3 * 160 + 37, constant(0.5f), 100);
  auto report = h.stop();
  ASSERT_TRUE(report);
  ASSERT_EQ(collected->chunks.size(), 4u);
  const auto& last = collected->chunks.back();
  EXPECT_EQ(last.valid_frames, 37u);
  ASSERT_EQ(last.samples.size(), 160u);
  EXPECT_EQ(std::count(last.samples.begin(), last.samples.end(), 0.0f), 123);
  EXPECT_EQ(std::count(last.samples.begin(), last.samples.begin() + 37, 0.5f), 37);
  EXPECT_EQ(closing_line(*h.log), "recording stopped after T s: first audio after N ms, 517 frames");
}

TEST(Delivery, ASinkThatThrowsEndsOnlyItsRecording) {
  struct Case {
    CollectingSink::Throw kind;
    std::string message;
  };
  const Case cases[] = {{CollectingSink::Throw::StdException, "sink failure"},
                        {CollectingSink::Throw::NonString, "non-string panic payload"}};
  for (const auto& c : cases) {
    Harness h(mono16, config_16k());
    auto collected = std::make_shared<Collected>();
    auto sink = sink_for(collected);
    sink->throw_on(3, c.kind);
    h.start(std::move(sink));
    h.stream->push_frames(10 * 160, constant(0.5f));
    ASSERT_TRUE(h.log->wait_for("the sink panicked"));
    auto report = h.stop();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->outcome.kind, RecordingOutcome::Kind::SinkPanicked);
    EXPECT_EQ(report->outcome.panic_message, c.message);
    EXPECT_NE(report->take_sink<CollectingSink>(), nullptr);
    EXPECT_EQ(collected->chunks.size(), 2u);
    EXPECT_EQ(collected->deliveries, 3u);  // nothing after the throw
    auto errors = h.log->matching("the sink panicked");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].level, base::log::Level::Error);
    EXPECT_EQ(errors[0].message, "the sink panicked; ending the recording: " + c.message);
    EXPECT_EQ(closing_line(*h.log),
              "recording ended early after T s (SinkPanicked): first audio after N ms, 320 frames");
    // The recorder itself is fine: no failure was latched and the next recording runs.
    EXPECT_FALSE(h.shared->failure.is_set());
    auto next = std::make_shared<Collected>();
    h.start(sink_for(next));
    h.stream->push_frames(160, constant(0.25f));
    auto second = h.stop();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->outcome.kind, RecordingOutcome::Kind::Completed);
    // Audio the ended recording left in the ring (if the thread had not yet discarded it) opens
    // the next one; then comes the new audio.
    auto samples = next->valid_samples();
    ASSERT_GE(samples.size(), 160u);
    EXPECT_EQ(std::count(samples.end() - 160, samples.end(), 0.25f), 160);
    EXPECT_EQ(std::count(samples.begin(), samples.end() - 160, 0.5f), static_cast<long>(samples.size() - 160));
  }
}

TEST(Delivery, OverrunsAreCountedExactlyAndReportedOnce) {
  Harness h(mono16, config_16k());
  auto collected = std::make_shared<Collected>();
  h.start(sink_for(collected));
  // The ring holds fourteen seconds (224,000 frames): one packet of 232,000 loses its newest 8,000.
  h.stream->push_frames(232'000, constant(0.5f), 232'000);
  ASSERT_TRUE(h.log->wait_for("microphone capture ring dropped 8000 frames; continuing the active recording"));
  h.stream->push_frames(232'000, constant(0.5f), 232'000);
  auto report = h.stop();
  ASSERT_TRUE(report);
  const std::uint64_t delivered = collected->valid_frames();
  EXPECT_EQ(report->outcome.kind, RecordingOutcome::Kind::Completed);
  // Every frame reaches the sink, a lost one as silence.
  EXPECT_EQ(delivered, 464'000u);
  EXPECT_GE(report->dropped_frames, 16'000u);
  // The chunks after each loss tell the sink of it.
  std::uint64_t told = 0;
  {
    std::lock_guard lock(collected->mutex);
    for (const auto& c : collected->chunks) told += c.lost_frames;
  }
  EXPECT_EQ(told, report->dropped_frames);
  EXPECT_EQ(h.log->matching("microphone capture ring dropped").size(), 1u);
  EXPECT_EQ(closing_line(*h.log),
            fmt::format("recording stopped after T s with audio dropped: first audio after N ms, {} frames, {} dropped "
                        "in 2 overruns",
                        delivered, report->dropped_frames));
  EXPECT_EQ(h.log->matching("with audio dropped")[0].level, base::log::Level::Warn);
}

// Holds the delivery thread in its first chunk until the test lets it go.
class GatedSink final : public Sink {
 public:
  GatedSink(std::shared_ptr<Collected> collected, std::shared_future<void> gate, std::promise<void> entered)
      : inner_(std::move(collected)), gate_(std::move(gate)), entered_(std::move(entered)) {}
  void deliver(const AudioChunk& chunk) override {
    if (!told_) entered_.set_value();
    told_ = true;
    gate_.wait();
    inner_.deliver(chunk);
  }

 private:
  CollectingSink inner_;
  std::shared_future<void> gate_;
  std::promise<void> entered_;
  bool told_ = false;
};

TEST(Delivery, TheSilenceOfLostFramesLiesWhereTheyWereLost) {
  Harness h(mono16, config_16k());
  auto collected = std::make_shared<Collected>();
  std::promise<void> open;
  std::promise<void> entered;
  auto held = entered.get_future();
  h.start(std::make_unique<GatedSink>(collected, open.get_future().share(), std::move(entered)));
  // The first chunk holds the delivery thread with the 480 frames it read still in the ring: the
  // next 223,520 frames fill it, and 1,000 after them find no room.
  h.stream->push_frames(480, constant(0.125f), 480);
  held.wait();
  h.stream->push_frames(223'520, constant(0.5f), 223'520);
  h.stream->push_frames(1'000, constant(0.25f), 1'000);
  ASSERT_EQ(h.shared->dropped_frames.load(), 1'000u);
  open.set_value();
  // Once there is room again, later audio follows the loss.
  collected->wait_for_valid_frames(100'000);
  h.stream->push_frames(480, constant(0.75f), 480);
  auto report = h.stop();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->dropped_frames, 1'000u);
  const std::vector<float> all = collected->valid_samples();
  ASSERT_EQ(all.size(), 480u + 223'520u + 1'000u + 480u);
  EXPECT_EQ(all[479], 0.125f);
  EXPECT_EQ(all[480], 0.5f);
  EXPECT_EQ(all[224'000 - 1], 0.5f);
  EXPECT_TRUE(std::all_of(all.begin() + 224'000, all.begin() + 225'000, [](float s) { return s == 0.0f; }));
  EXPECT_EQ(all[225'000], 0.75f);
  EXPECT_EQ(all.back(), 0.75f);
}

TEST(Delivery, TheDroppedTotalSaturates) {
  Harness h(mono16, config_16k());
  h.start(sink_for(std::make_shared<Collected>()));
  const std::uint64_t near_max = std::numeric_limits<std::uint64_t>::max() - 10;
  h.shared->dropped_frames = near_max;
  ASSERT_TRUE(h.log->wait_for("microphone capture ring dropped"));
  h.shared->dropped_frames = near_max;  // counted by the next pass, or by the stop itself
  auto report = h.stop();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->dropped_frames, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(closing_line(*h.log),
            "recording stopped after T s with audio dropped: no audio, 0 frames, 18446744073709551615 dropped in 2 "
            "overruns");
}

TEST(Delivery, AStopWhoseCallbackNeverAcknowledgesFailsAsStalled) {
  base::ManualClock clock;
  Harness h(mono16, config_16k(), 2s, clock);
  auto collected = std::make_shared<Collected>();
  h.start(sink_for(collected));
  h.stream->push_frames(1000, constant(0.5f));  // then the callback never runs again
  auto reply = h.send_stop();
  clock.wait_for_waiters(1);  // the delivery thread polls for the acknowledgement
  clock.advance(2s);
  ASSERT_EQ(reply.wait_for(20s), std::future_status::ready);
  StopReport report = reply.get();
  ASSERT_EQ(report.outcome.kind, RecordingOutcome::Kind::Failed);
  EXPECT_EQ(report.outcome.error->kind, RecorderErrorKind::Stalled);
  EXPECT_EQ(report.outcome.error->detail, "the audio callback did not run for 2.0 s while stopping");
  EXPECT_EQ(report.outcome.error->text(),
            "USB Microphone (WASAPI) stopped delivering audio 2.0 s into the stream: the audio callback did not run "
            "for 2.0 s while stopping");
  // Everything written before the stall still reached the sink.
  EXPECT_EQ(collected->valid_frames(), 1000u);
  EXPECT_EQ(h.log->matching("recording ended early")[0].message,
            "recording ended early after 2.0 s (Stalled): first audio after 0 ms, 1000 frames");
  EXPECT_TRUE(h.shared->failure.is_set());
  EXPECT_TRUE(h.shared->pause_requested);
}

TEST(Delivery, AnAcknowledgedStopEndsExactlyWhereTheCallbackPaused) {
  Harness h(mono16, config_16k());
  auto collected = std::make_shared<Collected>();
  h.start(sink_for(collected));
  // A counting signal, so that a gap or a repeat would show.
  h.stream->start_pacing(100, [](std::uint64_t f, std::uint16_t) { return static_cast<float>(f % 4096 + 1); });
  h.stream->wait_for_packets(12);
  auto report = h.stop();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->outcome.kind, RecordingOutcome::Kind::Completed);
  auto out = collected->valid_samples();
  ASSERT_GE(out.size(), 1000u);
  EXPECT_EQ(out.size() % 100, 0u);  // whole packets up to the pause, then the padded last chunk
  for (std::size_t i = 1; i < out.size(); ++i) ASSERT_EQ(std::fmod(out[i - 1], 4096.0f) + 1.0f, out[i]) << "at " << i;
  EXPECT_FALSE(h.shared->pause_requested);
  EXPECT_FALSE(h.shared->pause_acknowledged);
  // The stream flows again for the next recording.
  auto next = std::make_shared<Collected>();
  h.start(sink_for(next));
  next->wait_for_valid_frames(320);
  h.stream->stop_pacing();
}

TEST(Delivery, AStartTakesTheQueuedAudioAlong) {
  Harness h(mono16, config_16k());
  // Idle passes read and discard the ring, so the queued audio must meet the start in one wait.
  for (int attempt = 0; attempt < 20; ++attempt) {
    auto collected = std::make_shared<Collected>();
    const std::size_t queued_before = h.log->matching("the queued audio").size();
    h.stream->push_frames(480, constant(0.5f), 480);  // 30 ms
    h.start(sink_for(collected));
    const bool queued = h.log->matching("the queued audio").size() > queued_before;
    h.stream->push_frames(160, constant(0.25f));
    auto report = h.stop();
    ASSERT_TRUE(report);
    if (!queued) continue;
    EXPECT_EQ(collected->valid_frames(), 640u);
    EXPECT_EQ(collected->valid_samples()[0], 0.5f);
    return;
  }
  ADD_FAILURE() << "the queued audio never met a start";
}

TEST(Delivery, AStartOnAnEmptyRingBeginsWithTheNextAudio) {
  Harness h(mono16, config_16k());
  h.start(sink_for(std::make_shared<Collected>()));
  auto line = h.log->matching("start processed");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].level, base::log::Level::Debug);
  EXPECT_TRUE(line[0].message.ends_with(" after it was sent; the recording begins with the next audio"))
      << line[0].message;
}

TEST(Delivery, SilenceIsReported) {
  {
    Harness h(mono16, config_16k());
    h.start(sink_for(std::make_shared<Collected>()));
    h.stream->push_frames(16000, constant(0.0f), 1600);
    ASSERT_TRUE(h.stop());
    auto warn = h.log->matching("exact digital silence");
    ASSERT_EQ(warn.size(), 1u);
    EXPECT_EQ(warn[0].level, base::log::Level::Warn);
    EXPECT_EQ(warn[0].message,
              "the whole recording (1.0 s) was exact digital silence: microphone access denied, a muted device, or a "
              "stale stream");
  }
  {
    Harness h(mono16, config_16k());
    h.start(sink_for(std::make_shared<Collected>()));
    h.stream->push_frames(3200, constant(0.3f), 1600);
    h.stream->push_frames(24000, constant(0.0f), 1600);
    h.stream->push_frames(3200, constant(0.3f), 1600);
    ASSERT_TRUE(h.stop());
    auto debug = h.log->matching("exact digital silence");
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0].level, base::log::Level::Debug);
    EXPECT_EQ(debug[0].message,
              "the recording contained 1.5 s of exact digital silence: a muted device or a stalled stream");
  }
}

TEST(Delivery, PlatformOverrunsAreReportedAtStop) {
  Harness h(mono16, config_16k());
  h.stream->push_frames(160, constant(0.5f));
  h.start(sink_for(std::make_shared<Collected>()));
  h.stream->report_error({"A buffer overrun or underrun occurred", BackendErrorKind::BufferXrun});
  h.stream->report_error({"A buffer overrun or underrun occurred", BackendErrorKind::BufferXrun});
  ASSERT_TRUE(h.stop());
  EXPECT_EQ(h.log->matching("xruns")[0].message,
            "the platform reported 2 xruns during the recording: audio may be missing before the library received "
            "it, not counted in dropped_frames");
  EXPECT_EQ(h.shared->xrun_count, 0u);
}

TEST(Delivery, AFailureLatchedBeforeTheStartFailsTheRecording) {
  Harness h(mono16, config_16k());
  latch_capture_failure(*h.shared, make_recorder_error(*h.shared, RecorderErrorKind::DeviceLost));
  auto collected = std::make_shared<Collected>();
  h.start(sink_for(collected));
  h.stream->push_frames(1600, constant(0.5f));
  auto report = h.stop();
  ASSERT_TRUE(report);
  ASSERT_EQ(report->outcome.kind, RecordingOutcome::Kind::Failed);
  EXPECT_EQ(report->outcome.error->kind, RecorderErrorKind::DeviceLost);
  EXPECT_EQ(collected->deliveries, 0u);
  EXPECT_EQ(closing_line(*h.log), "recording ended early after T s (DeviceLost): no audio, 0 frames");
}

TEST(Delivery, AFailureDuringARecordingDrainsWhatCameBefore) {
  Harness h(mono16, config_16k());
  auto collected = std::make_shared<Collected>();
  h.start(sink_for(collected));
  h.stream->push_frames(1000, constant(0.5f));
  latch_capture_failure(*h.shared, make_recorder_error(*h.shared, RecorderErrorKind::DeviceLost));
  collected->wait_for_valid_frames(1000);  // drained, with the last chunk padded
  h.stream->push_frames(1000, constant(0.5f));
  auto report = h.stop();
  ASSERT_TRUE(report);
  ASSERT_EQ(report->outcome.kind, RecordingOutcome::Kind::Failed);
  EXPECT_EQ(report->outcome.error->kind, RecorderErrorKind::DeviceLost);
  EXPECT_EQ(collected->valid_frames(), 1000u);
  EXPECT_EQ(closing_line(*h.log), "recording ended early after T s (DeviceLost): first audio after N ms, 1000 frames");
}

TEST(Delivery, CloseDuringARecordingDropsTheSinkWithoutAReport) {
  Harness h(mono16, config_16k());
  auto collected = std::make_shared<Collected>();
  h.start(sink_for(collected));
  h.stream->push_frames(320, constant(0.5f));
  h.close();
  EXPECT_TRUE(collected->destroyed);
  EXPECT_TRUE(h.log->wait_for("recorder closed during a recording; discarded it"));
  EXPECT_TRUE(closing_line(*h.log).empty());
  EXPECT_TRUE(h.shared->pause_requested);
}

TEST(Delivery, AStopWithoutARecordingIsLeftUnanswered) {
  Harness h(mono16, config_16k());
  EXPECT_FALSE(h.stop().has_value());
  // The thread goes on; a recording still works.
  auto collected = std::make_shared<Collected>();
  h.start(sink_for(collected));
  h.stream->push_frames(160, constant(0.5f));
  auto report = h.stop();
  ASSERT_TRUE(report);
  EXPECT_EQ(collected->valid_frames(), 160u);
}

TEST(Delivery, TheThreadEndsWhenItsCommandChannelCloses) {
  Harness h(mono16, config_16k());
  auto collected = std::make_shared<Collected>();
  h.start(sink_for(collected));
  { auto gone = std::move(h.commands); }
  EXPECT_FALSE(h.exit.recv().has_value());
  h.thread.join();
  EXPECT_TRUE(collected->destroyed);
}

}  // namespace
}  // namespace vimse_recorder
