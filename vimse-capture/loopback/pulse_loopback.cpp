/*
 * Answers questions about sinks and records their monitors through libpulse. Each question opens a
 * session of its own, collects the replies into a Listing and closes the session again. Each
 * stream also has its own session, whose loop runs the callbacks below on a StreamState shared
 * under the loop's lock. Building connects the stream corked and waits until it is ready, start()
 * uncorks it, and dropping it detaches the callbacks before the session and then the state go
 * away.
 */
#include "loopback/pulse_loopback.hpp"

#include <fmt/format.h>
#include <pulse/pulseaudio.h>

#include <chrono>

#include "platform/pulse_session.hpp"

namespace vimse_capture::loopback {
namespace {

using platform::pulse::Session;
using namespace std::chrono_literals;

// Generous: the server is local, but the machine may be busy.
constexpr auto call_limit = 10s;
constexpr const char* listing_loop_name = "loopback_pa_list";
constexpr const char* stream_loop_name = "loopback_pa_in";
// Blocks of about 20 ms.
constexpr std::uint32_t fragment_ms = 20;

// Holds copies, because libpulse keeps a pa_sink_info valid only while its callback runs.
struct Sink {
  std::string name;
  std::string monitor;
  pa_sample_spec spec{};
};

struct Listing {
  std::vector<Sink> sinks;
  std::optional<std::string> default_sink;
};

// Called once per sink and then once more with a non-zero eol, at the end of the list or on an
// error; that last call carries no sink.
void collect_sink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  if (eol != 0 || info == nullptr || info->name == nullptr) return;
  Sink s;
  s.name = info->name;
  // Without a reported monitor the usual PulseAudio name is used: sink "a" gives "a.monitor".
  s.monitor = info->monitor_source_name != nullptr ? info->monitor_source_name : s.name + ".monitor";
  s.spec = info->sample_spec;
  static_cast<Listing*>(userdata)->sinks.push_back(std::move(s));
}

void collect_server(pa_context*, const pa_server_info* info, void* userdata) {
  // An empty name counts as no default, so default_sink stays unset.
  if (info != nullptr && info->default_sink_name != nullptr && *info->default_sink_name != '\0')
    static_cast<Listing*>(userdata)->default_sink = info->default_sink_name;
}

// With with_sinks false only the server's default is asked for, and Listing::sinks stays empty.
base::Result<Listing, std::string> list_sinks(bool with_sinks) {
  auto session = Session::connect(listing_loop_name, platform::pulse::deadline_in(call_limit));
  if (!session) return base::err("the PulseAudio server cannot be reached: " + session.error());
  Listing listing;
  pa_operation* server = nullptr;
  pa_operation* sinks = nullptr;
  {
    // Both requests go out under one lock, and the waiting begins only after it is released, so
    // the loop can run and deliver the replies.
    Session::Lock held(**session);
    server = pa_context_get_server_info((*session)->context(), collect_server, &listing);
    if (with_sinks) sinks = pa_context_get_sink_info_list((*session)->context(), collect_sink, &listing);
  }
  // One deadline covers both replies: the second has only what the first left of the ten seconds.
  // Connecting had its own limit before that.
  const auto deadline = platform::pulse::deadline_in(call_limit);
  const bool server_done = (*session)->finish(server, deadline);
  const bool sinks_done = !with_sinks || (*session)->finish(sinks, deadline);
  if (!server_done || !sinks_done) {
    Session::Lock held(**session);
    return base::err("the PulseAudio sinks could not be listed: " +
                     ((*session)->connected_locked() ? std::string("no answer in time") : (*session)->error_text_locked()));
  }
  return listing;
}

// Only the two little-endian formats the capture takes are mapped. Any other, such as
// PA_SAMPLE_S24LE, becomes Other with the name "s24le", which build_loopback_stream later refuses
// by that name.
SampleFormat format_of(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_S16LE: return SampleFormat::i16();
    case PA_SAMPLE_FLOAT32LE: return SampleFormat::f32();
    default: {
      const char* name = pa_sample_format_to_string(format);
      return SampleFormat::other(name != nullptr ? name : "invalid");
    }
  }
}

