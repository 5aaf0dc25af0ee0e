/*
 * Starts capture streams on a scripted backend and checks the reported format, the refusals, the
 * error mapping and the effect of the stream's callbacks. Start owns the backend, the device
 * channel and the shared state, and its run() passes them to start_capture_stream. A successful
 * start records the device and the start time in CaptureShared, which later errors use for their
 * text; the callbacks count into the same object or send to the device channel. Tests read the
 * shared state and the channel's receiving end to see what happened.
 */
#include "capture/stream_start.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "harness.hpp"
#include "testing/scripted_backend.hpp"

namespace vimse_recorder {
namespace {

using namespace std::chrono_literals;

// One device and the surroundings a start needs. The clock is held by reference, so a test's own
// clock must be declared before its Start and outlive it.
struct Start {
  // Inside the initialiser list `clock` means the parameter, not the member. That matters because
  // `backend` is declared first and so is initialised before the reference member is bound.
  explicit Start(DeviceFormat format, const base::Clock& clock = base::system_clock()) : backend(clock), clock(clock) {
    backend.add_device(test::usb_microphone(), format);
    auto [tx, rx] = base::make_channel<DeviceCommand>();
    // Copied, not moved, because the shared state below needs a sender of its own for the same
    // channel.
    device_tx = tx;
    device_rx = std::move(rx);
    shared = std::make_shared<CaptureShared>(tx, clock);
  }
  // Can be called more than once on the same fixture, in which case the starts share one
  // CaptureShared. The 2 s are expected back as the delivery's pause_ack_bound.
  base::Result<StartedCapture, RecorderError> run(RecorderConfig config) {
    return start_capture_stream(backend, config, shared, device_tx, 2s);
  }

