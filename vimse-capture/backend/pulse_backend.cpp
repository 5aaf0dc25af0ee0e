#include "backend/pulse_backend.hpp"

#include <fmt/format.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "base/log.hpp"
#include "platform/pulse_session.hpp"

namespace vimse_capture {
namespace {

using platform::pulse::Session;
using vimse_recorder::BackendErrorKind;
using vimse_recorder::CaptureBackendError;
using vimse_recorder::InputDeviceInfo;
using namespace std::chrono_literals;

constexpr std::string_view target = "vimse_recorder::backend::capture";
constexpr const char* listing_loop_name = "capture_pulse_list";
constexpr const char* capture_loop_name = "capture_pulse_in";
// Generous: the server is local, but the machine may be busy.
constexpr auto call_limit = 10s;
// Blocks of about 20 ms keep the level meter and the chunks moving.
constexpr std::uint32_t fragment_ms = 20;
// What the server keeps of a record stream when asked for no length (4 MiB).
constexpr std::uint64_t kServerDefaultLength = 4u << 20;

CaptureBackendError server_error(std::string what, std::string why) {
  return CaptureBackendError{fmt::format("{}: {}", what, why), BackendErrorKind::NoDevice};
}

base::Result<std::unique_ptr<Session>, CaptureBackendError> connect(const char* loop_name) {
  auto session = Session::connect(loop_name, platform::pulse::deadline_in(call_limit));
  if (!session) return base::err(server_error("The PulseAudio server cannot be reached", session.error()));
  return std::move(*session);
}

struct Source {
  InputDeviceInfo info;
  std::string name;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  // The sink this source is the monitor of, and the source a filter or virtual source takes its
  // audio from; then the sink whose monitor it takes it from, at the chain's end.
  std::uint32_t monitor_of_sink = PA_INVALID_INDEX;
  std::string master;
  std::uint32_t over_monitor_of = PA_INVALID_INDEX;
};

struct Listing {
  std::vector<Source> sources;
  std::string default_name;
};

void collect_source(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  if (eol != 0 || info == nullptr || info->name == nullptr) return;
  auto* listing = static_cast<Listing*>(userdata);
  Source s;
  s.name = info->name;
  s.rate = info->sample_spec.rate;
  s.channels = info->sample_spec.channels;
  s.info.id = fmt::format("{}{}", pulse_id_prefix, s.name);
  s.info.name = info->description != nullptr ? info->description : s.name;
  s.info.host = std::string(pulse_host_name);
  s.info.default_channels = s.channels;
  s.info.stable_id = true;
  // What other programs play is no microphone.
  s.info.hidden = info->monitor_of_sink != PA_INVALID_INDEX;
  s.monitor_of_sink = info->monitor_of_sink;
  if (const char* master = info->proplist != nullptr ? pa_proplist_gets(info->proplist, "device.master_device") : nullptr)
    s.master = master;
  listing->sources.push_back(std::move(s));
}

void collect_server(pa_context*, const pa_server_info* info, void* userdata) {
  if (info != nullptr && info->default_source_name != nullptr)
    static_cast<Listing*>(userdata)->default_name = info->default_source_name;
}

base::Result<Listing, CaptureBackendError> list_sources(Session& session) {
  Listing listing;
  pa_operation* server = nullptr;
  pa_operation* sources = nullptr;
  {
    Session::Lock held(session);
    server = pa_context_get_server_info(session.context(), collect_server, &listing);
    sources = pa_context_get_source_info_list(session.context(), collect_source, &listing);
  }
  const auto deadline = platform::pulse::deadline_in(call_limit);
  const bool server_done = session.finish(server, deadline);
  const bool sources_done = session.finish(sources, deadline);
  if (!server_done || !sources_done) {
    Session::Lock held(session);
    return base::err(server_error("Failed to list the PulseAudio sources",
                                  session.connected_locked() ? "no answer in time" : session.error_text_locked()));
  }
  // A source over a sink's monitor (through any chain of filters) hears what the sink renders,
  // before it plays it.
  for (Source& source : listing.sources) {
    std::string master = source.master;
    for (int depth = 0; !master.empty() && depth < 8; ++depth) {
      const auto it = std::find_if(listing.sources.begin(), listing.sources.end(),
                                   [&](const Source& other) { return other.name == master; });
      if (it == listing.sources.end()) break;
      if (it->monitor_of_sink != PA_INVALID_INDEX) {
        source.over_monitor_of = it->monitor_of_sink;
        break;
      }
      master = it->master;
    }
  }
  for (std::size_t i = 0; i < listing.sources.size(); ++i) {
    auto& info = listing.sources[i].info;
    info.is_default = listing.sources[i].name == listing.default_name;
    for (std::size_t j = 0; j < i; ++j)
      if (listing.sources[j].info.name == info.name) ++info.name_index;
  }
  return listing;
}

// The stream's state, shared with the loop's callbacks (which run under the loop's lock).
struct StreamState {
  explicit StreamState(std::uint64_t bytes_per_second) : instants(bytes_per_second) {}
  Session* session = nullptr;
  platform::pulse::RecordInstants instants;
  vimse_recorder::DataCallback data;
  vimse_recorder::ErrorCallback errors;
  bool ready = false;
  bool failed = false;
  // Set before the stream is taken down on purpose: its end is then no failure.
  bool closing = false;
};

void stream_readable(pa_stream* stream, std::size_t, void* userdata) {
  auto* state = static_cast<StreamState*>(userdata);
  for (;;) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
    // Left unread until a reply tells whether the server dropped before it.
    if (state->instants.must_wait(stream, bytes)) return;
    // A hole (no data, only a length) carries nothing to deliver, but its time passes; nor do the
    // scraps a full queue kept, whose time is unknown.
    const auto placed = state->instants.take(stream, bytes);
    if (data != nullptr && state->data && !(placed && placed->lost)) {
      state->data(vimse_recorder::CapturedBlock{vimse_recorder::SampleKind::F32, data, bytes / sizeof(float),
                                                placed ? std::optional(placed->captured) : std::nullopt,
                                                placed && placed->may_be_early});
    }
    pa_stream_drop(stream);
  }
}

void stream_state_changed(pa_stream* stream, void* userdata) {
  auto* state = static_cast<StreamState*>(userdata);
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY: state->ready = true; break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      if (!state->closing && !state->failed) {
        state->failed = true;
        // Reported once, only for a stream that ran: a failed build is the build's error.
        if (state->ready && state->errors) {
          const char* why = pa_strerror(pa_context_errno(pa_stream_get_context(stream)));
          state->errors(server_error("The PulseAudio stream ended", why != nullptr ? why : "unknown error"));
        }
      }
      break;
    default: break;
  }
  state->session->notify();
}

