#pragma once
// One connection to the PulseAudio server on a threaded main loop of its own, shared by the
// microphone and the output. Callbacks run on the loop's thread with the loop locked; the caller
// waits for them with a deadline, never without bound, so a server that hangs cannot hang us.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
class RecordInstants {
 public:
  // `bytes_per_second` of the stream's format.
  explicit RecordInstants(std::uint64_t bytes_per_second) : rate_(bytes_per_second) {}

  // Where a byte was captured, on the system's monotonic clock, and whether the reply that places
  // it was made while the server's queue was full: the byte may then have come later.
  struct Placement {
    base::Instant captured;
    bool may_be_early = false;
    friend bool operator==(const Placement&, const Placement&) = default;
  };
  // Under the loop's lock, for the next `bytes` the reader takes: where their first byte was
  // captured; none before the server's first reply. Then counts them read.
  std::optional<Placement> take(pa_stream* stream, std::uint64_t bytes);

  // What a reply said: the byte the server wrote next, when it was captured, and whether the
  // server's queue was then so full that it may drop on.
  struct Reply {
    std::int64_t index = 0;
    base::Instant captured;
    bool full = false;
  };
  // A reply of the library's, read at `now` on the monotonic clock and `wall_us` on the wall
  // clock, of a stream whose server queue holds `maxlength` bytes.
  static Reply reply_of(const pa_timing_info& info, base::Instant now, std::int64_t wall_us, std::uint32_t maxlength);
  // The same without the library: a reply seen, and the place of the next `bytes`.
  void heard(Reply reply);
  std::optional<Placement> place(std::uint64_t bytes);

 private:
  std::uint64_t rate_;
  std::int64_t read_ = 0;
  std::deque<Reply> replies_;
  // The library's time stamp of the last reply taken, to tell a new one.
  std::int64_t last_stamp_us_ = -1;
  // A reply asked for and not yet come.
  bool asking_ = false;
  // Replies are asked for one after another until the reader is here.
  std::int64_t ask_until_ = 0;
};

// Whether a server answers within the time given.
bool server_answers(std::chrono::milliseconds limit);

}  // namespace platform::pulse
