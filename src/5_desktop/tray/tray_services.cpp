/*
 * Looks up the tray's collaborators in the managed state at each call, and turns an icon's
 * relative path into a file.
 */
#include "5_desktop/tray/tray_services.hpp"

#include "shell/application.hpp"
#include "1_ground/env/resource_dir.hpp"
#include "shell/services.hpp"
#include "5_desktop/tray/tray_resources.hpp"

namespace vimse::tray {

std::shared_ptr<TrayMeetings> tray_meetings(const shell::App& app) { return shell::service<TrayMeetings>(app); }
std::shared_ptr<TrayUpdates> tray_updates(const shell::App& app) { return shell::service<TrayUpdates>(app); }

base::Result<std::filesystem::path, std::string> resolve_tray_resource(const shell::App& app, std::string_view path) {
  // A managed TrayResources with an unset resolver falls through to the executable's folder too.
  if (auto resources = app.try_state<TrayResources>(); resources && resources->resolve) return resources->resolve(path);
  return resources_beside_executable()(path);
}

}  // namespace vimse::tray
