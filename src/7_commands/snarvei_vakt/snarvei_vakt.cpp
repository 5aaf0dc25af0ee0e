/*
 * Each check takes one of two paths, chosen by whether ShortcutsInitialized is in the
 * application's state. With it present, consecutive checks that find no running key listener are
 * counted towards one warning per stall. Without it, completed onboarding leads to a set-up posted
 * to the main thread. The counts and flags live in one DictationKeyGuard on the guard thread's own
 * stack, so they need no lock.
 */
#include "7_commands/snarvei_vakt/snarvei_vakt.hpp"

#include <limits>

#include "shell/application.hpp"
#include "7_commands/commands/shortcut_init.hpp"
#include "base/log.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "5_desktop/shortcut/shortcut_settings.hpp"
#include "5_desktop/shortcut/shortcuts_ready.hpp"
#include "5_desktop/shortcut/vimse_keys.hpp"
#include "base/thread.hpp"

namespace kvisl {

namespace {
constexpr std::string_view kSnarveiVaktLogTarget = "vimse_app_lib::kvisl::snarvei_vakt";
constexpr std::uint32_t kStallThreshold = 3;
// Three checks at kGuardInterval (5 s) give 15. The number is only printed, so it must be changed
// by hand with the threshold or the interval.
constexpr int kStallSeconds = 15;
constexpr int kSetUpSeconds = 8;
}  // namespace

void DictationKeyGuard::check() {
  const vimse::AppSettings settings = vimse::shortcut_settings_store(app_).read();
  if (app_.try_state<vimse::ShortcutsInitialized>()) {
    // The listener flag counts only for VimseKeys; with another implementation a listener that is
    // down is normal and takes the reset branch.
    const bool expected = settings.keyboard_implementation == vimse::KeyboardImplementation::VimseKeys;
    if (expected && !vimse::keys_listener_running.load()) {
      // Stops at the maximum, since wrapping to 0 would make a long stall look new.
      if (stall_ticks_ < std::numeric_limits<std::uint32_t>::max()) ++stall_ticks_;
      if (stall_ticks_ >= kStallThreshold && !stall_reported_) {
        stall_reported_ = true;
        base::log::warn(kSnarveiVaktLogTarget, "dictation key: the key listener has not run for {} s (it retries every 2 s)",
                        kStallSeconds);
      }
    } else {
      stall_ticks_ = 0;
      stall_reported_ = false;
    }
    return;
  }
  // The settings are read afresh at each check, so onboarding finished later is noticed at the
  // next one.
  if (!settings.onboarding_completed || setup_attempted_) return;
  base::log::warn(kSnarveiVaktLogTarget, "dictation key: the window had not set it up after {} s; setting it up here", kSetUpSeconds);
  shell::App* app = &app_;
  if (auto posted = app_.post([app] { set_up_dictation_key(*app); }); !posted)
    base::log::warn(kSnarveiVaktLogTarget, "dictation key: could not reach the main thread ({})", posted.error());
  setup_attempted_ = true;
}

void set_up_dictation_key(shell::App& app) {
  (void)vimse::commands::initialize_input_simulation(app);
  if (auto done = vimse::commands::initialize_shortcuts(app); !done)
    base::log::warn(kSnarveiVaktLogTarget, "dictation key: could not be set up ({})", done.error());
}

void run_dictation_key_guard(shell::App& app, const base::Clock& clock, const std::function<void(int)>& after_check) {
  DictationKeyGuard guard(app);
  clock.sleep_for(kGuardFirstCheck);
  for (int n = 1;; ++n) {
    guard.check();
    if (after_check) after_check(n);
    clock.sleep_for(kGuardInterval);
  }
}

// The thread keeps references to `app` and `clock` and its loop never ends, so both must stay
// alive as long as the process runs it.
void start_dictation_key_guard(shell::App& app, const base::Clock& clock) {
  auto thread = base::spawn_thread("kvisl-snarvei-vakt", 0, [&app, &clock] { run_dictation_key_guard(app, clock); });
  if (!thread) {
    base::log::warn(kSnarveiVaktLogTarget, "dictation key: the guard did not start ({})", thread.error().message());
    return;
  }
  thread->detach();
}

}  // namespace kvisl
