#pragma once
// The product layer's start: the latency log, the model preload, the lazily built tables, the
// process-wide handles, the active dictionary and the polish state, each step skipped or logged
// when it cannot run; it never fails.
#include <filesystem>
#include <functional>
#include <string_view>

namespace shell {
class App;
}

namespace vimse {

class SettingsStore;

// Main thread, once, from the core start-up after the managers and the history exist.
void start_product_layer(shell::App& app);
// The product handle alone (settings, data folder, model manager), stored once: also for the
// one-shot tools whose dictations polish as the application's do.
void store_product_handle(shell::App& app);

// The marker of the one-time switch-on of automatic updates, in the data folder.
inline constexpr std::string_view kUpdatesSwitchedOnMarker = "kvisl-oppdatering-v1";

// The one-time switch-on of automatic updates in `data_dir`: nothing once its marker exists;
// otherwise `enable_update_checks` turns update checks on unless they are on (true when it
// turned them on), and the marker is written. Only called when update checks are allowed at all.
void switch_updates_on_once(const std::filesystem::path& data_dir, const std::function<bool()>& enable_update_checks);

// Turns update checks on in one change of the stored record; true when they were off.
bool enable_update_checks(SettingsStore& store);

}  // namespace vimse
