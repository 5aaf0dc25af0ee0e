#pragma once
// One connection to the PulseAudio server on a threaded main loop of its own, shared by the
// microphone and the output. Callbacks run on the loop's thread with the loop locked; the caller
// waits for them with a deadline, never without bound, so a server that hangs cannot hang us.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.hpp"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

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

// Whether a server answers within the time given.
bool server_answers(std::chrono::milliseconds limit);

}  // namespace platform::pulse
