/*
 * Runs update checks in the background and on request, and keeps a downloaded installer until it
 * is asked for. A check moves the state through Sjekker and Laster to Klar, or back to Ingen, and
 * set_state announces each step to listeners and the tray. state_mutex_ guards the state,
 * pending_mutex_ the waiting installer, and check_lock_ admits one check at a time. The free
 * functions at the end reach the one Updates object that updates() registers with the app.
 */
#include "5_desktop/oppdatering/updates.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "shell/application.hpp"
#include "shell/button_dialog.hpp"
#include "1_ground/context/config.hpp"
#include "1_ground/context/plugin_settings.hpp"
#include "1_ground/application/window_show.hpp"
#include "2_tools/net_policy/net.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"
#include "base/log.hpp"
#include "1_ground/settings/managed_store.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "5_desktop/tray/menu_actions.hpp"
#include "5_desktop/tray/tray_services.hpp"
#include "5_desktop/tray/tray_state.hpp"
#include "5_desktop/tray/tray_texts.hpp"

namespace kvisl::oppdatering {

namespace {

using namespace std::chrono_literals;

constexpr base::Nanos kFirstCheck = 180s;
constexpr base::Nanos kAfterFailure = 1800s;
// Four hours, which also follow a skipped check or one that finds an update ready; only
// CheckOutcome::Failed shortens the wait to kAfterFailure, half an hour.
constexpr base::Nanos kAfterCheck = 14400s;
// Upper bound on how late the loop notices that a clock has jumped past its deadline.
constexpr base::Nanos kLongestSleep = 60s;

// A clock set before 1970 gives 0, not a negative time.
std::int64_t unix_seconds(base::WallTime t) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return std::max<std::int64_t>(s, 0);
}

bool meeting_records(shell::App& app) {
  auto meetings = vimse::tray::tray_meetings(app);
  return meetings && meetings->recording_state().has_value();
}

// The runtime the caller is already running on, or the shared one when called from outside any.
base::Runtime& runtime_here() {
  base::Runtime* rt = base::detail::current_runtime();
  return rt ? *rt : base::shared_runtime();
}

}  // namespace

// Fills in only what `env` left open. run_check dereferences env_.plugin without a test of its
// own, so the default has to be in place from here on.
Updates::Updates(UpdaterEnv env) : env_(std::move(env)) {
  if (!env_.plugin) env_.plugin = vimse::context::updater_plugin_value(vimse::context::updater_build_settings());
  if (env_.version.empty()) env_.version = std::string(vimse::context::kVersion);
}

const base::Clock& Updates::clock() const { return env_.clock ? *env_.clock : base::system_clock(); }

// A lock function in the environment replaces both built-in conditions; it does not add to them.
bool Updates::locked() const {
  if (env_.locked) return env_.locked();
  return vimse::tray::update_checks_locked() || !vimse::tray::self_update_supported();
}

bool Updates::update_ready() const {
  std::lock_guard lock(state_mutex_);
  return state_.tilstand == Tilstand::Klar;
}

bool Updates::installer_pending() const {
  std::lock_guard lock(pending_mutex_);
  return pending_.has_value();
}

// The fields are copied under the mutex, which is released before the lock function and the
// settings are asked, so no outside code runs while it is held.
OppdateringStatus Updates::status(shell::App& app) const {
  OppdateringStatus s;
  {
    std::lock_guard lock(state_mutex_);
    s.tilstand = state_.tilstand;
    s.ny_versjon = state_.ny_versjon;
    s.sist_sjekket = state_.sist_sjekket;
    s.siste_feil = state_.siste_feil;
    s.notater = state_.notater;
    s.uten_bygg = state_.uten_bygg;
  }
  s.laast = locked();
  s.aktiv = vimse::commands::settings_of(app).read().update_checks_enabled && !s.laast;
  s.versjon = env_.version;
  return s;
}

