#pragma once
// The settings store the shortcut module reads and writes: the one the application manages (as
// std::shared_ptr<SettingsStore>), else the process's own.
#include <string>
#include <utility>
#include <vector>

#include "1_ground/settings/settings.hpp"

namespace shell {
class App;
}

namespace vimse {

class SettingsStore;
SettingsStore& shortcut_settings_store(const shell::App& app);

// The bindings a back end registers when it starts, by id: the user's or the default, without
// `cancel` (registered only while a dictation runs) and without the post-processing key while
// post-processing is off.
std::vector<std::pair<std::string, ShortcutBinding>> bindings_registered_at_start(const AppSettings& settings);

}  // namespace vimse