class PulseCaptureStream final : public vimse_recorder::CaptureStream {
 public:
  PulseCaptureStream(std::unique_ptr<Session> session, std::unique_ptr<StreamState> state, pa_stream* stream)
      : session_(std::move(session)), state_(std::move(state)), stream_(stream) {}
  ~PulseCaptureStream() override {
    {
      Session::Lock held(*session_);
      state_->closing = true;
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    // The loop's thread ends here, before the callbacks it called go away.
    session_.reset();
  }
  // The stream runs from its build until it is dropped.
  base::Result<void, CaptureBackendError> set_running(bool) override { return {}; }
  std::optional<CaptureBackendError> take_pending_error() override { return std::nullopt; }
  // The connection stands and the stream has not failed, yet the server does not answer a
  // question of its own within a quarter of a second.
  bool held_by_server() override { return session_->holds_unanswered(std::chrono::milliseconds(250), state_->failed); }

 private:
  std::unique_ptr<Session> session_;
  std::unique_ptr<StreamState> state_;
  pa_stream* stream_;
};

class PulseOpenedInput final : public vimse_recorder::OpenedInput {
 public:
  explicit PulseOpenedInput(Source source) : source_(std::move(source)) {}
  const InputDeviceInfo& description() const override { return source_.info; }
  vimse_recorder::DeviceFormat format() const override {
    return {source_.rate, source_.channels, vimse_recorder::SampleKind::F32};
  }

