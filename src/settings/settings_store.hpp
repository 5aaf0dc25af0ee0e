#pragma once
// The settings record on disk: the member `settings` of the key-value store file
// `settings_store.json`, with a backup copy `settings_store.json.bak`, repair of a damaged record,
// the one-time migrations, and the API keys kept in the credential store instead of the file.
//
// Every change goes through update_app_settings, which reads, changes and stores the record under
// one lock; the write-back of a repairing read and write_app_settings take the same lock, so no
// writer stores a copy that another writer has already replaced.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "result.hpp"
#include "settings/settings.hpp"

namespace base::json {
class Value;
}
namespace shell {
class Store;
class StoreRegistry;
}  // namespace shell
namespace platform {
class CredentialStore;
}

namespace vimse {

inline constexpr std::string_view kSettingsStoreFile = "settings_store.json";
inline constexpr std::string_view kSettingsKey = "settings";

// Writes a whole file through `<target>.tmp`: a fresh temporary file, flushed, renamed over the
// target, the folder flushed. Writers of one target take turns; the error is the first failing
// step's, and the target keeps its previous content unless the rename happened.
base::Result<void, std::error_code> write_file_atomically(const std::filesystem::path& target, std::string bytes);

// Rebuilds `root` (the fresh record's JSON form) from the stored object member by member, in
// byte order of the keys: a member stays when the whole record still reads with it; a failing
// object member is salvaged one level down when the fresh value there is an object too; any
// other failing member keeps the fresh value and is logged by its dotted name. `path` leads from
// the root to the object being repaired (empty at the top).
void salvage_settings_fields(base::json::Value& root, std::vector<std::string>& path, const base::json::Value& stored);

struct SettingsStoreOptions {
  // Where the key-value store lives: the process's registry unless a test gives its own.
  shell::StoreRegistry* stores = nullptr;
  // The store file's path; default: `settings_store.json` in the portable data folder in portable
  // mode, else in the application data folder.
  std::function<base::Result<std::filesystem::path, std::string>()> store_path;
  // Where the API keys live; default: the process's credential store.
  platform::CredentialStore* credentials = nullptr;
  // The system's preferred languages; default: read once from the system.
  std::function<std::vector<std::string>()> system_languages;
};

class SettingsStore {
 public:
  explicit SettingsStore(SettingsStoreOptions options = {});
  // Waits for a backup still being written.
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // The record, read afresh, repaired, migrated and completed; never fails. Stores it back when
  // anything changed. Ends the process when the store cannot be opened at all.
  AppSettings read();
  // Stores the whole record; logs and abandons the write when the store cannot be opened or a
  // float of the record is not finite.
  void write(AppSettings settings);
  // Reads, lets `fn` change the record and stores it, all under the settings lock. `fn` returns
  // false to store nothing. Returns the record as it stands afterwards; a change that leaves a
  // float that is not finite is logged and not stored, and the stored record is returned.
  AppSettings update(const std::function<bool(AppSettings&)>& fn);
  // read(), and with debug logging on, "Loaded settings keys: ..." with the record's keys.
  AppSettings log_loaded();

  // `<store path>.bak`; nothing when the store path cannot be resolved.
  std::optional<std::filesystem::path> backup_path();
  // Blocks until a backup started by a read has been written (or failed).
  void wait_for_backup();

  // For the privacy reset: empties the store and removes the store file with its backup and
  // temporary files, so the next start finds nothing to restore. The first failure is returned;
  // every file is still tried.
  base::Result<void, std::string> remove_files();

 private:
  struct BackupState;

  base::Result<std::shared_ptr<shell::Store>, std::string> open_store();
  AppSettings read_locked(shell::Store& store);
  void store_record(shell::Store& store, const AppSettings& settings);
  void start_backup(const base::json::Value& stored, const std::filesystem::path& store_path);
  std::optional<base::json::Value> read_backup();
  std::vector<std::string> languages();
  platform::CredentialStore& credentials();
  void load_api_keys(AppSettings& settings);
  void sync_api_keys(const AppSettings& settings, const base::json::Value* previous);

  SettingsStoreOptions options_;
  std::mutex mutex_;  // the settings lock: every read-modify-write of the record
  bool backup_attempted_ = false;  // under mutex_: the backup is refreshed at most once per run
  std::shared_ptr<BackupState> backup_;
  // What the credential store holds per provider id as far as this run knows (none: nothing);
  // an id that is not listed has not been looked up yet. Under mutex_.
  std::map<std::string, std::optional<std::string>> known_keys_;
};

// The process's settings, on the application's own store file.
SettingsStore& settings_store();

AppSettings read_app_settings();
void write_app_settings(AppSettings settings);
AppSettings log_loaded_settings();
std::optional<std::filesystem::path> settings_backup_path();

// Every change of the settings: `fn` gets the current record and changes it in place; when `fn`
// returns a bool, false stores nothing. Returns the record as it stands afterwards.
template <class F>
AppSettings update_app_settings(F&& fn) {
  if constexpr (std::is_void_v<std::invoke_result_t<F&, AppSettings&>>) {
    return settings_store().update([&](AppSettings& s) {
      fn(s);
      return true;
    });
  } else {
    return settings_store().update([&](AppSettings& s) { return static_cast<bool>(fn(s)); });
  }
}

}  // namespace vimse
