/*
 * Gives the tray tests a complete app built on fakes, along with helpers to make the tray, change
 * settings and fill the history. SetUp points the data folder at a scratch directory first, then
 * installs the registry, writes the language and builds the app. The fakes belong to the fixture
 * and not to the app, so they keep their state and their recorded calls when a test builds the app
 * again. Tests set the fakes' fields, act through the app, and then read back the calls.
 */
#pragma once
// What the tray tests share: an application without pages whose main thread is the test's (its
// loop driven by run_pending), a scratch data folder for the settings and the history, an
// in-memory registry, the tray icon stand-in, and fakes of the meeting recorder and the updater.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "1_ground/settings/tests/scratch_data.hpp"
#include "platform/clipboard.hpp"
#include "shell/application.hpp"
#include "base/log.hpp"
#include "3_managers/history/history_ops.hpp"
#include "3_managers/history/migration.hpp"
#include "3_managers/history/tests/history_fixture.hpp"
#include "platform/registry.hpp"
#include "shell/services.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "shell/tray.hpp"
#include "5_desktop/tray/tray_resources.hpp"
#include "5_desktop/tray/tray_services.hpp"
#include "5_desktop/tray/tray_state.hpp"
#include "base/testing/scratch_dir.hpp"

namespace vimse::tray::testing {

namespace fs = std::filesystem;

// Stands in for the meeting recorder: tests set its fields to choose what the tray sees, and it
// records each action as a line of text. Its mutex covers the fields and the calls, because the
// tray acts on meetings from other threads.
class FakeMeetings final : public TrayMeetings {
 public:
  bool start_in_progress() const override {
    // Runs before the lock is taken: a hook that locks the mutex to change the fields would
    // deadlock under it, as std::mutex is not recursive.
    if (on_collect) on_collect();
    std::lock_guard lock(mutex);
    return starting;
  }
  std::optional<MeetingRecording> recording_state() const override {
    std::lock_guard lock(mutex);
    return recording;
  }
  base::Result<std::vector<MeetingFolder>, std::string> read_folders() const override {
    std::lock_guard lock(mutex);
    if (folders_fail) return base::err(std::string("mapper.json is damaged"));
    return folders;
  }
  // Records the call and then answers with an error, so each move in the tests takes the failing
  // path. An empty folder shows up as "move m1 to ''".
  base::Result<void, std::string> move_to_folder(shell::App&, const std::string& meeting, const std::string& folder) override {
    record("move " + meeting + " to '" + folder + "'");
    return base::err(std::string("ignored"));
  }
  void start_meeting_from_tray(shell::App&) override { record("start"); }
  void stop_meeting_from_tray(shell::App&) override { record("stop"); }

  void record(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
    // Wakes wait_calls(), which checks the count again under the same mutex.
    changed.notify_all();
  }
  // Waits for the calls the tray's threads make.
  std::vector<std::string> wait_calls(std::size_t count) {
    std::unique_lock lock(mutex);
    // The count is the total since the fake was made. A test that has seen one call and expects
    // two more waits for 3.
    changed.wait(lock, [&] { return calls.size() >= count; });
    return calls;
  }

