// The delivery path's cost per second of 48 kHz stereo input: the capture callback's conversion
// into the ring, the ring reads, silence tracking, resampling to 16 kHz and chunking into a sink
// that does nothing. Run by hand; the share of one core is reported as "core_percent".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "capture/processing.hpp"
#include "capture/stream_start.hpp"
#include "capture/transport.hpp"
#include "testing/scripted_backend.hpp"

namespace vimse_recorder {
namespace {

class NullSink final : public Sink {
 public:
  void deliver(const AudioChunk& chunk) override { benchmark::DoNotOptimize(chunk.samples.data()); }
};

void run_delivery_path(benchmark::State& state, SampleKind kind, ChannelSelection channel, std::uint32_t out_rate) {
  constexpr std::uint32_t in_rate = 48000;
  constexpr std::uint16_t device_channels = 2;
  constexpr std::size_t packet_frames = 480;  // 10 ms, as a shared-mode device delivers

  auto [tx, rx] = base::make_channel<DeviceCommand>();
  auto shared = std::make_shared<CaptureShared>(tx);
  const ChannelMode mode = channel_mode_for(channel);
  const std::uint16_t ring_channels = mode.tag == ChannelMode::Tag::Interleaved ? device_channels : 1;
  auto [producer_end, consumer] = make_audio_ring(std::size_t{2} * in_rate * ring_channels);
  prefill_audio_ring(producer_end, consumer);
  CaptureProducer producer(mode, std::move(producer_end), shared, device_channels);

  std::optional<FftResampler> resampler;
  if (out_rate != in_rate) resampler.emplace(MUST(FftResampler::create(in_rate, out_rate, ring_channels)));
  const std::size_t chunk = (out_rate + 50) / 100;
  BlockProcessor processor(ProcessingState::create(ring_channels, in_rate, out_rate, chunk, std::move(resampler)),
                           shared, base::system_clock().monotonic());
  Recording recording;
  recording.sink = std::make_unique<NullSink>();

  std::vector<float> signal(packet_frames * device_channels);
  for (std::size_t f = 0; f < packet_frames; ++f)
    for (std::size_t c = 0; c < device_channels; ++c)
      signal[f * device_channels + c] =
          0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * double(f) / in_rate));
  const std::vector<std::byte> packet = testing::encode_samples(kind, signal);
  const std::size_t budget = ring_channels * (in_rate / 20);

  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // One second of audio: 100 packets, read back as the delivery thread does.
    for (int p = 0; p < 100; ++p) {
      producer.push_captured_block(CapturedBlock{kind, packet.data(), signal.size()});
      consumer.readable();
      while (read_whole_frames(consumer, budget, budget, ring_channels,
                               [&](std::span<const float> s) { processor.process_ring_block(&recording, false, s); })) {
      }
    }
  }
  // Each iteration is one second of audio, so its time in seconds is the share of a core.
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
  state.counters["core_percent"] = 100.0 * spent.count() / static_cast<double>(state.iterations());
  state.counters["frames_delivered"] = static_cast<double>(recording.frames_delivered);
  state.SetLabel("per second of 48 kHz stereo input");
}

void BM_DeliveryF32AverageTo16k(benchmark::State& state) {
  run_delivery_path(state, SampleKind::F32, ChannelSelection::average(), 16000);
}
void BM_DeliveryI16AverageTo16k(benchmark::State& state) {
  run_delivery_path(state, SampleKind::I16, ChannelSelection::average(), 16000);
}
void BM_DeliveryF32StereoTo16k(benchmark::State& state) {
  run_delivery_path(state, SampleKind::F32, ChannelSelection::all(), 16000);
}
void BM_DeliveryF32AverageNoResampling(benchmark::State& state) {
  run_delivery_path(state, SampleKind::F32, ChannelSelection::average(), 48000);
}

BENCHMARK(BM_DeliveryF32AverageTo16k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeliveryI16AverageTo16k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeliveryF32StereoTo16k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeliveryF32AverageNoResampling)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vimse_recorder

BENCHMARK_MAIN();
