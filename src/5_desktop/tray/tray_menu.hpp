#pragma once
// What the tray shows for a snapshot: the icon file by phase and theme, and the menu with its
// items' ids, labels, check marks and enabled states, in order, with the tooltip.
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/tray.hpp"
#include "5_desktop/tray/tray_state.hpp"
#include "5_desktop/tray/tray_texts.hpp"

namespace vimse::tray {

inline constexpr std::string_view kFolderItemPrefix = "mote_mappe:";

// The sizes the icons are drawn at, in pixels.
inline constexpr int kTrayIconSizes[] = {16, 24, 32, 48, 64};
// The icon size for a display scale: the notification area shows 16 px icons at scale 1, so the
// smallest drawn size that covers 16 x scale, else the largest.
int tray_icon_size(double scale);
// The scale of the primary monitor, whose task bar holds the notification area; 1 when unknown.
double tray_scale(const shell::App& app);
// The icon file by phase, theme and size, relative to the application's resource folder.
std::string tray_icon_path(TrayPhase phase, bool meeting_recording, bool light, int size);
// The registry's SystemUsesLightTheme (a 4-byte number, 1 = light), else the main window's theme.
bool system_uses_light_theme(shell::App& app);
// Whether the process runs with a package identity.
bool has_package_identity();

struct BuiltTrayMenu {
  shell::Menu menu;
  std::string tooltip;
};

// The product name and the version, separated by one space.
std::string tray_tooltip();

// The first error of the framework's menu calls ends the build.
base::Result<BuiltTrayMenu, std::string> build_tray_menu(shell::App& app, const TrayMenuState& state,
                                                         const TrayTexts& texts, const MenuTexts& menu_texts);

}  // namespace vimse::tray
