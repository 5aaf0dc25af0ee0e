/*
 * Turns a tray snapshot into what is shown. The display scale picks a drawn size, and phase,
 * meeting and theme pick the icon file. build_tray_menu appends the items top to bottom from the
 * snapshot and two sets of texts, then drops the update check where it does not apply. Nothing is
 * kept between calls; monitors, registry, package identity and injected menu faults are read anew
 * each time.
 */
#include "5_desktop/tray/tray_menu.hpp"

#include <fmt/format.h>

#include <cmath>
#include <iterator>

#include "shell/application.hpp"
#include "1_ground/context/config.hpp"
#include "platform/package_identity.hpp"
#include "platform/registry.hpp"
#include "platform/window_manager.hpp"

namespace vimse::tray {

namespace {
constexpr std::string_view kPersonalizeKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
}

int tray_icon_size(double scale) {
  // An infinite, NaN, zero or negative scale counts as 1. The small tolerance in the loop keeps
  // rounding noise from choosing the next size: a product a hair above 24 still gives 24.
  const double wanted = 16 * (std::isfinite(scale) && scale > 0 ? scale : 1.0);
  for (int size : kTrayIconSizes)
    if (size >= wanted - 1e-9) return size;
  return std::end(kTrayIconSizes)[-1];
}

double tray_scale(const shell::App& app) {
  // The window table is asked first, and the app's own primary monitor serves only when the table
  // has none.
  if (auto primary = platform::window_table().primary_monitor()) return primary->scale;
  if (auto primary = app.primary_monitor()) return primary->scale;
  return 1.0;
}

std::string tray_icon_path(TrayPhase phase, bool meeting_recording, bool light, int size) {
  // Must come before the name is chosen. Only Idle is lifted, so a dictation being transcribed
  // during a meeting keeps its own icon.
  if (phase == TrayPhase::Idle && meeting_recording) phase = TrayPhase::Recording;
  std::string_view name = "idle";
  if (phase == TrayPhase::Recording) name = "recording";
  if (phase == TrayPhase::Transcribing) name = "transcribing";
  return fmt::format("resources/kvisla_{}{}_{}.png", name, light ? "" : "_white", size);
}

bool system_uses_light_theme(shell::App& app) {
  // A missing key, a missing value or one that is no 4-byte number falls through to the window. A
  // number settles it: 1 is light, and any other, such as 2, is dark.
  if (auto key = platform::registry()->open_key(platform::RootKey::CurrentUser, kPersonalizeKey)) {
    if (auto value = (*key)->get_value("SystemUsesLightTheme")) {
      if (auto number = platform::registry_value_dword(*value)) return *number == 1;
    }
  }
  auto window = app.window("main");
  // With no main window or no known theme the answer is dark, which selects the _white icon files.
  if (!window) return false;
  auto theme = window->theme();
  return theme && *theme != shell::Theme::Dark;
}

bool has_package_identity() {
  std::uint32_t length = 0;
  // The call with length 0 and no buffer asks for the status only. In a packaged process it
  // reports a buffer that is too small, so every result except "no package" counts as an identity.
  return platform::package_identity()->current_package_full_name(&length, nullptr) != platform::kAppModelErrorNoPackage;
}

std::string tray_tooltip() { return fmt::format("{} {}", context::kProductName, context::kVersion); }

base::Result<BuiltTrayMenu, std::string> build_tray_menu(shell::App& app, const TrayMenuState& state,
                                                         const TrayTexts& texts, const MenuTexts& menu_texts) {
  using shell::MenuItem;
  // Stays null without a tray icon; with one, the menu calls fail as set up on that icon.
  std::shared_ptr<const shell::MenuFaults> faults;
  if (auto icon = app.try_state<shell::ManagedTrayIcon>(); icon && *icon) faults = (*icon)->menu_faults();
  auto menu = TRY(shell::Menu::create(faults));
  // Gives each top-level separator an id of its own. The number depends on the items shown: the
  // one after open_app is separator-2 when idle and separator-3 when busy.
  int separators = 0;
  auto separator = [&]() -> base::Result<void, std::string> {
    MenuItem item = MenuItem::separator();
    item.id = fmt::format("separator-{}", ++separators);
    return menu.append(std::move(item));
  };
  const std::string tooltip = tray_tooltip();

  TRY_VOID(menu.append(MenuItem::normal("version", tooltip, false)));
  TRY_VOID(separator());
  if (state.busy) {
    TRY_VOID(menu.append(MenuItem::normal("cancel", texts.cancel)));
    TRY_VOID(separator());
  }
  TRY_VOID(menu.append(MenuItem::normal("open_app", menu_texts.open_app)));
  TRY_VOID(separator());
  if (state.meeting_active) {
    TRY_VOID(menu.append(MenuItem::normal("mote_stop", texts.stop_meeting)));
    std::vector<MenuItem> folders;
    // The bare prefix with no folder id after it stands for no folder, and is checked when the
    // meeting has none.
    folders.push_back(MenuItem::check(std::string(kFolderItemPrefix), texts.no_folder, !state.meeting_folder));
    if (!state.folders.empty()) {
      MenuItem inner = MenuItem::separator();
      inner.id = "folder-separator";
      folders.push_back(std::move(inner));
      // The id is the prefix plus the folder's id, so folder b becomes mote_mappe:b. An absent
      // meeting_folder equals no id, and an unlisted one leaves all rows unchecked.
      for (const TrayFolder& folder : state.folders)
        folders.push_back(MenuItem::check(fmt::format("{}{}", kFolderItemPrefix, folder.id), folder.name,
                                          state.meeting_folder == folder.id));
    }
    TRY_VOID(menu.append(MenuItem::submenu("folders", texts.folder, std::move(folders))));
  } else {
    TRY_VOID(menu.append(MenuItem::normal("mote_start", texts.new_meeting)));
  }
  TRY_VOID(separator());
  TRY_VOID(menu.append(MenuItem::normal("copy_last_transcript", texts.copy_last_transcript, state.has_last_transcript)));
  TRY_VOID(separator());
  TRY_VOID(menu.append(MenuItem::normal("settings", texts.settings)));
  // The two update items exclude each other. The check is appended even where it is unwanted and
  // removed below; with a ready update it was never added, so that removal is skipped.
  if (state.update_ready)
    TRY_VOID(menu.append(MenuItem::normal("restart_to_update", menu_texts.restart_to_update)));
  else
    TRY_VOID(menu.append(MenuItem::normal("check_updates", texts.check_updates, state.update_checks_available)));
  TRY_VOID(separator());
  TRY_VOID(menu.append(MenuItem::normal("help", menu_texts.help)));
  TRY_VOID(menu.append(MenuItem::normal("status", menu_texts.status)));
  TRY_VOID(menu.append(MenuItem::normal("contact", menu_texts.contact)));
  TRY_VOID(menu.append(MenuItem::normal("send_log", menu_texts.send_log)));
  TRY_VOID(separator());
  TRY_VOID(menu.append(MenuItem::normal("quit", texts.quit)));

  // A packaged installation updates through its store, and locked checks offer nothing to click.
  if (!state.update_ready && (update_checks_locked() || has_package_identity())) TRY_VOID(menu.remove("check_updates"));
  return BuiltTrayMenu{std::move(menu), tooltip};
}

}  // namespace vimse::tray