// Ingen clears the notes and overwrites the version even with nothing, while the other states keep
// the old version when none is given. The time of the last check is stamped on Ingen and Klar, so
// a failed check counts as well.
void Updates::set_state(shell::App& app, Tilstand tilstand, std::optional<std::string> ny_versjon) {
  {
    std::lock_guard lock(state_mutex_);
    state_.tilstand = tilstand;
    if (tilstand == Tilstand::Ingen) {
      state_.notater.reset();
      state_.ny_versjon = std::move(ny_versjon);
    } else if (ny_versjon) {
      state_.ny_versjon = std::move(ny_versjon);
    }
    if (tilstand == Tilstand::Ingen || tilstand == Tilstand::Klar) state_.sist_sjekket = unix_seconds(clock().wall());
  }
  // Must stay outside the block above: status() takes state_mutex_ itself.
  app.emit(kStatusEvent, base::json::to_string(status(app)));
  vimse::tray::sync_tray(app);
}

// Announces nothing by itself. Callers set the flag before set_state, so that the event already
// carries it.
void Updates::set_failed(bool failed) {
  std::lock_guard lock(state_mutex_);
  state_.siste_feil = failed;
}

// A manual check overrides the user's setting but not locked().
base::Task<CheckOutcome> Updates::check(shell::App& app, base::Runtime& runtime, bool manual) {
  if (locked()) co_return CheckOutcome::Skipped;
  if (!manual && !vimse::commands::settings_of(app).read().update_checks_enabled) co_return CheckOutcome::Skipped;
  // A downloaded update is not replaced by a newer one: until the state leaves Klar, checks end
  // here without a request.
  if (update_ready()) co_return CheckOutcome::Ready;
  // Tries and does not wait, so a second check during a running one is skipped, not queued. The
  // guard stays in this coroutine's frame until run_check has finished.
  std::optional<base::AsyncLockGuard> held = check_lock_.try_lock();
  if (!held) co_return CheckOutcome::Skipped;
  auto run = run_check(app, runtime);
  co_return co_await std::move(run);
}

base::Task<CheckOutcome> Updates::run_check(shell::App& app, base::Runtime& runtime) {
  {
    std::lock_guard lock(state_mutex_);
    // Cleared at the start, unlike siste_feil, which keeps the previous outcome until this check
    // has its own.
    state_.uten_bygg = false;
  }
  set_state(app, Tilstand::Sjekker, std::nullopt);

  // Built anew for each check, so a configuration that is refused shows as a failed check and is
  // tried again later.
  auto updater = Updater::build(*env_.plugin, UpdaterOptions{env_.version, std::chrono::seconds(600), env_.clock,
                                                             loopback_http_everywhere()});
  if (!updater) {
    base::log::warn(kUpdateTarget, "oppdatering: updater not available ({})", updater.error());
    set_failed(true);
    set_state(app, Tilstand::Ingen, std::nullopt);
    co_return CheckOutcome::Failed;
  }

  auto checking = updater->check(runtime);
  auto found = co_await std::move(checking);
  // A release without a build for this platform is not a failure: the error flag is cleared,
  // uten_bygg is set, and Done gives the long wait.
  if (!found && found.error().kind == CheckError::Kind::NoBuild) {
    base::log::info(kUpdateTarget, "oppdatering: the newer version has no build for this platform yet");
    {
      std::lock_guard lock(state_mutex_);
      state_.siste_feil = false;
      state_.uten_bygg = true;
    }
    set_state(app, Tilstand::Ingen, std::nullopt);
    co_return CheckOutcome::Done;
  }
  if (!found) {
    base::log::info(kUpdateTarget, "oppdatering: check failed ({}); trying again later", found.error().text);
    set_failed(true);
    set_state(app, Tilstand::Ingen, std::nullopt);
    co_return CheckOutcome::Failed;
  }
  if (!*found) {
    base::log::info(kUpdateTarget, "oppdatering: up to date");
    set_failed(false);
    set_state(app, Tilstand::Ingen, std::nullopt);
    co_return CheckOutcome::Done;
  }

  FoundUpdate update = std::move(**found);
  base::log::info(kUpdateTarget, "oppdatering: {} found; downloading", update.version);
  {
    std::lock_guard lock(state_mutex_);
    // Set before Laster is announced, so that the event brings the notes and the version together;
    // set_state clears notes only on Ingen.
    state_.notater = notat_linje(update.notes);
  }
  set_state(app, Tilstand::Laster, update.version);

  auto downloading = updater->download(runtime, update);
  auto bytes = co_await std::move(downloading);
  if (!bytes) {
    base::log::warn(kUpdateTarget, "oppdatering: {} not installed ({})", update.version, bytes.error());
    set_failed(true);
    set_state(app, Tilstand::Ingen, std::nullopt);
    co_return CheckOutcome::Failed;
  }
  // Copied because `update` is moved into pending_ below, while the log line and set_state still
  // need the version.
  const std::string version = update.version;
  {
    std::lock_guard lock(pending_mutex_);
    // Stored before Klar is announced, so whoever reacts to that state finds the installer
    // waiting.
    pending_ = Pending{std::move(update), std::move(*bytes)};
  }
  base::log::info(kUpdateTarget, "oppdatering: {} downloaded; installs on \u00abStart p\u00e5 nytt\u00bb", version);
  set_failed(false);
  set_state(app, Tilstand::Klar, version);
  co_return CheckOutcome::Ready;
}

