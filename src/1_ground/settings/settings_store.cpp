/*
 * Loads, repairs and stores the settings record, and keeps its API keys in the credential store
 * instead of the file. A read takes the stored record, else the backup copy, else defaults; it
 * salvages what does not parse, migrates it, fills in bindings and API keys, and stores the result
 * when something changed. Storing first brings the credential store in line with the record, then
 * writes the record with its key table emptied. One mutex covers these steps and the per-provider
 * key states. The backup is written by a detached thread that shares a running count with the
 * store, so it can be waited for.
 */
#include "1_ground/settings/settings_store.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/credentials.hpp"
#include "base/debug_fmt.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "1_ground/env/portable.hpp"
#include "1_ground/settings/settings_defaults.hpp"
#include "1_ground/settings/settings_json.hpp"
#include "1_ground/settings/settings_migrations.hpp"
#include "shell/store.hpp"
#include "1_ground/env/system_languages.hpp"
#include "base/thread.hpp"

namespace vimse {
namespace {

using base::json::Value;

constexpr std::string_view kSettingsStoreLogTarget = "vimse_app_lib::settings";

// The load log, one table.
constexpr std::string_view kParseFailed = "Failed to parse stored settings ({} error); salvaging valid fields";
constexpr std::string_view kSalvagedBackup = "Settings store was empty; salvaged the backup copy";
constexpr std::string_view kNotAnObject = "Stored settings are not a JSON object; falling back to defaults";
constexpr std::string_view kDroppedField = "Dropping invalid settings field '{}', keeping its default";
constexpr std::string_view kReassembleFailed = "Failed to reassemble salvaged settings ({} error); falling back to defaults";
constexpr std::string_view kRestoredBackup = "Settings store was empty; restored the backup copy";
constexpr std::string_view kStoreOpenFailed = "Failed to initialize store";
constexpr std::string_view kBackupFailed = "Could not write the settings backup: {}";
constexpr std::string_view kNotFinite = "Refusing to store the settings: {} is not a finite number";

// Position of `post_process_api_keys` in the record's array form.
constexpr std::size_t kApiKeysField = 38;

// The return after the switch covers a value outside the four enumerators, which the switch lets
// through.
std::string_view category_name(base::json::Category category) {
  switch (category) {
    case base::json::Category::Io: return "Io";
    case base::json::Category::Syntax: return "Syntax";
    case base::json::Category::Data: return "Data";
    case base::json::Category::Eof: return "Eof";
  }
  return "Data";
}

// The stored `post_process_api_keys` object, in the object or the array form.
template <class V>
V* api_keys_member(V& stored) {
  V* keys = nullptr;
  if (stored.is_object()) {
    keys = stored.find("post_process_api_keys");
  } else if (stored.is_array() && stored.as_array().size() > kApiKeysField) {
    // Index 38 needs at least 39 elements; a shorter array has no key table and yields null.
    keys = &stored.as_array()[kApiKeysField];
  }
  // The pointer leads into `stored` itself, so a caller with a mutable tree can replace the table
  // in place. A member of another type counts as absent.
  return keys && keys->is_object() ? keys : nullptr;
}

// Counts entries, not their content: a table with one id and an empty string also gives true. The
// write-back this triggers stores an empty table, so the next read no longer sees it.
bool holds_api_key_values(const Value& stored) {
  const Value* keys = api_keys_member(stored);
  return keys && keys->size() > 0;
}

// The name is the only link between a provider id and its stored key: reading, writing and
// removing all build it here, and a changed format would no longer find keys stored under the old
// one.
std::string credential_target(std::string_view provider_id) {
  return fmt::format("{}/post_process_api_key/{}", kAppIdentifier, provider_id);
}

base::Result<std::filesystem::path, std::string> default_store_path() {
  if (auto portable = portable_data_dir()) return *portable / kSettingsStoreFile;
  auto dir = app_data_dir();
  if (!dir) return base::err(std::move(dir).error());
  return *dir / kSettingsStoreFile;
}

// One lock per target file, alive while some writer holds it. The table is never destroyed: the
// detached backup thread may still write while the process ends.
std::shared_ptr<std::mutex> target_lock(const std::filesystem::path& target) {
  static auto* table_mutex_ptr = new std::mutex;
  static auto* table_ptr = new std::map<std::string, std::weak_ptr<std::mutex>>;
  std::mutex& table_mutex = *table_mutex_ptr;
  auto& table = *table_ptr;
  std::error_code ec;
  std::filesystem::path key = std::filesystem::absolute(target, ec);
  if (ec) key = target;
  // The absolute, normalized name lets different spellings of one path, such as `a/../b` and `b`,
  // share one lock. Links are not resolved. When no absolute path can be formed, the path is used
  // as given.
  const std::string name = key.lexically_normal().string();
  std::lock_guard lock(table_mutex);
  // The table holds weak pointers, so a mutex lives only as long as some writer holds it. The
  // lookup also inserts an empty entry for a new name.
  if (auto existing = table[name].lock()) return existing;
  for (auto it = table.begin(); it != table.end();) {
    // Sweeps out the entries of finished writers so the table does not grow with every path. The
    // entry of `name` is expired too at this point but is spared, because it gets its mutex just
    // below.
    it = it->second.expired() && it->first != name ? table.erase(it) : std::next(it);
  }
  auto fresh = std::make_shared<std::mutex>();
  table[name] = fresh;
  return fresh;
}

// A float that is not finite is written as null, which the next read refuses; such a record is
// never stored. Names the first such field.
std::optional<std::string_view> non_finite_field(const AppSettings& settings) {
  // Catches NaN and both infinities. The fields are listed by hand, so another float field of the
  // record needs its own line here.
  if (!std::isfinite(settings.audio_feedback_volume)) return "audio_feedback_volume";
  if (!std::isfinite(settings.word_correction_threshold)) return "word_correction_threshold";
  return std::nullopt;
}

void write_settings_backup(const std::filesystem::path& path, std::string bytes) {
  // A failed backup is only logged: this runs on the detached thread, where no caller waits for a
  // result.
  if (auto written = write_file_atomically(path, std::move(bytes)); !written) {
    base::log::warn(kSettingsStoreLogTarget, kBackupFailed, base::io_error_text(written.error()));
  }
}

}  // namespace

base::Result<void, std::error_code> write_file_atomically(const std::filesystem::path& target, std::string bytes) {
  // Each write has a temporary file of its own; the lock keeps this process's writers of one
  // target in order, so the last one asked for is the one that stays.
  auto lock = target_lock(target);
  // Declared after `lock`, so it is destroyed first: the mutex is released before the shared
  // pointer that keeps it alive is.
  std::lock_guard guard(*lock);
  return base::replace_file_atomically(target, bytes);
}

// `stored` must be an object, and `root` must read as settings on entry. That stays true after
// each member, since a member that breaks it is undone before the next is tried; a failed read is
// therefore always the fault of the member just set.
void salvage_settings_fields(Value& root, std::vector<std::string>& path, const Value& stored) {
  // Walks down from the root on each call, so no pointer into the tree is kept across a change to
  // it. Null means the path no longer leads to an object.
  const auto target_object = [&]() -> Value* {
    Value* node = &root;
    for (const auto& key : path) {
      if (!node->is_object()) return nullptr;
      node = node->find(key);
      if (!node) return nullptr;
    }
    return node->is_object() ? node : nullptr;
  };

  std::vector<const base::json::Member*> members;
  for (const auto& member : stored.as_object()) members.push_back(&member);
  // Sorting makes the result and the order of the log lines independent of the order in the file.
  // The pointers lead into `stored`, which must stay unchanged meanwhile.
  std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->key < b->key; });

  for (const base::json::Member* member : members) {
    Value* target = target_object();
    if (!target) return;
    std::optional<Value> old;
    // A copy, because the trial below overwrites the fresh value that may have to come back.
    if (Value* existing = target->find(member->key)) old = *existing;
    target->set(member->key, member->value);
    // The whole record is read as the test. An accepted object replaces the fresh one entirely,
    // including members that only the fresh one had.
    if (settings_from_value(root)) continue;

    target = target_object();
    if (!target) return;
    if (old) {
      target->set(member->key, *old);
    } else {
      // The fresh record had no such key, so undoing the trial means removing it again.
      target->erase(member->key);
    }
    if (old && old->is_object() && member->value.is_object()) {
      path.push_back(member->key);
      // Merges into the restored fresh object. With fresh {a:1, b:2} and stored {a:5, b:"x"},
      // where b must be a number, the object fails as a whole, but the result is {a:5, b:2} and
      // only b is logged.
      salvage_settings_fields(root, path, member->value);
      path.pop_back();
      continue;
    }
    std::string dotted;
    // With the path [x, y] and the key z this logs `x.y.z`.
    for (const auto& key : path) dotted += key + ".";
    dotted += member->key;
    base::log::warn(kSettingsStoreLogTarget, kDroppedField, dotted);
  }
}

