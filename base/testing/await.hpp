#pragma once
// Waits for an event of the program: a record of a fake, a sink or a fixture that signals each
// change on a condition variable, or a log line. Bounded by far more than the event takes on a
// loaded machine, so that a program that never gets there fails its test saying what was awaited
// and what the record held, rather than hanging the suite until CTest ends it without a word.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "base/testing/sanitizer_bounds.hpp"

namespace base::testing {

inline constexpr std::chrono::seconds kEventLimit{120 * kSanitizerSlowdown};

// Until `holds()`, checked under `lock` at each notice on `changed`; `seen()`, under the lock too,
// says what the record held should the limit pass first.
template <class Holds, class Seen>
::testing::AssertionResult await_event(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                                       std::string_view what, Holds holds, Seen seen) {
  if (changed.wait_for(lock, kEventLimit, holds)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "waited " << kEventLimit.count() << " s for " << what << "; saw " << seen();
}

// For a state that no signal announces (a file another process writes, a process's end, a
// listener the program closes, flags of the program's own): looked at `every` until `holds()`,
// with the same bound and the same failure.
template <class Holds, class Seen>
::testing::AssertionResult await_state(std::string_view what, Holds holds, Seen seen,
                                       std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
  const auto until = std::chrono::steady_clock::now() + kEventLimit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > until)
      return ::testing::AssertionFailure() << "waited " << kEventLimit.count() << " s for " << what << "; saw " << seen();
    std::this_thread::sleep_for(every);
  }
  return ::testing::AssertionSuccess();
}

// Every log message of the test (with its target), each one signalled: a test awaits the line that
// the program writes as a step ends instead of sleeping for it.
class AwaitedLog final : public base::log::Sink {
 public:
  void write(const base::log::Record& record) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({std::string(record.target), std::string(record.message)});
    changed_.notify_all();
  }
  bool contains(std::string_view needle) const {
    std::lock_guard lock(mutex_);
    return holds(needle);
  }
  // Messages only, optionally of one target.
  std::vector<std::string> messages(std::string_view target = {}) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& line : lines_)
      if (target.empty() || line.target == target) out.push_back(line.message);
    return out;
  }
  // Until a message holds `needle`; the failure lists the last messages.
  ::testing::AssertionResult await_line(std::string_view needle) {
    std::unique_lock lock(mutex_);
    return await_event(lock, changed_, "a log line with \"" + std::string(needle) + "\"", [&] { return holds(needle); },
                       [&] {
                         std::string text = "the log's last lines:";
                         for (std::size_t i = lines_.size() > 20 ? lines_.size() - 20 : 0; i < lines_.size(); ++i)
                           text += "\n  " + lines_[i].target + ": " + lines_[i].message;
                         return text;
                       });
  }

 private:
  struct Line {
    std::string target;
    std::string message;
  };
  bool holds(std::string_view needle) const {
    for (const auto& line : lines_)
      if (line.message.find(needle) != std::string::npos) return true;
    return false;
  }
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Line> lines_;
};

}  // namespace base::testing