  testing::ScriptedBackend backend;
  const base::Clock& clock;
  base::Sender<DeviceCommand> device_tx;
  base::Receiver<DeviceCommand> device_rx;
  std::shared_ptr<CaptureShared> shared;
};

constexpr DeviceFormat stereo48{48000, 2, SampleKind::F32};

TEST(StartCaptureStream, ChoosesTheDeliveredFormatFromTheDeviceAndTheConfiguration) {
  struct Case {
    ChannelSelection channel;
    std::optional<std::uint32_t> rate;
    std::uint32_t delivery_rate;
    std::uint16_t delivery_channels;
    std::size_t frames_per_chunk;
    std::size_t ring_slots;
    bool resampled;
  };
  // Without a configured size a chunk is 10 ms at the delivered rate: 441 frames at 44100 Hz. The
  // ring is sized by the device's rate and the delivered channels, 14 s of them: 48000 * 1 * 14 =
  // 672000 slots, doubled for two channels. Asking for 16000 Hz therefore leaves the ring's size
  // as it was, since resampling comes after the ring.
  const Case cases[] = {
      {ChannelSelection::average(), std::nullopt, 48000, 1, 480, 672000, false},
      {ChannelSelection::average(), 16000, 16000, 1, 160, 672000, true},
      {ChannelSelection::all(), std::nullopt, 48000, 2, 480, 1344000, false},
      {ChannelSelection::single(1), 44100, 44100, 1, 441, 672000, true},
  };
  for (const auto& c : cases) {
    Start s(stereo48);
    RecorderConfig config;
    config.channel = c.channel;
    config.sample_rate = c.rate;
    auto started = s.run(config);
    ASSERT_TRUE(started.has_value()) << started.error().text();
    InputDeviceInfo device = test::usb_microphone();
    device.is_default = true;  // the only device the backend has
    EXPECT_EQ(started->info.device, device);
    EXPECT_EQ(started->info.device_rate, 48000u);
    EXPECT_EQ(started->info.device_channels, 2u);
    EXPECT_EQ(started->info.delivery_rate, c.delivery_rate);
    EXPECT_EQ(started->info.delivery_channels, c.delivery_channels);
    EXPECT_EQ(started->info.frames_per_chunk, c.frames_per_chunk);
    EXPECT_EQ(started->delivery.ring.capacity(), c.ring_slots);
    EXPECT_EQ(started->delivery.ring.readable(), 0u);  // pre-filled and read back
    EXPECT_EQ(started->delivery.processing.resampler.has_value(), c.resampled);
    // The optional may only be dereferenced in the cases that resample.
    if (c.resampled) {
      EXPECT_EQ(started->delivery.processing.resampler->chunk_frames(), 1024u);
    }
    // The chunk buffer counts samples: 480 frames of two channels take 960.
    EXPECT_EQ(started->delivery.processing.chunk.size(), c.frames_per_chunk * c.delivery_channels);
    EXPECT_EQ(started->delivery.pause_ack_bound, 2s);
    EXPECT_EQ(s.backend.builds(), 1);
    EXPECT_TRUE(s.shared->stream_start.is_set());
  }
}

TEST(StartCaptureStream, RefusesWhatTheDeviceCannotDeliverBeforeBuildingAnything) {
  struct Case {
    DeviceFormat format;
    ChannelSelection channel;
    std::optional<std::size_t> chunk;
    std::optional<std::uint32_t> rate;
    RecorderErrorKind kind;
    std::string text;
  };
  // Channel numbers start at 0, so 2 is the first one a stereo device lacks. 160001 frames at
  // 16000 Hz are one frame over 10 s. A device that reports 0 channels or 0 Hz gives a Backend
  // error, even when a delivery rate is asked for and the ratio could have been judged first.
  const Case cases[] = {
      {stereo48, ChannelSelection::single(2), std::nullopt, std::nullopt, RecorderErrorKind::InvalidChannel,
       "USB Microphone (WASAPI) has no such channel: channel 2 requested; the device has 2 (numbered from 0)"},
      {{16000, 1, SampleKind::I16},
       ChannelSelection::average(),
       160001,
       std::nullopt,
       RecorderErrorKind::UnsupportedFormat,
       "USB Microphone (WASAPI) cannot deliver the requested format: frames_per_chunk 160001 is more than 10 s at "
       "16000 Hz"},
      {{48000, 0, SampleKind::F32},
       ChannelSelection::average(),
       std::nullopt,
       std::nullopt,
       RecorderErrorKind::Backend,
       "USB Microphone (WASAPI) reported an error: the device reports 0 channels at 48000 Hz"},
      {{0, 2, SampleKind::F32},
       ChannelSelection::average(),
       std::nullopt,
       16000,
       RecorderErrorKind::Backend,
       "USB Microphone (WASAPI) reported an error: the device reports 2 channels at 0 Hz"},
      // Rates that share little with the delivered one: the resampler's blocks would be a second
      // of audio long.
      {{19683, 1, SampleKind::I16},
       ChannelSelection::average(),
       std::nullopt,
       16000,
       RecorderErrorKind::UnsupportedFormat,
       "USB Microphone (WASAPI) cannot deliver the requested format: cannot resample 19683 Hz to 16000 Hz: the ratio "
       "reduces to 19683:16000, too uneven for blocks of about 1024 frames"},
      {{44101, 2, SampleKind::F32},
       ChannelSelection::average(),
       std::nullopt,
       16000,
       RecorderErrorKind::UnsupportedFormat,
       "USB Microphone (WASAPI) cannot deliver the requested format: cannot resample 44101 Hz to 16000 Hz: the ratio "
       "reduces to 44101:16000, too uneven for blocks of about 1024 frames"},
  };
  for (const auto& c : cases) {
    Start s(c.format);
    RecorderConfig config;
    config.channel = c.channel;
    config.frames_per_chunk = c.chunk;
    config.sample_rate = c.rate;
    auto started = s.run(config);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().kind, c.kind);
    EXPECT_EQ(started.error().text(), c.text);
    // A refusal must come before the backend is asked for a stream, and must leave the start time
    // unset, because no stream ever ran.
    EXPECT_EQ(s.backend.builds(), 0);
    EXPECT_FALSE(s.shared->stream_start.is_set());
  }
  // The limits themselves are accepted.
  Start ok(stereo48);
  RecorderConfig config;
  config.channel = ChannelSelection::single(1);
  config.sample_rate = 16000;
  // Exactly 10 s at the delivered 16000 Hz, along with the last channel of a stereo device.
  config.frames_per_chunk = 160000;
  EXPECT_TRUE(ok.run(config).has_value());
}

TEST(StartCaptureStream, MapsTheBackendsFailures) {
  {
    Start s(stereo48);
    // Fails while opening, before a device is known, so the text names none.
    s.backend.fail_next_open({"No input device found", BackendErrorKind::NoDevice});
    auto started = s.run({});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text(), "no input device is available: No input device found");
  }
  {
    Start s(stereo48);
    s.backend.fail_next_open({"Access is denied.", BackendErrorKind::AccessDenied});
    auto started = s.run({});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, RecorderErrorKind::PermissionDenied);
    // The backend's own message is kept behind the fixed explanation, so the detail holds both.
    EXPECT_EQ(started.error().detail, std::string(access_denied_text) + ": Access is denied.");
  }
  {
    Start s(stereo48);
    // Opening works and building fails, so this text can name the device. The start time must
    // still be unset afterwards.
    s.backend.fail_next_build({"Failed to build input stream: busy", BackendErrorKind::DeviceInUse});
    auto started = s.run({});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text(),
              "USB Microphone (WASAPI) is in use by another application: Failed to build input stream: busy");
    EXPECT_FALSE(s.shared->stream_start.is_set());
  }
  {
    Start s(stereo48);
    RecorderConfig config;
    // An ID that matches no device is an error; the start does not fall back to the default device
    // that is present.
    config.device = "wasapi:{gone}";
    auto started = s.run(config);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, RecorderErrorKind::DeviceUnavailable);
    EXPECT_EQ(started.error().detail, "No input device with ID wasapi:{gone}");
  }
}

