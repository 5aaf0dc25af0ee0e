#pragma once
// The word-list sync with the hosted back end: one run is a three-way merge of the owner's list,
// the rows of the account's table and the state both agreed on at the end of the last complete
// run (per row key, the row's signature), kept in "ordlister/<owner key>.synk.json". The worker
// "kvisla-ordliste" runs it 20 s after start, after every wake-up and at most 600 s after the
// last run; the page command runs it at once. A run blocks its plain thread.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "base/json.hpp"
#include "2_tools/dict_store/entries.hpp"
#include "2_tools/dict_store/synk_table.hpp"
#include "2_tools/dict_store/word_list_run.hpp"
#include "2_tools/dict_store/worker_loop.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace shell {
class App;
}

namespace kvisl {

struct WordListWake {};

base::PoisonMutex<std::optional<base::Sender<WordListWake>>>& word_list_sync_sender();

// Wakes the word-list sync once; does nothing before its worker has started.
void nudge_word_list_sync();

// The agreed state of an account's list and table.
struct WordListSyncState {
  std::string user_id;
  std::map<std::string, std::string> rader;  // row key -> signature
  friend bool operator==(const WordListSyncState&, const WordListSyncState&) = default;
};

// `ordlister/<owner_file_key(user_id)>.synk.json` in the data folder.
std::filesystem::path word_list_sync_state_path(const std::filesystem::path& data_dir, std::string_view user_id);
// None for a file that is missing, unreadable or not such a record.
std::optional<WordListSyncState> read_word_list_sync_state(const std::filesystem::path& path);
// Writes the account's state (creating its folder); only after a good write is the legacy
// "ordliste-synk.json" deleted. A failed write is left for the next run.
void write_word_list_sync_state(const std::filesystem::path& data_dir, const WordListSyncState& state);

// The SHA-256 hex of the compact JSON [skrevet, uttale, type, pa]; the key plays no part.
std::string word_list_row_signature(const WordListRow& row);
// The key of an entry: its written form trimmed and lower-cased.
std::string word_list_key(std::string_view written);
// The row an entry takes to the table, or none (a text snippet, a blank written form, one over
// 200 characters or with a line break).
std::optional<WordListRow> word_list_row_of(const KvislDictEntry& entry);

// Held for the whole of one run, by the worker and by the command.
base::PoisonMutex<bool>& sync_run_lock();

// One run over a data folder (none: "data"): true when the local list was rewritten, or the
// error word "data", "ikke_innlogget", "lagring" or that of a failed request.
base::Result<bool, std::string_view> run_word_list_sync_in(
    const base::Result<std::filesystem::path, std::string>& data_dir, const WordListRunEnv& env);
// The same for the application: its data folder, the signed-in account, the build's back end.
base::Result<bool, std::string_view> run_word_list_sync(shell::App& app);

// The body of "kvisla-ordliste": word_list_sync_loop_on with the application's clock and run.
void word_list_sync_loop(shell::App& app, base::Receiver<WordListWake> wake);
// The word list's times on `clock`: `run` 20 s after the start (or at a wake-up), then at most
// 600 s after each run ended.
void word_list_sync_loop_on(const base::Receiver<WordListWake>& wake, const base::Clock& clock,
                            const std::function<void()>& run);

// The page command: the run on the blocking pool; true only when it changed the list here, false
// for every failure. Never rejects.
base::Task<bool> kvisl_ordliste_synk(shell::App& app);

// The company word list's wake-up channel, filled once by the start-up like the one above.
struct CompanyWordsWake {};
base::PoisonMutex<std::optional<base::Sender<CompanyWordsWake>>>& company_word_list_sender();

// The body of "kvisla-bedrift-ordliste" (bedrift.cpp): one refresh of the company's list 15 s
// after start, after every wake-up and at most 1800 s after the last (company_word_list_loop_on).
void company_word_list_loop(shell::App& app, base::Receiver<CompanyWordsWake> wake);
void company_word_list_loop_on(const base::Receiver<CompanyWordsWake>& wake, const base::Clock& clock,
                               const std::function<void()>& run);

}  // namespace kvisl

template <>
struct base::json::RecordDesc<kvisl::WordListSyncState> {
  using T = kvisl::WordListSyncState;
  static constexpr std::string_view name = "Record";
  static constexpr auto fields = field_list(field("user_id", &T::user_id, Presence::Default),
                                                 field("rader", &T::rader, Presence::Default));
};
