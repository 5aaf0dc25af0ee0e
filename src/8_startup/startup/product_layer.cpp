#include "8_startup/startup/product_layer.hpp"

#include <filesystem>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include <fmt/core.h>

#include "shell/application.hpp"
#include "1_ground/product_settings/app_handle.hpp"
#include "2_tools/dict_store/store.hpp"
#include "4_product/eier/eier.hpp"
#include "4_product/kalender/callback_page.hpp"
#include "4_product/kalender/kalender.hpp"
#include "4_product/kalender/fetch.hpp"
#include "2_tools/konto/account.hpp"
#include "2_tools/konto/browser.hpp"
#include "2_tools/konto/mod.hpp"
#include "4_product/mcp/assistant_config.hpp"
#include "4_product/mote/capture/mute.hpp"
#include "4_product/mote/jobb/engines.hpp"
#include "4_product/mote/jobb/job.hpp"
#include "4_product/mote/jobb/queue.hpp"
#include "4_product/mote/personvern.hpp"
#include "4_product/mote/store.hpp"
#include "5_desktop/oppdatering/updates.hpp"
#include "2_tools/latency/latency.hpp"
#include "4_product/polish_model/background.hpp"
#include "2_tools/polish/state/state.hpp"
#include "7_commands/snarvei_vakt/snarvei_vakt.hpp"
#include "3_managers/model/model_manager.hpp"
#include "3_managers/transcription/idle.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "1_ground/env/app_kind.hpp"
#include "base/log.hpp"
#include "base/runtime.hpp"
#include "8_startup/startup/entry.hpp"
#include "8_startup/startup/meeting_recovery.hpp"
#include "8_startup/startup/sync_workers.hpp"
#include "base/thread.hpp"
#include "1_ground/env/portable.hpp"
#include "1_ground/context/updater_guard.hpp"
#include "5_desktop/tray/tray_state.hpp"