// ---------------------------------------------------------------------------------------------

struct SettingsStore::BackupState {
  std::mutex mutex;
  std::condition_variable done;
  // Backups started and not yet finished, guarded by `mutex`; `done` is notified after each
  // decrease.
  int running = 0;
};

// Fills in the registry and the path function, so the other methods use both without a check. The
// credential store and the languages may stay unset; their accessors choose the default on each
// call.
SettingsStore::SettingsStore(SettingsStoreOptions options)
    : options_(std::move(options)), backup_(std::make_shared<BackupState>()) {
  if (!options_.stores) options_.stores = &shell::process_stores();
  if (!options_.store_path) options_.store_path = default_store_path;
}

SettingsStore::~SettingsStore() { wait_for_backup(); }

platform::CredentialStore& SettingsStore::credentials() {
  return options_.credentials ? *options_.credentials : platform::credential_store();
}

std::vector<std::string> SettingsStore::languages() {
  return options_.system_languages ? options_.system_languages() : system_languages().languages;
}

base::Result<std::shared_ptr<shell::Store>, std::string> SettingsStore::open_store() {
  auto path = options_.store_path();
  if (!path) return base::err(std::move(path).error());
  return options_.stores->open(*path);
}

std::optional<std::filesystem::path> SettingsStore::backup_path() {
  auto path = options_.store_path();
  if (!path) return std::nullopt;
  auto resolved = options_.stores->resolve(*path);
  if (!resolved) return std::nullopt;
  // The suffix is appended to the resolved path, not put in place of its extension. start_backup
  // and remove_files build the name the same way; if one differed, a backup would not be found or
  // would survive a reset.
  return std::filesystem::path(resolved->native() + ".bak");
}

