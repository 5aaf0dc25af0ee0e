#pragma once
// The tray's texts: the nine short labels of the tray table in the 27 languages of the user
// interface, and the menu and dialog texts in Norwegian and English. Both are chosen by the stored
// `app_language` exactly as stored; nothing here reads the system's locale.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {
class App;
}

namespace vimse::tray {

struct TrayTexts {
  std::string cancel;
  std::string check_updates;
  std::string copy_last_transcript;
  std::string folder;
  std::string new_meeting;
  std::string no_folder;
  std::string quit;
  std::string settings;
  std::string stop_meeting;
  friend bool operator==(const TrayTexts&, const TrayTexts&) = default;
};

struct MenuTexts {
  std::string open_app;
  std::string restart_to_update;
  std::string contact;
  std::string help;
  std::string status;
  std::string send_log;
  std::string quit_question;
  std::string stop_and_quit;
  std::string restart_question;
  std::string stop_and_restart;
  std::string cancel;
  friend bool operator==(const MenuTexts&, const MenuTexts&) = default;
};

struct TrayTableEntry {
  std::string_view key;
  TrayTexts texts;
};

// The whole tray table, in key order.
std::span<const TrayTableEntry> tray_table();

// One entry of the tray table: the key that matches the tag (ASCII case ignored), else the key of
// the Chinese script the tag implies (chinese_script_for_tag) or the primary subtag, else English.
// No language is English.
TrayTexts tray_texts(std::optional<std::string_view> language);
// Norwegian for a language whose first two letters are nb, no or nn; English otherwise.
MenuTexts menu_texts(std::string_view language, std::string_view product_name);
// menu_texts with the stored app_language and the product's name.
MenuTexts localized_menu_texts(shell::App& app);

}  // namespace vimse::tray
