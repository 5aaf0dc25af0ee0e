/*
 * Ties binding ids to the actions they run: action_map() builds one table on first use, and
 * find_shortcut_action() looks an id up in it. The cancel and test actions are defined here too.
 */
#include "actions/action_map.hpp"

#include "actions/operation_cancel.hpp"
#include "application.hpp"
#include "log.hpp"

namespace vimse {

namespace {
constexpr std::string_view kTarget = "vimse_app_lib::actions";

std::string app_name(shell::App& app) { return app.config().product_name; }
}  // namespace

// TranscribeAction::start and ::stop live in dictation_start.cpp and dictation_stop.cpp.

void CancelAction::start(shell::App& app, const std::string&, const std::string&) { cancel_current_operation(app); }

// Only logs, as does stop, so a binding can be tried without starting a dictation.
void TestAction::start(shell::App& app, const std::string& binding_id, const std::string& shortcut) {
  base::log::info(kTarget, "Shortcut ID '{}': Started - {} (App: {})", binding_id, shortcut, app_name(app));
}

void TestAction::stop(shell::App& app, const std::string& binding_id, const std::string& shortcut) {
  base::log::info(kTarget, "Shortcut ID '{}': Stopped - {} (App: {})", binding_id, shortcut, app_name(app));
}

const ActionMap& action_map() {
  // A function-local static is built once even when several threads reach it together.
  static const ActionMap map = [] {
    ActionMap m;
    // Both dictation bindings share one class; the flag alone separates plain dictation from
    // dictation with post-processing.
    m.emplace("transcribe", std::make_shared<TranscribeAction>(false));
    m.emplace("transcribe_with_post_process", std::make_shared<TranscribeAction>(true));
    m.emplace("cancel", std::make_shared<CancelAction>());
    m.emplace("test", std::make_shared<TestAction>());
    return m;
  }();
  return map;
}

// Returns null for an unknown id, so callers must check. Repeated lookups give the same object, so
// anything an action stores in itself lasts from one key press to the next.
std::shared_ptr<ShortcutAction> find_shortcut_action(std::string_view binding_id) {
  const auto& map = action_map();
  auto it = map.find(binding_id);
  return it == map.end() ? nullptr : it->second;
}

}  // namespace vimse
