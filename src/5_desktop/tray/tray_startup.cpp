/*
 * Creates the tray icon and ties it to the sync machinery. The order in create_tray matters: a
 * sync does nothing without the managed state and stops early without the managed icon, so both
 * are in place before the first one. After that the icon and menu change through syncs alone.
 */
#include "5_desktop/tray/tray_startup.hpp"

#include <fstream>
#include <iterator>

#include "shell/application.hpp"
#include "1_ground/application/window_show.hpp"
#include "base/log.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "shell/tray.hpp"
#include "5_desktop/tray/menu_actions.hpp"
#include "5_desktop/tray/product_icon.hpp"
#include "5_desktop/tray/tray_menu.hpp"
#include "5_desktop/tray/tray_resources.hpp"
#include "5_desktop/tray/tray_state.hpp"

namespace vimse::tray {

namespace {

constexpr std::string_view kTrayStartupLogTarget = "vimse_app_lib::tray";

// Failing to resolve, open or decode the file is logged and gives no image, so start-up goes on.
// The result isn't put into the icon cache; the first sync loads its own copy.
std::optional<shell::TrayImage> initial_image(shell::App& app, std::string_view path) {
  auto file = resolve_tray_resource(app, path);
  if (!file) {
    base::log::error(kTrayStartupLogTarget, "Failed to load tray icon '{}': {}", path, file.error());
    return std::nullopt;
  }
  std::ifstream in(*file, std::ios::binary);
  if (!in) {
    base::log::error(kTrayStartupLogTarget, "Failed to load tray icon '{}': cannot open {}", path, file->string());
    return std::nullopt;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto image = decode_png_rgba(bytes);
  if (!image) {
    base::log::error(kTrayStartupLogTarget, "Failed to load tray icon '{}': {}", path, image.error());
    return std::nullopt;
  }
  return shell::TrayImage{image->width, image->height, std::move(image->rgba)};
}

void on_icon_event(shell::App& app, const shell::TrayIconEvent& event) {
  using K = shell::TrayIconEvent::Kind;
  if (event.button != shell::MouseButton::Left) return;
  // A click counts on release only, so press and release together show the window once.
  if ((event.kind == K::Click && event.state == shell::ButtonState::Up) || event.kind == K::DoubleClick)
    show_main_window(app);
}

}  // namespace

void create_tray(shell::App& app) {
  manage_tray_state(app);
  shell::TrayIconConfig config;
  config.icon = initial_image(app, tray_icon_path(TrayPhase::Idle, false, system_uses_light_theme(app), tray_icon_size(tray_scale(app))));
  config.tooltip = tray_tooltip();
  // The left button is taken by on_icon_event.
  config.menu_on_left_click = false;
  config.on_menu_event = [](shell::App& a, std::string_view id) { handle_menu_event(a, id); };
  config.on_icon_event = on_icon_event;
  app.manage<shell::ManagedTrayIcon>(std::make_shared<shell::TrayIcon>(app, std::move(config)));
  app.manage(TraySyncHook{[](shell::App& a) { sync_tray(a); }});
  // No menu is set in the config; it arrives with this sync's apply.
  sync_tray(app);
  // The icon exists even when hidden, so set_tray_icon_visible can show it later.
  if (!read_app_settings().show_tray_icon) set_tray_icon_visible(app, false);
  app.listen("history-update-payload", [&app](std::string_view) { sync_tray(app); });
}

}  // namespace vimse::tray
