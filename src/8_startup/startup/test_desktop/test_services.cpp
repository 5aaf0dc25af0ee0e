/*
 * Turns environment variables into the clock, the dialogs and the history owner that a test run
 * works with. The clock is made at the first request and kept for the rest of the process, while
 * the dialogs are made anew from the variables at each call. The owner is not returned but handed
 * to the history code.
 */
#include "8_startup/startup/test_desktop/test_services.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "3_managers/history/history_manager.hpp"

namespace vimse::test_desktop {

namespace {

// The system's clocks with the wall clock moved by a fixed offset.
class ShiftedClock final : public base::Clock {
 public:
  explicit ShiftedClock(base::Nanos offset) : offset_(offset) {}
  // Passed through unshifted, since wait_until hands its deadline to the system clock: a shifted
  // instant here would make waits too long or too short.
  base::Instant monotonic() const override { return base::system_clock().monotonic(); }
  base::Instant boot_time() const override { return base::system_clock().boot_time(); }
  base::WallTime wall() const override {
    return base::system_clock().wall() + std::chrono::duration_cast<base::WallTime::duration>(offset_);
  }
  void sleep_for(base::Nanos d) const override { base::system_clock().sleep_for(d); }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, base::Instant deadline,
                  const std::function<bool()>& pred) const override {
    return base::system_clock().wait_until(lock, cv, deadline, pred);
  }

 private:
  base::Nanos offset_;
};

// Message dialogs as in every build here (none can be shown); the save and open dialogs answer the
// test's paths.
class TestDialogs final : public shell::DialogService {
 public:
  TestDialogs(std::optional<std::filesystem::path> answer, std::vector<std::filesystem::path> open)
      : answer_(std::move(answer)), open_(std::move(open)) {}
  base::Result<bool, std::string> show_message(const shell::MessageDialog& dialog) override {
    return headless_.show_message(dialog);
  }
  base::Result<std::optional<std::filesystem::path>, std::string> choose_save_path(const shell::SaveDialog&) override {
    // Without a path this is still a success, holding an empty optional: a cancelled dialog, not
    // an error.
    return answer_;
  }
  base::Result<std::vector<std::filesystem::path>, std::string> choose_open_paths(const shell::OpenDialog&) override {
    return open_;
  }

 private:
  shell::HeadlessDialogs headless_;
  std::optional<std::filesystem::path> answer_;
  std::vector<std::filesystem::path> open_;
};

}  // namespace

const base::Clock* test_wall_clock() {
  // The initialiser runs once, even with several threads calling, so a later change of the
  // variable has no effect; a null result is kept too.
  static const base::Clock* clock = []() -> const base::Clock* {
    const char* text = std::getenv("KVISL_TEST_NOW");
    if (text == nullptr) return nullptr;
    std::string_view v(text);
    long long seconds = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
    // The whole text must be a number: "12x" stops at the x and an empty text fails to parse, and
    // both give null.
    if (ec != std::errc() || end != v.data() + v.size()) return nullptr;
    const auto wanted = base::WallTime{std::chrono::seconds(seconds)};
    // Wanted 1000 with the system at 1600 gives an offset of -600 s; five seconds later the clock
    // reads 1005. It is never deleted, so the pointer stays valid.
    return new ShiftedClock(std::chrono::duration_cast<base::Nanos>(wanted - base::system_clock().wall()));
  }();
  return clock;
}

std::shared_ptr<shell::DialogService> test_dialogs() {
  std::optional<std::filesystem::path> answer;
  if (const char* path = std::getenv("KVISL_TEST_SAVE_PATH"); path != nullptr && *path != '\0') answer = path;
  // KVISL_TEST_OPEN_PATHS: the paths the open dialog answers, one per line (unset or empty: the
  // dialog is cancelled).
  std::vector<std::filesystem::path> open;
  if (const char* paths = std::getenv("KVISL_TEST_OPEN_PATHS"); paths != nullptr) {
    std::string_view rest(paths);
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      // On the last line `end` is npos and substr takes all that remains. "a\n\nb" gives a and b,
      // the empty line being skipped.
      const std::string_view line = rest.substr(0, end);
      if (!line.empty()) open.emplace_back(std::string(line));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  return std::make_shared<TestDialogs>(std::move(answer), std::move(open));
}

void apply_test_owner() {
  if (const char* owner = std::getenv("KVISL_TEST_OWNER"); owner != nullptr && *owner != '\0')
    history::set_account_owner_for_test(std::string(owner));
}

}  // namespace vimse::test_desktop
