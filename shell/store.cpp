/*
 * Keeps key-value stores in memory, one per normalised path, each backed by a JSON object file
 * that is written some time after a change. A change updates the members under the store's mutex,
 * then books a save with the registry and emits an event, both after that mutex is released. A
 * background thread waits for the earliest booked time and calls save(), which writes a snapshot.
 * The registry's own shared pointers keep stores alive for the raw pointers in the booking table.
 * When the registry is destroyed it joins the thread first and then flushes what is still unsaved.
 */
#include "shell/store.hpp"

#include <algorithm>
#include <cerrno>

#include "base/debug_fmt.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"

namespace shell {
namespace {

constexpr std::string_view kStoreLogTarget = "shell::store";

// The same test load_members applies, so a file that opens empty because of its content also fails
// here.
bool holds_an_object(std::string_view text) {
  auto tree = base::json::parse(text);
  return tree && tree->is_object();
}

// A failure is logged here, and load_members ignores the result: the store opens even when no copy
// could be kept.
base::Result<std::optional<std::filesystem::path>, std::error_code> keep_unreadable(const std::filesystem::path& path,
                                                                                   const base::Clock& clock) {
  auto kept = base::keep_before_writing(path, holds_an_object, "store file", kStoreLogTarget, clock);
  if (!kept)
    base::log::warn(kStoreLogTarget, "store: could not keep {} aside: {}", path.string(), base::io_error_text(kept.error()));
  return kept;
}

// The members of a readable file; an empty store for anything else, the damaged file kept aside.
base::json::Object load_members(const std::filesystem::path& path, const base::Clock& clock) {
  auto text = base::read_file(path);
  if (!text) {
    // A missing file is the normal first use of a store, so it gives no warning and there is
    // nothing to keep aside.
    if (text.error() != std::errc::no_such_file_or_directory) {
      base::log::warn(kStoreLogTarget, "store: could not read {}; it opens empty: {}", path.string(),
                      base::io_error_text(text.error()));
      (void)keep_unreadable(path, clock);
    }
    return {};
  }
  auto tree = base::json::parse(*text);
  if (!tree || !tree->is_object()) {
    base::log::warn(kStoreLogTarget, "store: {} does not hold a JSON object; it opens empty", path.string());
    // The store's next save writes over it: what it still holds is kept beside it first.
    (void)keep_unreadable(path, clock);
    return {};
  }
  return std::move(tree->as_object());
}

// A null `value` means the key is gone. Since a key may also hold JSON null, "exists" tells the
// two apart: setting null sends value null with exists true, a removal sends value null with
// exists false.
std::string change_payload(const Store& store, std::string_view key, const base::json::Value* value) {
  base::json::Value payload = base::json::Value::object();
  payload.set("path", base::json::Value(store.path().string()));
  payload.set("resourceId", base::json::Value(store.resource_id()));
  payload.set("key", base::json::Value(key));
  payload.set("value", value ? *value : base::json::Value(nullptr));
  payload.set("exists", base::json::Value(value != nullptr));
  return base::json::to_string(payload);
}

// Guards g_base_dir and is held while that function runs, so the function must not call
// set_store_base_dir itself.
std::mutex g_base_dir_mutex;
std::function<base::Result<std::filesystem::path, std::string>()> g_base_dir;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Store

Store::Store(StoreRegistry* registry, std::filesystem::path path, std::uint32_t resource_id,
             base::json::Object members)
    : registry_(registry), path_(std::move(path)), resource_id_(resource_id), members_(std::move(members)) {}

// Returns a copy, so the result stays valid when another thread changes or removes the key
// afterwards.
std::optional<base::json::Value> Store::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  for (const auto& member : members_) {
    if (member.key == key) return member.value;
  }
  return std::nullopt;
}

bool Store::has(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return std::any_of(members_.begin(), members_.end(), [&](const auto& m) { return m.key == key; });
}

std::vector<std::string> Store::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(members_.size());
  for (const auto& member : members_) out.push_back(member.key);
  return out;
}

void Store::set(std::string key, base::json::Value value) {
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(members_.begin(), members_.end(), [&](const auto& m) { return m.key == key; });
    if (it != members_.end()) {
      // Copied rather than moved, because changed() below still needs the value for the event once
      // the lock is gone.
      it->value = value;
    } else {
      members_.push_back(base::json::Member{key, value});
    }
    dirty_ = true;
    ++generation_;
  }
  changed(key, &value);
}

// An absent key returns false with no event and no save booked.
bool Store::remove(std::string_view key) {
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(members_.begin(), members_.end(), [&](const auto& m) { return m.key == key; });
    if (it == members_.end()) return false;
    members_.erase(it);
    dirty_ = true;
    ++generation_;
  }
  changed(key, nullptr);
  return true;
}