// What the loop's callbacks share with the stream's owner; they run under the loop's lock.
struct StreamState {
  explicit StreamState(std::uint64_t bytes_per_second) : instants(bytes_per_second) {}
  // Not owned; the callbacks need it to wake whoever waits on the session.
  Session* session = nullptr;
  platform::pulse::RecordInstants instants;
  const base::Clock* clock = nullptr;
  DataCallback data;
  ErrorCallback errors;
  // Stays true after a later failure, so a usable stream is one with ready set and failed not set.
  bool ready = false;
  // Set once, by whichever of the two state callbacks sees the end first; the other then stays
  // silent, so the owner hears of one end only.
  bool failed = false;
  // Set before the stream is taken down on purpose: its end is then no error.
  bool closing = false;
};

// Empties the stream's buffer block by block. It runs as the read callback and also from the
// timing reply's handler, which passes a size of 0, so the size argument is ignored and the peek
// decides.
void stream_readable(pa_stream* stream, std::size_t, void* userdata) {
  auto* state = static_cast<StreamState*>(userdata);
  for (;;) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    // Zero bytes means an empty buffer, and then nothing may be dropped. Null data with a non-zero
    // size is a hole, which must still be dropped below to get past it.
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
    // Left unread until a reply tells whether the server dropped before it.
    if (state->instants.must_wait(stream, bytes)) return;
    const auto placed = state->instants.take(stream, bytes);
    // Read anew for each block; it also stands in for the capture instant when the block could not
    // be placed.
    const base::Instant now = state->clock->monotonic();
    // A hole carries no samples; the capture's alignment fills the time it leaves, as it fills the
    // time of the scraps a full queue kept.
    if (data != nullptr && !(placed && placed->lost)) {
      const StreamInstants at{now, placed ? placed->captured : now, placed && placed->may_be_early};
      // The bytes are read as the type the callback takes, so the callback has to agree with the
      // format the stream was built with. The span counts samples, not frames: 7680 bytes are 1920
      // floats, or 960 stereo frames.
      if (auto* f32 = std::get_if<F32Callback>(&state->data))
        (*f32)(std::span(static_cast<const float*>(data), bytes / sizeof(float)), at);
      else if (auto* i16 = std::get_if<I16Callback>(&state->data))
        (*i16)(std::span(static_cast<const std::int16_t*>(data), bytes / sizeof(std::int16_t)), at);
    }
    // Releases the peeked block only after the callback has returned, since the span points into
    // libpulse's memory. Without the drop the next peek would give the same block again.
    pa_stream_drop(stream);
  }
}

// Only a notice: failed is left alone and the stream goes on.
void stream_overflowed(pa_stream*, void* userdata) {
  auto* state = static_cast<StreamState*>(userdata);
  if (state->errors) state->errors(StreamError{StreamError::Kind::Xrun, "buffer overrun"});
}

void stream_state_changed(pa_stream* stream, void* userdata) {
  auto* state = static_cast<StreamState*>(userdata);
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY: state->ready = true; break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      if (!state->closing && !state->failed) {
        state->failed = true;
        // A failure before the stream was ready is not sent to the error callback;
        // build_loopback_stream returns it instead.
        if (state->ready && state->errors) {
          const char* why = pa_strerror(pa_context_errno(pa_stream_get_context(stream)));
          state->errors(StreamError{StreamError::Kind::Other,
                                    fmt::format("the PulseAudio stream ended: {}", why != nullptr ? why : "unknown error")});
        }
      }
      break;
    default: break;
  }
  // Wakes the wait in build_loopback_stream, which looks at ready and failed again.
  state->session->notify();
}

// Reports a lost connection only for a stream that had become ready and is not being closed.
void context_state_changed(pa_context* context, void* userdata) {
  auto* state = static_cast<StreamState*>(userdata);
  const pa_context_state_t s = pa_context_get_state(context);
  if ((s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED) && state->ready && !state->closing && !state->failed) {
    state->failed = true;
    const char* why = pa_strerror(pa_context_errno(context));
    if (state->errors)
      state->errors(StreamError{StreamError::Kind::Other,
                                fmt::format("the PulseAudio server went away: {}", why != nullptr ? why : "unknown error")});
  }
  state->session->notify();
}