// Every failure, from an unresolved path to text that is not a JSON object, gives nothing, and
// read_locked then goes on as for a new installation.
std::optional<Value> SettingsStore::read_backup() {
  auto path = backup_path();
  if (!path) return std::nullopt;
  auto text = base::read_file(*path);
  if (!text) return std::nullopt;
  auto tree = base::json::parse(*text);
  if (!tree || !tree->is_object()) return std::nullopt;
  return std::move(*tree);
}

void SettingsStore::start_backup(const Value& stored, const std::filesystem::path& store_path) {
  Value copy = stored;
  // Emptied in the copy only: the caller still needs the keys in `stored` to move them to the
  // credential store.
  if (Value* keys = api_keys_member(copy)) *keys = Value::object();
  // Sorted members give the same text for the same record, whatever order the file had.
  copy.sort_keys();
  std::string bytes = base::json::to_string(copy);
  std::filesystem::path path(store_path.native() + ".bak");

  // The thread holds its own reference to the state, not to the SettingsStore, so the count
  // outlives whichever of the two ends first.
  auto state = backup_;
  {
    std::lock_guard lock(state->mutex);
    // Counted before the thread exists; otherwise a wait right after this call could see zero and
    // return while the backup is still to be written.
    ++state->running;
  }
  const auto finished = [state] {
    std::lock_guard lock(state->mutex);
    --state->running;
    state->done.notify_all();
  };
  // The first read runs on the main thread during start-up; it must not wait for a flush.
  auto thread = base::spawn_thread("settings-backup", 0,
                                   [path = std::move(path), bytes = std::move(bytes), finished]() mutable {
                                     write_settings_backup(path, std::move(bytes));
                                     finished();
                                   });
  if (thread) {
    thread->detach();
  } else {
    // No thread will lower the count, so it is lowered here, or wait_for_backup would block
    // forever.
    finished();
  }
}

