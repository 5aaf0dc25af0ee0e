#pragma once
// One connection to the PulseAudio server on a threaded main loop of its own, shared by the
// microphone and the output. Callbacks run on the loop's thread with the loop locked; the caller
// waits for them with a deadline, never without bound, so a server that hangs cannot hang us.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.hpp"

#include "base/result.hpp"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;
struct pa_stream;
struct pa_timing_info;

namespace platform::pulse {

using Deadline = std::chrono::steady_clock::time_point;

inline Deadline deadline_in(std::chrono::milliseconds limit) { return std::chrono::steady_clock::now() + limit; }

class Session {
 public:
  // Connects to the server the environment names (PULSE_SERVER, else the user's or the system's
  // socket); never starts a server. `loop_name` names the loop's thread.
  static base::Result<std::unique_ptr<Session>, std::string> connect(const std::string& loop_name, Deadline deadline);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  // Holds the loop's lock: every call on the context or its streams is made under it.
  class Lock {
   public:
    explicit Lock(const Session& session);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // Wakes a waiter; called from callbacks on the loop's thread.
  void notify();
  // Waits until `done` (evaluated under the loop's lock) holds; false when the connection failed
  // first or the deadline passed. Called without the loop's lock.
  template <class F>
  bool wait(F done, Deadline deadline) {
    for (;;) {
      std::uint64_t seen;
      {
        std::lock_guard lock(mutex_);
        seen = generation_;
      }
      {
        Lock held(*this);
        if (done()) return true;
        if (!connected_locked()) return false;
      }
      std::unique_lock lock(mutex_);
      if (!changed_.wait_until(lock, deadline, [&] { return generation_ != seen; })) return false;
    }
  }
  // Waits for an operation and releases it; true when it completed. One that did not complete by
  // the deadline is cancelled, so its callback never runs afterwards.
  bool finish(pa_operation* operation, Deadline deadline);

  // The connection stands and a stream has not `failed` (a flag its callbacks set under the
  // loop's lock), yet the server does not answer a question within `limit`: it stands still
  // (stopped, starved) and holds the stream. Called without the loop's lock.
  bool holds_unanswered(std::chrono::milliseconds limit, const bool& failed);

  // The context is connected (or still connecting); under the loop's lock.
  bool connected_locked() const;
  // The server's text for the context's last error; under the loop's lock.
  std::string error_text_locked() const;

 private:
  Session() = default;

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t generation_ = 0;
};

// When the bytes of a record stream were captured, from the server's timing replies: each says
// which stream byte the server was writing when, and how long the source held it (for a monitor,
// how long its sink holds it yet). A byte is placed from the latest reply at or before it,
// counting on at the stream's rate.
//
// The server drops what a stream's buffer cannot hold while its reader does not read (a stopped
// process) and tells no one: its write index stands still while it drops, so the bytes after the
// drop follow on from those before it as if nothing was missing. A reply made after the drop
// places the bytes after it by their true time, and would place the backlog before it late by
// all that was dropped; a reply made before it places that backlog right. So each byte goes by
// the last reply that came before it in the stream, and the time the server dropped shows as a
// step at the drop, where the reader can put the silence. A reply made while the queue is still
// full is early by what the server drops after it: the bytes it places are told as maybe early,
// and replies are asked for one after another until a second past it is read, so that the reader
// can settle what follows the drop on many of them, as on a stream's first second.
//
// A queue fills unevenly: a monitor hands on blocks of many sizes, and once a larger one no longer
// fits a smaller one still may, so before its write index stands still the server keeps scraps of
// what it drops, up to a block's worth, each from its own later time, which no reply tells. Where
// a reply's read index shows that the queue may have been full, the reader waits for a reply made
// after the bytes; where that shows a drop, the bytes that may be scraps are told lost, and the
// reader leaves them out: their time is part of the audio lost, where placed on they would lie
// early by all that was dropped between them (hundreds of milliseconds seen).
//
// A monitor's replies leave out what the server holds back from the stream: its sink renders
// ahead, and of each block it renders the source output hands on only what the sink could no
// longer rewind, keeping the rest in a queue until the next block. How much it keeps depends on
// how the players' writes split the sink's blocks, and on an idle machine stays put for seconds
// (a busy one renders late, and it falls to none within a tenth of a second), so every reply of a
// stream can be late by the same few milliseconds, and a stream opened again later by another
// amount. So each reply is asked for twice with the source output's own latency between (at every
// read over the stream's first second and the second after a full queue's reply, every tenth of a
// second past them): where the two replies agree that nothing came in between, that latency less
// the server's queue they show is what was held back, and the first reply is taken that much
// earlier. A reply the library asked for alone is left out within a second after one so
// measured, unless its queue is full; further on it is taken as it stands: late by what was held
// back, never early, as the reader's settle, which takes the earliest, needs (the last hold
// measured may no longer stand).
class RecordInstants {
 public:
  // `bytes_per_second` of the stream's format.
  explicit RecordInstants(std::uint64_t bytes_per_second) : rate_(bytes_per_second) {}