// Must run exactly once per stream, because it gives up the stream's reference, and while session
// and state both still exist.
void take_down(Session& session, StreamState& state, pa_stream* stream) {
  Session::Lock held(session);
  // Also keeps the timing reply's handler from reading a stream that is going away.
  state.closing = true;
  // All callbacks are removed before the disconnect, so the state change it causes reaches nobody.
  pa_context_set_state_callback(session.context(), nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_overflow_callback(stream, nullptr, nullptr);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}

void operation_done(pa_stream*, int, void* userdata) { static_cast<Session*>(userdata)->notify(); }

class PulseLoopbackStream final : public LoopbackStream {
 public:
  // Takes over the session, the state and the caller's reference to the stream.
  PulseLoopbackStream(std::unique_ptr<Session> session, std::unique_ptr<StreamState> state, pa_stream* stream)
      : session_(std::move(session)), state_(std::move(state)), stream_(stream) {}
  ~PulseLoopbackStream() override {
    take_down(*session_, *state_, stream_);
    // The loop's thread ends here, before the state its callbacks use goes away.
    session_.reset();
  }

  base::Result<void, std::string> start() override {
    pa_operation* operation = nullptr;
    {
      Session::Lock held(*session_);
      // A cork value of 0 lets the stream run. operation_done wakes the wait below.
      operation = pa_stream_cork(stream_, 0, operation_done, session_.get());
    }
    if (!session_->finish(operation, platform::pulse::deadline_in(call_limit))) {
      Session::Lock held(*session_);
      return base::err("the PulseAudio stream did not start: " + session_->error_text_locked());
    }
    return {};
  }
  bool held_by_server() override { return session_->holds_unanswered(std::chrono::milliseconds(250), state_->failed); }

 private:
  // Members are destroyed in reverse order, which would free state_ ahead of the session; hence
  // the explicit reset in the destructor.
  std::unique_ptr<Session> session_;
  std::unique_ptr<StreamState> state_;
  pa_stream* stream_;
};

// Holds only names and the format seen when the sinks were listed; no connection is made until a
// stream is built.
class PulseEndpoint final : public OutputEndpoint {
 public:
  // An empty `sink` is the routed default, whose format is the default sink's.
  PulseEndpoint(std::string id, std::string source, std::optional<pa_sample_spec> spec, const base::Clock& clock)
      : id_(std::move(id)), source_(std::move(source)), spec_(spec), clock_(clock) {}

  std::string id() const override { return id_; }

  base::Result<StreamConfig, std::string> default_config() override {
    if (!spec_) return base::err(std::string("the sink has no format"));
    return StreamConfig{spec_->channels, spec_->rate, format_of(spec_->format)};
  }

  base::Result<std::unique_ptr<LoopbackStream>, std::string> build_loopback_stream(const StreamConfig& config,
                                                                                   DataCallback data,
                                                                                   ErrorCallback errors) override {
    pa_sample_spec sample_format{};
    switch (config.format.kind) {
      case SampleFormat::Kind::I16: sample_format.format = PA_SAMPLE_S16LE; break;
      case SampleFormat::Kind::F32: sample_format.format = PA_SAMPLE_FLOAT32LE; break;
      case SampleFormat::Kind::Other: return base::err("sample format " + config.format.name + " is not handled");
    }
    sample_format.rate = config.sample_rate;
    sample_format.channels = static_cast<std::uint8_t>(config.channels);
    // Refuses, for instance, zero channels or a zero rate before the byte arithmetic below relies
    // on the format.
    if (!pa_sample_spec_valid(&sample_format)) return base::err(std::string("the stream's format is not valid"));

    auto connected = Session::connect(stream_loop_name, platform::pulse::deadline_in(call_limit));
    if (!connected) return base::err("the PulseAudio server cannot be reached: " + connected.error());
    auto session = std::move(*connected);
    // On the heap, so that the address given to the callbacks stays the same when ownership moves
    // to the PulseLoopbackStream. Stereo float at 48000 Hz gives 48000 * 2 * 4 = 384000 bytes per
    // second.
    auto state = std::make_unique<StreamState>(pa_bytes_per_second(&sample_format));
    state->session = session.get();
    state->clock = &clock_;
    state->data = std::move(data);
    state->errors = std::move(errors);

    pa_buffer_attr attr{};
    // The value -1 leaves a field to the server. tlength, prebuf and minreq matter only for
    // playback.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    // 20 ms of stereo float at 48000 Hz is 7680 bytes.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragment_ms * PA_USEC_PER_MSEC, &sample_format));
    pa_stream* stream = nullptr;
    {
      Session::Lock held(*session);
      // A context has a single state callback, so this one replaces any set before and has to wake
      // the session's waiters itself.
      pa_context_set_state_callback(session->context(), context_state_changed, state.get());
      stream = pa_stream_new(session->context(), "Kvisla system audio", &sample_format, nullptr);
      if (stream == nullptr) return base::err("the loopback stream could not be made: " + session->error_text_locked());
      pa_stream_set_state_callback(stream, stream_state_changed, state.get());
      pa_stream_set_read_callback(stream, stream_readable, state.get());
      // Takes up a block that must_wait left in the buffer, without waiting for more data to
      // arrive.
      state->instants.on_reply([stream, s = state.get()] {
        if (!s->closing) stream_readable(stream, 0, s);
      });
      pa_stream_set_overflow_callback(stream, stream_overflowed, state.get());
      // Corked until start; kept on this sink, so a change of the default is the capture's to see.
      // The timing replies place each block (see RecordInstants).
      const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                        PA_STREAM_DONT_MOVE | PA_STREAM_AUTO_TIMING_UPDATE |
                                                        PA_STREAM_INTERPOLATE_TIMING);
      // Success here only means that the request was sent; whether the stream opened is learnt
      // through stream_state_changed.
      if (pa_stream_connect_record(stream, source_.c_str(), &attr, flags) < 0) {
        const std::string why = session->error_text_locked();
        pa_stream_unref(stream);
        return base::err("the loopback stream did not connect: " + why);
      }
    }
    const bool ready =
        session->wait([&] { return state->ready || state->failed; }, platform::pulse::deadline_in(call_limit));
    bool ok = false;
    std::string why;
    {
      Session::Lock held(*session);
      // Looked at again under the lock, because the stream may have failed since the wait ended.
      ok = ready && state->ready && !state->failed;
      if (!ok)
        why = session->connected_locked() && !state->failed ? std::string("no answer in time")
                                                            : session->error_text_locked();
    }
    if (!ok) {
      // The callbacks must be detached before the state they point to is freed on return.
      take_down(*session, *state, stream);
      return base::err("the loopback stream did not open: " + why);
    }
    return std::unique_ptr<LoopbackStream>(
        std::make_unique<PulseLoopbackStream>(std::move(session), std::move(state), stream));
  }

 private:
  std::string id_;
  std::string source_;
  std::optional<pa_sample_spec> spec_;
  const base::Clock& clock_;
};

}  // namespace

