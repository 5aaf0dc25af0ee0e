#pragma once
// Whether the updater's configuration in the application context is the product's own update
// source: every endpoint an https address on one of the own hosts (on the manifest host, under
// the manifest folder), and the public key the product's own. Decided once by the application
// build; update checks run only while it is true.
#include <optional>
#include <string>
#include <string_view>

#include "1_ground/context/plugin_settings.hpp"

namespace vimse {

struct UpdaterSource {
  std::string manifest_host;         // its paths must begin with manifest_path_prefix
  std::string manifest_path_prefix;  // "/storage/v1/object/public/kvisla-oppdatering/"
  std::string mirror_host;           // any path; empty: none
  std::string key_id;                // 16 hex digits, upper case; empty: no key is own
};

// This build's own source: the manifest host and key of the build settings, and no mirror.
UpdaterSource own_updater_source();

// The key id of a minisign public key file's text (its comment line), upper case; nothing when
// the text is not such a file.
std::optional<std::string> minisign_key_id(std::string_view key_file_text);

bool updater_endpoints_are_own(const base::json::Value& endpoints, const UpdaterSource& own);
bool updater_key_is_own(const base::json::Value& pubkey, const UpdaterSource& own);
// The whole test over the context's plugin settings.
bool updater_config_matches(const context::PluginSettings& plugins, const UpdaterSource& own);

inline constexpr std::string_view kUpdaterForeignWarning =
    "oppdatering: the updater config is not Kvisla's own; update checks are off";

// Set once by the application build; later calls change nothing. Nothing until then.
void set_updater_config_is_own(bool own);
std::optional<bool> updater_config_is_own();

}  // namespace vimse
