// Audio from the simulated host through the capture layer, the backend and the recorder, to a sink.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <numbers>
#include <thread>

#include "backend/wasapi_backend.hpp"
#include "recorder.hpp"
#include "sim_fixture.hpp"
#include "testing/collecting_sink.hpp"

namespace vimse_capture {
namespace {

using namespace std::chrono_literals;
using namespace test;
using vimse_recorder::RecordingOutcome;
using vimse_recorder::StopReport;
using vimse_recorder::testing::Collected;
using vimse_recorder::testing::CollectingSink;

vimse_recorder::RecorderConfig config_16k_mono() {
  vimse_recorder::RecorderConfig config;
  config.sample_rate = 16000;
  config.frames_per_chunk = 160;
  config.channel = vimse_recorder::ChannelSelection::average();
  return config;
}

// A recorder opened on a backend, started and stopped as its users do.
class Session {
 public:
  explicit Session(std::shared_ptr<vimse_recorder::CaptureBackend> backend) {
    auto opened = vimse_recorder::Recorder::open(std::move(backend), config_16k_mono(),
                                                 std::make_unique<CountingHandler>(failures), {});
    if (!opened) {
      ADD_FAILURE() << "the recorder did not open: " << opened.error().text();
      return;
    }
    recorder = std::move(*opened);
  }
  ~Session() {
    if (recorder) {
      EXPECT_TRUE(recorder->close());
    }
    recorder.reset();
    log_->uninstall();
  }

  // Returns once the delivery thread has taken the start, so that audio from here on is recorded.
  void start(std::shared_ptr<Collected> collected) {
    const std::size_t before = log_->matching("start processed").size();
    auto started = recorder->start(std::make_unique<CollectingSink>(std::move(collected)));
    ASSERT_TRUE(started) << started.error().error.text();
    ASSERT_TRUE(log_->wait_for("start processed", before + 1));
  }

  // Blocks until the delivery thread asks the capture callback to pause.
  bool wait_for_pause_request() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!recorder->shared()->pause_requested.load()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  std::unique_ptr<vimse_recorder::Recorder> recorder;
  std::shared_ptr<std::atomic<int>> failures = std::make_shared<std::atomic<int>>(0);

 private:
  std::shared_ptr<vimse_recorder::testing::LogWatch> log_ = vimse_recorder::testing::LogWatch::install();
};

double tone(std::uint64_t frame) { return 0.5 * std::sin(2 * std::numbers::pi * 1000.0 * double(frame) / 48000.0); }

TEST(EndToEnd, A48kStereoToneBecomes16kMonoChunksOfTheRightCountAndLevel) {
  auto sim = std::make_shared<SimHost>();
  ScopedHost scoped(sim);
  const std::u16string id = u"{0.0.1.00000000}.{5f1c2a7e-tone}";
  EndpointSpec mic =
      microphone(id, u"USB Microphone", extensible_format(48000, 2, 32, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT));
  // One second of a 1 kHz tone whose two channels average to it, then silence.
  mic.signal = [](std::uint64_t f, std::uint16_t c) {
    if (f >= 48000) return 0.0f;
    const auto s = static_cast<float>(tone(f));
    return c == 0 ? s + 0.25f : s - 0.25f;
  };
  sim->add_endpoint(mic);

  Session session(std::make_shared<WasapiBackend>());
  ASSERT_TRUE(session.recorder);
  const vimse_recorder::StreamInfo& info = session.recorder->stream_info();
  EXPECT_EQ(info.device.id, "wasapi:{0.0.1.00000000}.{5f1c2a7e-tone}");
  EXPECT_EQ(info.device.name, "USB Microphone");
  EXPECT_TRUE(info.device.is_default);
  EXPECT_EQ(info.device_rate, 48000u);
  EXPECT_EQ(info.device_channels, 2u);
  EXPECT_EQ(info.delivery_rate, 16000u);
  EXPECT_EQ(info.delivery_channels, 1u);
  EXPECT_EQ(info.frames_per_chunk, 160u);
  ASSERT_TRUE(sim->wait_until_started(id));

  auto collected = std::make_shared<Collected>();
  session.start(collected);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(sim->push(id, 480), 1u);
  ASSERT_TRUE(sim->wait_until_drained(id));

  // The packet that meets the pause request is the recording's last: 10 ms of silence.
  auto stop = std::async(std::launch::async, [&] { return session.recorder->stop(); });
  ASSERT_TRUE(session.wait_for_pause_request());
  ASSERT_EQ(sim->push(id, 480), 1u);
  auto stopped = stop.get();
  ASSERT_TRUE(stopped) << stopped.error().text();
  StopReport report = std::move(*stopped);
  EXPECT_EQ(report.outcome.kind, RecordingOutcome::Kind::Completed)
      << (report.outcome.error ? report.outcome.error->text() : report.outcome.panic_message);
  EXPECT_EQ(report.dropped_frames, 0u);
  EXPECT_EQ(session.failures->load(), 0);

  // 48,480 frames in: 16,160 frames out and the resampler's 171 frames of delay, in 160-frame chunks.
  ASSERT_EQ(collected->chunks.size(), 103u);
  for (const auto& c : collected->chunks) {
    EXPECT_EQ(c.samples.size(), 160u);
    EXPECT_EQ(c.sample_rate, 16000u);
    EXPECT_EQ(c.channels, 1u);
  }
  EXPECT_EQ(collected->chunks.back().valid_frames, 11u);
  const auto out = collected->valid_samples();
  ASSERT_EQ(out.size(), 16160u + 171u);
  double worst = 0;
  double energy = 0;
  for (std::size_t m = 400; m < 15800; ++m) {
    worst = std::max(worst, std::abs(out[m] - tone(3 * (m - 171))));
    energy += double(out[m]) * out[m];
  }
  EXPECT_LT(worst, 2e-3);
  EXPECT_NEAR(std::sqrt(energy / (15800 - 400)), 0.5 / std::sqrt(2.0), 1e-3);
}

TEST(EndToEnd, TheLinuxDefaultMicrophoneDeliversSilenceInRealTime) {
  // No host put in place: the process's own.
  auto backend = default_capture_backend();
  auto list = backend->list_input_devices();
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 1u);
  const auto& mic = list->front();
  EXPECT_EQ(mic.name, "Microphone (simulated)");
  EXPECT_EQ(mic.host, "WASAPI");
  EXPECT_TRUE(mic.id.starts_with("wasapi:{0.0.1.00000000}."));
  EXPECT_TRUE(mic.is_default);
  EXPECT_TRUE(mic.stable_id);
  EXPECT_EQ(mic.default_channels, 2u);

  Session session(backend);
  ASSERT_TRUE(session.recorder);
  EXPECT_EQ(session.recorder->stream_info().device,
            (vimse_recorder::InputDeviceInfo{mic.id, mic.name, "WASAPI", std::nullopt, 0, true, true, false}));
  auto collected = std::make_shared<Collected>();
  session.start(collected);
  // A tenth of a second of audio comes as time passes; the paced packets acknowledge the stop.
  collected->wait_for_valid_frames(1600);
  auto stopped = session.recorder->stop();
  ASSERT_TRUE(stopped) << stopped.error().text();
  EXPECT_EQ(stopped->outcome.kind, RecordingOutcome::Kind::Completed);
  EXPECT_EQ(session.failures->load(), 0);
  const auto out = collected->valid_samples();
  EXPECT_GE(out.size(), 1600u);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), static_cast<std::ptrdiff_t>(out.size()));
}

}  // namespace
}  // namespace vimse_capture