// Waits for whichever deadline comes first. A wall clock set back cannot hold the check up past
// the monotonic deadline, and one that jumps ahead brings the check forward.
base::Task<void> Updates::loop(shell::App& app, base::Runtime& runtime) {
  const base::Clock& c = clock();
  base::WallTime wall_deadline = c.wall() + std::chrono::duration_cast<base::WallTime::duration>(kFirstCheck);
  base::Instant mono_deadline = c.monotonic() + kFirstCheck;
  while (true) {
    while (true) {
      const base::Nanos wall_left = std::chrono::duration_cast<base::Nanos>(wall_deadline - c.wall());
      const base::Nanos mono_left = mono_deadline - c.monotonic();
      if (wall_left <= base::Nanos::zero() || mono_left <= base::Nanos::zero()) break;
      // The first wait of 180 s is thus taken in pauses of at most 60 s, with both clocks read
      // again after each.
      const base::Nanos pause = std::min(std::min(wall_left, mono_left), kLongestSleep);
      co_await base::sleep_for(pause);
    }
    const CheckOutcome outcome = co_await check(app, runtime, false);
    const base::Nanos next = outcome == CheckOutcome::Failed ? kAfterFailure : kAfterCheck;
    // Both deadlines count from the end of the check, so a long download does not eat into the
    // pause after it.
    wall_deadline = c.wall() + std::chrono::duration_cast<base::WallTime::duration>(next);
    mono_deadline = c.monotonic() + next;
  }
}

void Updates::stop_for_exit(shell::App& app) {
  if (auto meetings = vimse::tray::tray_meetings(app)) meetings->stop_meeting_on_exit();
  if (env_.stop_model_server)
    env_.stop_model_server();
  else
    kvisl::stop_model_servers_for_exit();
}

void Updates::run_update_installer(shell::App& app) {
  std::optional<Pending> taken;
  {
    std::lock_guard lock(pending_mutex_);
    // Taking the installer out under the mutex means that a second call finds nothing and returns
    // before it stops anything.
    taken.swap(pending_);
  }
  if (!taken) return;
  base::log::info(kUpdateTarget, "oppdatering: running the installer for {}", taken->update.version);
  stop_for_exit(app);
  auto started = start_installer(env_.installer_root ? *env_.installer_root : installer_root(), taken->update.version,
                                 taken->bytes);
  // Frees the installer's bytes, which can be up to 256 MiB, once they are on disk or have failed
  // to start.
  taken.reset();
  if (started) {
    if (env_.exit)
      env_.exit(app);
    else
      app.request_exit(0);
    return;
  }
  base::log::warn(kUpdateTarget, "oppdatering: installer did not start ({})", started.error());
  // pending_ is empty by now, so the state must leave Klar: otherwise update_ready() would end
  // every later check early. The next check can download the release again.
  set_state(app, Tilstand::Ingen, std::nullopt);
}

void Updates::restart_now(shell::App& app) {
  base::log::info(kUpdateTarget, "oppdatering: restarting into the new version");
  stop_for_exit(app);
  app.request_restart();
}

