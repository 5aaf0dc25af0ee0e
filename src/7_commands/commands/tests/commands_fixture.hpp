#pragma once
// What the command tests share: the application's command table on a runtime of its own, an
// application without a page server whose calls go through the in-process bridge, a settings
// store and a model manager over a scratch folder, and recording stand-ins for the effects that
// other parts of the program own.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/application.hpp"
#include "platform/clipboard.hpp"
#include "7_commands/commands/command_table.hpp"
#include "base/json.hpp"
#include "base/testing/scoped_env.hpp"
#include "3_managers/model/tests/model_fixture.hpp"
#include "5_desktop/overlay/overlay_service.hpp"
#include "base/runtime.hpp"
#include "shell/services.hpp"
#include "1_ground/settings/settings_json.hpp"
#include "1_ground/settings/window_theme.hpp"
#include "5_desktop/shortcut/shortcut_service.hpp"
#include "5_desktop/tray/autostart.hpp"

namespace vimse::commands::testing {

// The calls a recording stand-in was given, in order, each as one line; the test takes them, which
// empties the log. Calls may come from the command runtime's threads.
class CallLog {
 public:
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

 protected:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class RecordingShortcuts final : public ShortcutService, public CallLog {
 public:
  base::Result<BindingResponse, std::string> apply_binding_change(shell::App&, std::string_view id,
                                                                   std::string_view binding) override {
    record(fmt::format("change {} {}", id, binding));
    return change_answer;
  }
  base::Result<void, std::string> register_shortcut(shell::App&, const ShortcutBinding& b) override {
    record("register " + b.id);
    return registration_answer;
  }
  base::Result<void, std::string> unregister_shortcut(shell::App&, const ShortcutBinding& b) override {
    record("unregister " + b.id);
    return registration_answer;
  }
  void suspend_all_shortcuts(shell::App&) override { record("suspend"); }
  void resume_all_shortcuts(shell::App&) override { record("resume"); }

  base::Result<BindingResponse, std::string> change_answer = BindingResponse{true, {}, {}};
  base::Result<void, std::string> registration_answer;
};

// The effects of the setters on the window, start at sign-in and the pill, as one log of calls.
class RecordingEffects final : public AutostartService, public OverlayService, public WindowThemeService,
                               public CallLog {
 public:
  void apply_autostart(shell::App&, bool enabled) override { record(fmt::format("autostart {}", enabled)); }
  void post_overlay_reposition(shell::App&) override { record("reposition"); }
  void apply_window_theme(shell::App&, Theme theme) override {
    record(fmt::format("theme {}", base::json::to_string(base::json::write(theme))));
  }
};

// The user's data folder (and with it the application data folder) pointed at a scratch folder
// for as long as this lives; the earlier value comes back afterwards.
class ScopedDataHome : public base::testing::ScopedEnv {
 public:
  explicit ScopedDataHome(const std::filesystem::path& home) : ScopedEnv("XDG_DATA_HOME", home.string()) {}
};

class CommandsFixture : public model::testing::ManagerFixture {
 protected:
  void SetUp() override {
    platform::system_clipboard().reset();
    ManagerFixture::SetUp();
    runtime_ = std::make_unique<base::Runtime>(base::RuntimeOptions{.workers = 2});
    table_ = build_command_table(*runtime_);
    effects_ = std::make_shared<RecordingEffects>();
    shell::AppBuilder builder;
    builder.manage(std::shared_ptr<SettingsStore>(settings_.get(), [](SettingsStore*) {}));
    builder.manage(std::shared_ptr<ShortcutService>(shortcuts_));
    builder.manage(std::shared_ptr<AutostartService>(effects_));
    builder.manage(std::shared_ptr<OverlayService>(effects_));
    builder.manage(std::shared_ptr<WindowThemeService>(effects_));
    builder.manage(std::shared_ptr<shell::ClipboardService>(clipboard_));
    builder.invoke_handler(
        [table = table_](shell::App& app, shell::InvokeRecord record) { return table->handle(app, std::move(record)); });
    shell::AppConfig config;
    config.serve_pages = false;
    // The scratch folder is the data folder; a test may name a program folder.
    config.base_folders = [this](std::string_view variable) -> std::optional<std::filesystem::path> {
      if (variable == "$APPDATA") return dir_;
      if (variable == "$RESOURCE") return program_dir_;
      return std::nullopt;
    };
    auto built = builder.build(std::move(config));
    ASSERT_TRUE(built) << built.error();
    app_ = std::move(*built);
    for (std::string_view event : std::array<std::string_view, 3>{"settings-changed", "theme-changed", shell::kAnswerEvent}) {
      app_->listen(std::string(event), [this, event](std::string_view json) { heard(event, json); });
    }
  }
  void TearDown() override {
    // Tasks hold the application: they end first.
    runtime_->shutdown();
    app_.reset();
    runtime_.reset();
    ManagerFixture::TearDown();
  }

