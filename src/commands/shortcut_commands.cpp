// Changing or resetting one shortcut binding, and suspending every binding while a page records a
// new key combination. The work is the shortcut handler's; these arms decode and answer.
#include <fmt/core.h>

#include "commands/command_table.hpp"
#include "settings/settings_store.hpp"
#include "shortcut/shortcut_service.hpp"

namespace vimse::commands {

namespace {

base::Result<BindingResponse, std::string> change_binding(shell::App& app, std::string id, std::string binding) {
  return apply_binding_change(app, id, binding);
}

// Only the stored bindings count here: an id that only the defaults know is refused, where
// change_binding would create it from the defaults.
base::Result<BindingResponse, std::string> reset_binding(shell::App& app, std::string id) {
  std::string default_binding;
  {
    const AppSettings settings = settings_of(app).read();
    auto it = settings.bindings.find(id);
    if (it == settings.bindings.end()) return base::err(fmt::format("Binding with id '{}' not found", id));
    default_binding = it->second.default_binding;
  }
  return apply_binding_change(app, id, default_binding);
}

base::Result<void, std::string> suspend_all_bindings(shell::App& app) {
  suspend_all_shortcuts(app);
  return {};
}

base::Result<void, std::string> resume_all_bindings(shell::App& app) {
  resume_all_shortcuts(app);
  return {};
}

}  // namespace

void register_shortcut_commands(CommandTable& t) {
  t.add<&change_binding>("change_binding", "id", "binding");
  t.add<&reset_binding>("reset_binding", "id");
  t.add<&suspend_all_bindings>("suspend_all_bindings");
  t.add<&resume_all_bindings>("resume_all_bindings");
}

}  // namespace vimse::commands