void SettingsStore::wait_for_backup() {
  std::unique_lock lock(backup_->mutex);
  // May be called with the settings lock held, as remove_files does: the backup thread does not
  // take that lock, so it can still finish.
  backup_->done.wait(lock, [&] { return backup_->running == 0; });
}

SettingsStore::ApiKey& SettingsStore::api_key(const std::string& id, bool* found_now) {
  // Creates an Unknown entry for a new id. References into a std::map stay valid when others are
  // inserted.
  ApiKey& key = api_keys_[id];
  if (found_now) *found_now = false;
  // Set and Cleared are final answers for a lookup, so the credential store is not asked again for
  // this id.
  if (key.state != ApiKey::State::Unknown) return key;
  auto stored = credentials().read(credential_target(id));
  if (stored) {
    key = ApiKey{ApiKey::State::Set, std::move(*stored), true};
    if (found_now) *found_now = true;
  } else if (stored.error() == platform::kErrorNotFound) {
    key = ApiKey{ApiKey::State::Cleared, {}, true};
  } else {
    // The state stays Unknown, so the next call tries the lookup again, and meanwhile nothing is
    // deleted on the strength of a failed read.
    base::log::warn(kSettingsStoreLogTarget, "Could not read the API key of provider '{}' from the credential store (error {})", id,
                    stored.error());
  }
  return key;
}

void SettingsStore::load_api_keys(AppSettings& settings) {
  std::set<std::string> ids;
  for (const auto& provider : settings.post_process_providers) ids.insert(provider.id);
  ids.insert(settings.post_process_provider_id);
  for (const auto& [id, key] : api_keys_) {
    // Includes keys whose provider is no longer in the record. If they were not handed out, the
    // next store would take their absence for a clearing and delete them.
    if (key.state == ApiKey::State::Set) ids.insert(id);
  }
  for (const auto& id : ids) {
    // A key still stored in clear wins; the next store moves it to the credential store.
    if (auto in_clear = settings.post_process_api_keys.find(id);
        in_clear != settings.post_process_api_keys.end() && !in_clear->second.empty())
      continue;
    const ApiKey& key = api_key(id);
    if (key.state == ApiKey::State::Set) settings.post_process_api_keys[id] = key.value;
  }
}

