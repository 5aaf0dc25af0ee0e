#pragma once
// The desktop start's core: the four shared managers in the managed state, the history database
// (a damaged one moved aside), the retention and job threads, the product layer, the tray, the
// autostart setting and the hidden pill window. Failures of the managers end the process.
#include "2_tools/engine_supervisor/engine.hpp"

namespace shell {
class App;
}

namespace vimse {

// Main thread, once, from the setup step after the main window and the coordinator exist.
void initialize_core(shell::App& app, EngineThreadOptions engines = {});

// The history manager over `history.db` in the application data folder, migrated (or recovered)
// before it is registered, then its retention thread. A history that cannot be brought up (locked
// past the wait, or unreadable for another reason than damage) ends the process with
// `kHistoryUnavailableExitCode` and its message in the log and on standard error.
inline constexpr int kHistoryUnavailableExitCode = 3;
void register_history_manager(shell::App& app);

}  // namespace vimse
