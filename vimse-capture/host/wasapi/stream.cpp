/*
 * Prepares a shared-mode capture client, watches the default device and runs the loop of the
 * stream's thread. Preparation fills a PreparedCapture, which the thread then owns through its
 * StreamRunState. Commands arrive over a channel and are announced by an event, packets by a
 * second event, and default-device changes by an optional third, and the loop waits on them
 * together. Each packet goes to the data callback while its buffer is still held; failures go to a
 * shared error callback under a lock. The client starts only when a Play command is taken.
 */
#include "host/wasapi/stream.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "host/wasapi/activation.hpp"
#include "host/wasapi/com.hpp"
#include "base/thread.hpp"

namespace vimse_capture {
namespace {

using host::DataFlow;
using host::Role;

CaptureError invalid_input(const char* text) { return CaptureError::of(CaptureErrorKind::InvalidInput, text); }

}  // namespace

host::REFERENCE_TIME buffer_duration_of(const CaptureStreamConfig& config) {
  // Zero leaves the buffer size to the engine. Otherwise adding half the rate rounds to nearest:
  // 512 frames at 44100 Hz are 116099.77 units and give 116100. The product is formed in 64 bits,
  // and the rate must not be zero, which prepare_input_stream checks before it calls this.
  if (!config.fixed_buffer_frames) return 0;
  const std::uint64_t rate = config.sample_rate;
  return static_cast<host::REFERENCE_TIME>((std::uint64_t{*config.fixed_buffer_frames} * 10'000'000 + rate / 2) / rate);
}

std::optional<host::WaveFormat> wave_format_of(SampleFormat format, std::uint16_t channels, std::uint32_t rate) {
  host::WaveFormat f;
  std::uint16_t bits = 0;
  std::uint16_t valid = 0;
  switch (format) {
    // These two use the plain PCM tag with no extension, hence an extension size of 0.
    case SampleFormat::U8:
    case SampleFormat::I16:
      bits = format == SampleFormat::U8 ? 8 : 16;
      f.format_tag = host::WAVE_FORMAT_PCM;
      f.cb_size = 0;
      valid = bits;
      f.sub_format = host::KSDATAFORMAT_SUBTYPE_PCM;
      break;
    // I24 travels in a 32-bit container with 24 valid bits, so its container size equals that of
    // I32 and only the valid bits tell them apart. read_packets relies on this layout when it
    // shifts the samples.
    case SampleFormat::I24:
    case SampleFormat::I32:
    case SampleFormat::I64:
      bits = format == SampleFormat::I64 ? 64 : 32;
      valid = format == SampleFormat::I24 ? 24 : bits;
      f.format_tag = host::WAVE_FORMAT_EXTENSIBLE;
      // The extensible tag requires the 22 bytes that follow the basic header: valid bits, channel
      // mask and subformat.
      f.cb_size = 22;
      f.sub_format = host::KSDATAFORMAT_SUBTYPE_PCM;
      break;
    case SampleFormat::F32:
    case SampleFormat::F64:
      bits = format == SampleFormat::F64 ? 64 : 32;
      valid = bits;
      f.format_tag = host::WAVE_FORMAT_EXTENSIBLE;
      f.cb_size = 22;
      f.sub_format = host::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
      break;
    default:
      return std::nullopt;
  }
  f.channels = channels;
  f.samples_per_sec = rate;
  f.bits_per_sample = bits;
  f.valid_bits_per_sample = valid;
  // Based on the container, not the valid bits: stereo I24 gives 2 * 4 = 8 bytes per frame, and at
  // 48000 Hz 384000 bytes per second.
  f.block_align = static_cast<std::uint16_t>(channels * (bits / 8));
  f.avg_bytes_per_sec = rate * f.block_align;
  f.channel_mask = 0;
  return f;
}

base::Result<PreparedCapture, CaptureError> prepare_input_stream(const CaptureDevice& device,
                                                                 const CaptureStreamConfig& config,
                                                                 SampleFormat sample_format) {
  // The arguments are checked before anything is acquired. A zero rate would otherwise reach the
  // division in buffer_duration_of.
  if (config.channels == 0) return base::err(invalid_input("channel count must be at least 1"));
  if (config.sample_rate == 0) return base::err(invalid_input("sample rate must be at least 1 Hz"));
  if (config.fixed_buffer_frames && *config.fixed_buffer_frames == 0)
    return base::err(invalid_input("buffer size must be greater than 0"));
  TRY_VOID(ensure_com_apartment());

  PreparedCapture p;
  {
    // The slot result lives only inside this block, so it is gone before the client is
    // initialized. Its error keeps its kind and gains a prefix.
    auto slot = audio_client_for(device);
    if (!slot) {
      CaptureError e = std::move(slot.error());
      e.message = fmt::format("Failed to build audio client: {}", e.text());
      return base::err(std::move(e));
    }
    // The stream owns this client now; the next stream on the device activates its own.
    p.audio_client = std::exchange(**slot, nullptr);
  }
  host::AudioClient& client = *p.audio_client;

  const host::REFERENCE_TIME duration = buffer_duration_of(config);
  const DataFlow flow = TRY(device_data_flow(device));
  // Capturing from a render endpoint works only in loopback mode, which delivers what the endpoint
  // plays. Both cases are event-driven, so an event handle must be set before the client can
  // start.
  const host::DWORD flags = flow == DataFlow::eRender
                                ? host::AUDCLNT_STREAMFLAGS_EVENTCALLBACK | host::AUDCLNT_STREAMFLAGS_LOOPBACK
                                : host::AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
  const auto format = wave_format_of(sample_format, config.channels, config.sample_rate);
  if (!format)
    return base::err(CaptureError::of(CaptureErrorKind::UnsupportedConfig,
                                      "Stream configuration could not be converted to a compatible format"));

  // Initialization has to come first: the buffer size, the event handle and the services requested
  // below are refused on an uninitialized client. The period argument is 0, as shared mode
  // demands.
  TRY_VOID(check_hresult("Failed to initialize audio client",
                         client.initialize(host::ShareMode::Shared, flags, duration, 0, *format, nullptr)));
  p.buffer_frames = TRY(with_context("Failed to get buffer size", client.get_buffer_size()));
  // A failed period query does not fail the preparation. A period of 100000 units at 48000 Hz
  // gives 480 frames; without a usable one the whole buffer stands in.
  auto period = client.get_device_period();
  p.period_frames = period && period->default_period >= 1
                        ? frames_from_duration(period->default_period, config.sample_rate)
                        : p.buffer_frames;

  auto event = host::current()->create_event(false, false);
  if (!event) return base::err(with_context("Failed to create event", hresult_from_win32(event.error())));
  p.audio_event = std::move(*event);
  TRY_VOID(check_hresult("Failed to set event handle", client.set_event_handle(p.audio_event)));
  p.capture_client = TRY(with_context("Failed to get capture client", client.get_capture_client()));
  // A call can succeed and still give no object. The pointer is checked here because the stream
  // thread dereferences it without a test; the clock below is treated alike.
  if (!p.capture_client) return base::err(with_context("Failed to get capture client", host::S_OK));
  p.clock = TRY(with_context("Failed to get audio clock", client.get_audio_clock()));
  if (!p.clock) return base::err(with_context("Failed to get audio clock", host::S_OK));
  const host::REFERENCE_TIME latency = TRY(with_context("Failed to get stream latency", client.get_stream_latency()));
  // Units of 100 ns become nanoseconds, and a negative latency is raised to zero.
  p.latency = std::chrono::nanoseconds(std::max<host::REFERENCE_TIME>(0, latency) * 100);

  p.bytes_per_frame = format->block_align;
  p.sample_format = sample_format;
  p.config = config;
  // The client is initialized but not started. This flag has to follow the client's real state,
  // since take_commands decides by it whether to call start or stop.
  p.playing = false;
  return p;
}

// --- The default-device watcher -----------------------------------------------------------------

void EndpointNotificationClient::signal() {
  // The flag is the fallback when the event cannot be set. The stream thread looks at it on each
  // turn of its loop, so the change is reported once something else wakes the thread.
  if (!event_->set()) lost_signal_->store(true);
}

void EndpointNotificationClient::signal_when_no_default() {
  (void)ensure_com_apartment();
  // A failed lookup counts as no default. While a default still exists nothing is signalled here,
  // because a switch to another endpoint is announced through on_default_device_changed.
  auto endpoint = enumerator_->get_default_audio_endpoint(flow_, Role::eConsole);
  if (endpoint && *endpoint) return;
  signal();
}

HRESULT EndpointNotificationClient::on_device_state_changed(std::u16string_view, DWORD new_state) {
  if (new_state == host::DEVICE_STATE_DISABLED || new_state == host::DEVICE_STATE_NOTPRESENT ||
      new_state == host::DEVICE_STATE_UNPLUGGED)
    signal_when_no_default();
  return host::S_OK;
}

HRESULT EndpointNotificationClient::on_device_added(std::u16string_view) { return host::S_OK; }

HRESULT EndpointNotificationClient::on_device_removed(std::u16string_view) {
  signal_when_no_default();
  return host::S_OK;
}

HRESULT EndpointNotificationClient::on_default_device_changed(DataFlow flow, Role role, std::u16string_view) {
  // The system announces a default change per role, so one switch can bring several calls; the
  // role and flow test lets through only the one that concerns the stream.
  if (role == Role::eConsole && flow == flow_) signal();
  return host::S_OK;
}

HRESULT EndpointNotificationClient::on_property_value_changed(std::u16string_view, host::PropertyKey) {
  return host::S_OK;
}

base::Result<std::optional<DefaultDeviceWatcher>, CaptureError> register_default_device_watcher(
    const CaptureDevice& device) {
  // A fixed endpoint does not follow the default, so an empty optional is a success here and not a
  // failure.
  if (device.kind == CaptureDevice::Kind::Endpoint) return std::optional<DefaultDeviceWatcher>();
  DefaultDeviceWatcher w;
  w.enumerator = TRY(device_enumerator());
  auto event = host::current()->create_event(false, false);
  if (!event) return base::err(capture_error_from_hresult(hresult_from_win32(event.error())));
  w.event = std::move(*event);
  w.lost_signal = std::make_shared<std::atomic<bool>>(false);
  w.flow = device.kind == CaptureDevice::Kind::DefaultOutput ? DataFlow::eRender : DataFlow::eCapture;
  // The event and the flag must exist before registration, since notifications can arrive as soon
  // as it succeeds. The client shares both with the watcher, so they outlive whichever of the two
  // goes first.
  w.client = std::make_shared<EndpointNotificationClient>(w.enumerator, w.event, w.lost_signal, w.flow);
  const HRESULT hr = w.enumerator->register_endpoint_notification_callback(w.client);
  if (!host::succeeded(hr)) return base::err(capture_error_from_hresult(hr));
  return std::optional<DefaultDeviceWatcher>(std::move(w));
}

void unregister_default_device_watcher(DefaultDeviceWatcher& watcher) {
  // The client pointer marks a registered watcher. It is reset below, so a second call does
  // nothing.
  if (!watcher.client) return;
  (void)ensure_com_apartment();
  (void)watcher.enumerator->unregister_endpoint_notification_callback(watcher.client);
  // The references are dropped only after unregistering, which needs both the enumerator and this
  // same client object.
  watcher.client.reset();
  watcher.event.reset();
  watcher.enumerator.reset();
}

// --- Typed delivery -----------------------------------------------------------------------------

vimse_recorder::SampleKind sample_kind_of(SampleFormat format) {
  using K = vimse_recorder::SampleKind;
  // Each enumerator is mapped by name, so the two enums need not share numeric values. The return
  // after the switch serves only values outside the enum.
  switch (format) {
    case SampleFormat::I8:
      return K::I8;
    case SampleFormat::I16:
      return K::I16;
    case SampleFormat::I24:
      return K::I24;
    case SampleFormat::I32:
      return K::I32;
    case SampleFormat::I64:
      return K::I64;
    case SampleFormat::U8:
      return K::U8;
    case SampleFormat::U16:
      return K::U16;
    case SampleFormat::U24:
      return K::U24;
    case SampleFormat::U32:
      return K::U32;
    case SampleFormat::U64:
      return K::U64;
    case SampleFormat::F32:
      return K::F32;
    case SampleFormat::F64:
      return K::F64;
  }
  return K::F32;
}

// The inverse of sample_kind_of: a format taken through both functions comes back unchanged.
SampleFormat sample_format_of_kind(vimse_recorder::SampleKind kind) {
  using K = vimse_recorder::SampleKind;
  switch (kind) {
    case K::I8:
      return SampleFormat::I8;
    case K::I16:
      return SampleFormat::I16;
    case K::I24:
      return SampleFormat::I24;
    case K::I32:
      return SampleFormat::I32;
    case K::I64:
      return SampleFormat::I64;
    case K::U8:
      return SampleFormat::U8;
    case K::U16:
      return SampleFormat::U16;
    case K::U24:
      return SampleFormat::U24;
    case K::U32:
      return SampleFormat::U32;
    case K::U64:
      return SampleFormat::U64;
    case K::F32:
      return SampleFormat::F32;
    case K::F64:
      return SampleFormat::F64;
  }
  return SampleFormat::F32;
}

StreamDataCallback typed_data_callback(SampleFormat format, vimse_recorder::DataCallback callback) {
  // Copies of the returned function share this one target, so any state the callback keeps is not
  // split between them.
  auto target = std::make_shared<vimse_recorder::DataCallback>(std::move(callback));
  const vimse_recorder::SampleKind kind = sample_kind_of(format);
  return [format, kind, target](const CaptureData& data, const CaptureCallbackInfo&) {
    // The stream delivers the format it was prepared with; anything else is a broken host.
    if (data.format != format) base::panic("host supplied incorrect sample type");
    (*target)(vimse_recorder::CapturedBlock{kind, data.data, data.samples});
  };
}

// The position is split into whole seconds and a rest: 12345678901 gives 1234 s and 5678901 * 100
// = 567890100 ns. The rest stays below one second, so the nanoseconds fit in 32 bits.
StreamInstant instant_from_qpc(std::uint64_t position) {
  return StreamInstant{static_cast<std::int64_t>(position / 10'000'000),
                       static_cast<std::uint32_t>((position % 10'000'000) * 100)};
}

// --- The stream thread --------------------------------------------------------------------------

namespace {

// The lock is held while the callback runs, so reports never overlap. The callback must not come
// back here on the same thread, as the mutex is not recursive.
void report(SharedErrorCallback& errors, CaptureError error) {
  std::lock_guard lock(errors.mutex);
  if (errors.report) errors.report(std::move(error));
}

// A discontinuity is worth less than a report already under way.
void try_report(SharedErrorCallback& errors, CaptureError error) {
  // Trying the lock keeps the packet loop from waiting behind another report. If the lock is
  // taken, this error is dropped and not retried.
  std::unique_lock lock(errors.mutex, std::try_to_lock);
  if (lock.owns_lock() && errors.report) errors.report(std::move(error));
}

// Whether the stream must be built again on a new default, or the default is gone.
CaptureError device_change_error(const StreamRunState& state) {
  auto gone = CaptureError::of(CaptureErrorKind::DeviceNotAvailable);
  if (!state.has_watcher) return gone;
  // When the lookup itself cannot be made, it is unknown whether a default exists, so the answer
  // is to rebuild and not that the device is gone.
  if (!ensure_com_apartment()) return CaptureError::of(CaptureErrorKind::StreamInvalidated);
  auto enumerator = device_enumerator();
  if (!enumerator) return CaptureError::of(CaptureErrorKind::StreamInvalidated);
  auto endpoint = (*enumerator)->get_default_audio_endpoint(state.watched_flow, Role::eConsole);
  if (endpoint && *endpoint) return CaptureError::of(CaptureErrorKind::StreamInvalidated);
  return gone;
}

// Runs every queued command; false when the thread must end.
bool take_commands(StreamRunState& state) {
  PreparedCapture& p = state.prepared;
  for (;;) {
    // The queue is emptied without blocking, because one set of the command event can stand for
    // several queued commands.
    auto command = state.commands.try_recv();
    if (!command) return true;
    switch (*command) {
      case StreamCommand::Play:
        // A repeated Play is ignored; starting a running client would return an error and so end
        // the stream. Pause below is guarded the same way.
        if (!p.playing) {
          const HRESULT hr = p.audio_client->start();
          if (!host::succeeded(hr)) {
            report(*state.errors, with_context("Failed to start audio client", hr));
            return false;
          }
          p.playing = true;
        }
        break;
      case StreamCommand::Pause:
        if (p.playing) {
          const HRESULT hr = p.audio_client->stop();
          if (!host::succeeded(hr)) {
            report(*state.errors, with_context("Failed to stop audio client", hr));
            return false;
          }
          p.playing = false;
        }
        break;
      // Terminate ends the thread without a report, and commands queued behind it are not run.
      default:
        return false;
    }
  }
}

// Hands on every packet that is ready; false when a failure ended the stream.
bool read_packets(StreamRunState& state, std::vector<std::int32_t>& conversion) {
  PreparedCapture& p = state.prepared;
  // The audio event is auto-reset and can stand for several packets, so reading goes on until the
  // next size is 0. Stopping after one packet would leave the others waiting for a later signal.
  for (;;) {
    auto size = p.capture_client->get_next_packet_size();
    if (!size) {
      report(*state.errors, capture_error_from_hresult(size.error()));
      return false;
    }
    if (*size == 0) return true;
    auto packet = p.capture_client->get_buffer();
    if (!packet) {
      report(*state.errors, capture_error_from_hresult(packet.error()));
      return false;
    }
    // The first packet of a stream may carry the flag without any loss.
    if (packet->device_position != 0 && (packet->flags & host::AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) != 0)
      try_report(*state.errors, CaptureError::of(CaptureErrorKind::Xrun));

    // For stereo F32, 480 frames are 3840 bytes and 960 samples; the callback is given the sample
    // count, not frames.
    const std::size_t bytes = std::size_t{packet->frames} * p.bytes_per_frame;
    CaptureData data{packet->data, 0, p.sample_format};
    if (p.sample_format == SampleFormat::I24) {
      // 24 significant bits in the top of each 32-bit container: shifted down, sign kept.
      const std::size_t n = std::min(bytes / 4, conversion.size());
      // The copy leaves the packet's memory untouched and is limited to the size of the conversion
      // buffer. After the shift 0x12345600 reads 0x00123456, and 0xFFFFFF00 reads -1.
      if (n > 0) std::memcpy(conversion.data(), packet->data, n * 4);
      for (std::size_t i = 0; i < n; ++i) conversion[i] >>= 8;
      // The data now points into a buffer that the next packet overwrites, so the callback must
      // copy whatever it wants to keep.
      data.data = conversion.data();
      data.samples = n;
    } else {
      data.samples = bytes / sample_format_bytes(p.sample_format);
    }

    // Read for its counter time, which serves as the instant of the callback; the packet's own
    // counter time is the instant of capture.
    auto position = with_context("Failed to get clock position", p.clock->get_position());
    if (!position) {
      report(*state.errors, std::move(position.error()));
      return false;
    }
    state.data(data,
               CaptureCallbackInfo{instant_from_qpc(position->qpc_position), instant_from_qpc(packet->qpc_position)});

    // The release comes after the callback because the packet's memory is valid only until then.
    // It must also precede the next get_buffer, which is refused while a packet is held.
    const HRESULT released = p.capture_client->release_buffer(packet->frames);
    if (!host::succeeded(released)) {
      report(*state.errors, with_context("Failed to release capture buffer", released));
      return false;
    }
  }
}

}  // namespace

void run_capture_stream(StreamRunState state) {
  std::vector<std::int32_t> conversion;
  // Allocated once for a full endpoint buffer, so the packet loop does not allocate for the
  // conversion: 960 frames of stereo I24 give 960 * 8 / 4 = 1920 samples. For other formats it
  // stays empty.
  if (state.prepared.sample_format == SampleFormat::I24)
    conversion.assign(std::size_t{state.prepared.buffer_frames} * state.prepared.bytes_per_frame / 4, 0);
  auto h = host::current();

  for (;;) {
    // Commands are taken before the wait, so a Play queued before the thread began takes effect on
    // the first turn.
    if (!take_commands(state)) break;
    // The exchange clears the flag as it reads it, so one lost signal gives one report.
    if (state.lost_signal && state.lost_signal->exchange(false)) report(*state.errors, device_change_error(state));

    const DWORD woken = h->wait_for_multiple_objects(state.wait_handles, false, host::INFINITE, false);
    if (woken == host::WAIT_FAILED) {
      report(*state.errors, CaptureError::of(CaptureErrorKind::StreamInvalidated, "Failed to wait for audio event"));
      break;
    }
    // The index follows the order of wait_handles: 0 is the command event, 1 the audio event, 2
    // the watcher. With several signalled the lowest wins, so commands go ahead of packets.
    const DWORD index = woken - host::WAIT_OBJECT_0;
    if (index == 0) continue;
    // A device change is reported but does not end the loop; the stream runs on until it is told
    // to terminate or one of its calls fails.
    if (index >= 2) {
      report(*state.errors, device_change_error(state));
      continue;
    }
    if (!read_packets(state, conversion)) break;
  }
  // Leaving releases the clients, the clock and the events, and closes the command channel.
}

base::Result<void, CaptureError> send_stream_command(const StreamCommandPort& port, StreamCommand command) {
  const auto closed = CaptureError::of(CaptureErrorKind::StreamInvalidated, "Stream command channel closed");
  // The command is queued before the event is set. In the other order the thread could wake, find
  // the queue empty and go back to waiting with the command unseen.
  if (!port.commands.send(command)) return base::err(closed);
  // When this step fails the command is already in the queue, so the error does not prove that it
  // will not run: another event may still wake the thread.
  if (!port.command_event || !port.command_event->set()) return base::err(closed);
  return {};
}

}  // namespace vimse_capture
