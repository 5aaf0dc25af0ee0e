#pragma once
// The framework's key-value store file: one JSON object of named members per file, one shared
// store per resolved path within a registry (a process has one), gets and sets under the store's
// lock, a change event to the pages on every set, and an automatic save a short quiet time after
// the last change, or a second after the first unsaved one, whichever comes first, so a steady
// stream of changes still reaches the disk. A file that cannot be read or parsed opens as an
// empty store.
#include <chrono>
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
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/thread.hpp"

namespace shell {

inline constexpr std::string_view kStoreChangeEvent = "store://change";
inline constexpr std::chrono::milliseconds kStoreAutosaveDelay{100};
inline constexpr std::chrono::milliseconds kStoreAutosaveMaxDelay{1000};

// Sends an event with its JSON payload text to the pages; the application build wires it.
using StoreEmitter = std::function<void(std::string_view event, const std::string& payload_json)>;

class StoreRegistry;

class Store {
 public:
  // The resolved path of the file.
  const std::filesystem::path& path() const { return path_; }
  // The store's handle number in the change event.
  std::uint32_t resource_id() const { return resource_id_; }

  // A copy of the member's value; nothing when the store has no such member.
  std::optional<base::json::Value> get(std::string_view key) const;
  bool has(std::string_view key) const;
  std::vector<std::string> keys() const;

  // Replaces or adds the member, emits the change event and schedules the automatic save.
  void set(std::string key, base::json::Value value);
  // Removes the member (an event with `exists` false); false when there was none.
  bool remove(std::string_view key);
  // Empties the store in memory; the file follows with the automatic save.
  void clear();

  // Writes the file now when anything changed since the last save.
  base::Result<void, std::error_code> save();
  // Drops the contents and any pending save and removes the file, so nothing written before
  // comes back from this store or its file.
  base::Result<void, std::error_code> reset_and_remove_file();

  Store(StoreRegistry* registry, std::filesystem::path path, std::uint32_t resource_id, base::json::Object members);

 private:
  friend class StoreRegistry;
  void changed(std::string_view key, const base::json::Value* value);

  StoreRegistry* registry_;
  const std::filesystem::path path_;
  const std::uint32_t resource_id_;

  mutable std::mutex mutex_;  // the members and the dirty flag
  base::json::Object members_;
  bool dirty_ = false;
  std::uint64_t generation_ = 0;  // counts changes, so a save knows whether it is still current

  std::mutex save_mutex_;  // one save of this file at a time
};

class StoreRegistry {
 public:
  struct Options {
    // Resolves relative store paths (the application data folder).
    std::function<base::Result<std::filesystem::path, std::string>()> base_dir;
    const base::Clock* clock = &base::system_clock();
    std::chrono::milliseconds autosave_delay = kStoreAutosaveDelay;
    // The longest a change waits for its save while later changes keep moving the quiet time.
    std::chrono::milliseconds autosave_max_delay = kStoreAutosaveMaxDelay;
    // Told after every automatic or explicit save of a file, with its outcome.
    std::function<void(const std::filesystem::path&, const base::Result<void, std::error_code>&)> on_saved;
  };

  explicit StoreRegistry(Options options);
  // Saves what is pending and stops the save thread.
  ~StoreRegistry();
  StoreRegistry(const StoreRegistry&) = delete;
  StoreRegistry& operator=(const StoreRegistry&) = delete;

  // The shared store of the path, loaded from its file on the first open. A relative path is
  // resolved against the base folder, an absolute one is used as it is. Fails only when the path
  // cannot be resolved.
  base::Result<std::shared_ptr<Store>, std::string> open(const std::filesystem::path& path);
  // The path open() would use.
  base::Result<std::filesystem::path, std::string> resolve(const std::filesystem::path& path) const;

  void set_emitter(StoreEmitter emitter);
  // When the store's pending automatic save falls due; nothing when no save is pending.
  std::optional<base::Instant> save_due(const Store& store);
  // Saves every store with pending changes now.
  void flush_all();

 private:
  friend class Store;
  void emit_change(const Store& store, std::string_view key, const base::json::Value* value);
  void schedule_save(Store* store);
  void cancel_save(Store* store);
  void run_saver();

  Options options_;

  std::mutex stores_mutex_;
  std::map<std::filesystem::path, std::shared_ptr<Store>> stores_;
  std::uint32_t next_resource_id_ = 1;

  std::mutex emitter_mutex_;
  std::shared_ptr<const StoreEmitter> emitter_;

  // The saver: stores waiting for their quiet time, by the time their save falls due and the
  // latest it may fall due (the first unsaved change's time plus the longest delay).
  struct Due {
    base::Instant at;
    base::Instant latest;
  };
  std::mutex saver_mutex_;
  std::condition_variable saver_cv_;
  std::map<Store*, Due> due_;
  bool stopping_ = false;
  std::uint64_t wakeups_ = 0;
  base::Thread saver_;
};

// Stores hold a pointer to their registry: a registry outlives every use of its stores.
// The process's registry: relative paths resolve against the base folder that the application
// build installs with set_store_base_dir (before that, opening a relative path fails).
StoreRegistry& process_stores();
void set_store_base_dir(std::function<base::Result<std::filesystem::path, std::string>()> base_dir);

}  // namespace shell
