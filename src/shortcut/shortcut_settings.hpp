#pragma once
// The settings store the shortcut module reads and writes: the one the application manages (as
// std::shared_ptr<SettingsStore>), else the process's own.
namespace shell {
class App;
}

namespace vimse {

class SettingsStore;
SettingsStore& shortcut_settings_store(const shell::App& app);

}  // namespace vimse