std::vector<ApiKeyNotSaved> SettingsStore::store_api_keys(AppSettings& settings) {
  std::set<std::string> ids;
  for (const auto& [id, value] : settings.post_process_api_keys) ids.insert(id);
  for (const auto& provider : settings.post_process_providers) ids.insert(provider.id);
  ids.insert(settings.post_process_provider_id);
  // Ids that this run knows but the record dropped must be visited too, since a cleared key may
  // show only by its absence.
  for (const auto& [id, key] : api_keys_) ids.insert(id);

  std::vector<ApiKeyNotSaved> not_saved;
  for (const auto& id : ids) {
    auto wanted = settings.post_process_api_keys.find(id);
    if (wanted != settings.post_process_api_keys.end() && !wanted->second.empty()) {
      ApiKey& key = api_keys_[id];
      // An unchanged key that is already kept costs no write to the credential store.
      if (key.state == ApiKey::State::Set && key.saved && key.value == wanted->second) continue;
      // Remembered as unsaved before the write, so a refused key is still handed out by later
      // reads and the comparison above fails next time, which repeats the write.
      key = ApiKey{ApiKey::State::Set, wanted->second, false};
      platform::Credential credential{credential_target(id), id, "Kvisla post-processing API key", wanted->second};
      if (auto written = credentials().write(credential); written) {
        key.saved = true;
      } else {
        base::log::warn(kSettingsStoreLogTarget, "Could not keep the API key of provider '{}' in the credential store (error {})", id,
                        written.error());
        not_saved.push_back(ApiKeyNotSaved{id, written.error()});
      }
      continue;
    }
    bool found_now = false;
    ApiKey& key = api_key(id, &found_now);
    if (found_now) {
      // Nobody who wrote this record has seen the key, so its absence clears nothing.
      settings.post_process_api_keys[id] = key.value;
      continue;
    }
    // Unknown means the lookup failed, so nothing is decided about the key. Cleared and saved
    // means the credential store is already known to hold nothing.
    if (key.state == ApiKey::State::Unknown || (key.state == ApiKey::State::Cleared && key.saved)) continue;
    // A set key that the record dropped was cleared by its writer; a clear the credential store
    // refused before is tried again.
    key = ApiKey{ApiKey::State::Cleared, {}, false};
    // An entry that is still present here holds an empty string, since other values were handled
    // above.
    if (wanted != settings.post_process_api_keys.end()) settings.post_process_api_keys.erase(wanted);
    auto removed = credentials().remove(credential_target(id));
    // A key that was already gone counts as removed. After another error `saved` stays false, and
    // the next store tries the removal again.
    if (removed || removed.error() == platform::kErrorNotFound) {
      key.saved = true;
    } else {
      base::log::warn(kSettingsStoreLogTarget, "Could not remove the API key of provider '{}' from the credential store (error {})", id,
                      removed.error());
    }
  }
  return not_saved;
}

std::vector<ApiKeyNotSaved> SettingsStore::store_record(shell::Store& store, AppSettings& settings) {
  // Must come before the record is turned into JSON, because it can add a key to `settings` or
  // erase an empty entry. The caller's record keeps its keys; only the tree loses them.
  std::vector<ApiKeyNotSaved> not_saved = store_api_keys(settings);
  Value tree = settings_to_value(settings);
  // The keys live in the credential store; the file never holds one.
  if (Value* keys = api_keys_member(tree)) *keys = Value::object();
  store.set(std::string(kSettingsKey), std::move(tree));
  return not_saved;
}

