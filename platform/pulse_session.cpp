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

bool Session::holds_unanswered(std::chrono::milliseconds limit, const bool& failed) {
  pa_operation* asked = nullptr;
  {
    Lock held(*this);
    if (!connected_locked() || failed) return false;
    asked = pa_context_get_server_info(context_, [](pa_context*, const pa_server_info*, void*) {}, nullptr);
  }
  if (asked == nullptr) return false;
  if (finish(asked, deadline_in(limit))) return false;
  Lock held(*this);
  return connected_locked() && !failed;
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
  const base::Instant captured =
      now - age - std::chrono::microseconds(info.source_usec) + std::chrono::microseconds(info.sink_usec);
  // A queue more than half full may be dropping: what the source hands on after the reply is lost,
  // and the byte at the write index comes later than the reply says.
  const bool full = !info.read_index_corrupt && maxlength > 0 &&
                    info.write_index - info.read_index > static_cast<std::int64_t>(maxlength / 2);
  return Reply{info.write_index, captured, full};
}

namespace {

std::size_t unread_of(pa_stream* stream) {
  const std::size_t unread = pa_stream_readable_size(stream);
  return unread == static_cast<std::size_t>(-1) ? 0 : unread;
}

// A reply of the library's as it stands, read now.
RecordInstants::Reply reply_now(pa_stream* stream, const pa_timing_info& info) {
  // The two clocks side by side, the wall clock first: a thread starved between them then reads
  // the reply's age short and places it late, never early, as the settle of a start that takes
  // its earliest instants needs.
  timespec wall{};
  ::clock_gettime(CLOCK_REALTIME, &wall);
  const base::Instant now = base::system_clock().monotonic();
  const std::int64_t wall_us = static_cast<std::int64_t>(wall.tv_sec) * 1'000'000 + wall.tv_nsec / 1000;
  const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream);
  RecordInstants::Reply reply =
      RecordInstants::reply_of(info, now, wall_us, attr != nullptr ? attr->maxlength : 0);
  if (!info.read_index_corrupt) reply.server_read = info.read_index + static_cast<std::int64_t>(unread_of(stream));
  return reply;
}

// A drop shows as more time between two replies than the bytes between them last, by more than
// their instants' jitter.
constexpr base::Nanos kDropJitter = std::chrono::milliseconds(5);
// A reader that did not run for this long may have let the server's queue fill.
constexpr base::Nanos kReaderPause = std::chrono::seconds(1);
// Of a run after a pause, how much earlier than it the reader may already have read (its thread
// reads the socket just before it takes), and the source's latency.
constexpr base::Nanos kResumeMargin = std::chrono::milliseconds(20);

}  // namespace

RecordInstants::Snapshot RecordInstants::snapshot_of(const pa_timing_info& info, std::size_t unread) {
  return Snapshot{info.write_index, info.read_index + static_cast<std::int64_t>(unread), info.source_usec,
                  info.sink_usec};
}

std::optional<base::Nanos> RecordInstants::held_back(const Snapshot& first, const Snapshot& second,
                                                     std::uint64_t buffer_usec, std::uint64_t bytes_per_second) {
  if (bytes_per_second == 0) return std::nullopt;
  // Audio came into the server's queue or set off towards it, or the sink rendered: the latency
  // between may not be the one the first reply left out.
  if (first.write_index != second.write_index || first.source_usec != second.source_usec ||
      second.sink_usec > first.sink_usec)
    return std::nullopt;
  // Audio sent on in between (a queue draining after a drop) leaves the queue the latency counted
  // somewhere between the two: the longer leaves the least held back, never more than was.
  const std::int64_t queued = std::max<std::int64_t>(
      std::max(first.write_index - first.server_read_index, second.write_index - second.server_read_index), 0);
  const std::int64_t queued_us = queued * 1'000'000 / static_cast<std::int64_t>(bytes_per_second);
  const std::int64_t held_us = static_cast<std::int64_t>(buffer_usec) - queued_us;
  const bool sent_on = first.server_read_index != second.server_read_index;
  // Sent on before the latency was read, nothing is left to tell.
  if (sent_on && held_us <= 0) return std::nullopt;
  return std::chrono::duration_cast<base::Nanos>(std::chrono::microseconds(std::max<std::int64_t>(held_us, 0)));
}

void RecordInstants::reader_ran(base::Instant now) {
  if (last_run_ && now - *last_run_ > kReaderPause) resumed_ = now;
  last_run_ = now;
}

std::optional<std::int64_t> RecordInstants::drop_from(const Reply& from, std::uint64_t block) const {
  if (queue_bytes_ == 0 || from.server_read < 0) return std::nullopt;
  return from.server_read + static_cast<std::int64_t>(queue_bytes_) -
         std::max(largest_block_, static_cast<std::int64_t>(block));
}

bool RecordInstants::waits(std::uint64_t bytes) const {
  if (replies_.empty()) return false;
  const std::int64_t end = read_ + static_cast<std::int64_t>(bytes);
  // A reply made after the bytes were written tells whether a drop came before them.
  if (seen_index_ >= end) return false;
  const Reply* from = &replies_.front();
  for (const Reply& reply : replies_) {
    if (reply.index > read_) break;
    from = &reply;
  }
  const auto drop = drop_from(*from, bytes);
  return drop && end > *drop;
}

