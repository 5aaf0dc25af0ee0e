// The dictation-key guard in test time: when it sets the shortcuts up itself, and when it reports
// a key listener that does not run.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "shell/application.hpp"
#include "platform/keyboard_hook.hpp"
#include "7_commands/snarvei_vakt/snarvei_vakt.hpp"
#include "base/log.hpp"
#include "shell/services.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "5_desktop/shortcut/shortcuts_ready.hpp"
#include "5_desktop/shortcut/vimse_keys.hpp"
#include "shell/testing/app_without_pages.hpp"
#include "base/testing/test_files.hpp"
#include "base/thread.hpp"
#include "1_ground/settings/tests/scratch_data.hpp"

namespace kvisl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vimse::AppSettings;
using vimse::KeyboardImplementation;

// Both lines are matched whole, so a new wording or a changed number in the guard must be repeated
// here.
constexpr std::string_view kSetUpLine = "dictation key: the window had not set it up after 8 s; setting it up here";
constexpr std::string_view kStallLine = "dictation key: the key listener has not run for 15 s (it retries every 2 s)";

class Guard : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::testing::scratch_test_dir("kvisla-guard");
    vimse::SettingsStoreOptions options;
    options.store_path = [d = dir_]() -> base::Result<fs::path, std::string> { return d / "settings_store.json"; };
    store_ = std::make_shared<vimse::SettingsStore>(std::move(options));
    // Needs the store made just above, because the helper writes through it.
    settings(KeyboardImplementation::GlobalShortcut, false);
    app_ = shell::test_support::build_app_without_pages().value();
    app_->manage(store_);
    app_->manage(shortcuts_);
    // This flag is global to the process; without the reset a value left by one test would decide
    // the next.
    vimse::keys_listener_running = false;
  }
  void TearDown() override {
    app_.reset();
    store_.reset();
    (void)vimse::testing::remove_scratch_data(dir_);
  }
  // Also gives "transcribe" a shortcut, so that a set-up has something to register.
  void settings(KeyboardImplementation implementation, bool onboarded) {
    store_->update([&](AppSettings& s) {
      s.keyboard_implementation = implementation;
      s.onboarding_completed = onboarded;
      s.bindings["transcribe"].current_binding = "ctrl+shift+d";
      return true;
    });
  }
  std::size_t count(std::string_view line) {
    std::size_t n = 0;
    for (const auto& m : log_.messages("vimse_app_lib::kvisl::snarvei_vakt"))
      if (m == line) ++n;
    return n;
  }
  // One check, then whatever it posted to the main thread.
  void check(DictationKeyGuard& guard) {
    guard.check();
    // The guard only posts its set-up; running the queue here lets the test's thread play the main
    // thread.
    app_->run_pending();
  }

  fs::path dir_;
  base::log::ScopedCapture log_;
  std::shared_ptr<vimse::SettingsStore> store_;
  std::shared_ptr<shell::GlobalShortcuts> shortcuts_ = std::make_shared<shell::GlobalShortcuts>();
  std::unique_ptr<shell::App> app_;
};

// Without onboarding each of the 50 checks returns before the warning and the post, so the log
// stays empty.
TEST_F(Guard, NeverOnboardedMeansNothingIsDone) {
  DictationKeyGuard guard(*app_);
  for (int i = 0; i < 50; ++i) check(guard);
  EXPECT_TRUE(log_.messages("vimse_app_lib::kvisl::snarvei_vakt").empty());
  EXPECT_FALSE(app_->try_state<vimse::ShortcutsInitialized>());
}

TEST_F(Guard, OnboardedAtStartSetsUpAtTheFirstCheckAfterEightSeconds) {
  settings(KeyboardImplementation::GlobalShortcut, true);
  // The guard thread never ends: what it uses outlives the test.
  struct Shared {
    base::ManualClock clock;
    std::mutex mutex;
    std::condition_variable checked;
    int checks = 0;
  };
  auto* shared = new Shared;
  auto& clock = shared->clock;
  auto& mutex = shared->mutex;
  auto& checked = shared->checked;
  auto& checks = shared->checks;
  shell::App* app = app_.get();
  auto thread = base::spawn_thread("guard-test", 0, [app, shared] {
    run_dictation_key_guard(*app, shared->clock, [shared](int n) {
      std::lock_guard lock(shared->mutex);
      shared->checks = n;
      shared->checked.notify_all();
    });
  });
  ASSERT_TRUE(thread);
  thread->detach();
  // Waits until the guard sleeps on the clock. Advancing earlier would start its 8 s from a later
  // time, and the steps below would miss the deadline.
  clock.wait_for_waiters(1);
  // Stops at 7.999 s, just short of the first check; the 1 ms further down reaches 8 s exactly.
  clock.advance(8s - 1ms);
  EXPECT_EQ(count(kSetUpLine), 0u);
  clock.advance(1ms);
  {
    std::unique_lock lock(mutex);
    // The 20 s are real time and only bound a failing run. The predicate also covers a check that
    // ended before this wait began.
    ASSERT_TRUE(checked.wait_for(lock, 20s, [&] { return checks >= 1; }));
  }
  // The callback runs after check() has returned, so the set-up is already in the queue when
  // `checks` reaches 1.
  app_->run_pending();
  EXPECT_EQ(count(kSetUpLine), 1u);
  EXPECT_TRUE(app_->try_state<vimse::ShortcutsInitialized>());
  EXPECT_EQ(shortcuts_->registered().size(), 1u);
  // The guard thread stays for the process; the application it reads must stay too.
  (void)app_.release();
}

