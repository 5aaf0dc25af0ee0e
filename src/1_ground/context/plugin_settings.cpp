/*
 * Turns the build's update host and public key into the updater plugin's JSON settings and files
 * them in a map under "updater". The key is passed on as it is, even when empty.
 */
#include "1_ground/context/plugin_settings.hpp"

namespace vimse::context {

std::string updater_endpoint(std::string_view host) {
  return "https://" + std::string(host) + std::string(kUpdaterManifestPath);
}

base::json::Value updater_plugin_value(const UpdaterBuildSettings& settings) {
  base::json::Array endpoints;
  if (!settings.host.empty()) endpoints.emplace_back(updater_endpoint(settings.host));
  base::json::Value windows = base::json::Value::object();
  windows.set("installMode", "passive");
  base::json::Value value = base::json::Value::object();
  value.set("endpoints", base::json::Value(std::move(endpoints)));
  value.set("pubkey", settings.pubkey);
  value.set("windows", std::move(windows));
  // The updater's object lists its members by key, whatever the order they were added in.
  value.sort_keys();
  return value;
}

PluginSettings plugin_settings(const UpdaterBuildSettings& settings) {
  PluginSettings plugins;
  plugins.emplace("updater", updater_plugin_value(settings));
  return plugins;
}

}  // namespace vimse::context
