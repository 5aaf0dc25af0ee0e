#pragma once
// The log records of one target as "LEVEL message" lines, for tests that check what was logged.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "base/log.hpp"

namespace vimse::testing {

class LogLines final : public base::log::Sink {
 public:
  explicit LogLines(std::string target) : target_(std::move(target)) {}
  void write(const base::log::Record& r) override {
    if (r.target != target_) return;
    std::lock_guard lock(mutex_);
    lines_.push_back(fmt::format("{} {}", base::log::level_name(r.level), r.message));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::string target_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace vimse::testing