// Onboarding is done here, yet the state the page left behind sends the check down the listener
// path, which never sets anything up.
TEST_F(Guard, ThePagesOwnSetUpComesFirstOrOnboardingLaterOnlyOnce) {
  settings(KeyboardImplementation::GlobalShortcut, true);
  {
    // The page set the shortcuts up within the first 8 s.
    app_->manage(vimse::ShortcutsInitialized{});
    DictationKeyGuard guard(*app_);
    check(guard);
    EXPECT_EQ(count(kSetUpLine), 0u);
  }
}

// The first 20 checks return before `setup_attempted_` is set, so waiting does not use up the one
// attempt.
TEST_F(Guard, OnboardingCompletedLaterIsSetUpAtTheNextCheckOnce) {
  DictationKeyGuard guard(*app_);
  for (int i = 0; i < 20; ++i) check(guard);  // minutes without onboarding
  settings(KeyboardImplementation::GlobalShortcut, true);
  check(guard);
  EXPECT_EQ(count(kSetUpLine), 1u) << "still with 8 in the line";
  EXPECT_TRUE(guard.setup_attempted());
  EXPECT_TRUE(app_->try_state<vimse::ShortcutsInitialized>());
  // The set-up has left ShortcutsInitialized in the state by now, so these checks no longer reach
  // the set-up path.
  for (int i = 0; i < 5; ++i) check(guard);
  EXPECT_EQ(count(kSetUpLine), 1u);
}

TEST_F(Guard, AStalledListenerIsReportedOncePerStall) {
  settings(KeyboardImplementation::VimseKeys, true);
  app_->manage(vimse::ShortcutsInitialized{});
  DictationKeyGuard guard(*app_);
  // Down twice, then up: no line, and the count starts again.
  check(guard);
  // The count is now 2, one below the threshold of 3.
  check(guard);
  vimse::keys_listener_running = true;
  check(guard);
  // One check with the listener up clears the count, so separate short gaps never add up to a
  // stall.
  EXPECT_EQ(guard.stall_ticks(), 0u);
  vimse::keys_listener_running = false;
  check(guard);
  check(guard);
  // Again only 2 in a row. Without the reset in between, the count would have reached 4 and the
  // line would be there.
  EXPECT_EQ(count(kStallLine), 0u);
  // Down for minutes: one line.
  for (int i = 0; i < 40; ++i) check(guard);
  // The first of the 40 checks brings the count from 2 to 3 and logs; the reported flag keeps the
  // other 39 quiet.
  EXPECT_EQ(count(kStallLine), 1u);
  // Up again, then down again: one more.
  vimse::keys_listener_running = true;
  // The guard sees the listener only when it checks. Without a check while it is up, the reported
  // flag would stay set and the next stall would go unlogged.
  check(guard);
  vimse::keys_listener_running = false;
  // Exactly the threshold: counts 1 and 2 are silent and the third check logs the second line.
  for (int i = 0; i < 3; ++i) check(guard);
  EXPECT_EQ(count(kStallLine), 2u);
}

// The listener flag stays false throughout, as SetUp left it, so only the chosen implementation
// keeps the ten checks from counting as a stall.
TEST_F(Guard, TheFrameworkServiceNeverStalls) {
  settings(KeyboardImplementation::GlobalShortcut, true);
  app_->manage(vimse::ShortcutsInitialized{});
  DictationKeyGuard guard(*app_);
  for (int i = 0; i < 10; ++i) check(guard);
  EXPECT_EQ(count(kStallLine), 0u);
}

}  // namespace
}  // namespace kvisl
