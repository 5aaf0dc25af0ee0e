#pragma once
// The end of a test that pointed the data folder at a scratch folder of its own: the settings'
// background writes (the first read's backup, the store's delayed save) land before the folder is
// removed, so none of them writes into a folder being removed.
#include <filesystem>
#include <system_error>

#include "1_ground/settings/settings_store.hpp"
#include "shell/store.hpp"

namespace vimse::testing {

inline std::error_code remove_scratch_data(const std::filesystem::path& dir) {
  vimse::settings_store().wait_for_backup();
  shell::process_stores().flush_all();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return ec;
}

}  // namespace vimse::testing
