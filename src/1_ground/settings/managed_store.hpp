#pragma once
// The settings store a caller with the application handle reads and changes.
#include "1_ground/settings/settings.hpp"

namespace shell {
class App;
}
namespace vimse {
class SettingsStore;
}

namespace vimse::commands {

// The settings store the application manages (as std::shared_ptr<SettingsStore>), else the
// process's own.
SettingsStore& settings_of(const shell::App& app);

}  // namespace vimse::commands

namespace vimse::actions {

// The record of the managed store, else the process's own record.
AppSettings dictation_settings(shell::App& app);

}  // namespace vimse::actions
