#include "capture/processing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testing/collecting_sink.hpp"

namespace vimse_recorder {
namespace {

struct Processor {
  Processor(std::uint32_t in, std::uint32_t out, std::size_t frames_per_chunk, std::uint16_t channels = 1) {
    auto [tx, rx] = base::make_channel<DeviceCommand>();
    device_rx = std::move(rx);
    shared = std::make_shared<CaptureShared>(tx);
    std::optional<FftResampler> resampler;
    if (in != out) resampler.emplace(MUST(FftResampler::create(in, out, channels)));
    processor.emplace(ProcessingState::create(channels, in, out, frames_per_chunk, std::move(resampler)), shared,
                      base::system_clock().monotonic());
    recording.sink = std::make_unique<testing::CollectingSink>(collected);
  }

  void feed(std::span<const float> samples, std::size_t block = 2400) {
    for (std::size_t i = 0; i < samples.size(); i += block)
      processor->process_ring_block(&recording, false, samples.subspan(i, std::min(block, samples.size() - i)));
  }

  base::Receiver<DeviceCommand> device_rx;
  std::shared_ptr<CaptureShared> shared;
  std::optional<BlockProcessor> processor;
  std::shared_ptr<testing::Collected> collected = std::make_shared<testing::Collected>();
  Recording recording;
};

TEST(BlockProcessing, OneSecondAt48kGivesSixteenThousandFramesPlusTheDelay) {
  Processor p(48000, 16000, 160);
  std::vector<float> second(48000, 0.25f);
  p.feed(second);
  p.processor->finish_recording_audio(&p.recording);
  EXPECT_EQ(p.recording.frames_received, 48000u);
  EXPECT_EQ(p.recording.frames_delivered, 16000u + 171u);
  EXPECT_EQ(p.collected->valid_frames(), 16171u);
  ASSERT_EQ(p.collected->chunks.size(), 102u);  // 101 full chunks and one of 11 frames
  EXPECT_EQ(p.collected->chunks.back().valid_frames, 11u);
  for (const auto& c : p.collected->chunks) {
    EXPECT_EQ(c.samples.size(), 160u);
    EXPECT_EQ(c.sample_rate, 16000u);
    EXPECT_EQ(c.channels, 1u);
  }
  EXPECT_TRUE(p.recording.in_progress());
  EXPECT_FALSE(p.shared->failure.is_set());
  // The level holds the input's through the end of the input, 171 frames late.
  auto all = p.collected->valid_samples();
  EXPECT_NEAR(all[171 + 500], 0.25f, 1e-3);
  EXPECT_NEAR(all[16000], 0.25f, 1e-3);
}

// The silence for frames the ring lost keeps the chunks' time: each chunk is heard where the one
// before it ended, the chunks that hold the silence or begin in it too, and the first after it
// where the frames after the loss were heard.
TEST(BlockProcessing, AChunkIsPlacedByTheLossesBeforeItAlone) {
  for (const std::uint32_t in : {16000u, 48000u}) {
    SCOPED_TRACE(in);
    Processor p(in, 16000, 160);
    const base::Instant t0{base::Nanos{1'000'000'000}};
    const auto at_input = [&](std::uint64_t frames) {
      return t0 + base::Nanos{static_cast<std::int64_t>(frames * 1'000'000'000 / in)};
    };
    // 1,000 frames (at 16 kHz), then 500 lost, then the rest heard when they would have followed.
    const std::uint64_t before = in / 16, lost = in / 32;
    publish_capture_anchor(*p.shared, CaptureAnchor{0, t0});
    publish_capture_anchor(*p.shared, CaptureAnchor{before, at_input(before + lost)});
    p.shared->losses[0] = RingLoss{before, lost};
    p.shared->losses_written.store(1);
    p.feed(std::vector<float>(before + in / 4, 0.25f), in / 100);
    ASSERT_GE(p.collected->chunks.size(), 25u);
    const std::int64_t delay =
        in == 16000 ? 0 : static_cast<std::int64_t>(MUST(FftResampler::create(in, 16000, 1)).output_delay());
    for (std::size_t k = 0; k < p.collected->chunks.size(); ++k) {
      const auto& heard = p.collected->chunks[k].heard;
      ASSERT_TRUE(heard) << k;
      const std::int64_t frame = static_cast<std::int64_t>(k) * 160 - delay;
      EXPECT_NEAR(static_cast<double>((*heard - t0).count()) / 1e6, static_cast<double>(frame) / 16.0, 0.07) << k;
    }
  }
}

TEST(BlockProcessing, TheLastChunkIsPaddedWithZerosAndSaysHowMuchIsAudio) {
  Processor p(16000, 16000, 160);
  std::vector<float> audio(3 * 160 + 37, 0.5f);
  p.feed(audio, 100);
  p.processor->finish_recording_audio(&p.recording);
  ASSERT_EQ(p.collected->chunks.size(), 4u);
  const auto& last = p.collected->chunks.back();
  EXPECT_EQ(last.valid_frames, 37u);
  ASSERT_EQ(last.samples.size(), 160u);
  for (std::size_t i = 0; i < 160; ++i) EXPECT_EQ(last.samples[i], i < 37 ? 0.5f : 0.0f) << i;
  EXPECT_EQ(p.recording.frames_delivered, p.recording.frames_received);
}

TEST(BlockProcessing, SilenceIsExactZerosOnly) {
  Processor p(16000, 16000, 160, 2);
  // Stereo: 2 frames of signal, 3 of (negative) zeros, a NaN frame, 1 zero frame.
  std::vector<float> s{0.1f, 0.0f, 0.0f, 0.2f, 0.0f, -0.0f, -0.0f, -0.0f, 0.0f, 0.0f, NAN, 0.0f, 0.0f, 0.0f};
  p.feed(s);
  EXPECT_TRUE(p.recording.heard_signal);
  EXPECT_EQ(p.recording.longest_silent_run, 3u);
  EXPECT_EQ(p.recording.silent_run, 1u);

  Processor zeros(16000, 16000, 160);
  zeros.feed(std::vector<float>(500, -0.0f));
  EXPECT_FALSE(zeros.recording.heard_signal);
  EXPECT_EQ(zeros.recording.silent_run, 500u);
}

TEST(BlockProcessing, DiscardedBlocksReachNoSink) {
  Processor p(16000, 16000, 10);
  std::vector<float> audio(100, 0.5f);
  p.processor->process_ring_block(&p.recording, true, audio);
  p.processor->process_ring_block(nullptr, false, audio);
  EXPECT_EQ(p.recording.frames_received, 0u);
  EXPECT_EQ(p.collected->deliveries, 0u);
}

TEST(BlockProcessing, AProcessingFaultEndsTheRecordingWithTheFirstFailure) {
  Processor p(16000, 16000, 10);
  p.processor->fail_processing(&p.recording, "resampler error: broken");
  ASSERT_FALSE(p.recording.in_progress());
  EXPECT_EQ(p.recording.outcome->kind, RecordingOutcome::Kind::Failed);
  EXPECT_EQ(p.recording.outcome->error->text(),
            "audio processing failed (a bug in vimse-recorder): resampler error: broken");
  EXPECT_TRUE(std::holds_alternative<DeviceWake>(*p.device_rx.try_recv()));

  // A second fault keeps the first failure.
  Processor q(16000, 16000, 10);
  latch_capture_failure(*q.shared, RecorderError::of(RecorderErrorKind::DeviceLost));
  q.processor->fail_processing(&q.recording, "later");
  EXPECT_EQ(q.recording.outcome->error->kind, RecorderErrorKind::DeviceLost);
}

}  // namespace
}  // namespace vimse_recorder