TEST(StartCaptureStream, ASecondStartKeepsTheFirstDeviceAndStreamStart) {
  base::ManualClock clock;
  Start s(stereo48, clock);
  InputDeviceInfo other = test::usb_microphone();
  other.id = "wasapi:{usb-2}";
  other.name = "Headset";
  s.backend.add_device(other, {16000, 1, SampleKind::I16});
  // The empty configuration picks the fixture's microphone although a second device has been
  // added.
  auto first = s.run({});
  ASSERT_TRUE(first);
  // Copied before the clock moves, so that a start time overwritten by the second start would
  // differ by 3 s.
  const base::Instant started_at = *s.shared->stream_start.get();
  clock.advance(3s);
  RecorderConfig config;
  config.device = "wasapi:{usb-2}";
  auto second = s.run(config);
  ASSERT_TRUE(second);
  // The result of the second start describes the new device, while the shared state goes on
  // describing the first.
  EXPECT_EQ(second->info.device.name, "Headset");
  EXPECT_EQ(s.shared->device.get()->name, "USB Microphone");
  EXPECT_EQ(*s.shared->stream_start.get(), started_at);
  // The text is built from the shared device and start time: 3.0 s is the manual clock's advance
  // since the first start.
  EXPECT_EQ(make_recorder_error(*s.shared, RecorderErrorKind::DeviceLost).text(),
            "USB Microphone (WASAPI) disconnected 3.0 s into the stream");
}

TEST(StreamErrorCallback, CountsOverrunsOnceAudioFlowsAndPassesRealErrorsOn) {
  Start s(stereo48);
  auto started = s.run({});
  ASSERT_TRUE(started);
  auto stream = s.backend.wait_for_stream();
  stream->report_error({"A buffer overrun or underrun occurred", BackendErrorKind::BufferXrun});
  EXPECT_EQ(s.shared->xrun_count, 0u);  // no audio callback yet
  // One stereo frame is enough to make the audio callback run once, and from then on overruns
  // count.
  stream->push(std::vector<float>{0.1f, 0.1f});
  stream->report_error({"A buffer overrun or underrun occurred", BackendErrorKind::BufferXrun});
  // A refused real-time priority is neither counted as an overrun nor sent to the device channel,
  // as the next two checks show.
  stream->report_error({"Real-time scheduling was refused for the audio thread", BackendErrorKind::RealtimeRefused});
  EXPECT_EQ(s.shared->xrun_count, 1u);
  EXPECT_FALSE(s.device_rx.try_recv().has_value());
  stream->report_error({"gone", BackendErrorKind::NoDevice});
  auto command = s.device_rx.try_recv();
  ASSERT_TRUE(command.has_value());
  // std::get throws if the variant holds another alternative, so the type is asserted first.
  ASSERT_TRUE(std::holds_alternative<DeviceStreamError>(*command));
  EXPECT_EQ(std::get<DeviceStreamError>(*command).error, (CaptureBackendError{"gone", BackendErrorKind::NoDevice}));
}

TEST(StartCaptureStream, ReleasingTheStreamLetsGoOfTheCallbacks) {
  Start s(stereo48);
  auto started = s.run({});
  ASSERT_TRUE(started);
  // The test keeps its own handle, so the scripted stream can still be asked and driven after the
  // capture lets go of it.
  auto stream = s.backend.wait_for_stream();
  EXPECT_EQ(s.shared.use_count(), 3);  // the test, the data callback and the error callback
  started->stream.reset();
  EXPECT_TRUE(stream->released());
  // The rest of `started` is still alive here, so the count of 1 also shows that its delivery part
  // holds no reference to the shared state.
  EXPECT_EQ(s.shared.use_count(), 1);
  // With the callbacks gone, a late block from the backend must reach nobody.
  stream->push(std::vector<float>{0.1f, 0.1f});
  EXPECT_EQ(s.shared->audio_callbacks, 0u);
}

}  // namespace
}  // namespace vimse_recorder
