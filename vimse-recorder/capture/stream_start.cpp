/*
 * Sets up a capture run: it opens the input, checks its format against the configuration, and
 * joins the platform callback to the delivery side through an audio ring. Bad channel counts,
 * rates and chunk sizes are refused before the ring is allocated or the stream built. The producer
 * end of the ring moves into the data callback and the consumer end into the returned delivery
 * state, so each side owns one end. Both callbacks also keep `shared` alive, and counts and errors
 * travel through it and the command channel.
 */
#include "capture/stream_start.hpp"

#include <algorithm>

#include "backend/errors.hpp"
#include "base/debug_fmt.hpp"
#include "base/log.hpp"

namespace vimse_recorder {
namespace {

constexpr std::string_view stream_start_log_target = "vimse_recorder::capture::engine";
// What the ring holds beyond the backlog the sound server keeps.
constexpr std::chrono::seconds kRingMargin{2};

RecorderError stream_error(const CaptureShared& shared, RecorderErrorKind kind, std::string detail) {
  RecorderError e = make_recorder_error(shared, kind);
  e.detail = std::move(detail);
  return e;
}

}  // namespace

ChannelMode channel_mode_for(const ChannelSelection& selection) {
  switch (selection.tag) {
    case ChannelSelection::Tag::All: return {ChannelMode::Tag::Interleaved, 0};
    case ChannelSelection::Tag::Average: return {ChannelMode::Tag::AverageAll, 0};
    case ChannelSelection::Tag::Single: return {ChannelMode::Tag::Single, selection.index};
  }
  // A tag outside the three cases falls back to the default mode, AverageAll with index 0.
  return {};
}

ErrorCallback make_stream_error_callback(base::Sender<DeviceCommand> device_commands,
                                         std::shared_ptr<CaptureShared> shared) {
  return [device_commands = std::move(device_commands), shared = std::move(shared)](CaptureBackendError error) {
    if (error.kind == BackendErrorKind::BufferXrun) {
      // An overrun while the stream warms up is no loss of the recording's audio.
      if (shared->audio_callbacks.load() != 0) shared->xrun_count.fetch_add(1);
      return;
    }
    // Must come before the send: the device thread latches a stream error it receives as a capture
    // failure, which would end the recording.
    if (error.kind == BackendErrorKind::RealtimeRefused) return;
    (void)device_commands.send(DeviceStreamError{std::move(error)});
  };
}

base::Result<StartedCapture, RecorderError> start_capture_stream(CaptureBackend& backend, const RecorderConfig& config,
                                                                 const std::shared_ptr<CaptureShared>& shared,
                                                                 base::Sender<DeviceCommand> stream_errors,
                                                                 base::Nanos pause_ack_bound) {
  auto opened = backend.open_input(config.device);
  if (!opened) return base::err(backend_error_to_recorder_error(opened.error(), std::nullopt));
  std::unique_ptr<OpenedInput> input = std::move(*opened);

  // Kept as a value because `input` is gone by the time the build error and the stream info need
  // it.
  const InputDeviceInfo device = input->description();
  shared->device.set(device);

  const DeviceFormat format = input->format();
  // Both values size the ring, and the rate is also the default output rate, so a zero must not
  // get past here.
  if (format.channels == 0 || format.sample_rate == 0)
    return base::err(
        stream_error(*shared, RecorderErrorKind::Backend,
                     fmt::format("the device reports {} channels at {} Hz", format.channels, format.sample_rate)));

  const ChannelMode mode = channel_mode_for(config.channel);
  // Averaging and picking give one slot per frame whatever the device has; a 6-channel device
  // fills 6 slots per frame only when interleaved.
  std::uint16_t delivered_channels = 1;
  if (mode.tag == ChannelMode::Tag::Interleaved) delivered_channels = format.channels;
  // With 2 channels, indexes 0 and 1 pass and 2 is refused. The callback adds the index to its
  // sample pointer unchecked, so this test keeps it inside the frame.
  if (mode.tag == ChannelMode::Tag::Single && mode.index >= format.channels)
    return base::err(stream_error(
        *shared, RecorderErrorKind::InvalidChannel,
        fmt::format("channel {} requested; the device has {} (numbered from 0)", mode.index, format.channels)));

  const std::uint32_t rate = config.sample_rate.value_or(format.sample_rate);
  // The default is a hundredth of a second, rounded to the nearest frame: 44100 Hz gives 441 and
  // 22050 Hz gives 221. The minimum of 1 matters below 50 Hz, where the division yields 0.
  const std::size_t frames_per_chunk =
      config.frames_per_chunk.value_or(std::max<std::size_t>(1, (std::size_t{rate} + 50) / 100));
  // Exactly ten seconds still passes: at 48000 Hz, 480000 frames are accepted and 480001 refused.
  if (frames_per_chunk > std::size_t{10} * rate)
    return base::err(
        stream_error(*shared, RecorderErrorKind::UnsupportedFormat,
                     fmt::format("frames_per_chunk {} is more than {} s at {} Hz", frames_per_chunk, 10, rate)));

  // Stays empty when the rates match. It works on the delivered channels, since the callback has
  // already averaged or picked before the ring.
  std::optional<FftResampler> resampler;
  if (format.sample_rate != rate) {
    auto made = FftResampler::create(format.sample_rate, rate, delivered_channels);
    if (!made)
      return base::err(stream_error(
          *shared, RecorderErrorKind::UnsupportedFormat,
          fmt::format("cannot resample {} Hz to {} Hz: {}", format.sample_rate, rate, made.error().message)));
    resampler.emplace(std::move(*made));
  }
  ProcessingState processing =
      ProcessingState::create(delivered_channels, format.sample_rate, rate, frames_per_chunk, std::move(resampler));

  // The held backlog of device audio, before resampling: what a process stopped or starved that
  // long finds waiting in the sound server when it runs again, which it must take whole. The server
  // keeps that much and no more, so the ring holds a margin over it: it may still hold what was not
  // yet processed when the process stopped, and the backlog comes in faster than a busy machine
  // processes it.
  auto [producer, consumer] = make_audio_ring(static_cast<std::size_t>((kHeldBacklog + kRingMargin).count()) *
                                              format.sample_rate * delivered_channels);
  // Needs both ends on this thread, so it has to run before the producer moves into the callback.
  prefill_audio_ring(producer, consumer);

  // Takes the device's own channel count, not the delivered one, because it steps through packets
  // in the device's layout.
  DataCallback data(CaptureProducer(mode, std::move(producer), shared, format.channels, format.sample_rate));
  ErrorCallback errors = make_stream_error_callback(std::move(stream_errors), shared);
  const base::Instant t0 = shared->clock.monotonic();
  auto built = std::move(*input).build_capture_stream(std::move(data), std::move(errors));
  // Dropped before the result is looked at, so the opened input is gone on failure as well as on
  // success.
  input.reset();
  if (!built) return base::err(backend_error_to_recorder_error(built.error(), device));
  const base::Instant t1 = shared->clock.monotonic();
  // Reached only after a successful build, so a failed attempt leaves no start time.
  shared->stream_start.set(t1);
  base::log::debug(stream_start_log_target, "stream built and started in {}", base::format_duration(t1 - t0));

  StartedCapture started;
  started.stream = std::move(*built);
  started.info = StreamInfo{device, format.sample_rate, format.channels, rate, delivered_channels, frames_per_chunk};
  // The callback may already be writing by now. Moving this end is harmless to it, as the storage
  // stays at its address and only the pointer and the read position move.
  started.delivery.ring = std::move(consumer);
  started.delivery.channels = delivered_channels;
  started.delivery.input_rate = format.sample_rate;
  started.delivery.output_rate = rate;
  started.delivery.pause_ack_bound = pause_ack_bound;
  started.delivery.processing = std::move(processing);
  return started;
}

}  // namespace vimse_recorder
