#pragma once
// The run-time operations on the user's bindings: changing one binding's keys (registered first,
// stored only once registered, the old keys registered again on failure), resetting it, and
// taking every binding out of service and back while the shortcut editor records keys. They act
// through the active keyboard back end. A ShortcutService in the managed state (as
// std::shared_ptr<ShortcutService>) takes their place; tests of the commands record with one.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "1_ground/settings/settings.hpp"
#include "1_ground/settings/settings_json.hpp"

namespace shell {
class App;
}

namespace vimse {

inline constexpr std::string_view kShortcutsUnavailable = "keyboard shortcuts are not available in this build";

// The one turn in which the shortcut state changes: every binding change, reset, suspension and
// resumption, the switch of the keyboard back end, the set-up of the shortcuts and every single
// registration take it for their whole read, unregister, register and store, so that two pages'
// changes never work from one snapshot and the live registrations stay the stored bindings. The
// thread that holds it takes it again at once (a change registers through register_shortcut);
// nothing that holds it waits for a page's call. The keys manager thread never takes it.
[[nodiscard]] std::unique_lock<std::recursive_mutex> take_shortcut_turn();

// The answer of a binding change.
struct BindingResponse {
  bool success = false;
  std::optional<ShortcutBinding> binding;  // as stored after the change; none when success is false
  std::optional<std::string> error;        // why the change did not take effect; none on success
  friend bool operator==(const BindingResponse&, const BindingResponse&) = default;
};

class ShortcutService {
 public:
  virtual ~ShortcutService() = default;
  // Gives the binding the key combination (validated, registered and stored); the failure texts
  // are the user-facing ones.
  virtual base::Result<BindingResponse, std::string> apply_binding_change(shell::App& app, std::string_view id,
                                                                           std::string_view binding) = 0;
  virtual base::Result<void, std::string> register_shortcut(shell::App& app, const ShortcutBinding& binding) = 0;
  virtual base::Result<void, std::string> unregister_shortcut(shell::App& app, const ShortcutBinding& binding) = 0;
  // Every stored binding unregistered / registered again (failures are logged by the service).
  virtual void suspend_all_shortcuts(shell::App& app) = 0;
  virtual void resume_all_shortcuts(shell::App& app) = 0;
};

base::Result<BindingResponse, std::string> apply_binding_change(shell::App& app, std::string_view id,
                                                                std::string_view binding);
// The stored binding's default keys through apply_binding_change; an id the settings lack is
// refused with "Binding with id '{}' not found".
base::Result<BindingResponse, std::string> reset_binding_to_default(shell::App& app, std::string_view id);
// Registers the binding again; a failure is only logged.
void restore_previous_binding(shell::App& app, const ShortcutBinding& binding);
// With the keyboard back end that the settings select (defined with the shortcut handler).
base::Result<void, std::string> register_shortcut(shell::App& app, const ShortcutBinding& binding);
base::Result<void, std::string> unregister_shortcut(shell::App& app, const ShortcutBinding& binding);
void suspend_all_shortcuts(shell::App& app);
void resume_all_shortcuts(shell::App& app);

}  // namespace vimse

template <>
struct base::json::RecordDesc<vimse::BindingResponse> {
  using T = vimse::BindingResponse;
  static constexpr std::string_view name = "BindingResponse";
  static constexpr std::string_view location = "src/shortcut/mod:154:21";
  static constexpr auto fields =
      field_list(field("success", &T::success), field("binding", &T::binding), field("error", &T::error));
};
