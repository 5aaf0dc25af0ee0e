#include "platform/pulse_session.hpp"

#include <pulse/pulseaudio.h>
#include <time.h>

#include <algorithm>

namespace platform::pulse {
namespace {

void context_state_changed(pa_context*, void* userdata) { static_cast<Session*>(userdata)->notify(); }
void operation_state_changed(pa_operation*, void* userdata) { static_cast<Session*>(userdata)->notify(); }

}  // namespace

Session::Lock::Lock(const Session& session) : loop_(session.loop()) { pa_threaded_mainloop_lock(loop_); }
Session::Lock::~Lock() { pa_threaded_mainloop_unlock(loop_); }

base::Result<std::unique_ptr<Session>, std::string> Session::connect(const std::string& loop_name,
                                                                     Deadline deadline) {
  std::unique_ptr<Session> session(new Session);
  session->loop_ = pa_threaded_mainloop_new();
  if (session->loop_ == nullptr) return base::err(std::string("the PulseAudio main loop could not be created"));
  pa_threaded_mainloop_set_name(session->loop_, loop_name.c_str());
  session->context_ = pa_context_new(pa_threaded_mainloop_get_api(session->loop_), "Kvisla");
  if (session->context_ == nullptr) return base::err(std::string("the PulseAudio context could not be created"));
  pa_context_set_state_callback(session->context_, context_state_changed, session.get());
  if (pa_threaded_mainloop_start(session->loop_) < 0)
    return base::err(std::string("the PulseAudio main loop could not be started"));
  {
    Lock held(*session);
    // Never start a server of our own: no answer means no PulseAudio.
    if (pa_context_connect(session->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return base::err(session->error_text_locked());
  }
  const bool ready =
      session->wait([&] { return pa_context_get_state(session->context_) == PA_CONTEXT_READY; }, deadline);
  if (!ready) {
    Lock held(*session);
    if (!session->connected_locked()) return base::err(session->error_text_locked());
    return base::err(std::string("the PulseAudio server did not answer in time"));
  }
  return session;
}

Session::~Session() {
  if (loop_ == nullptr) return;
  if (context_ != nullptr) {
    {
      Lock held(*this);
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    context_ = nullptr;
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

void Session::notify() {
  std::lock_guard lock(mutex_);
  ++generation_;
  changed_.notify_all();
}

bool Session::finish(pa_operation* operation, Deadline deadline) {
  if (operation == nullptr) return false;
  {
    Lock held(*this);
    pa_operation_set_state_callback(operation, operation_state_changed, this);
  }
  wait([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, deadline);
  Lock held(*this);
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
  pa_operation_set_state_callback(operation, nullptr, nullptr);
  pa_operation_unref(operation);
  return done;
}

bool Session::connected_locked() const {
  const pa_context_state_t state = pa_context_get_state(context_);
  return PA_CONTEXT_IS_GOOD(state);
}

std::string Session::error_text_locked() const {
  const char* text = pa_strerror(pa_context_errno(context_));
  return text != nullptr ? std::string(text) : std::string("unknown PulseAudio error");
}

bool server_answers(std::chrono::milliseconds limit) {
  return Session::connect("pulse_probe", deadline_in(limit)).has_value();
}

std::optional<base::Instant> RecordInstants::take(pa_stream* stream, std::uint64_t bytes, base::Instant now) {
  const pa_timing_info* info = pa_stream_get_timing_info(stream);
  if (info != nullptr && !info->write_index_corrupt) {
    const std::int64_t stamp = static_cast<std::int64_t>(info->timestamp.tv_sec) * 1'000'000 + info->timestamp.tv_usec;
    if (stamp != last_stamp_us_) {
      last_stamp_us_ = stamp;
      // The reply's time stamp is on the wall clock: how long before now it was made.
      timespec wall{};
      ::clock_gettime(CLOCK_REALTIME, &wall);
      const std::int64_t wall_us = static_cast<std::int64_t>(wall.tv_sec) * 1'000'000 + wall.tv_nsec / 1000;
      const auto age = std::chrono::microseconds(std::max<std::int64_t>(wall_us - stamp, 0));
      heard(Reply{info->write_index, now - age - std::chrono::microseconds(info->source_usec)});
    }
  }
  const std::optional<base::Instant> placed = place(bytes);
  // The library's smoothed latency is steadier by the few milliseconds a reply's latency varies,
  // and right but where it spreads a drop: it serves while it keeps to the replies' place.
  pa_usec_t latency = 0;
  int negative = 0;
  if (!placed || pa_stream_get_latency(stream, &latency, &negative) != 0 || negative != 0) return placed;
  const base::Instant smoothed = now - std::chrono::microseconds(latency);
  const base::Nanos apart = smoothed > *placed ? smoothed - *placed : *placed - smoothed;
  // Once it strays, the replies serve for a while: the smoothed time comes back slowly, and the
  // stretch after a drop settles on these instants.
  // Its first second, where the stream starts, is the smoothed time's, as the track's start
  // settles on it.
  if (apart >= kSmoothedWithin && read_ > static_cast<std::int64_t>(rate_))
    replies_until_ = read_ + static_cast<std::int64_t>(rate_) * kRepliesServe.count();
  return read_ < replies_until_ ? *placed : smoothed;
}

void RecordInstants::heard(Reply reply) {
  // A reply that goes back in the stream (the server's queue was reset) starts afresh.
  if (!replies_.empty() && reply.index < replies_.back().index) replies_.clear();
  replies_.push_back(reply);
  // Bounded: a reader that never catches up keeps the replies of its last minutes only.
  if (replies_.size() > 4096) replies_.pop_front();
}

std::optional<base::Instant> RecordInstants::place(std::uint64_t bytes) {
  const std::int64_t at = read_;
  read_ += static_cast<std::int64_t>(bytes);
  if (replies_.empty() || rate_ == 0) return std::nullopt;
  // The latest reply at or before the byte; before every reply, the first.
  while (replies_.size() > 1 && replies_[1].index <= at) replies_.pop_front();
  const Reply& from = replies_.front();
  const std::int64_t since_ns = (at - from.index) * 1'000'000'000 / static_cast<std::int64_t>(rate_);
  return from.captured + base::Nanos{since_ns};
}

}  // namespace platform::pulse
