/*
 * Looks up the application's ShortcutService and forwards binding changes, suspension and
 * resumption to it. When no service is found, a binding change returns kShortcutsUnavailable as
 * its error, whereas suspend and resume, which have no result to report through, write a debug
 * line and do nothing else.
 */
#include "shortcut/shortcut_service.hpp"

#include "log.hpp"
#include "services.hpp"

namespace vimse {

namespace {
constexpr std::string_view kTarget = "vimse_app_lib::shortcut";
}

base::Result<BindingResponse, std::string> apply_binding_change(shell::App& app, std::string_view id,
                                                                std::string_view binding) {
  auto service = shell::service<ShortcutService>(app);
  if (!service) return base::err(std::string(kShortcutsUnavailable));
  return service->apply_binding_change(app, id, binding);
}

void suspend_all_shortcuts(shell::App& app) {
  if (auto service = shell::service<ShortcutService>(app)) return service->suspend_all_shortcuts(app);
  base::log::debug(kTarget, "suspend_all_shortcuts: {}", kShortcutsUnavailable);
}

void resume_all_shortcuts(shell::App& app) {
  if (auto service = shell::service<ShortcutService>(app)) return service->resume_all_shortcuts(app);
  base::log::debug(kTarget, "resume_all_shortcuts: {}", kShortcutsUnavailable);
}

}  // namespace vimse
