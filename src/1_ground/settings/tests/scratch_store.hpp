#pragma once
// A settings store of a test's own over a scratch folder: the file store_path names, the test's
// store registry and credentials, and no system languages, so that nothing of the machine leaks in.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/credentials.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "shell/store.hpp"

namespace vimse::testing {

inline std::unique_ptr<SettingsStore> scratch_settings_store(const std::filesystem::path& dir,
                                                             shell::StoreRegistry& stores,
                                                             platform::CredentialStore& credentials) {
  SettingsStoreOptions options;
  options.stores = &stores;
  options.store_path = [d = dir] { return base::Result<std::filesystem::path, std::string>(d / "settings_store.json"); };
  options.credentials = &credentials;
  options.system_languages = [] { return std::vector<std::string>{}; };
  return std::make_unique<SettingsStore>(options);
}

}  // namespace vimse::testing
