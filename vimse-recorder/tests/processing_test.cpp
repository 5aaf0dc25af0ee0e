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
