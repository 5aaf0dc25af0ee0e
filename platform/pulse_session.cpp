#include "platform/pulse_session.hpp"

#include "base/clock.hpp"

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

RecordInstants::Reply RecordInstants::reply_of(const pa_timing_info& info, base::Instant now, std::int64_t wall_us,
                                               std::uint32_t maxlength) {
  const std::int64_t stamp = static_cast<std::int64_t>(info.timestamp.tv_sec) * 1'000'000 + info.timestamp.tv_usec;
  // The reply's time stamp is on the wall clock: how long before now it was made.
  const auto age = std::chrono::microseconds(std::max<std::int64_t>(wall_us - stamp, 0));
  // The byte at the write index left the source the source's latency before the reply. A monitor
  // source has it before its sink plays it: the sink's latency, a saw of up to a block, comes back
  // on, as the library's own latency adds it.
  const base::Instant captured = now - age - std::chrono::microseconds(info.source_usec) +
                                 std::chrono::microseconds(info.sink_usec);
  // A queue more than half full may be dropping: what the source hands on after the reply is lost,
  // and the byte at the write index comes later than the reply says.
  const bool full = !info.read_index_corrupt && maxlength > 0 &&
                    info.write_index - info.read_index > static_cast<std::int64_t>(maxlength / 2);
  return Reply{info.write_index, captured, full};
}

std::optional<RecordInstants::Placement> RecordInstants::take(pa_stream* stream, std::uint64_t bytes) {
  const pa_timing_info* info = pa_stream_get_timing_info(stream);
  if (info != nullptr && !info->write_index_corrupt) {
    const std::int64_t stamp = static_cast<std::int64_t>(info->timestamp.tv_sec) * 1'000'000 + info->timestamp.tv_usec;
    if (stamp != last_stamp_us_) {
      last_stamp_us_ = stamp;
      // The two clocks side by side, the wall clock first: a thread starved between them then
      // reads the reply's age short and places it late, never early, as the settle of a start
      // that takes its earliest instants needs.
      timespec wall{};
      ::clock_gettime(CLOCK_REALTIME, &wall);
      const base::Instant now = base::system_clock().monotonic();
      const std::int64_t wall_us = static_cast<std::int64_t>(wall.tv_sec) * 1'000'000 + wall.tv_nsec / 1000;
      const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream);
      const Reply reply = reply_of(*info, now, wall_us, attr != nullptr ? attr->maxlength : 0);
      heard(reply);
      if (reply.full) ask_until_ = std::max(ask_until_, reply.index + static_cast<std::int64_t>(rate_));
    }
  }
  // While the queue drains after a drop, and for the second after the drop, the library would ask
  // seldom (up to 1.5 s apart): ask again at once, so that what follows the drop is placed by
  // replies made once it ended, as many as a stream's start has.
  if (read_ < ask_until_ && !asking_) {
    if (pa_operation* asked = pa_stream_update_timing_info(
            stream, [](pa_stream*, int, void* self) { static_cast<RecordInstants*>(self)->asking_ = false; }, this)) {
      asking_ = true;
      pa_operation_unref(asked);
    }
  }
  return place(bytes);
}

void RecordInstants::heard(Reply reply) {
  // A reply that goes back in the stream (the server's queue was reset) starts afresh.
  if (!replies_.empty() && reply.index < replies_.back().index) replies_.clear();
  replies_.push_back(reply);
  // Bounded: a reader that never catches up keeps the replies of its last minutes only.
  if (replies_.size() > 4096) replies_.pop_front();
}

std::optional<RecordInstants::Placement> RecordInstants::place(std::uint64_t bytes) {
  const std::int64_t at = read_;
  read_ += static_cast<std::int64_t>(bytes);
  if (replies_.empty() || rate_ == 0) return std::nullopt;
  // The latest reply at or before the byte; before every reply, the first.
  while (replies_.size() > 1 && replies_[1].index <= at) replies_.pop_front();
  const Reply& from = replies_.front();
  const std::int64_t since_ns = (at - from.index) * 1'000'000'000 / static_cast<std::int64_t>(rate_);
  // What the server dropped after a full queue's reply comes before the bytes it places.
  return Placement{from.captured + base::Nanos{since_ns}, from.full && at >= from.index};
}

}  // namespace platform::pulse
