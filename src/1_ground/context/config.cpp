/*
 * Fills the configuration record from constants; only the plugin settings come from the caller.
 * config_record takes the security part from security_settings, which in turn takes its content
 * policy from page_policy as a list of directives. csp_text is the separate step that turns such a
 * list into the text of a header.
 */
#include "1_ground/context/config.hpp"

#include <fmt/core.h>

namespace vimse::context {

namespace {

// The origins through which the web view reaches the framework's asset protocol and command bridge:
// HTTP on the local host under each protocol's own host name.
constexpr std::string_view kAssetOrigin = "http://asset.localhost";
constexpr std::string_view kIpcOrigin = "http://ipc.localhost";

// Kinds of content not named here, scripts among them, fall back to default-src and so to the
// pages' own origin. base-uri has no such fallback and must be named to be restricted. The asset
// and command routes are each listed twice, as a scheme and as a local HTTP origin.
std::vector<CspDirective> page_policy() {
  return {
      {"default-src", {"'self'"}},
      {"img-src", {"'self'", "asset:", std::string(kAssetOrigin), "data:"}},
      {"media-src", {"'self'", "asset:", std::string(kAssetOrigin), "blob:"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"font-src", {"'self'", "data:"}},
      {"connect-src", {"'self'", "ipc:", std::string(kIpcOrigin)}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'none'"}},
  };
}

}  // namespace

// The separator goes in front of a directive once out holds text, so none trails the last. An
// empty list gives an empty string, and a directive without sources gives its bare name.
std::string csp_text(const std::vector<CspDirective>& directives) {
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

// Nothing is put between port and path, so path must bring its own leading '/'.
std::string DevUrl::text() const { return fmt::format("{}://{}:{}{}", scheme, host, port, path); }

SecuritySettings security_settings() {
  SecuritySettings s;
  s.csp = page_policy();
  s.freeze_prototype = false;
  // Inline styles stay allowed exactly as written: a hash or nonce here would switch
  // 'unsafe-inline' off.
  s.unmodified_directives = {"style-src"};
  s.asset_scope.allow = {"$APPDATA/recordings/**"};
  s.asset_scope.require_literal_leading_dot = false;
  s.pattern = Pattern::Direct;
  return s;
}

ConfigRecord config_record(PluginSettings plugins) {
  ConfigRecord c;
  c.identity = {std::string(kProductName), std::string(kProductName), std::string(kVersion),
                std::string(kIdentifier)};

  c.app.declares_windows = false;
  c.app.security = security_settings();
  c.app.declares_tray_icon = false;
  c.app.macos_private_api = true;
  c.app.global_page_api = false;
  c.app.gtk_app_id = false;

  c.build.dev_url = {"http", "localhost", 1420, "/"};
  c.build.page_folder = "../dist";

  c.bundle.active = true;
  c.bundle.targets = "all";
  c.bundle.create_updater_artifacts = false;
  c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.bundle.windows_bundle.webview_install = WindowsBundle::WebviewInstall::EmbedBootstrapper;
  c.bundle.windows_bundle.webview_install_silent = true;
  c.bundle.windows_bundle.timestamp_protocol = false;
  c.bundle.windows_bundle.allow_downgrades = true;
  // Filled by position: release, epoch, media framework. Reordering the fields of LinuxBundle
  // would change what these values mean.
  c.bundle.linux_bundle = {"1", 0, false};
  c.bundle.macos_bundle.minimum_system_version = "10.13";
  c.bundle.macos_bundle.hardened_runtime = true;
  c.bundle.macos_bundle.dmg_window_width = 660;
  c.bundle.macos_bundle.dmg_window_height = 400;
  // Both positions share the height 170 and lie evenly in the 660 wide window: 180 from the left
  // edge, and 660 - 480 = 180 from the right.
  c.bundle.macos_bundle.dmg_app_position = {180, 170};
  c.bundle.macos_bundle.dmg_applications_position = {480, 170};
  c.bundle.ios_minimum_system_version = "14.0";
  c.bundle.android_min_sdk_version = 24;
  c.bundle.android_auto_increment_version_code = false;

  c.plugins = std::move(plugins);
  return c;
}

}  // namespace vimse::context
