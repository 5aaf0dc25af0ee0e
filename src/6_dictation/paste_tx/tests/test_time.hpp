#pragma once
// Test time for a paste that runs on threads of its own: a manual clock that knows the deadlines
// its sleepers and waiters wait for, and a look at whether anything else in the process is under
// way. A test moves the clock only onto the next deadline, and only once every other thread is
// blocked and every waiter woken by the last move has gone on: a wait then lasts exactly its test
// time, and work done in real time is never overtaken, however loaded the machine.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"

namespace vimse::paste_tx::testing {

class SteppedClock final : public base::Clock {
 public:
  base::Instant monotonic() const override { return clock_.monotonic(); }
  base::Instant boot_time() const override { return clock_.boot_time(); }
  base::WallTime wall() const override { return clock_.wall(); }
  void sleep_for(base::Nanos d) const override {
    const base::Instant until = clock_.monotonic() + d;
    const Waiting waiting(*this, until);
    for (base::Instant now = clock_.monotonic(); now < until; now = clock_.monotonic()) clock_.sleep_for(until - now);
  }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, base::Instant deadline,
                  const std::function<bool()>& pred) const override {
    const Waiting waiting(*this, deadline);
    return clock_.wait_until(lock, cv, deadline, pred);
  }

  void advance(base::Nanos d) { clock_.advance(d); }
  int waiters() const { return clock_.waiters(); }

  // Moves the clock onto the earliest deadline still ahead, once no waiter is left whose deadline
  // has passed (it has not gone on yet); true when it moved.
  bool advance_to_next_deadline() {
    base::Instant next;
    {
      std::lock_guard lock(mutex_);
      const base::Instant now = clock_.monotonic();
      if (deadlines_.empty() || *deadlines_.begin() <= now) return false;
      next = *deadlines_.begin();
    }
    clock_.advance(next - clock_.monotonic());
    return true;
  }

 private:
  struct Waiting {
    Waiting(const SteppedClock& clock, base::Instant deadline) : clock(clock) {
      std::lock_guard lock(clock.mutex_);
      at = clock.deadlines_.insert(deadline);
    }
    ~Waiting() {
      std::lock_guard lock(clock.mutex_);
      clock.deadlines_.erase(at);
    }
    const SteppedClock& clock;
    std::multiset<base::Instant>::iterator at;
  };

  base::ManualClock clock_;
  mutable std::mutex mutex_;
  mutable std::multiset<base::Instant> deadlines_;
};

// Whether a code address lies in a sanitizer's runtime library (a sanitized build's). Its own
// thread (ThreadSanitizer's background thread) sleeps there between its rounds for as long as the
// process lives; that sleep is none of the process's work.
inline bool in_sanitizer_runtime(std::uintptr_t pc) {
  static const std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges = [] {
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
      if (line.find("/libclang_rt.") == std::string::npos) continue;
      std::uintptr_t from = 0, to = 0;
      if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &from, &to) == 2) found.emplace_back(from, to);
    }
    return found;
  }();
  return std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return pc >= r.first && pc < r.second; });
}

// True when every other thread of this process is blocked: none runs or waits to run, none sleeps
// for real time (that is work under way in real time too), but for a sanitizer's own thread.
inline bool other_threads_blocked() {
  const std::string self = std::to_string(::syscall(SYS_gettid));
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == self) continue;
    std::string line;
    if (!std::getline(std::ifstream(it->path() / "stat"), line)) continue;  // it has ended
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) continue;
    const char state = line[close + 2];
    if (state == 'R' || state == 'D') return false;
    // The number of the system call it is blocked in (clock_nanosleep or nanosleep), its
    // arguments, its stack pointer and the address it was called from.
    std::string syscall_line;
    if (!std::getline(std::ifstream(it->path() / "syscall"), syscall_line)) continue;
    std::istringstream fields(syscall_line);
    std::string call;
    fields >> call;
    if (call != std::to_string(SYS_clock_nanosleep) && call != std::to_string(SYS_nanosleep)) continue;
    std::string word, pc;
    while (fields >> word) pc = word;
    if (!in_sanitizer_runtime(static_cast<std::uintptr_t>(std::strtoull(pc.c_str(), nullptr, 16)))) return false;
  }
  return true;
}

}  // namespace vimse::paste_tx::testing