void Store::clear() {
  std::vector<std::string> removed;
  {
    std::lock_guard lock(mutex_);
    // The keys are moved out so that the events can be sent after the lock is released.
    for (auto& member : members_) removed.push_back(std::move(member.key));
    members_.clear();
    dirty_ = true;
    ++generation_;
  }
  for (const auto& key : removed) changed(key, nullptr);
  // With no keys removed, changed() never ran, so the save that dirty_ calls for has to be booked
  // here.
  if (removed.empty()) registry_->schedule_save(this);
}

// Call without mutex_ held: the emitter is outside code and may read or change this store again.
void Store::changed(std::string_view key, const base::json::Value* value) {
  registry_->schedule_save(this);
  registry_->emit_change(*this, key, value);
}

// save_mutex_ is held through the whole write, so two saves cannot overlap and leave the older
// snapshot in the file. mutex_ is taken only inside it and briefly, so readers and setters do not
// wait for the disk. on_saved also runs under save_mutex_ and must not call save() on the same
// store.
base::Result<void, std::error_code> Store::save() {
  std::lock_guard save_lock(save_mutex_);
  base::json::Value snapshot;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    // An unchanged store succeeds without touching the file or calling on_saved.
    if (!dirty_) return {};
    snapshot = base::json::Value(members_);
    // If the snapshot is taken at generation 7 and a set during the write makes it 8, the numbers
    // differ afterwards and dirty_ stays true.
    generation = generation_;
  }
  std::string text = base::json::to_string_pretty(snapshot);
  base::Result<void, std::error_code> result;
  std::error_code ec;
  if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), ec);
  if (ec) {
    result = base::err(ec);
  } else {
    result = base::replace_file_atomically(path_, text);
  }
  if (result) {
    std::lock_guard lock(mutex_);
    // A change that landed while the file was written keeps the store dirty; its own save is due.
    if (generation_ == generation) dirty_ = false;
  } else {
    // dirty_ stays true after a failure, so a later save() or flush_all tries again; no retry is
    // booked here.
    base::log::warn(kStoreLogTarget, "store: could not save {}: {}", path_.string(), base::io_error_text(result.error()));
  }
  if (registry_->options_.on_saved) registry_->options_.on_saved(path_, result);
  return result;
}

base::Result<void, std::error_code> Store::reset_and_remove_file() {
  // Waits for a running save to end, which could otherwise put the file back after its removal.
  // Emitters called below run with this lock held, so they must not save this store.
  std::lock_guard save_lock(save_mutex_);
  std::vector<std::string> removed;
  {
    std::lock_guard lock(mutex_);
    for (auto& member : members_) removed.push_back(std::move(member.key));
    members_.clear();
    // The empty state is not to be written, so a save() that comes later without a new change does
    // nothing.
    dirty_ = false;
    ++generation_;
  }
  registry_->cancel_save(this);
  for (const auto& key : removed) registry_->emit_change(*this, key, nullptr);
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return base::err(ec);
  return {};
}

// ---------------------------------------------------------------------------------------------
// StoreRegistry

StoreRegistry::StoreRegistry(Options options) : options_(std::move(options)) {
  // Must be set before the thread starts, since run_saver reads the clock.
  if (!options_.clock) options_.clock = &base::system_clock();
  auto thread = base::spawn_thread("store-autosave", 0, [this] { run_saver(); });
  // Without the thread every set still reaches the file through flush_all.
  if (thread) saver_ = std::move(*thread);
}

StoreRegistry::~StoreRegistry() {
  {
    std::lock_guard lock(saver_mutex_);
    stopping_ = true;
    ++wakeups_;
  }
  saver_cv_.notify_all();
  // Joining before the flush ensures the saver is no longer working on a store; bookings it left
  // behind are covered by flush_all.
  if (saver_.joinable()) saver_.join();
  flush_all();
}

base::Result<std::filesystem::path, std::string> StoreRegistry::resolve(const std::filesystem::path& path) const {
  if (path.is_absolute()) return path.lexically_normal();
  if (!options_.base_dir) return base::err(std::string("no base folder for relative store paths"));
  auto base_dir = options_.base_dir();
  if (!base_dir) return base::err(std::move(base_dir).error());
  // Normalising is purely textual and lets spellings share one store: with base /data,
  // "x/../a.json" and "a.json" both give /data/a.json. Symbolic links are not resolved.
  return (*base_dir / path).lexically_normal();
}

base::Result<std::shared_ptr<Store>, std::string> StoreRegistry::open(const std::filesystem::path& path) {
  auto resolved = resolve(path);
  if (!resolved) return base::err(std::move(resolved).error());
  // Held while the file loads, so two threads opening the same path get the same Store.
  std::lock_guard lock(stores_mutex_);
  auto it = stores_.find(*resolved);
  if (it != stores_.end()) return it->second;
  auto store = std::make_shared<Store>(this, *resolved, next_resource_id_++, load_members(*resolved, *options_.clock));
  stores_.emplace(*resolved, store);
  return store;
}

