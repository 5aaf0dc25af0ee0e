// The commands around the application itself: the update check and its lock, the main window,
// portable mode, the data, log and recordings folders, onboarding, and two questions that only
// another platform answers with yes. Safe side by side: the onboarding mark is one settings
// update, and the model it picks is stored only while the stored choice is still the one it read,
// so a choice another page made meanwhile stays; the rest only read or hand a path to the system.
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "7_commands/commands/command_table.hpp"
#include "1_ground/env/portable.hpp"
#include "1_ground/application/window_show.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"
#include "3_managers/model/model_manager.hpp"
#include "3_managers/model/selection.hpp"
#include "3_managers/transcription/idle.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "shell/services.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "5_desktop/tray/tray_state.hpp"
#include "base/unicode.hpp"

namespace vimse::commands {

namespace {

using Done = base::Result<void, std::string>;
using Text = base::Result<std::string, std::string>;

constexpr std::string_view kSetupTarget = "kvisl_oppsett";

std::string path_text(const std::filesystem::path& path) { return base::unicode::from_utf8_lossy(path.string()); }

Done open_with_system(shell::App& app, const std::filesystem::path& path, std::string_view failure) {
  auto opener = shell::service<shell::Opener>(app);
  if (!opener) return base::err(fmt::format("{}{}", failure, "no opener is available"));
  if (auto opened = opener->open_path(path); !opened) return base::err(fmt::format("{}{}", failure, opened.error()));
  return {};
}

Done trigger_update_check(shell::App& app) {
  const AppSettings settings = settings_of(app).read();
  if (!settings.update_checks_enabled || tray::update_checks_locked()) return {};
  // The bridge drops an emit that reaches no page; the back-end listener always hears it.
  app.emit("check-for-updates", "null");
  return {};
}

bool is_update_checks_locked() { return tray::update_checks_locked(); }

Done show_main_window_command(shell::App& app) {
  show_main_window(app);
  return {};
}

bool is_portable_command() { return is_portable(); }

Text get_app_dir_path() {
  auto dir = app_data_dir();
  if (!dir) return base::err("Failed to get app data directory: " + dir.error());
  return path_text(*dir);
}

Text get_log_dir_path() {
  auto dir = log_dir();
  if (!dir) return base::err("Failed to get log directory: " + dir.error());
  return path_text(*dir);
}

// The folder is not made first: the opener reports a missing one.
Done open_recordings_folder(shell::App& app) {
  auto dir = app_data_dir();
  if (!dir) return base::err("Failed to get app data directory: " + dir.error());
  return open_with_system(app, *dir / "recordings", "Failed to open recordings folder: ");
}

Done open_log_dir(shell::App& app) {
  auto dir = log_dir();
  if (!dir) return base::err("Failed to get log directory: " + dir.error());
  return open_with_system(app, *dir, "Failed to open log directory: ");
}

Done open_app_data_dir(shell::App& app) {
  auto dir = app_data_dir();
  if (!dir) return base::err("Failed to get app data directory: " + dir.error());
  return open_with_system(app, *dir, "Failed to open app data directory: ");
}

bool not_on_this_platform() { return false; }

// The copies of the damaged files kept this run, for a page that opens after they were kept.
std::vector<std::string> kvisl_skadde_filer() {
  std::vector<std::string> copies;
  for (const base::KeptDamagedFile& kept : base::kept_damaged_files()) copies.push_back(kept.kept.string());
  return copies;
}

// The automatic model choice waits for onboarding: it is made now, and the chosen model (or one
// chosen during the first screens) is loaded, so the user can dictate without a restart. A store
// file that was not written is the answer, after that: this run goes on past the first screens,
// which the next start would show again.
Done complete_onboarding(shell::App& app) {
  const Done saved = settings_of(app)
                         .update([](AppSettings& s) {
                           s.onboarding_completed = true;
                           return true;
                         })
                         .saved();
  base::log::info(kSetupTarget, "setup: completed");
  if (auto models = app.try_state<std::shared_ptr<model::ModelManager>>(); models && *models)
    model::auto_select_model(**models);
  auto transcription = app.try_state<std::shared_ptr<TranscriptionManager>>();
  if (transcription && *transcription && !settings_of(app).read().selected_model.empty())
    preload_model_in_background(*transcription);
  return saved;
}

}  // namespace

void register_group(CommandTable& t, group::app) {
  t.immediate<&kvisl_skadde_filer>(
      "kvisl_skadde_filer",
      " The damaged files kept beside themselves this run, as the paths of their copies; each later\n"
      " one comes as the event `kvisl-skadet-fil`.");
  t.immediate<&trigger_update_check>(
      "trigger_update_check",
      " Starts an update check now by sending `check-for-updates`.");
  t.immediate<&is_update_checks_locked>(
      "is_update_checks_locked",
      " Whether update checks are switched off by the system configuration, so that the setting cannot\n"
      " be changed.");
  t.immediate<&show_main_window_command>(
      "show_main_window_command",
      " Shows the main window and gives it focus.");
  t.immediate<&is_portable_command>(
      "is_portable",
      " Whether the application runs in portable mode.");
  t.immediate<&get_app_dir_path>(
      "get_app_dir_path",
      " The path of the application data folder.");
  t.immediate<&get_log_dir_path>(
      "get_log_dir_path",
      " The path of the log folder.");
  t.immediate<&open_recordings_folder>(
      "open_recordings_folder",
      " Opens the folder of the kept recordings in the system's file manager.");
  t.immediate<&open_log_dir>(
      "open_log_dir",
      " Opens the log folder in the system's file manager.");
  t.immediate<&open_app_data_dir>(
      "open_app_data_dir",
      " Opens the application data folder in the system's file manager.");
  t.immediate<&not_on_this_platform>(
      "check_apple_intelligence_available",
      " Whether the system's own on-device language model can serve as the post-processing provider; the\n"
      " page asks when the user selects it.");
  t.immediate<&not_on_this_platform>(
      "kvisl_flytt_status",
      " Whether the page should offer to move the application into the system's applications folder,\n"
      " because it runs from a disk image or a relocated copy. On this platform the answer is always\n"
      " false.");
  t.immediate<&complete_onboarding>(
      kRunsForHours, "complete_onboarding",
      " Marks onboarding as finished (`onboarding_completed`); the page calls it when onboarding's last\n"
      " screen closes, so that quitting midway starts the flow again next time. Writes \"setup:\n"
      " completed\" to the log.");
}

}  // namespace vimse::commands
