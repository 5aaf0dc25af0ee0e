#pragma once
// The updater as the start-up calls it: the periodic checks and one check on request. Update
// downloads are not in this program yet; both return at once.
namespace shell {
class App;
}

namespace kvisl::oppdatering {

// Checks for updates on a timer while update checks are on; a task on the shared runtime.
void run_update_checks(shell::App& app);

// One update check now (the page's "check-for-updates" event).
void check_for_update(shell::App& app);

// The start-up's listener: each "check-for-updates" runs check_for_update in a new task.
void listen_for_update_requests(shell::App& app);

}  // namespace kvisl::oppdatering