void StoreRegistry::set_emitter(StoreEmitter emitter) {
  std::lock_guard lock(emitter_mutex_);
  emitter_ = emitter ? std::make_shared<const StoreEmitter>(std::move(emitter)) : nullptr;
}

void StoreRegistry::emit_change(const Store& store, std::string_view key, const base::json::Value* value) {
  std::shared_ptr<const StoreEmitter> emitter;
  {
    std::lock_guard lock(emitter_mutex_);
    // Taking a shared copy lets the call run without the lock: an emitter may call set_emitter,
    // and one replaced meanwhile lives until its call returns.
    emitter = emitter_;
  }
  if (emitter) (*emitter)(kStoreChangeEvent, change_payload(store, key, value));
}

std::optional<base::Instant> StoreRegistry::save_due(const Store& store) {
  std::lock_guard lock(saver_mutex_);
  // The cast only serves the lookup, as the map's key type is a non-const pointer.
  auto it = due_.find(const_cast<Store*>(&store));
  if (it == due_.end()) return std::nullopt;
  return it->second.at;
}

void StoreRegistry::schedule_save(Store* store) {
  {
    std::lock_guard lock(saver_mutex_);
    const base::Instant now = options_.clock->monotonic();
    // try_emplace leaves an existing entry alone, so `latest` stays fixed by the first unsaved
    // change while `at` moves with later ones. With a delay of 100 ms and a maximum of 500 ms, a
    // change at 0 is due at 100 and another at 80 moves it to 180, but steady changes cannot push
    // it past 500.
    auto it = due_.try_emplace(store, Due{now, now + options_.autosave_max_delay}).first;
    it->second.at = std::min(now + options_.autosave_delay, it->second.latest);
    ++wakeups_;
  }
  saver_cv_.notify_all();
}

void StoreRegistry::cancel_save(Store* store) {
  std::lock_guard lock(saver_mutex_);
  due_.erase(store);
}

void StoreRegistry::flush_all() {
  std::vector<std::shared_ptr<Store>> stores;
  {
    std::lock_guard lock(stores_mutex_);
    for (auto& [path, store] : stores_) stores.push_back(store);
  }
  for (auto& store : stores) {
    // Cancelled before saving, not after: a change landing during the save books a new entry,
    // which a later cancel would drop.
    cancel_save(store.get());
    (void)store->save();
  }
}

void StoreRegistry::run_saver() {
  std::unique_lock lock(saver_mutex_);
  while (!stopping_) {
    if (due_.empty()) {
      saver_cv_.wait(lock, [&] { return stopping_ || !due_.empty(); });
      continue;
    }
    base::Instant earliest = due_.begin()->second.at;
    for (const auto& [store, due] : due_) earliest = std::min(earliest, due.at);
    // Compared in the wait below, so a wake-up without a new booking or a stop does not end the
    // wait early.
    const std::uint64_t seen = wakeups_;
    // A new set moves its store's time, so the wait starts over after every change.
    options_.clock->wait_until(lock, saver_cv_, earliest, [&] { return stopping_ || wakeups_ != seen; });
    if (stopping_) break;
    const base::Instant now = options_.clock->monotonic();
    std::vector<Store*> ready;
    for (auto it = due_.begin(); it != due_.end();) {
      if (it->second.at <= now) {
        ready.push_back(it->first);
        // Removed before the save runs, so a change made during the write gets a fresh booking
        // with its own limit.
        it = due_.erase(it);
      } else {
        ++it;
      }
    }
    // Happens when a new booking ended the wait before anything was due; the loop then works out
    // the earliest time again.
    if (ready.empty()) continue;
    // Saving without the lock keeps schedule_save from blocking on the disk, and lets an on_saved
    // callback change a store without deadlock.
    lock.unlock();
    for (Store* store : ready) (void)store->save();
    lock.lock();
  }
}

StoreRegistry& process_stores() {
  // Never destroyed: stores outlive every thread that may still set a key at exit; the
  // application flushes them itself when it ends.
  static StoreRegistry* registry = new StoreRegistry(StoreRegistry::Options{
      .base_dir = []() -> base::Result<std::filesystem::path, std::string> {
        std::lock_guard lock(g_base_dir_mutex);
        if (!g_base_dir) return base::err(std::string("the application data folder is not known yet"));
        return g_base_dir();
      },
  });
  return *registry;
}

// May be called before or after process_stores() is first used, because the function is looked up
// at each relative open; until it is set, those opens fail while absolute paths work.
void set_store_base_dir(std::function<base::Result<std::filesystem::path, std::string>()> base_dir) {
  std::lock_guard lock(g_base_dir_mutex);
  g_base_dir = std::move(base_dir);
}

}  // namespace shell
