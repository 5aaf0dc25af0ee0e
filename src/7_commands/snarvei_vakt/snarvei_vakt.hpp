#pragma once
// The dictation-key guard: a watchdog thread for the global dictation shortcut. When onboarding
// is done but the window never set the shortcuts up, it sets them up itself, once, on the main
// thread; when the own keyboard hook is chosen but its listener does not run, it says so in the
// log (the keys manager restarts the listener on its own). It only logs and triggers that set-up.
#include <cstdint>
#include <functional>

#include "base/clock.hpp"

namespace shell {
class App;
}

namespace kvisl {

inline constexpr auto kGuardFirstCheck = std::chrono::seconds(8);
inline constexpr auto kGuardInterval = std::chrono::seconds(5);

// One check at a time, with the state the guard keeps between checks.
class DictationKeyGuard {
 public:
  explicit DictationKeyGuard(shell::App& app) : app_(app) {}
  void check();

  std::uint32_t stall_ticks() const { return stall_ticks_; }
  bool stall_reported() const { return stall_reported_; }
  bool setup_attempted() const { return setup_attempted_; }

 private:
  shell::App& app_;
  std::uint32_t stall_ticks_ = 0;
  bool stall_reported_ = false;
  bool setup_attempted_ = false;
};

// What the guard posts to the main thread: input simulation, then the shortcuts.
void set_up_dictation_key(shell::App& app);

// The thread body: the first check 8 s after the start, then one every 5 s, on `clock`; never
// returns. `after_check` (tests) runs after each check with its number, from 1.
void run_dictation_key_guard(shell::App& app, const base::Clock& clock,
                             const std::function<void(int)>& after_check = {});

// Starts the thread "kvisl-snarvei-vakt", never joined; logs and goes on when it cannot start.
void start_dictation_key_guard(shell::App& app, const base::Clock& clock = base::system_clock());

}  // namespace kvisl