bool RecordInstants::must_wait(pa_stream* stream, std::uint64_t bytes) {
  reader_ran(base::system_clock().monotonic());
  look(stream);
  if (!waits(bytes)) return false;
  if (!asking_) ask(stream);
  // No ask could be made (the stream is going): nothing would end the wait.
  if (!asking_) return false;
  waiting_ = true;
  return true;
}

void RecordInstants::look(pa_stream* stream) {
  if (const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream)) queue_bytes_ = attr->maxlength;
  const pa_timing_info* info = pa_stream_get_timing_info(stream);
  if (info != nullptr && !info->write_index_corrupt) {
    const std::int64_t stamp = static_cast<std::int64_t>(info->timestamp.tv_sec) * 1'000'000 + info->timestamp.tv_usec;
    if (stamp != last_stamp_us_) {
      last_stamp_us_ = stamp;
      const Reply reply = reply_now(stream, *info);
      // A source over a monitor is placed only by the replies asked for beside its sink's
      // latency: the sink's latency runs down by a block between two renders, and one asked
      // before would place this reply up to that much off.
      if (master_sink_) {
        seen_index_ = std::max(seen_index_, reply.index);
      } else {
        heard_as_told(reply);
      }
      if (reply.full) ask_until_ = std::max(ask_until_, reply.index + static_cast<std::int64_t>(rate_));
    }
  }
}

std::optional<RecordInstants::Placement> RecordInstants::take(pa_stream* stream, std::uint64_t bytes) {
  reader_ran(base::system_clock().monotonic());
  look(stream);
  // Over the stream's first second, and while the queue drains after a drop and the second after
  // it, the library would ask seldom (up to 1.5 s apart): ask again at once, so that the reader
  // settles on many replies, each with what the server held back. Past them, every tenth of a
  // second of the stream, so that what was held back is known where a drop comes.
  const bool settling = read_ < std::max(static_cast<std::int64_t>(rate_), ask_until_);
  if (!asking_ && (settling || read_ >= next_ask_)) {
    next_ask_ = read_ + static_cast<std::int64_t>(rate_ / 10);
    ask(stream);
  }
  return place(bytes);
}

void RecordInstants::heard_as_told(Reply reply) {
  seen_index_ = std::max(seen_index_, reply.index);
  // Of the same byte, the reply with its hold measured is the better word.
  if (!replies_.empty() && replies_.back().held && replies_.back().index == reply.index) return;
  // A reply within a second after one whose hold was measured adds nothing but its errors: late by
  // what the server held back, and by all that a busy machine kept the server or this thread from
  // running (tens of milliseconds, which would pass for audio lost). The bytes go on from the
  // measured one, as the server drops nothing while its queue is not full: a full queue's reply
  // still counts, for the drop it may show.
  if (!reply.full && measured_index_ && reply.index >= *measured_index_ &&
      reply.index - *measured_index_ <= static_cast<std::int64_t>(rate_))
    return;
  // Otherwise taken as it stands, never less a hold measured before: on a busy machine the sink
  // renders late, and the hold falls from the sink's latency to none within a tenth of a second.
  heard(reply);
}

void RecordInstants::heard_held(Reply reply, base::Nanos held) {
  measured_index_ = reply.index;
  reply.captured = reply.captured - held;
  reply.held = true;
  heard(reply);
}

void RecordInstants::ask(pa_stream* stream) {
  asked_ = Asked{};
  pa_operation* first = pa_stream_update_timing_info(
      stream, [](pa_stream* s, int ok, void* self) { static_cast<RecordInstants*>(self)->asked_first(s, ok != 0); },
      this);
  if (first == nullptr) return;
  pa_operation_unref(first);
  asking_ = true;
  // The server answers in order: the sink's latency is read between the two replies.
  if (master_sink_) {
    if (pa_operation* sink = pa_context_get_sink_info_by_index(
            pa_stream_get_context(stream), *master_sink_,
            [](pa_context*, const pa_sink_info* info, int eol, void* self) {
              if (eol == 0 && info != nullptr) static_cast<RecordInstants*>(self)->told_sink_latency(info->latency);
            },
            this))
      pa_operation_unref(sink);
  }
  if (pa_operation* latency = pa_context_get_source_output_info(
          pa_stream_get_context(stream), pa_stream_get_index(stream),
          [](pa_context*, const pa_source_output_info* output, int eol, void* self) {
            if (eol == 0 && output != nullptr) static_cast<RecordInstants*>(self)->told_latency(output->buffer_usec);
          },
          this))
    pa_operation_unref(latency);
  // Without the second reply nothing ends this ask: the stream is going, and asks no more.
  if (pa_operation* second = pa_stream_update_timing_info(
          stream,
          [](pa_stream* s, int ok, void* self) { static_cast<RecordInstants*>(self)->asked_second(s, ok != 0); },
          this))
    pa_operation_unref(second);
}