// Null, not an error, when the server names no default or names a sink that is not in the list.
base::Result<std::shared_ptr<OutputEndpoint>, std::string> PulseLoopbackHost::default_output() {
  auto listing = TRY(list_sinks(true));
  if (!listing.default_sink) return std::shared_ptr<OutputEndpoint>();
  std::optional<pa_sample_spec> spec;
  for (const auto& s : listing.sinks)
    if (s.name == *listing.default_sink) spec = s.spec;
  if (!spec) return std::shared_ptr<OutputEndpoint>();
  // ID and source are both the routed name, so the server resolves it when a stream connects,
  // while the format is that of the default sink at the time of listing.
  return std::shared_ptr<OutputEndpoint>(
      std::make_shared<PulseEndpoint>(pulse_default_monitor, pulse_default_monitor, spec, clock_));
}

base::Result<std::vector<std::shared_ptr<OutputEndpoint>>, std::string> PulseLoopbackHost::endpoints() {
  auto listing = TRY(list_sinks(true));
  std::vector<std::shared_ptr<OutputEndpoint>> out;
  for (const auto& s : listing.sinks) out.push_back(std::make_shared<PulseEndpoint>(s.name, s.monitor, s.spec, clock_));
  return out;
}

// A failed question gives none; a server without a default gives a value whose console entry is
// absent.
std::optional<DefaultOutputIds> PulseLoopbackHost::default_ids() {
  auto listing = list_sinks(false);
  if (!listing) return std::nullopt;
  return DefaultOutputIds{listing->default_sink, std::nullopt};
}

}  // namespace vimse_capture::loopback
