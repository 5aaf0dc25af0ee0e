/*
 * Runs the word-list commands against an owner's file. A change takes the signed-in owner, locks,
 * loads the list, edits it in memory, saves it and, with the lock released, wakes the sync; an
 * error at any step returns before the later ones. Saving writes the file first and only then
 * updates the dictionary in force. The functions ending in `_in` take the data folder and clock as
 * arguments, and the page commands resolve both from the application and call them.
 */
#include "2_tools/dict_store/store.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "shell/application.hpp"
#include "base/ids.hpp"
#include "base/ascii.hpp"
#include "base/debug_fmt.hpp"
#include "1_ground/env/portable.hpp"
#include "2_tools/dict_store/active.hpp"
#include "2_tools/dict_store/synk.hpp"
#include "2_tools/konto/account.hpp"
#include "base/unicode.hpp"

namespace kvisl {

namespace {

namespace fs = std::filesystem;

// An id no entry of the data folder has had: a page still showing a removed entry removes by its
// id, which must not reach the entry added after it.
base::Result<std::string, std::string> unique_id(const fs::path& data_dir, const std::vector<KvislDictEntry>& list,
                                                 std::string_view prefix, std::int64_t now) {
  // Covers ids in the list at hand; ids of entries already removed are known only through the
  // record unique_stamped_id keeps in the data folder.
  const auto taken = [&](const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const KvislDictEntry& e) { return e.id == id; });
  };
  auto id = base::unique_stamped_id(data_dir, {fmt::format("{}-", prefix), base::StampedForm::Counted}, now, taken);
  if (!id) return base::err(base::io_error_text(id.error()));
  return std::move(*id);
}

}  // namespace

std::int64_t unix_seconds(const base::Clock& clock) {
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(clock.wall().time_since_epoch()).count();
  // A clock set before 1970 gives a negative count, which becomes 0, the value that stands for no
  // recorded time.
  return since < 0 ? 0 : static_cast<std::int64_t>(since);
}

base::Result<std::vector<KvislDictEntry>, std::string> owner_list_for_change(const fs::path& data_dir,
                                                                           const std::optional<std::string>& owner) {
  // Stays false for a missing file, so a first-time list leaves the sync state alone; only a file
  // really put aside resets it.
  bool set_aside = false;
  auto stored = read_word_list_for_change(dictionary_path(data_dir, owner), &set_aside);
  if (!stored) return base::err(std::move(stored).error());
  // The words the damaged file held are still in the account's table: the sync brings them back
  // instead of reading their absence here as deletions.
  if (set_aside && owner) write_word_list_sync_state(data_dir, WordListSyncState{*owner, {}});
  return without_untouched_defaults(std::move(*stored));
}

const base::Clock& clock_of(shell::App& app) {
  // The reference outlives `managed`, so it holds only while the application keeps its clock.
  auto managed = app.try_state<std::shared_ptr<base::Clock>>();
  return managed && *managed ? **managed : base::system_clock();
}

base::PoisonMutex<bool>& word_list_file_lock() {
  // Created on first use and shared by every caller. It protects the list files on disk, and the
  // functions here that expect it held do not take it themselves.
  static base::PoisonMutex<bool> lock;
  return lock;
}

// Reads without the lock: the file is replaced atomically, so a save running at the same time
// cannot show a half-written list.
std::vector<KvislDictEntry> load_owner_dictionary(shell::App&, const std::optional<std::string>& owner) {
  auto data_dir = vimse::app_data_dir();
  if (!data_dir) return {};
  return load_dictionary(*data_dir, owner);
}

base::Result<void, std::string> save_dictionary_in(const fs::path& data_dir, const std::optional<std::string>& owner,
                                                   const std::vector<KvislDictEntry>& entries,
                                                   const base::Clock& clock) {
  const fs::path path = dictionary_path(data_dir, owner);
  std::error_code ec;
  // Makes `ordlister` at an account's first save. An existing folder is no error, which is why
  // `ec` is tested and not the return value.
  fs::create_directories(path.parent_path(), ec);
  if (ec) return base::err(base::io_error_text(ec));
  // Written before the dictionary in force is replaced, so a failed write leaves the running one
  // as it was.
  TRY_VOID(write_dictionary_file(path, entries));
  // A list saved for an account that is no longer signed in does not reach the current one.
  if (signed_in_owner(clock) == owner) replace_dictionary_entries(entries);
  return {};
}

base::Result<void, std::string> save_dictionary(shell::App& app, const std::optional<std::string>& owner,
                                                const std::vector<KvislDictEntry>& entries) {
  auto data_dir = vimse::app_data_dir();
  if (!data_dir) return base::err(std::move(data_dir).error());
  return save_dictionary_in(*data_dir, owner, entries, clock_of(app));
}

