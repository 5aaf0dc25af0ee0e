#pragma once
// An owner's word list as the word-list screen and the sync change it: loading and saving through
// the application's data folder, the process-wide lock around every read-modify-write of a list
// file, and the three screen commands.
#include <optional>
#include <string>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "base/clock.hpp"
#include "2_tools/dict_store/entries.hpp"
#include "base/poison.hpp"

namespace shell {
class App;
}

namespace kvisl {

// What the word-list screen sends to add an entry.
struct NewDictEntry {
  KvislDictKind kind = KvislDictKind::Ord;
  std::string written;
  std::vector<std::string> spoken;
  std::optional<KvislDictSource> source;
};

// The clock the application manages (a std::shared_ptr<base::Clock>), else the system's.
const base::Clock& clock_of(shell::App& app);
// The clock's wall time in Unix seconds; 0 before 1970.
std::int64_t unix_seconds(const base::Clock& clock);

// Held from loading an owner's list until it is saved: the screen's add and remove, a sync run,
// the owner switch and the account purge. A poisoned lock is taken over and used.
base::PoisonMutex<bool>& word_list_file_lock();

// The owner's list in the application's data folder (load_dictionary); the empty list when the
// folder cannot be resolved.
std::vector<KvislDictEntry> load_owner_dictionary(shell::App& app, const std::optional<std::string>& owner);

// Stores the owner's list in `data_dir`, creating its folders, and hands it to the active
// dictionary when the owner is the signed-in one (both none counts as the same owner). The caller
// holds word_list_file_lock.
base::Result<void, std::string> save_dictionary_in(const std::filesystem::path& data_dir,
                                                   const std::optional<std::string>& owner,
                                                   const std::vector<KvislDictEntry>& entries,
                                                   const base::Clock& clock = base::system_clock());
// The same in the application's data folder.
base::Result<void, std::string> save_dictionary(shell::App& app, const std::optional<std::string>& owner,
                                                const std::vector<KvislDictEntry>& entries);

// Adds one entry to a list as the screen does at `now` (Unix seconds): a written form already
// listed (ignoring letter case) is switched on and gains the new spoken forms; a new one gets an
// id from its prefix and the second, with a counter from 2 when the id is taken or was handed out
// before in the data folder (unique_stamped_id). A blank written form changes nothing. Fails only
// when the id cannot be recorded.
base::Result<void, std::string> add_dictionary_entry(const std::filesystem::path& data_dir,
                                                    std::vector<KvislDictEntry>& list, const NewDictEntry& entry,
                                                    std::int64_t now);

// The owner's list as a change starts from, without the untouched defaults: a damaged file is kept
// aside (read_word_list_for_change) and, for an account, its agreed sync state is forgotten, so
// the sync brings the table's words back rather than delete them. The caller holds
// word_list_file_lock.
base::Result<std::vector<KvislDictEntry>, std::string> owner_list_for_change(const std::filesystem::path& data_dir,
                                                                           const std::optional<std::string>& owner);

// The screen's add and remove over a data folder, for the signed-in owner. A list file that
// exists but cannot be read is kept aside and the change starts from the empty list. The clock gives
// the second of an added entry's id. The sync is woken after a successful change.
base::Result<void, std::string> dict_add_in(const std::filesystem::path& data_dir, const NewDictEntry& entry,
                                            const base::Clock& clock);
base::Result<void, std::string> dict_remove_in(const std::filesystem::path& data_dir, const std::string& id,
                                               const base::Clock& clock);

// The page commands. The clock is the one the application manages (a std::shared_ptr<base::Clock>),
// else the system's.
std::vector<KvislDictEntry> get_kvisl_dictionary(shell::App& app);
base::Result<void, std::string> kvisl_dict_add(shell::App& app, NewDictEntry entry);
base::Result<void, std::string> kvisl_dict_remove(shell::App& app, std::string id);

// The start-up load: the list kept without an account in the data folder becomes the personal
// entries in force, unless the dictionary is pinned. A folder that cannot be resolved loads the
// empty list.
void load_dictionary_at_start(const base::Result<std::filesystem::path, std::string>& data_dir);

}  // namespace kvisl

template <>
struct base::json::RecordDesc<kvisl::NewDictEntry> {
  using T = kvisl::NewDictEntry;
  static constexpr std::string_view name = "NewDictEntry";
  static constexpr std::string_view location = "src/kvisl/dict_store:390:37";
  static constexpr std::string_view doc = " What the word-list page (\"Ordliste\") sends when the user adds a word.";
  static constexpr std::array docs = {vimse::bindings::member_doc(
      "source",
      " `rettet` when the word comes from a suggestion built from the owner's\n corrections; typed by hand otherwise.")};
  static constexpr auto fields =
      field_list(field("kind", &T::kind), field("written", &T::written),
                      field("spoken", &T::spoken, Presence::Default), field("source", &T::source, Presence::Default));
};