namespace vimse {

namespace {

constexpr std::string_view kUpdateTarget = "vimse_app_lib::kvisl::oppdatering";

}  // namespace

bool enable_update_checks(SettingsStore& store) {
  bool switched = false;
  store.update([&](AppSettings& settings) {
    if (settings.update_checks_enabled) return false;
    settings.update_checks_enabled = true;
    switched = true;
    return true;
  });
  return switched;
}

void switch_updates_on_once(const std::filesystem::path& data_dir, const std::function<bool()>& enable_update_checks) {
  const std::filesystem::path marker = data_dir / std::string(kUpdatesSwitchedOnMarker);
  std::error_code ec;
  if (std::filesystem::exists(marker, ec)) return;
  if (enable_update_checks()) {
    base::log::info(kUpdateTarget, "oppdatering: automatic updates switched on (one time, T41)");
  }
  std::filesystem::create_directories(data_dir, ec);
  std::string failure;
  if (ec) {
    failure = ec.message();
  } else {
    std::ofstream out(marker, std::ios::binary | std::ios::trunc);
    out << "1\n";
    out.flush();
    if (!out) failure = std::strerror(errno);
  }
  if (!failure.empty())
    base::log::warn(kUpdateTarget, "oppdatering: could not write {} ({})", kUpdatesSwitchedOnMarker, failure);
}

void store_product_handle(shell::App& app) {
  // The product layer's view of the application, for the text options, the polish module and
  // the paths that read the settings outside a command.
  kvisl::ProductAppHandle handle;
  handle.read_settings = [] { return read_app_settings().kvisl; };
  handle.app_data_dir = [] { return app_data_dir(); };
  handle.model_manager = [&app]() -> std::shared_ptr<model::ModelManager> {
    auto managed = app.try_state<std::shared_ptr<model::ModelManager>>();
    return managed ? *managed : nullptr;
  };
  kvisl::store_product_app_handle(std::move(handle));
}

void start_product_layer(shell::App& app) {
  // The latency log, in the data folder's "diagnostics" when the folder can be named.
  {
    const AppSettings settings = read_app_settings();
    std::optional<std::filesystem::path> diagnostics;
    if (auto data = app_data_dir()) diagnostics = *data / "diagnostics";
    kvisl::configure_latency_log(std::move(diagnostics), settings.kvisl.diag.save_latency);
  }

  // The selected model, loaded before the first dictation once onboarding is done.
  {
    const AppSettings settings = read_app_settings();
    if (settings.onboarding_completed && !settings.selected_model.empty()) {
      if (auto managed = app.try_state<std::shared_ptr<TranscriptionManager>>(); managed && *managed)
        preload_model_in_background(*managed);
    }
  }

  // Built now so the first dictation does not pay for it.
  (void)app_kind_table();

  store_product_handle(app);

  // The account tells every change of who is signed in, asks for the meetings that wait for the
  // cloud after a sign-in and after a cloud dictation, and gives out unowned data at start; the
  // owner tagging and the queue stand above it, so the links are made here.
  kvisl::konto::set_account_links({
      .announce_account_change = [](shell::App& a, kvisl::konto::AuthStatus status) {
        return kvisl::announce_account_change(a, std::move(status));
      },
      .requeue_waiting_meetings = [](shell::App& a, std::string_view reason) {
        kvisl::mote::start_requeue_waiting_meetings(a, std::string(reason));
      },
      .migrate_owner_data = [](shell::App& a) { kvisl::migrate_owner_data(a); },
      .purge_owner_data = [](shell::App& a, const std::string& account_id) { kvisl::purge_owner_data(a, account_id); },
  });

  // The browser sign-in answers the browser with the calendar's callback pages, in one language.
  kvisl::konto::set_callback_page_links({
      .send_page = [](int socket, std::uint16_t status, kvisl::konto::SignInPage page) {
        (void)kvisl::kalender::send_callback_page(socket, status, static_cast<kvisl::kalender::CallbackPage>(page));
      },
      .set_page_language = [](bool norwegian) { kvisl::kalender::callback_pages_norwegian.store(norwegian); },
  });

  // The active word list (empty when the data folder cannot be named), unless a tool pinned one.
  kvisl::load_dictionary_at_start(app_data_dir());

  // The polish state line, so the log tells at start whether polish can run; then its model's
  // download in the background, and the account's own start task.
  kvisl::polish_off_reason(kvisl::read_polish_settings());
  kvisl::start_background_finpuss_download(app);
  kvisl::konto::restore_account_at_start(app);

  // Automatic updates switched on once per data folder, where this build may update itself.
  if (!tray::update_checks_locked()) {
    if (auto data = app_data_dir()) {
      switch_updates_on_once(*data, [] { return enable_update_checks(settings_store()); });
    }
  }
  kvisl::oppdatering::start_update_checks(app, base::shared_runtime());

  // Meetings: the exit hook's handle, the privacy marker, the job thread, then the meetings an
  // earlier run left unfinished (before the job thread could need them), and the network loop.
  (void)kvisl::mote::store_meeting_shutdown_handle(app);
  // The meeting microphone's track keeps a dictation out; the tray keeps the dictation's phase.
  kvisl::mote::set_dictation_signal(&tray::dictation_active, &tray::dictation_stopped_at, [] {
    const auto elapsed = std::chrono::steady_clock::now() - tray::tray_reference_instant();
    return static_cast<std::uint64_t>(
               std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 0)) +
           1;
  });
  const auto data = app_data_dir();
  if (data) {
    auto pass = base::spawn_thread("", kProductThreadStack,
                                   [dir = *data, per_user = !is_portable()] { kvisl::mote::privacy_pass(dir, per_user); });
    if (!pass) base::panic(fmt::format("failed to spawn thread: {}", pass.error().message()));
    pass->detach();
  }
  // The meeting job reads the tray's dictation flag under the tray state's lock.
  kvisl::mote::MeetingJobLinks job_links{.dictation_recording = [](shell::App& a) {
    auto tray_state = a.try_state<tray::ManagedTrayState>();
    return tray_state && *tray_state && tray::lock_tray_state(**tray_state)->dictation_recording();
  }};
  if (auto jobs = base::spawn_thread("kvisl-mote-jobb", kProductThreadStack,
                                     [&app, links = std::move(job_links)]() mutable {
                                       kvisl::mote::run_meeting_job(app, std::move(links));
                                     }))
    jobs->detach();
  if (data) recover_meetings_at_start(app, *data);
  if (auto loop = base::spawn_thread("kvisl-mote-vekk", kProductThreadStack, [&app] { kvisl::konto::account_network_loop(app); }))
    loop->detach();

  // The synchronisation workers, each once per process; between them the one-time repair of the
  // assistants' configuration to the installed program.
  start_mcp_sync_worker(app);
  if (data) kvisl::mcp::refresh_assistant_configs(*data);
  start_word_list_workers(app);
  start_notes_sync_worker(app);
  (void)base::shared_runtime().spawn(kvisl::kalender::calendar_refresh_task(app));

  // Last: the thread "kvisl-snarvei-vakt" that watches the dictation shortcut.
  kvisl::start_dictation_key_guard(app);
}

}  // namespace vimse