// The caller must hold the settings lock, as this changes the key states and the backup flag and
// may store the record.
AppSettings SettingsStore::read_locked(shell::Store& store) {
  std::optional<Value> stored = store.get(kSettingsKey);
  bool from_backup = false;
  if (!stored) {
    stored = read_backup();
    if (!stored) {
      // A new installation, or a store file that was lost: keys the credential store still
      // holds are this user's and stay.
      AppSettings fresh = get_default_settings(languages());
      load_api_keys(fresh);
      store_record(store, fresh);
      if (keep_post_processing_off(fresh)) store_record(store, fresh);
      return fresh;
    }
    from_backup = true;
  }

  // A restored backup has to be written even if nothing else changes, because the store itself has
  // no record.
  bool write_back = from_backup;
  AppSettings settings;
  if (auto parsed = settings_from_value(*stored)) {
    settings = std::move(*parsed);
    if (from_backup) {
      base::log::warn(kSettingsStoreLogTarget, kRestoredBackup);
    } else if (!std::exchange(backup_attempted_, true)) {
      // Reached only for a record that came from the store and parsed without repair, so a damaged
      // one does not replace the last good backup. The copy is of the stored form, before
      // migrations.
      start_backup(*stored, store.path());
    }
  } else {
    base::log::warn(kSettingsStoreLogTarget, kParseFailed, category_name(parsed.error().category));
    if (from_backup) base::log::warn(kSettingsStoreLogTarget, kSalvagedBackup);
    if (!stored->is_object()) {
      base::log::warn(kSettingsStoreLogTarget, kNotAnObject);
      settings = get_default_settings(languages());
    } else {
      // Salvaging starts from complete defaults, so each stored member that fails has a valid
      // value to fall back to.
      Value root = settings_to_value(get_default_settings(languages()));
      if (!root.is_object()) base::fatal_startup("default settings serialize to a JSON object");
      std::vector<std::string> path;
      salvage_settings_fields(root, path, *stored);
      if (auto salvaged = settings_from_value(root)) {
        settings = std::move(*salvaged);
      } else {
        base::log::warn(kSettingsStoreLogTarget, kReassembleFailed, category_name(salvaged.error().category));
        settings = get_default_settings(languages());
      }
    }
    write_back = true;
  }

  // Gets the stored value as well as the parsed record, because after parsing a missing key looks
  // the same as one holding its default.
  if (apply_settings_migrations(settings, *stored, languages())) write_back = true;

  for (auto& [id, binding] : default_bindings()) {
    // A binding the record already has is left as it is, even when it differs from the default.
    if (settings.bindings.count(id)) continue;
    base::log::debug(kSettingsStoreLogTarget, "Adding missing binding: {}", id);
    settings.bindings.emplace(id, std::move(binding));
    write_back = true;
  }

  // A key found in clear in the file moves to the credential store now, not at some later write.
  if (holds_api_key_values(*stored)) write_back = true;
  // Has to run before any store below. The file holds no keys, so on a second read a key that is
  // Set from the first would be missing from the record, and store_api_keys would delete it from
  // the credential store.
  load_api_keys(settings);

  if (write_back) store_record(store, settings);
  // Runs after the keys are loaded and written back, when a key in clear has become Set as well.
  // Dropping a Set key from the record counts as clearing it, so this second store also deletes
  // the removed providers' keys from the credential store.
  if (keep_post_processing_off(settings)) store_record(store, settings);
  return settings;
}

AppSettings SettingsStore::read() {
  std::lock_guard lock(mutex_);
  auto store = open_store();
  if (!store) base::fatal_startup(fmt::format("{}: {}", kStoreOpenFailed, store.error()));
  return read_locked(**store);
}

// `settings` should come from a read: a key this run knows as Set that is missing from it is
// treated as cleared and deleted from the credential store.
std::vector<ApiKeyNotSaved> SettingsStore::write(AppSettings settings) {
  std::lock_guard lock(mutex_);
  auto store = open_store();
  if (!store) {
    base::log::error(kSettingsStoreLogTarget, "{}: {}", kStoreOpenFailed, store.error());
    return {};
  }
  if (auto field = non_finite_field(settings)) {
    base::log::error(kSettingsStoreLogTarget, kNotFinite, *field);
    return {};
  }
  return store_record(**store, settings);
}

