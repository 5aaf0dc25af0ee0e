#pragma once
// Shared between the pill's state and its placement; not for other callers.
#include <functional>

#include "base/clock.hpp"
#include "1_ground/settings/settings.hpp"

namespace shell {
class App;
}

namespace vimse::overlay::detail {

const base::Clock& clock();
// The settings the app uses: its managed store when it has one, else the process's.
AppSettings read_settings(const shell::App& app);

}  // namespace vimse::overlay::detail

namespace vimse::overlay {
// Tests read these settings in place of the store (null: the store again).
void set_overlay_settings_reader(std::function<AppSettings()> reader);
}  // namespace vimse::overlay
