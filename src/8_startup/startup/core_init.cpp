#include "8_startup/startup/core_init.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <chrono>

#include <fmt/core.h>

#include "6_dictation/actions/dictation_services.hpp"
#include "shell/application.hpp"
#include "1_ground/bindings/app_events.hpp"
#include "1_ground/env/portable.hpp"
#include "2_tools/auto_rett/auto_rett.hpp"
#include "4_product/eier/owner_paths.hpp"
#include "base/log.hpp"
#include "3_managers/audio/recording_app.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "3_managers/history/history_ops.hpp"
#include "3_managers/history/migration.hpp"
#include "3_managers/model/model_manager.hpp"
#include "3_managers/transcription/idle.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "3_managers/transcription_jobs/job_queue.hpp"
#include "5_desktop/overlay/pill_window.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "5_desktop/shortcut/operation_cancel.hpp"
#include "5_desktop/shortcut/vimse_keys.hpp"
#include "8_startup/startup/app_hooks.hpp"
#include "8_startup/startup/job_app.hpp"
#include "8_startup/startup/meeting_pill.hpp"
#include "8_startup/startup/meeting_tray.hpp"
#include "8_startup/startup/product_layer.hpp"
#include "8_startup/startup/startup_engine.hpp"
#include "base/thread.hpp"
#include "platform/desktop_notice.hpp"
#include "5_desktop/tray/autostart.hpp"
#include "5_desktop/tray/tray_services.hpp"
#include "5_desktop/tray/tray_startup.hpp"
#include "5_desktop/tray/tray_state.hpp"


namespace vimse {

namespace {

constexpr std::string_view kHistoryUnavailableNotice = "Kvisla kunne ikke starte";
constexpr std::string_view kHistoryWaitNotice = "Kvisla venter på historikken";

using SharedTranscriptionManager = std::shared_ptr<TranscriptionManager>;

// The history is not a programming fault: its message goes to the log and to standard error and
// the process ends with its own code, without the abort of a panic. Nothing has been written
// through the history yet, and the other threads hold nothing that needs an orderly end. No
// window is there yet: the reason reaches a user who started the program from a menu as a notice
// on the desktop.
[[noreturn]] void end_start_without_history(const std::string& message) {
  base::log::error(history::kHistoryLogTarget, "{}", message);
  base::log::flush();
  std::fprintf(stderr, "kvisla: %s\n", message.c_str());
  std::fflush(stderr);
  if (!platform::show_desktop_notice(kHistoryUnavailableNotice,
                                     fmt::format("Historikken (history.db) kunne ikke åpnes: {}", message)))
    base::log::warn(history::kHistoryLogTarget, "The desktop's notification service did not take the notice");
  base::log::flush();
  std::_Exit(kHistoryUnavailableExitCode);
}

}  // namespace

void register_history_manager(shell::App& app) {
  auto data = app_data_dir();
  if (!data) base::panic(fmt::format("Failed to initialize history manager: {}", data.error()));
  history::HistoryManagerEnv env;
  env.db_path = *data / "history.db";
  env.recordings_dir = *data / "recordings";
  std::error_code ec;
  if (!std::filesystem::exists(env.recordings_dir, ec)) {
    std::filesystem::create_directories(env.recordings_dir, ec);
    if (ec) base::panic(fmt::format("Failed to initialize history manager: {}", ec.message()));
    base::log::debug(history::kHistoryLogTarget, "Created recordings directory: {}", env.recordings_dir.string());
  }
  // The pages play the recordings through the page server's asset route, and read nothing else;
  // another owner's recording there answers as one that is not there.
  app.allow_file_folder(env.recordings_dir);
  kvisl::install_path_owner_rule(app);
  env.events = bindings::app_event_sink(app);
  if (const auto& adjust = app_hooks().history) adjust(env);
  if (auto registry = bindings::app_event_registry(app)) env.registry = registry;
  auto manager = std::make_shared<history::HistoryManager>(std::move(env));
  // Nothing else touches the file until its migration (or recovery) has run.
  // The wait for another program's lock comes before any window: the desktop hears of it at once.
  auto migrated = history::migrate_history_at_startup(
      *manager, history::kLockedStartWait, [&app] { return app.exit_requested(); },
      [](const std::optional<std::string>& holder) {
        (void)platform::show_desktop_notice(
            kHistoryWaitNotice,
            fmt::format("Et annet program holder historikken (history.db){}. Kvisla prøver igjen i opptil {} sekunder.",
                        holder ? " – " + *holder : std::string(),
                        std::chrono::duration_cast<std::chrono::seconds>(history::kLockedStartWait).count()));
      });
  if (!migrated && app.exit_requested()) {
    // A SIGTERM while another program held the file: the run ends as a signal ends it, with
    // nothing written through the history.
    base::log::info(history::kHistoryLogTarget, "{}", migrated.error());
    base::log::flush();
    std::_Exit(app.exit_code());
  }
  if (!migrated) end_start_without_history(migrated.error());
  app.manage(manager);
  auto timer = history::start_history_retention(manager);
  if (!timer) {
    base::log::error(history::kHistoryLogTarget, "Failed to start the history retention timer: {}", timer.error());
    return;
  }
  app.manage(std::move(*timer));
}

void initialize_core(shell::App& app, EngineThreadOptions engines) {
  // The managers: model, transcription, then the recording manager over the transcription
  // manager's live consumer; they enter the managed state recording first.
  model::ModelManagerEnv model_env;
  model_env.events = bindings::app_event_sink(app);
  auto models = model::create_model_manager(std::move(model_env));
  if (!models) base::panic(fmt::format("Failed to initialize model manager: {}", models.error()));
  SharedTranscriptionManager manager = create_transcription_manager(app, *models, std::move(engines));
  if (!manager) base::panic("Failed to initialize transcription manager");
  // A model the automatic selection chooses later (after onboarding, a rescan or a deletion) is
  // loaded at once; the one it chose just now is loaded by the product layer's start.
  preload_automatic_choices(**models, manager);
  auto recording = audio::create_recording_manager(app, manager);
  if (!recording) base::panic("Failed to initialize recording manager");
  app.manage(std::move(recording));
  app.manage(*models);
  app.manage(std::move(manager));
  // The history manager, its database recovered when damaged, and the "history-retention" thread.
  register_history_manager(app);
  // What a dictation's processing task is handed: the application's pill, engine, text steps and paste.
  app.manage(actions::app_dictation_services(app));

  // A fresh tray state before anything that may report to the tray, and its menu's «Cancel».
  tray::manage_tray_state(app);
  app.manage(tray::TrayCancel{[](shell::App& a) { cancel_current_operation(a); }});
  manage_meeting_tray(app);
  install_meeting_pill(app);

  // The job queue and its "transcription-jobs" thread (a thread that cannot start ends the
  // process); the auto-submit key signal first, since a job's paste may use it.
  set_enter_signal_hook(kvisl::auto_rett::raise_enter_signal);
  transcription_jobs::create_transcription_job_queue(app);

  start_product_layer(app);

  // The tray icon with its menu in step, hidden when show_tray_icon is off, kept in step with the
  // history; then the autostart setting and the hidden pill window.
  tray::create_tray(app);
  apply_autostart(app, read_app_settings().autostart_enabled);
  overlay::create_pill_window(app);
}

}  // namespace vimse
