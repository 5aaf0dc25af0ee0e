/*
 * Supplies the actions the shortcut handler runs itself, looked up by binding id. The handler
 * calls start on a press and stop on a release, and treats a null lookup as an unknown binding.
 */
#include "5_desktop/shortcut/shortcut_action.hpp"

#include "shell/application.hpp"
#include "base/log.hpp"
#include "5_desktop/shortcut/operation_cancel.hpp"

namespace vimse {

namespace {
constexpr std::string_view kShortcutActionLogTarget = "vimse_app_lib::actions";

std::string app_name(shell::App& app) { return app.config().product_name; }
}  // namespace

void CancelAction::start(shell::App& app, const std::string&, const std::string&) { cancel_current_operation(app); }

void TestAction::start(shell::App& app, const std::string& binding_id, const std::string& shortcut) {
  base::log::info(kShortcutActionLogTarget, "Shortcut ID '{}': Started - {} (App: {})", binding_id, shortcut, app_name(app));
}

void TestAction::stop(shell::App& app, const std::string& binding_id, const std::string& shortcut) {
  base::log::info(kShortcutActionLogTarget, "Shortcut ID '{}': Stopped - {} (App: {})", binding_id, shortcut, app_name(app));
}

// The actions hold no state, so one shared instance of each, created on the first call, serves
// every lookup. The match is exact and case-sensitive: "cancel" finds an action, "Cancel" gives
// null.
std::shared_ptr<ShortcutAction> find_handler_action(std::string_view binding_id) {
  static const auto cancel = std::make_shared<CancelAction>();
  static const auto test = std::make_shared<TestAction>();
  if (binding_id == "cancel") return cancel;
  if (binding_id == "test") return test;
  return nullptr;
}

}  // namespace vimse