  base::Result<std::unique_ptr<vimse_recorder::CaptureStream>, CaptureBackendError> build_capture_stream(
      vimse_recorder::DataCallback data_callback, vimse_recorder::ErrorCallback error_callback) &&
      override {
    if (source_.channels == 0 || source_.channels > PA_CHANNELS_MAX || source_.rate == 0)
      return base::err(CaptureBackendError{"Failed to build input stream: the source has no valid format",
                                           BackendErrorKind::ConfigNotSupported});
    auto session = TRY(connect(capture_loop_name));
    pa_sample_spec sample_format{};
    sample_format.format = PA_SAMPLE_FLOAT32LE;
    sample_format.rate = source_.rate;
    sample_format.channels = static_cast<std::uint8_t>(source_.channels);
    auto state = std::make_unique<StreamState>(pa_bytes_per_second(&sample_format));
    if (source_.over_monitor_of != PA_INVALID_INDEX) state->instants.over_monitor_of(source_.over_monitor_of);
    state->session = session.get();
    state->data = std::move(data_callback);
    state->errors = std::move(error_callback);

    pa_buffer_attr attr{};
    // While the process does not read (stopped, starved) the server keeps what it captures, up to
    // this much, and drops the rest: at least the backlog the recorder takes whole. PulseAudio
    // (16.1 measured) grants what is asked up to 4 MiB, and 4 MiB when asked for nothing, so there
    // this asks for its default: 11.9 s of 44.1 kHz stereo float, 21.8 s of 48 kHz mono float. It
    // matters only on a server that keeps less by default than it grants; the grant is logged.
    const auto held = static_cast<std::uint64_t>(pa_usec_to_bytes(
        std::chrono::duration_cast<std::chrono::microseconds>(vimse_recorder::kHeldBacklog).count(), &sample_format));
    attr.maxlength = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(held, kServerDefaultLength, UINT32_MAX - 1));
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(source_.rate * fragment_ms / 1000 * source_.channels * sizeof(float));
    pa_stream* stream = nullptr;
    {
      Session::Lock held(*session);
      stream = pa_stream_new(session->context(), "Kvisla microphone", &sample_format, nullptr);
      if (stream == nullptr)
        return base::err(server_error("Failed to build input stream", session->error_text_locked()));
      pa_stream_set_state_callback(stream, stream_state_changed, state.get());
      pa_stream_set_read_callback(stream, stream_readable, state.get());
      state->instants.on_reply([stream, s = state.get()] {
        if (!s->closing) stream_readable(stream, 0, s);
      });
      // The stream stays on the chosen source; its loss is a failure the recorder handles.
      // The timing replies place each block (see RecordInstants).
      const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                                        PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
      if (pa_stream_connect_record(stream, source_.name.c_str(), &attr, flags) < 0) {
        const std::string why = session->error_text_locked();
        pa_stream_unref(stream);
        return base::err(server_error("Failed to build input stream", why));
      }
    }
    const bool ready =
        session->wait([&] { return state->ready || state->failed; }, platform::pulse::deadline_in(call_limit));
    bool running = false;
    std::string why;
    {
      Session::Lock held(*session);
      running = ready && state->ready && !state->failed;
      if (!running) {
        why = session->connected_locked() && !state->failed ? std::string("no answer in time")
                                                            : session->error_text_locked();
        state->closing = true;
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
      }
    }
    if (!running) {
      // The loop's thread ends before the state its callbacks use (an ask may be under way).
      session.reset();
      return base::err(server_error("Failed to start microphone stream", why));
    }
    std::uint32_t granted = 0;
    {
      Session::Lock held(*session);
      if (const pa_buffer_attr* kept = pa_stream_get_buffer_attr(stream)) granted = kept->maxlength;
    }
    base::log::info(target, "PulseAudio stream on {} at {} Hz, {} channels; the server keeps {:.1f} s of it ({} bytes, {} asked)",
                    source_.name, source_.rate, source_.channels,
                    static_cast<double>(granted) / static_cast<double>(pa_bytes_per_second(&sample_format)), granted,
                    attr.maxlength);
    return std::unique_ptr<vimse_recorder::CaptureStream>(
        std::make_unique<PulseCaptureStream>(std::move(session), std::move(state), stream));
  }

 private:
  Source source_;
};

}  // namespace

base::Result<std::vector<InputDeviceInfo>, CaptureBackendError> PulseBackend::list_input_devices() {
  auto session = TRY(connect(listing_loop_name));
  auto listing = TRY(list_sources(*session));
  std::vector<InputDeviceInfo> out;
  out.reserve(listing.sources.size());
  for (auto& s : listing.sources) out.push_back(std::move(s.info));
  return out;
}

base::Result<std::unique_ptr<vimse_recorder::OpenedInput>, CaptureBackendError> PulseBackend::open_input(
    const std::optional<std::string>& requested) {
  auto session = TRY(connect(listing_loop_name));
  auto listing = TRY(list_sources(*session));
  for (auto& s : listing.sources) {
    const bool match = requested ? s.info.id == *requested : s.info.is_default;
    if (!match) continue;
    // Without a microphone the server's default may be a sink's monitor: "Default" would then
    // record what the computer plays, and a dictation would write down the speakers.
    if (!requested && s.info.hidden)
      return base::err(CaptureBackendError{
          fmt::format("No microphone is available: the default input is what the computer plays ({})", s.info.name),
          BackendErrorKind::NoDevice});
    return std::unique_ptr<vimse_recorder::OpenedInput>(std::make_unique<PulseOpenedInput>(std::move(s)));
  }
  if (requested)
    return base::err(
        CaptureBackendError{fmt::format("No input device with ID {}", *requested), BackendErrorKind::NoDevice});
  return base::err(CaptureBackendError{"No input device found", BackendErrorKind::NoDevice});
}

}  // namespace vimse_capture
