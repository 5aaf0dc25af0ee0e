/*
 * Finds the settings store in the application's managed state and falls back to the process-wide
 * one when the state is absent or holds a null pointer.
 */
#include "1_ground/settings/managed_store.hpp"

#include <memory>

#include "shell/application.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace vimse::commands {

SettingsStore& settings_of(const shell::App& app) {
  auto managed = app.try_state<std::shared_ptr<SettingsStore>>();
  return managed && *managed ? **managed : settings_store();
}

}  // namespace vimse::commands

namespace vimse::actions {

AppSettings dictation_settings(shell::App& app) {
  auto managed = app.try_state<std::shared_ptr<SettingsStore>>();
  // Returns the record by value, not the store.
  return managed && *managed ? (*managed)->read() : read_app_settings();
}

}  // namespace vimse::actions