void RecordInstants::asked_first(pa_stream* stream, bool ok) {
  const pa_timing_info* info = ok ? pa_stream_get_timing_info(stream) : nullptr;
  if (info == nullptr || info->write_index_corrupt || info->read_index_corrupt) return;
  told_first(reply_now(stream, *info), snapshot_of(*info, unread_of(stream)));
}

void RecordInstants::told_first(Reply reply, Snapshot snapshot) {
  // A new ask: what was told before this reply is of another moment.
  asked_ = Asked{reply, snapshot, true};
}

void RecordInstants::told_sink_latency(std::uint64_t usec) { asked_.sink_usec = usec; }

void RecordInstants::told_latency(std::uint64_t buffer_usec) { asked_.buffer_usec = buffer_usec; }

void RecordInstants::asked_second(pa_stream* stream, bool ok) {
  asking_ = false;
  took_second(stream, ok);
  if (waiting_) {
    waiting_ = false;
    if (resume_) resume_();
  }
}

void RecordInstants::took_second(pa_stream* stream, bool ok) {
  const pa_timing_info* info = ok ? pa_stream_get_timing_info(stream) : nullptr;
  if (info == nullptr || info->write_index_corrupt || info->read_index_corrupt) return;
  // The second reply says what the first does, less what was held back: not taken as it stands.
  if (told_second(reply_now(stream, *info), snapshot_of(*info, unread_of(stream))))
    last_stamp_us_ = static_cast<std::int64_t>(info->timestamp.tv_sec) * 1'000'000 + info->timestamp.tv_usec;
}

bool RecordInstants::told_second(Reply second, Snapshot snapshot) {
  if (!asked_.have_first || !asked_.buffer_usec) return false;
  const auto held = held_back(asked_.first_snapshot, snapshot, *asked_.buffer_usec, rate_);
  if (!held) return false;
  Reply reply = asked_.first;
  // Behind a reply already taken it would start the stream afresh: left out.
  if (!replies_.empty() && reply.index < replies_.back().index) return false;
  if (master_sink_) {
    // The sink's latency read between two replies that agree no audio came in: every byte before
    // the index had been rendered when it was read, so placed by it at the second reply's time
    // the byte is late by the moments between, never early. Read before the first reply, a block
    // the sink rendered in between would have reached the index, and lain early by it.
    if (!asked_.sink_usec) return false;
    reply.captured = second.captured + std::chrono::microseconds(*asked_.sink_usec);
  }
  heard_held(reply, *held);
  return true;
}

void RecordInstants::heard(Reply reply) {
  seen_index_ = std::max(seen_index_, reply.index);
  // A reply that goes back in the stream (the server's queue was reset) starts afresh.
  if (!replies_.empty() && reply.index < replies_.back().index) {
    replies_.clear();
    if (!reply.held) measured_index_.reset();
  }
  replies_.push_back(reply);
  // Bounded: a reader that never catches up keeps the replies of its last minutes only.
  if (replies_.size() > 4096) replies_.pop_front();
}

std::optional<RecordInstants::Placement> RecordInstants::place(std::uint64_t bytes) {
  const std::int64_t at = read_;
  read_ += static_cast<std::int64_t>(bytes);
  if (replies_.empty() || rate_ == 0) return std::nullopt;
  const auto rate = static_cast<std::int64_t>(rate_);
  // The latest reply at or before the byte; before every reply, the first.
  while (replies_.size() > 1 && replies_[1].index <= at) replies_.pop_front();
  const Reply& from = replies_.front();
  const std::int64_t since_ns = (at - from.index) * 1'000'000'000 / rate;
  // What the server dropped after a full queue's reply comes before the bytes it places.
  Placement placement{from.captured + base::Nanos{since_ns}, from.full && at >= from.index};
  const auto drop = drop_from(from, bytes);
  largest_block_ = std::max(largest_block_, static_cast<std::int64_t>(bytes));
  if (replies_.size() < 2 || at < from.index || !drop || at + static_cast<std::int64_t>(bytes) <= *drop)
    return placement;
  // Past where the queue may have been full. The next reply tells whether the server dropped
  // between the two: more time passed than the bytes between them last.
  const Reply& next = replies_[1];
  const base::Nanos told{(next.index - from.index) * 1'000'000'000 / rate};
  if (next.captured - from.captured - told <= kDropJitter) return placement;
  // It did. Its write index stood still while it dropped, but for the scraps it kept: each block
  // that still fitted where a larger one did not, up to a block's worth, each from its own later
  // time. Every block that began before the first of them came whole before the drop, in its
  // place; what follows the scraps came after the reader ran again, at most the time from then to
  // the next reply before it. What lies between has no time to go by.
  std::int64_t scraps_from = std::max(*drop, from.index);
  if (resumed_ && *resumed_ > from.captured) {
    const base::Nanos after = std::max(next.captured - *resumed_ + kResumeMargin, base::Nanos{0});
    scraps_from = std::max(scraps_from, next.index - after.count() * rate / 1'000'000'000 - largest_block_);
  }
  placement.lost = at >= scraps_from;
  return placement;
}

}  // namespace platform::pulse
