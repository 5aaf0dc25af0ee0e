#pragma once
// The settings record on disk: the member `settings` of the key-value store file
// `settings_store.json`, with a backup copy `settings_store.json.bak`, repair of a damaged record,
// the one-time migrations, and the API keys kept in the credential store instead of the file.
//
// Every change goes through update_app_settings, which reads, changes and stores the record under
// one lock; the write-back of a repairing read takes the same lock, so no writer stores a copy
// that another writer has already replaced.
//
// The API keys live in the credential store, one entry per provider id. The run keeps each
// provider's key in one of three states: set (its value, and whether the credential store holds
// it), cleared (the store holds nothing, or should not), or unknown (a lookup failed). Every read
// hands out the set keys, so a set key that a stored record no longer holds was cleared by its
// writer, and only that deletes a stored key. An unknown key is looked up again before anything
// is decided about it; a key the credential store refuses stays set for the run, is tried again
// at the next store, and is reported to the writer.
#include <condition_variable>
#include <cstdint>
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

#include "base/result.hpp"
#include "1_ground/settings/settings.hpp"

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
// The pages' event for a damaged file a store kept beside itself (base::keep_before_writing):
// the copy's path. The settings are the first store to meet one, before any page is there.
inline constexpr std::string_view kKeptDamagedFileEvent = "kvisl-skadet-fil";

// Writes a whole file through a temporary file of its own beside the target (base's
// replace_file_atomically): flushed, renamed over the target, the folder flushed. Writers of one
// target in this process take turns; writers in other processes never share a temporary file.
// The error is the first failing step's, and the target keeps its previous content unless the
// rename happened.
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

// An API key that the credential store refused to keep: the record was stored, and the key is
// held for this run only (the next store tries again).
struct ApiKeyNotSaved {
  std::string provider_id;
  std::uint32_t error = 0;  // the credential store's error number
  friend bool operator==(const ApiKeyNotSaved&, const ApiKeyNotSaved&) = default;
};

// What a change of the record left in the store; a command that changed the record answers with
// saved().
struct StoredSettings {
  AppSettings settings;  // the record as stored, its API keys included
  std::vector<ApiKeyNotSaved> keys_not_saved;
  // Why the store file was not written, in the user's words; the record then holds for this run
  // only.
  std::optional<std::string> not_saved;

  // The change as its command's answer: a store file that was not written is the error, so the
  // page does not show a change that a restart would lose.
  base::Result<void, std::string> saved() const;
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
  // float of the record is not finite. Returns the API keys the credential store refused.
  std::vector<ApiKeyNotSaved> write(AppSettings settings);
  // Reads, lets `fn` change the record and stores it, all under the settings lock, the store file
  // written before it returns (a write that fails is `not_saved`). `fn` returns false to store
  // nothing. Returns the record as stored: a change that `fn` declines, or that
  // leaves a float that is not finite (logged), is not stored and not returned.
  StoredSettings update(const std::function<bool(AppSettings&)>& fn);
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
  std::vector<ApiKeyNotSaved> store_record(shell::Store& store, AppSettings& settings);
  void start_backup(const base::json::Value& stored, const std::filesystem::path& store_path);
  std::optional<base::json::Value> read_backup();
  std::vector<std::string> languages();
  platform::CredentialStore& credentials();

  // One provider's API key as this run knows it.
  struct ApiKey {
    enum class State : std::uint8_t { Set, Cleared, Unknown };
    State state = State::Unknown;
    std::string value;   // Set: the key
    bool saved = false;  // Set: the credential store holds `value`; Cleared: it holds nothing
  };
  // The key of `id`, looked up first when it is unknown (or was never looked up); `found_now`
  // tells that a lookup just found a key, which no record handed out so far holds.
  ApiKey& api_key(const std::string& id, bool* found_now = nullptr);
  void load_api_keys(AppSettings& settings);
  // Brings the credential store in line with the record being stored; a key found only now is
  // added to the record.
  std::vector<ApiKeyNotSaved> store_api_keys(AppSettings& settings);

  SettingsStoreOptions options_;
  std::mutex mutex_;  // the settings lock: every read-modify-write of the record
  bool backup_attempted_ = false;  // under mutex_: the backup is refreshed at most once per run
  std::shared_ptr<BackupState> backup_;
  // Per provider id; an id that is not listed has not been looked up yet. Under mutex_.
  std::map<std::string, ApiKey> api_keys_;
};

// The process's settings, on the application's own store file.
SettingsStore& settings_store();

AppSettings read_app_settings();
AppSettings log_loaded_settings();
std::optional<std::filesystem::path> settings_backup_path();

// Every change of the settings: `fn` gets the current record and changes it in place; when `fn`
// returns a bool, false stores nothing. Returns the record as stored, with the API keys that the
// credential store refused.
template <class F>
StoredSettings update_app_settings(F&& fn) {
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