  // Mutable because the const queries lock it as well.
  mutable std::mutex mutex;
  std::condition_variable changed;
  bool starting = false;
  std::optional<MeetingRecording> recording;
  std::vector<MeetingFolder> folders;
  bool folders_fail = false;
  std::vector<std::string> calls;
  // Runs inside each snapshot's collection, without any lock.
  std::function<void()> on_collect;
};

// Stands in for the updater: the two flags choose what is on offer, and the calls show which way
// of updating was taken.
class FakeUpdates final : public TrayUpdates {
 public:
  bool update_ready() const override { return ready; }
  bool installer_pending() const override { return installer; }
  void run_update_installer(shell::App&) override { record("installer"); }
  void restart_into_new_version(shell::App&) override { record("restart"); }
  void record(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return calls;
  }
  // Atomic, as the queries read the flags without the mutex, which guards only the calls.
  std::atomic<bool> ready{false};
  std::atomic<bool> installer{false};
  std::mutex mutex;
  std::vector<std::string> calls;
};

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clipboard is shared by the whole process, so text copied in an earlier test would still
    // be there.
    platform::system_clipboard().reset();
    // The data folder has to be redirected before the language is set, since that writes the
    // settings.
    dir_ = base::testing::scratch_test_dir("kv-tray");
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    registry_ = std::make_shared<platform::MemoryRegistry>();
    scoped_registry_ = std::make_unique<platform::ScopedRegistry>(registry_);
    set_language("en");
    build_app();
  }
  void TearDown() override {
    // The app goes first, while the registry and the data folder it was built on still exist.
    app_.reset();
    scoped_registry_.reset();
    (void)vimse::testing::remove_scratch_data(dir_);
  }

  // Can be called again within a test for another theme or a clean set of services. Whatever a
  // test managed on the earlier app has to be managed anew.
  void build_app(shell::Theme theme = shell::Theme::Dark) {
    shell::AppBuilder builder;
    builder.manage(std::shared_ptr<TrayMeetings>(meetings_));
    builder.manage(std::shared_ptr<TrayUpdates>(updates_));
    builder.manage(std::shared_ptr<shell::Opener>(opener_));
    builder.manage(std::shared_ptr<shell::ClipboardService>(clipboard_));
    // Resource paths resolve into the source tree, so the tests need no installed files.
    builder.manage(TrayResources{[](std::string_view path) {
      return base::Result<fs::path, std::string>(fs::path(KV_SOURCE_DIR) / "src/5_desktop/tray" / std::string(path));
    }});
    shell::AppConfig config;
    config.serve_pages = false;
    config.system_theme = theme;
    auto built = builder.build(std::move(config));
    // Ends only this helper and not the calling test; app_ then keeps its earlier value.
    ASSERT_TRUE(built) << built.error();
    app_ = std::move(*built);
    app_->run_pending();  // the test's thread is the main thread from here on
  }

  // The tray as start-up makes it, without the first sync.
  void make_tray() {
    // The state and the icon must both be managed on the app before sync_and_apply(), state() or
    // menu_dump() is used.
    manage_tray_state(*app_);
    shell::TrayIconConfig config;
    config.menu_on_left_click = false;
    icon_ = std::make_shared<shell::TrayIcon>(*app_, std::move(config));
    app_->manage<shell::ManagedTrayIcon>(icon_);
  }
  TrayStateLock& state() { return **app_->try_state<ManagedTrayState>(); }

  // A sync and the apply it queued.
  void sync_and_apply() {
    // The sync only queues the new menu for the main thread; until the loop has run, menu_dump()
    // would show the old one.
    sync_tray(*app_);
    app_->run_pending();
  }
  // Needs make_tray() first, as icon_ is null until then. An icon without a menu gives "<no
  // menu>".
  std::string menu_dump() const {
    auto menu = icon_->menu();
    return menu ? shell::menu_tree_text(menu->items()) : "<no menu>";
  }

  void set_language(std::string language) {
    update_app_settings([&](AppSettings& s) { s.app_language = language; });
  }
  // No value means 0, the dark setting; it does not remove the registry value.
  void light_theme(std::optional<platform::RegistryValue> value) {
    registry_->put(platform::RootKey::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   "SystemUsesLightTheme", value.value_or(platform::RegistryValue::dword(0)));
  }

  // A migrated history in the data folder, managed as the start-up does.
  std::shared_ptr<history::HistoryManager> manage_history() {
    history::HistoryManagerEnv env;
    env.db_path = dir_ / "history.db";
    env.recordings_dir = dir_ / "recordings";
    fs::create_directories(env.recordings_dir);
    // The history runs without an owner key here.
    env.owner_key = [] { return std::optional<std::string>(); };
    auto manager = std::make_shared<history::HistoryManager>(std::move(env));
    // An expectation and not an assertion, because gtest's fatal assertions need a function that
    // returns void.
    EXPECT_TRUE(history::migrate_history_db(*manager));
    app_->manage(manager);
    return manager;
  }
  // One dictation row; the optional texts as SQL literals ("NULL", "'text'").
  void add_entry(int id, const std::string& text, const std::string& polished = "NULL",
                 const std::string& corrected = "NULL") {
    // The id doubles as the timestamp, so a higher id is a later entry. The text gets its quotes
    // here, while the polished and corrected texts bring their own: "'abc'" stores abc and "NULL"
    // stores nothing.
    const std::string out = history_test::sqlite(
        dir_ / "history.db",
        "INSERT INTO transcription_history (id, file_name, timestamp, saved, title, transcription_text, "
        "post_processed_text, post_process_requested, corrected_text) VALUES (" +
            std::to_string(id) + ", 'f.wav', " + std::to_string(id) + ", 0, 't', '" + text + "', " + polished + ", 0, " +
            corrected + ");");
    // A successful insert prints nothing, so any output is an error message.
    ASSERT_EQ(out, "");
  }

  fs::path dir_;
  std::shared_ptr<platform::MemoryRegistry> registry_;
  std::unique_ptr<platform::ScopedRegistry> scoped_registry_;
  std::shared_ptr<FakeMeetings> meetings_ = std::make_shared<FakeMeetings>();
  std::shared_ptr<FakeUpdates> updates_ = std::make_shared<FakeUpdates>();
  std::shared_ptr<shell::RecordingOpener> opener_ = std::make_shared<shell::RecordingOpener>();
  std::shared_ptr<shell::SystemClipboardView> clipboard_ = std::make_shared<shell::SystemClipboardView>();
  std::unique_ptr<shell::App> app_;
  std::shared_ptr<shell::TrayIcon> icon_;
};

}  // namespace vimse::tray::testing