base::Result<void, std::string> add_dictionary_entry(const fs::path& data_dir, std::vector<KvislDictEntry>& list,
                                                    const NewDictEntry& entry, std::int64_t now) {
  const std::string written(base::unicode::trim(entry.written));
  // Counts as success, so dict_add_in still saves the list and wakes the sync after a blank entry.
  if (written.empty()) return {};
  std::vector<std::string> spoken;
  for (const std::string& s : entry.spoken)
    if (auto t = base::unicode::trim(s); !t.empty()) spoken.emplace_back(t);

  const std::string key = base::unicode::to_lower(written);
  auto found = std::find_if(list.begin(), list.end(),
                            [&](const KvislDictEntry& e) { return base::unicode::to_lower(e.written) == key; });
  if (found != list.end()) {
    // The listed entry keeps its id, kind, source and spelling; only the switch and the spoken
    // forms change. Adding "oslo" heard as ["Uslu", "Oslu"] to a switched-off "Oslo" with ["uslu"]
    // gives an enabled "Oslo" with ["uslu", "Oslu"].
    found->enabled = true;
    for (std::string& s : spoken) {
      // Checked against the growing list, so a form sent twice is added once.
      const bool held = std::any_of(found->spoken.begin(), found->spoken.end(),
                                    [&](const std::string& have) { return base::ascii_equal_ignoring_case(have, s); });
      if (!held) found->spoken.push_back(std::move(s));
    }
    return {};
  }
  // Only `rettet` has its own prefix; an entry with another source, or none, gets a "manuell" id,
  // while its `source` field keeps what was sent.
  const std::string_view prefix = entry.source == KvislDictSource::Rettet ? "rettet" : "manuell";
  KvislDictEntry added;
  // Fetched before the push, so a failure here leaves the list unchanged.
  added.id = TRY(unique_id(data_dir, list, prefix, now));
  added.kind = entry.kind;
  added.spoken = std::move(spoken);
  added.written = written;
  added.enabled = true;
  added.source = entry.source.value_or(KvislDictSource::Manuell);
  added.added = now;
  list.push_back(std::move(added));
  return {};
}

base::Result<void, std::string> dict_add_in(const fs::path& data_dir, const NewDictEntry& entry,
                                            const base::Clock& clock) {
  // Read once, so the list is loaded from and saved to the same owner's file even if the sign-in
  // changes meanwhile.
  const std::optional<std::string> owner = signed_in_owner(clock);
  {
    auto lock = word_list_file_lock().lock();
    std::vector<KvislDictEntry> list = TRY(owner_list_for_change(data_dir, owner));
    TRY_VOID(add_dictionary_entry(data_dir, list, entry, unix_seconds(clock)));
    TRY_VOID(save_dictionary_in(data_dir, owner, list, clock));
  }
  // Outside the block, since a sync run takes the same lock.
  nudge_word_list_sync();
  return {};
}

base::Result<void, std::string> dict_remove_in(const fs::path& data_dir, const std::string& id,
                                               const base::Clock& clock) {
  const std::optional<std::string> owner = signed_in_owner(clock);
  {
    auto lock = word_list_file_lock().lock();
    std::vector<KvislDictEntry> list = TRY(owner_list_for_change(data_dir, owner));
    // An unknown id is reported before anything is saved and without waking the sync.
    if (std::erase_if(list, [&](const KvislDictEntry& e) { return e.id == id; }) == 0)
      return base::err(std::string("no such entry"));
    TRY_VOID(save_dictionary_in(data_dir, owner, list, clock));
  }
  nudge_word_list_sync();
  return {};
}

std::vector<KvislDictEntry> get_kvisl_dictionary(shell::App& app) {
  // Comes from the file at each call, not from the dictionary in force, so switched-off entries
  // are listed too.
  return load_owner_dictionary(app, signed_in_owner(clock_of(app)));
}

base::Result<void, std::string> kvisl_dict_add(shell::App& app, NewDictEntry entry) {
  auto data_dir = vimse::app_data_dir();
  if (!data_dir) return base::err(std::move(data_dir).error());
  return dict_add_in(*data_dir, entry, clock_of(app));
}

base::Result<void, std::string> kvisl_dict_remove(shell::App& app, std::string id) {
  auto data_dir = vimse::app_data_dir();
  if (!data_dir) return base::err(std::move(data_dir).error());
  return dict_remove_in(*data_dir, id, clock_of(app));
}

void load_dictionary_at_start(const base::Result<fs::path, std::string>& data_dir) {
  // Spares reading the file when the result would be dropped; the call below tests again, for a
  // pin set during the read.
  if (dictionary_pinned()) return;
  replace_dictionary_entries_unless_pinned(data_dir ? load_dictionary(*data_dir, std::nullopt)
                                                    : std::vector<KvislDictEntry>{});
}

}  // namespace kvisl
