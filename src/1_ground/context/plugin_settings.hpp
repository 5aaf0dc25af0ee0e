#pragma once
// Settings per framework plugin, as the JSON value each plugin reads when it is set up. Only the
// updater gets any: the manifest address and the signature key, both build settings of the product
// (CMake cache variables KVISLA_UPDATER_HOST and KVISLA_UPDATER_PUBKEY), never literals here.
#include <map>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace vimse::context {

using PluginSettings = std::map<std::string, base::json::Value>;

// The manifest's path in the hosted back end's public storage.
inline constexpr std::string_view kUpdaterManifestPath =
    "/storage/v1/object/public/kvisla-oppdatering/stabil/latest.json";

struct UpdaterBuildSettings {
  std::string host;    // the hosted back end's host; empty when the build names none
  std::string pubkey;  // Base64 of the key file (152 characters); empty when the build names none
};

// What this build was configured with.
UpdaterBuildSettings updater_build_settings();

// "https://{host}{kUpdaterManifestPath}".
std::string updater_endpoint(std::string_view host);

// {"endpoints":[...],"pubkey":"...","windows":{"installMode":"passive"}}, members ordered by key.
// A build without a host has no endpoint: the list is empty and no update can be fetched.
base::json::Value updater_plugin_value(const UpdaterBuildSettings& settings);
// The map with its one entry, "updater".
PluginSettings plugin_settings(const UpdaterBuildSettings& settings);

}  // namespace vimse::context
