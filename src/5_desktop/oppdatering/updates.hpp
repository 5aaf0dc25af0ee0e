#pragma once
// The updater's state and checks, the pending download, the install and the restart.
//
// One record under one short lock holds where the checks stand; a single-permit asynchronous lock
// lets one check (with its download) run at a time, and a check that cannot take it at once does
// not run. The downloaded installer waits in a slot of its own until «Start på nytt». Every change
// of the state goes to the pages as "kvisl-oppdatering" and to the tray. Nothing survives the
// process: each run starts empty and checks again.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/async_mutex.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "5_desktop/oppdatering/status.hpp"
#include "5_desktop/oppdatering/updater.hpp"
#include "base/runtime.hpp"
#include "5_desktop/tray/tray_services.hpp"

namespace shell {
class App;
}

namespace kvisl::oppdatering {

inline constexpr std::string_view kUpdateTarget = "vimse_app_lib::kvisl::oppdatering";
inline constexpr std::string_view kStatusEvent = "kvisl-oppdatering";
inline constexpr std::string_view kCheckRequestEvent = "check-for-updates";

// What the updater takes from its surroundings; each empty member means the program's own. The
// start-up manages one with the application context's updater section; a test manages its own
// before the updater's first use.
struct UpdaterEnv {
  // The updater section of the application context ({"endpoints": [...], "pubkey": "..."}).
  std::optional<base::json::Value> plugin;
  // The wall clock of `sist_sjekket`, the periodic deadlines and the requests' time limits.
  const base::Clock* clock = nullptr;
  // Whether updates are locked: VIMSE_DISABLE_UPDATER, the configuration's verdict, and an
  // installation that cannot update itself.
  std::function<bool()> locked;
  // Ends the application once the installer runs.
  std::function<void(shell::App&)> exit;
  // Stops the local language-model server and waits for its process.
  std::function<void()> stop_model_server;
  // Where the installer's private folder is made.
  std::optional<std::filesystem::path> installer_root;
  std::string version;
};

class Updates final : public vimse::tray::TrayUpdates {
 public:
  explicit Updates(UpdaterEnv env);

  bool update_ready() const override;
  bool installer_pending() const override;
  void run_update_installer(shell::App& app) override;
  void restart_into_new_version(shell::App& app) override;

  OppdateringStatus status(shell::App& app) const;
  void set_state(shell::App& app, Tilstand tilstand, std::optional<std::string> ny_versjon);
  base::Task<CheckOutcome> check(shell::App& app, base::Runtime& runtime, bool manual);
  base::Task<void> loop(shell::App& app, base::Runtime& runtime);
  bool locked() const;
  const base::Clock& clock() const;

 private:
  struct State {
    Tilstand tilstand = Tilstand::Ingen;
    std::optional<std::string> ny_versjon;
    std::optional<std::int64_t> sist_sjekket;
    bool siste_feil = false;
    std::optional<std::string> notater;
    bool uten_bygg = false;
  };
  struct Pending {
    FoundUpdate update;
    std::string bytes;
  };
  base::Task<CheckOutcome> run_check(shell::App& app, base::Runtime& runtime);
  void set_failed(bool failed);
  void restart_now(shell::App& app);
  void stop_for_exit(shell::App& app);

  UpdaterEnv env_;
  mutable std::mutex state_mutex_;
  State state_;
  base::AsyncMutex check_lock_;
  mutable std::mutex pending_mutex_;
  std::optional<Pending> pending_;
};

// The application's updater, made on first use (from the managed UpdaterEnv, if any); it is
// then also the tray's TrayUpdates.
std::shared_ptr<Updates> updates(shell::App& app);

// A consistent snapshot; no network, never waits for a check.
OppdateringStatus current_oppdatering_status(shell::App& app);
// The single writer of `tilstand`: stores it, then announces the status and refreshes the tray.
void set_update_state(shell::App& app, Tilstand tilstand, std::optional<std::string> ny_versjon);
// One check with its download; `manual` for the user's own.
base::Task<CheckOutcome> run_update_check(shell::App& app, bool manual);
// The periodic checks: the first 180 s after start, then 30 min after a failure and 4 h otherwise.
// A check is due when the wall clock reaches its deadline or the monotonic clock has run the
// interval, so a clock set back does not hold the checks off. Never returns.
base::Task<void> update_check_loop(shell::App& app);
void run_update_installer(shell::App& app);
void restart_into_new_version(shell::App& app);

// The start-up's part: the "check-for-updates" listener (one manual check per event) and the
// periodic loop, both on `runtime`.
void start_update_checks(shell::App& app, base::Runtime& runtime);

// The page commands.
OppdateringStatus kvisl_oppdatering_status(shell::App& app);
base::Task<OppdateringStatus> kvisl_oppdatering_sjekk(shell::App& app);
void kvisl_oppdatering_start_pa_nytt(shell::App& app);
void kvisl_start_pa_nytt(shell::App& app);

}  // namespace kvisl::oppdatering