// Asks only while a meeting is being recorded, since restart_now stops it; otherwise the restart
// follows at once.
void Updates::restart_into_new_version(shell::App& app) {
  const vimse::tray::MenuTexts texts = vimse::tray::localized_menu_texts(app);
  if (!meeting_records(app)) {
    restart_now(app);
    return;
  }
  vimse::show_main_window(app);
  shell::ButtonDialog dialog{std::string(vimse::context::kProductName), texts.restart_question, texts.stop_and_restart,
                             texts.cancel};
  // A question that cannot be shown is not asked, and nothing happens.
  (void)shell::show_button_dialog(app, std::move(dialog), [this, &app](shell::DialogAnswer answer) {
    // Any answer but the first button leaves the app running. The callback may run after this
    // method has returned, so this object and `app` must outlive the dialog.
    if (answer == shell::DialogAnswer::First) restart_now(app);
  });
}

// Creates the service on first use. An UpdaterEnv has to be registered with the app before that,
// as later calls return the existing object and no longer look for one.
std::shared_ptr<Updates> updates(shell::App& app) {
  if (auto made = app.try_state<std::shared_ptr<Updates>>(); made && *made) return *made;
  auto env = app.try_state<UpdaterEnv>();
  app.manage(std::make_shared<Updates>(env ? *env : UpdaterEnv{}));
  std::shared_ptr<Updates> kept = app.state<std::shared_ptr<Updates>>();
  // Registers the same object under the tray's interface type as well, so both lookups share one
  // state.
  app.manage(std::shared_ptr<vimse::tray::TrayUpdates>(kept));
  return kept;
}

OppdateringStatus current_oppdatering_status(shell::App& app) { return updates(app)->status(app); }

void set_update_state(shell::App& app, Tilstand tilstand, std::optional<std::string> ny_versjon) {
  updates(app)->set_state(app, tilstand, std::move(ny_versjon));
}

// The service is named before the await: this compiler destroys a temporary inside one twice.
base::Task<CheckOutcome> run_update_check(shell::App& app, bool manual) {
  std::shared_ptr<Updates> service = updates(app);
  auto checked = service->check(app, runtime_here(), manual);
  co_return co_await std::move(checked);
}

base::Task<void> update_check_loop(shell::App& app) {
  // Held in the coroutine's frame, so the service lives as long as its loop, which has no end of
  // its own.
  std::shared_ptr<Updates> service = updates(app);
  auto loop = service->loop(app, runtime_here());
  co_await std::move(loop);
}

void run_update_installer(shell::App& app) { updates(app)->run_update_installer(app); }

void restart_into_new_version(shell::App& app) { updates(app)->restart_into_new_version(app); }

// The listener and the loop keep references to `app` and `runtime`, so both must outlive them. A
// requested check counts as manual and works with periodic checks switched off.
void start_update_checks(shell::App& app, base::Runtime& runtime) {
  (void)updates(app);
  // The payload carries nothing the check needs.
  app.listen(std::string(kCheckRequestEvent), [&app, &runtime](std::string_view) {
    (void)runtime.spawn(run_update_check(app, true));
  });
  (void)runtime.spawn(update_check_loop(app));
}

OppdateringStatus kvisl_oppdatering_status(shell::App& app) { return current_oppdatering_status(app); }

// The outcome is dropped on purpose: the status tells the caller where things stand, also when the
// check was skipped because another one is running.
base::Task<OppdateringStatus> kvisl_oppdatering_sjekk(shell::App& app) {
  (void)co_await run_update_check(app, true);
  co_return current_oppdatering_status(app);
}

void kvisl_oppdatering_start_pa_nytt(shell::App& app) { vimse::tray::restart_after_confirm(app); }

// With an update ready the tray's confirmation decides; without one, the only question is the one
// about a running recording.
void kvisl_start_pa_nytt(shell::App& app) {
  if (updates(app)->update_ready())
    vimse::tray::restart_after_confirm(app);
  else
    restart_into_new_version(app);
}

}  // namespace kvisl::oppdatering