  // Where a byte was captured, on the system's monotonic clock, and whether the reply that places
  // it was made while the server's queue was full: the byte may then have come later.
  // `lost`: the bytes lie where the server's full queue kept scraps of what it dropped, whose
  // times no reply tells; the reader leaves them out, and their time is audio lost.
  struct Placement {
    base::Instant captured;
    bool may_be_early = false;
    bool lost = false;
    friend bool operator==(const Placement&, const Placement&) = default;
  };
  // Under the loop's lock, for the next `bytes` the reader takes: where their first byte was
  // captured; none before the server's first reply. Then counts them read.
  std::optional<Placement> take(pa_stream* stream, std::uint64_t bytes);
  // Under the loop's lock, before the next `bytes` are taken: true when the reader must leave them
  // unread for now, as they lie where the server's queue may have been full and no reply made
  // after them has come (one is asked for; `on_reply` is called when it comes).
  bool must_wait(pa_stream* stream, std::uint64_t bytes);
  void on_reply(std::function<void()> resume) { resume_ = std::move(resume); }
  // The stream's source takes its audio from the monitor of this sink (a filter or virtual source
  // over it): the server tells the source's latency without the sink's, so each ask asks the
  // sink's latency too, between its two replies, and places by it, as a monitor's own stream is
  // placed by its sink's.
  void over_monitor_of(std::uint32_t sink_index) { master_sink_ = sink_index; }

  // What a reply said: the byte the server wrote next, when it was captured, and whether the
  // server's queue was then so full that it may drop on.
  struct Reply {
    std::int64_t index = 0;
    base::Instant captured;
    bool full = false;
    // Whether what the server held back of the stream is taken off.
    bool held = false;
    // The server's read index then (what it had sent on); -1 where not known.
    std::int64_t server_read = -1;
  };
  // A reply of the library's, read at `now` on the monotonic clock and `wall_us` on the wall
  // clock, of a stream whose server queue holds `maxlength` bytes.
  static Reply reply_of(const pa_timing_info& info, base::Instant now, std::int64_t wall_us, std::uint32_t maxlength);
  // Of a reply, what tells whether anything moved between two: the stream's write index and the
  // server's read index (the library's, with what it holds unread put back), the source's latency
  // with what is on its way to the server's queue, and the sink's.
  struct Snapshot {
    std::int64_t write_index = 0;
    std::int64_t server_read_index = 0;
    std::uint64_t source_usec = 0;
    std::uint64_t sink_usec = 0;
  };
  static Snapshot snapshot_of(const pa_timing_info& info, std::size_t unread);
  // What the server held back of the stream, from its source output's latency (`buffer_usec`: the
  // output's queue, its resampler and the stream's server queue) asked for between two replies;
  // none where the replies show that something moved in between (the sink's latency grows only
  // when it renders).
  static std::optional<base::Nanos> held_back(const Snapshot& first, const Snapshot& second,
                                              std::uint64_t buffer_usec, std::uint64_t bytes_per_second);
  // The same without the library, an ask's answers in the order the server gives them: the first
  // reply, the sink's latency (a source over a monitor), the source output's latency, the second
  // reply; true where the second's answer is taken.
  void told_first(Reply reply, Snapshot snapshot);
  void told_sink_latency(std::uint64_t usec);
  void told_latency(std::uint64_t buffer_usec);
  bool told_second(Reply second, Snapshot snapshot);
  // The same without the library: a reply seen as it stands, one as the library told it, one
  // whose hold was measured (`held`), and the place of the next `bytes`.
  void heard(Reply reply);
  void heard_as_told(Reply reply);
  void heard_held(Reply reply, base::Nanos held);
  std::optional<Placement> place(std::uint64_t bytes);
  // The same without the library: the server keeps `bytes` of the stream (none: not known), and
  // the reader ran at `now` (a first run after a pause tells the earliest a drop can have ended).
  void set_queue_bytes(std::uint64_t bytes) { queue_bytes_ = bytes; }
  void reader_ran(base::Instant now);
  bool waits(std::uint64_t bytes) const;

 private:
  std::uint64_t rate_;
  std::int64_t read_ = 0;
  std::deque<Reply> replies_;
  // What the server keeps of the stream, and the largest block read so far: past a reply's read
  // index by the one less the other, a block may have come after a drop (a smaller block still
  // fits where a larger one was dropped, so a full queue keeps scraps until it is read again).
  std::uint64_t queue_bytes_ = 0;
  std::int64_t largest_block_ = 0;
  // The furthest write index any reply told, taken or not.
  std::int64_t seen_index_ = -1;
  // The reader's last run, and the first run after its last pause.
  std::optional<base::Instant> last_run_;
  std::optional<base::Instant> resumed_;
  // The reader waits for a reply, and what calls it back.
  bool waiting_ = false;
  std::function<void()> resume_;
  // Where, past reply `from`, a block may follow a drop; none where the server's queue is not known.
  std::optional<std::int64_t> drop_from(const Reply& from, std::uint64_t block) const;
  void took_second(pa_stream* stream, bool ok);
  // Takes the library's latest reply, when it is new.
  void look(pa_stream* stream);
  // The byte that the last reply whose hold was measured placed.
  std::optional<std::int64_t> measured_index_;
  // The library's time stamp of the last reply taken, to tell a new one.
  std::int64_t last_stamp_us_ = -1;
  void ask(pa_stream* stream);
  void asked_first(pa_stream* stream, bool ok);
  void asked_second(pa_stream* stream, bool ok);

  // The sink a source over its monitor hears.
  std::optional<std::uint32_t> master_sink_;
  // A reply asked for and not yet come.
  bool asking_ = false;
  // The replies and the latency asked for together, as they come.
  struct Asked {
    Reply first;
    Snapshot first_snapshot;
    bool have_first = false;
    std::optional<std::uint64_t> buffer_usec;
    std::optional<std::uint64_t> sink_usec;
  };
  Asked asked_;
  // Replies are asked for one after another until the reader is here.
  std::int64_t ask_until_ = 0;
  // Past that, the next ask once the reader is here.
  std::int64_t next_ask_ = 0;
};

// Whether a server answers within the time given.
bool server_answers(std::chrono::milliseconds limit);

}  // namespace platform::pulse
