#pragma once
// A gate a fake server's reply waits at until the test opens it. The test learns that a reply
// has reached the gate (so the client is waiting on it) from wait_reached, never from a sleep.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace fakes {

class Gate {
 public:
  // Called by the server: counts the arrival, then blocks until the gate is open.
  void pass();
  // Opens the gate for everyone waiting now and later.
  void open();
  bool is_open() const;
  // Blocks until n replies have reached the gate (open or not).
  void wait_reached(std::size_t n = 1) const;
  // The same, waiting at most `limit`; whether they have.
  bool wait_reached_for(std::size_t n, std::chrono::milliseconds limit) const;
  std::size_t reached() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::size_t reached_ = 0;
  bool open_ = false;
};

}  // namespace fakes
