#pragma once
// The configuration record the desktop framework takes when the application is built: identity,
// application (security included), build, bundle and plugin settings. Every value is fixed here;
// creating the record reads no file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/context/plugin_settings.hpp"

namespace vimse::context {

struct Identity {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
};

// How the pages talk to the back end: directly, with no isolation page between them.
enum class Pattern : std::uint8_t { Direct };

struct AssetScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  bool require_literal_leading_dot = false;
};

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

struct SecuritySettings {
  std::vector<CspDirective> csp;  // the policy, directive by directive; csp_text() joins it
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  // Directives the framework must leave as written (no hashes or nonces added).
  std::vector<std::string> unmodified_directives;
  bool asset_protocol_enabled = false;  // the record carries the scope; start-up allows the folder
  AssetScope asset_scope;
  Pattern pattern = Pattern::Direct;
  std::vector<std::string> capabilities;
};

// "default-src 'self'; img-src ...": each directive's name and sources joined by blanks, the
// directives by "; ", no semicolon after the last. The page server sends it as the
// Content-Security-Policy header of every page.
std::string csp_text(const std::vector<CspDirective>& directives);

struct ApplicationGroup {
  bool declares_windows = false;    // the program creates the main window and the pill itself
  SecuritySettings security;
  bool declares_tray_icon = false;  // the program builds its tray itself
  bool macos_private_api = false;
  bool global_page_api = false;     // no global API object injected into the pages
  bool gtk_app_id = false;
};

struct DevUrl {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  std::string path;
  std::string text() const;  // "http://localhost:1420/"
};

struct BuildGroup {
  DevUrl dev_url;
  std::string page_folder;  // a folder path, not an address or a file list
  bool remove_unused_commands = false;
  std::vector<std::string> additional_watch_folders;
};

struct WindowsBundle {
  enum class WebviewInstall : std::uint8_t { EmbedBootstrapper };
  WebviewInstall webview_install = WebviewInstall::EmbedBootstrapper;
  bool webview_install_silent = false;
  bool timestamp_protocol = false;
  bool allow_downgrades = false;
};

struct LinuxBundle {
  std::string rpm_release;
  std::uint32_t rpm_epoch = 0;
  bool appimage_media_framework = false;
};

struct Position {
  std::uint32_t x = 0, y = 0;
};

struct MacosBundle {
  std::string minimum_system_version;
  bool hardened_runtime = false;
  std::uint32_t dmg_window_width = 0, dmg_window_height = 0;
  Position dmg_app_position, dmg_applications_position;
};

struct BundleGroup {
  bool active = false;
  std::string targets;
  bool create_updater_artifacts = false;
  std::vector<std::string> icons;  // in order; the Windows icon file is the last
  WindowsBundle windows_bundle;
  LinuxBundle linux_bundle;
  MacosBundle macos_bundle;
  std::string ios_minimum_system_version;
  std::uint32_t android_min_sdk_version = 0;
  bool android_auto_increment_version_code = false;
};

struct ConfigRecord {
  Identity identity;
  ApplicationGroup app;
  BuildGroup build;
  BundleGroup bundle;
  PluginSettings plugins;
};

// The product's fixed values.
inline constexpr std::string_view kProductName = "Kvisla";
inline constexpr std::string_view kVersion = "0.3.14";
inline constexpr std::string_view kIdentifier = "no.brattelidan.dictation";

SecuritySettings security_settings();
// The record, with the plugin settings the build gives (or a test's).
ConfigRecord config_record(PluginSettings plugins);

}  // namespace vimse::context