// `fn` runs with the settings lock held. The mutex is not recursive, so `fn` must not call read,
// write or update on this store.
StoredSettings SettingsStore::update(const std::function<bool(AppSettings&)>& fn) {
  std::lock_guard lock(mutex_);
  auto store = open_store();
  if (!store) base::fatal_startup(fmt::format("{}: {}", kStoreOpenFailed, store.error()));
  // May already store a repaired or migrated record, even when `fn` then declines. The untouched
  // copy is what a declined or refused change returns.
  const AppSettings stored = read_locked(**store);
  AppSettings settings = stored;
  if (!fn(settings)) return StoredSettings{stored, {}};
  if (auto field = non_finite_field(settings)) {
    base::log::error(kSettingsStoreLogTarget, kNotFinite, *field);
    return StoredSettings{stored, {}};
  }
  std::vector<ApiKeyNotSaved> not_saved = store_record(**store, settings);
  StoredSettings result{std::move(settings), std::move(not_saved), std::nullopt};
  // A change the user made is on the disk when its command answers, or the command says it is not.
  if (auto saved = (*store)->save(); !saved)
    result.not_saved = fmt::format("Innstillingene ble ikke lagret: {}", base::io_error_text(saved.error()));
  return result;
}

base::Result<void, std::string> StoredSettings::saved() const {
  // Only the store file decides the answer; keys the credential store refused are reported
  // separately in `keys_not_saved`.
  if (not_saved) return base::err(*not_saved);
  return {};
}

AppSettings SettingsStore::log_loaded() {
  AppSettings settings = read();
  if (base::log::level_enabled(base::log::Level::Debug)) {
    Value tree = settings_to_value(settings);
    std::string keys;
    if (tree.is_object()) {
      for (const auto& member : tree.as_object()) {
        if (!keys.empty()) keys += ", ";
        // Only member names are collected, not values, because the record returned by read()
        // contains the API keys.
        keys += member.key;
      }
    }
    base::log::debug(kSettingsStoreLogTarget, "Loaded settings keys: {}", keys);
  }
  return settings;
}

base::Result<void, std::string> SettingsStore::remove_files() {
  std::lock_guard lock(mutex_);
  // A backup still being written would bring the record back.
  wait_for_backup();
  auto path = options_.store_path();
  if (!path) return base::err(std::move(path).error());
  auto resolved = options_.stores->resolve(*path);
  if (!resolved) return base::err(std::move(resolved).error());

  // Keeps the first failure while the remaining steps still run.
  std::optional<std::string> first_error;
  // A store that cannot be opened is no reason to stop; its files are still removed below.
  if (auto store = options_.stores->open(*resolved)) {
    if (auto reset = (*store)->reset_and_remove_file(); !reset) {
      first_error = fmt::format("{}: {}", resolved->string(), base::io_error_text(reset.error()));
    }
  }
  const std::filesystem::path backup(resolved->native() + ".bak");
  std::vector<std::filesystem::path> doomed = {*resolved, backup};
  // Temporary files that an interrupted write of either left behind.
  std::error_code list_error;
  // Names are collected first and removed afterwards, so the folder is not changed while it is
  // being listed. If it cannot be opened, the loop does not run and the two known files are still
  // tried.
  for (const auto& entry : std::filesystem::directory_iterator(resolved->parent_path(), list_error)) {
    const std::string name = entry.path().filename().string();
    if (base::is_temporary_of(*resolved, name) || base::is_temporary_of(backup, name)) doomed.push_back(entry.path());
  }
  for (const auto& path : doomed) {
    std::error_code ec;
    // Removing a file that does not exist sets no error, so a store file already deleted by the
    // reset above, or a backup never written, is not reported as a failure.
    std::filesystem::remove(path, ec);
    if (ec && !first_error) first_error = fmt::format("{}: {}", path.string(), base::io_error_text(ec));
  }
  if (first_error) return base::err(std::move(*first_error));
  return {};
}

// ---------------------------------------------------------------------------------------------

SettingsStore& settings_store() {
  // Never destroyed: readers on detached threads may still run while the process ends.
  static SettingsStore* store = new SettingsStore();
  return *store;
}

AppSettings read_app_settings() { return settings_store().read(); }
AppSettings log_loaded_settings() { return settings_store().log_loaded(); }
std::optional<std::filesystem::path> settings_backup_path() { return settings_store().backup_path(); }

}  // namespace vimse