  // The store file as saved now (the store saves on its own a moment after a change).
  std::string file_bytes() {
    stores_->flush_all();
    std::ifstream in(dir_ / "settings_store.json", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // One call through the bridge, as a page makes it; a pending call's answer is awaited.
  shell::CommandReply call(std::string name, std::string payload = "{}",
                           shell::InvokeBody::Kind kind = shell::InvokeBody::Kind::Json) {
    return call_from("", std::move(name), std::move(payload), kind);
  }
  // The same from the page `page` of the main window: two pages' calls run side by side.
  shell::CommandReply call_from(std::string page, std::string name, std::string payload = "{}",
                                shell::InvokeBody::Kind kind = shell::InvokeBody::Kind::Json) {
    shell::InvokeMessage message{std::move(name), {kind, std::move(payload)}, "main", {}};
    message.page = std::move(page);
    shell::InvokeOutcome out = app_->invoke(std::move(message));
    if (out.reply) return *out.reply;
    return late_answer(out.pending);
  }

  shell::CommandReply late_answer(std::uint64_t id) {
    std::unique_lock lock(mutex_);
    const bool arrived = changed_.wait_for(lock, std::chrono::seconds(20), [&] { return answers_.count(id) != 0; });
    EXPECT_TRUE(arrived) << "no answer for call " << id;
    return arrived ? answers_[id] : shell::CommandReply{false, "\"<no answer>\""};
  }

  // The events other than answers heard so far, "name payload", taken.
  std::vector<std::string> take_events() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_heard_, {});
  }

  void manage_model_manager() { app_->manage(std::shared_ptr<model::ModelManager>(manager({}))); }

  // A stored value as JSON text: the member of the stored settings record.
  std::string stored(std::string_view field) {
    base::json::Value tree = settings_to_value(settings_->read());
    const base::json::Value* member = tree.find(field);
    return member ? base::json::to_string(*member) : "<none>";
  }

  // What a page gets for a value the reader refuses, wrapped.
  template <class T>
  static std::string refused(std::string_view key, std::string_view command, std::string_view json) {
    auto value = base::json::read<T>(MUST(base::json::parse(json)));
    EXPECT_FALSE(value) << json;
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, value ? "" : value.error().to_string());
  }
  static std::string missing(std::string_view key, std::string_view command) {
    return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key, command, command,
                       key);
  }
  static shell::CommandReply rejected(std::string_view text) { return {false, base::json::quote(text)}; }

  // The program folder as the application's configuration gives it (none: unknown).
  std::optional<std::filesystem::path> program_dir_;
  static shell::CommandReply resolved(std::string json) { return {true, std::move(json)}; }

  std::unique_ptr<base::Runtime> runtime_;
  std::shared_ptr<CommandTable> table_;
  std::unique_ptr<shell::App> app_;
  std::shared_ptr<RecordingShortcuts> shortcuts_ = std::make_shared<RecordingShortcuts>();
  std::shared_ptr<RecordingEffects> effects_;
  std::shared_ptr<shell::SystemClipboardView> clipboard_ = std::make_shared<shell::SystemClipboardView>();

 private:
  void heard(std::string_view event, std::string_view json) {
    std::lock_guard lock(mutex_);
    if (event == shell::kAnswerEvent) {
      auto tree = MUST(base::json::parse(json));
      const std::uint64_t id = tree.find("id")->as_u64();
      const base::json::Value* ok = tree.find("ok");
      answers_[id] = ok ? shell::CommandReply{true, base::json::to_string(*ok)}
                        : shell::CommandReply{false, base::json::to_string(*tree.find("err"))};
    } else {
      events_heard_.push_back(fmt::format("{} {}", event, json));
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uint64_t, shell::CommandReply> answers_;
  std::vector<std::string> events_heard_;
};

}  // namespace vimse::commands::testing
