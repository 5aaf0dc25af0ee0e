/*
 * Brings one account's local word list and its table rows on the server into line.
 * run_word_list_sync_in fetches the rows, sorts every key into upload, download, local removal or
 * server deletion, saves the list, then sends its requests and writes the agreed state last. That
 * order makes a broken run repeatable: the old state stays, and the next run decides again from
 * what both sides then hold. The worker loop and the page command both end in this one run, and
 * sync_run_lock keeps them apart.
 */
#include "2_tools/dict_store/synk.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include <fmt/core.h>

#include "base/crypto.hpp"
#include "1_ground/env/portable.hpp"
#include "base/fs.hpp"
#include "2_tools/dict_store/store.hpp"
#include "2_tools/konto/backend.hpp"
#include "base/log.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace kvisl {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kSynkLog = "vimse_app_lib::kvisl::dict_store::synk";
// Counted in characters, not bytes, so letters such as "ø" cost one each. It is independent of
// kBatch, which counts rows per upsert request.
constexpr std::size_t kMostChars = 200;
constexpr std::size_t kBatch = 200;

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Folds only A-Z, so "Oslo" equals "oslo" while "Ål" and "ål" stay different. The size test must
// come first, because this form of std::equal would otherwise read past the end of b.
bool ascii_fold_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return fold(x) == fold(y);
         });
}

// Expects text that is already trimmed; a blank written form then arrives empty and is refused.
bool fits_written(std::string_view trimmed) {
  return !trimmed.empty() && base::unicode::char_count(trimmed) <= kMostChars && !has_line_break(trimmed);
}

// A downloaded row that the local rules would turn into no row or another one: taking it would
// make the next run delete or rewrite it on the server.
bool held_to_local_rules(const WordListRow& row) {
  // The key is worked out again from the written form: a row with key "oslo" and text "Bergen"
  // fails here, since its entry would be filed under "bergen" on the next run.
  if (!fits_written(base::unicode::trim(row.skrevet)) || word_list_key(row.skrevet) != row.nokkel) return false;
  if (row.uttale.size() > kMostSpokenForms) return false;
  return std::all_of(row.uttale.begin(), row.uttale.end(),
                     [](const std::string& s) { return base::unicode::char_count(s) <= kMostSpokenChars; });
}

// Text snippets stay out of the sync. apply_locally asks this too, so a snippet with the same text
// as a synced word is neither overwritten nor removed.
bool synced_kind(KvislDictKind kind) { return kind == KvislDictKind::Ord || kind == KvislDictKind::Erstatt; }

// One file for the whole data folder, with no account in its name; the run therefore compares the
// user_id inside it before use.
fs::path legacy_state_path(const fs::path& data_dir) { return data_dir / "ordliste-synk.json"; }

// The entries after the downloads and removals; true when anything was to apply.
bool apply_locally(std::vector<KvislDictEntry>& list, const std::vector<WordListRow>& downloads,
                   const std::set<std::string>& removals, std::int64_t now) {
  // Returning false lets the caller skip rewriting the file.
  if (downloads.empty() && removals.empty()) return false;
  // Removes every synced entry with the key, so "Oslo" and "oslo" both go when "oslo" is removed.
  std::erase_if(list, [&](const KvislDictEntry& e) { return synced_kind(e.kind) && removals.contains(word_list_key(e.written)); });
  std::uint64_t counter = 0;
  for (const WordListRow& row : downloads) {
    const KvislDictKind kind = row.type == "erstatt" ? KvislDictKind::Erstatt : KvislDictKind::Ord;
    auto same = std::find_if(list.begin(), list.end(), [&](const KvislDictEntry& e) {
      return synced_kind(e.kind) && word_list_key(e.written) == row.nokkel;
    });
    // An entry already here is changed in place, which keeps its id and its position in the list.
    if (same != list.end()) {
      same->written = row.skrevet;
      same->spoken = row.uttale;
      same->kind = kind;
      same->enabled = row.pa;
      continue;
    }
    std::string id;
    // The counter runs on across rows, and the loop steps over ids already taken, for instance by
    // a run in the same second: with now 1000 and "synk-1000-1" present, the next entry gets
    // "synk-1000-2".
    do {
      id = fmt::format("synk-{}-{}", now, ++counter);
    } while (std::any_of(list.begin(), list.end(), [&](const KvislDictEntry& e) { return e.id == id; }));
    list.push_back(KvislDictEntry{std::move(id), kind, row.uttale, row.skrevet, row.pa, KvislDictSource::Manuell, now});
  }
  return true;
}

}  // namespace

base::PoisonMutex<std::optional<base::Sender<WordListWake>>>& word_list_sync_sender() {
  static base::PoisonMutex<std::optional<base::Sender<WordListWake>>> sender;
  return sender;
}

void nudge_word_list_sync() { nudge_worker(word_list_sync_sender(), WordListWake{}); }

base::PoisonMutex<std::optional<base::Sender<CompanyWordsWake>>>& company_word_list_sender() {
  static base::PoisonMutex<std::optional<base::Sender<CompanyWordsWake>>> sender;
  return sender;
}

// The bool carries no meaning for the run, which never reads it; holding the lock is what matters.
base::PoisonMutex<bool>& sync_run_lock() {
  static base::PoisonMutex<bool> lock;
  return lock;
}

fs::path word_list_sync_state_path(const fs::path& data_dir, std::string_view user_id) {
  return data_dir / "ordlister" / (owner_file_key(user_id) + ".synk.json");
}

// The caller cannot tell a missing file from a damaged one. Without any agreed signature the merge
// neither removes nor deletes a word; it only uploads and downloads.
std::optional<WordListSyncState> read_word_list_sync_state(const fs::path& path) {
  auto text = base::read_file(path);
  if (!text) return std::nullopt;
  auto state = base::json::from_str<WordListSyncState>(*text);
  if (!state) return std::nullopt;
  return std::move(*state);
}

void write_word_list_sync_state(const fs::path& data_dir, const WordListSyncState& state) {
  const fs::path path = word_list_sync_state_path(data_dir, state.user_id);
  std::error_code ec;
  // The error code is ignored because a folder that could not be made shows up as a failed write
  // on the next step.
  fs::create_directories(path.parent_path(), ec);
  if (!vimse::write_file_atomically(path, base::json::to_string_pretty(state))) return;
  fs::remove(legacy_state_path(data_dir), ec);
}

// The order of the spoken forms and the case of letters count, so a reordered list is a change.
// Altering this layout would make the stored signatures match nothing, and words deleted on one
// side since the last run would come back from the other.
std::string word_list_row_signature(const WordListRow& row) {
  base::json::Array uttale(row.uttale.begin(), row.uttale.end());
  base::json::Value signed_part(base::json::Array{base::json::Value(row.skrevet), base::json::Value(std::move(uttale)),
                                                  base::json::Value(row.type), base::json::Value(row.pa)});
  return base::sha256_hex(base::json::to_string(signed_part));
}

// Both " Oslo " and "OSLO" give "oslo". The merge pairs local entries with table rows by this
// value alone.
std::string word_list_key(std::string_view written) { return base::unicode::to_lower(base::unicode::trim(written)); }

// Spoken forms that do not fit are left out instead of refusing the whole entry. Signatures are
// taken from this reduced row, so a form left out here does not look like a local change on each
// run.
std::optional<WordListRow> word_list_row_of(const KvislDictEntry& entry) {
  if (!synced_kind(entry.kind)) return std::nullopt;
  const std::string_view written = base::unicode::trim(entry.written);
  if (!fits_written(written)) return std::nullopt;
  WordListRow row{word_list_key(written), std::string(written), {},
                  entry.kind == KvislDictKind::Erstatt ? "erstatt" : "ord", entry.enabled};
  for (const std::string& form : entry.spoken) {
    // Counts the forms kept so far; blank, overlong or repeated ones do not use up the limit.
    if (row.uttale.size() == kMostSpokenForms) break;
    const std::string_view s = base::unicode::trim(form);
    if (s.empty() || base::unicode::char_count(s) > kMostSpokenChars || has_line_break(s)) continue;
    // The first spelling wins: " Oslo ", "oslo" and "OSLO" together give the single form "Oslo".
    if (std::any_of(row.uttale.begin(), row.uttale.end(), [&](const std::string& t) { return ascii_fold_equal(t, s); }))
      continue;
    row.uttale.emplace_back(s);
  }
  return row;
}

base::Result<bool, std::string_view> run_word_list_sync_in(const base::Result<fs::path, std::string>& data_folder,
                                                           const WordListRunEnv& env) {
  // Taken before anything is read and held until return, so a second run starts from the state
  // this one has written.
  auto run_lock = sync_run_lock().lock();
  auto run = begin_word_list_run(data_folder, env);
  if (!run) return base::err(run.error());
  const fs::path& data_dir = run->data_dir;
  const std::string& user_id = run->user_id;
  const std::string& token = run->token;
  const konto::BackendConfig& backend = *run->backend;
  const base::Clock& clock = *run->clock;

  // Fetched before the file lock is taken, so a slow server does not keep others from the list. A
  // failure ends the run with nothing changed.
  auto fetched = fetch_word_list_rows(backend, token);
  if (!fetched) {
    base::log::info(kSynkLog, "Word list sync: fetch failed ({})", fetched.error());
    return base::err(fetched.error());
  }

  // The account's own file comes first, the legacy file second. A record of another user is
  // dropped, because its signatures could pass for this account's agreement and lead to deletions.
  std::optional<WordListSyncState> state = read_word_list_sync_state(word_list_sync_state_path(data_dir, user_id));
  if (!state) state = read_word_list_sync_state(legacy_state_path(data_dir));
  if (state && state->user_id != user_id) state.reset();
  if (!state) state = WordListSyncState{user_id, {}};

  std::vector<WordListRow> uploads;
  std::vector<WordListRow> downloads;
  std::set<std::string> removals;
  std::vector<std::string> deletions;
  // Built from nothing on each run: a key that is put in by no branch below is forgotten.
  std::map<std::string, std::string> agreed;
  bool changed = false;
  {
    // Held from reading the list to saving it, so a change made under the same lock cannot fall in
    // between and be lost. The block ends before the requests start.
    auto file_lock = word_list_file_lock().lock();
    // A list that exists but cannot be read would look empty and delete every agreed key.
    bool set_aside = false;
    auto stored = read_word_list_for_change(dictionary_path(data_dir, user_id), &set_aside);
    if (!stored) return base::err(std::string_view("lagring"));
    // A damaged list kept aside agreed on nothing: the table's rows come back, none is deleted.
    if (set_aside) state->rader.clear();
    std::vector<KvislDictEntry> list = without_untouched_defaults(std::move(*stored));

    // Keys of entries that still equal a built-in one; the merge keeps these from being uploaded
    // on their own account.
    std::set<std::string> defaults;
    const std::vector<KvislDictEntry> builtin = builtin_store_entries();
    for (const KvislDictEntry& e : list)
      if (std::any_of(builtin.begin(), builtin.end(), [&](const KvislDictEntry& d) { return same_dict_entry(e, d); }))
        defaults.insert(word_list_key(e.written));
    const std::int64_t now = unix_seconds(clock);

    std::unordered_map<std::string, WordListRow> local;
    // Of several entries with one key the first that gives a row speaks for it, in line with
    // apply_locally, which updates the first match.
    for (const KvislDictEntry& e : list)
      if (auto row = word_list_row_of(e)) local.try_emplace(row->nokkel, std::move(*row));
    std::unordered_map<std::string, WordListRow> server;
    // A key met twice, as when rows shift between two page requests, keeps the later copy.
    for (WordListRow& row : *fetched) server.insert_or_assign(row.nokkel, std::move(row));

    std::set<std::string> keys;
    for (const auto& [k, _] : local) keys.insert(k);
    for (const auto& [k, _] : server) keys.insert(k);
    // A key known only to the state matches no branch below, so it drops out of the agreed map.
    for (const auto& [k, _] : state->rader) keys.insert(k);

    for (const std::string& key : keys) {
      const auto l = local.find(key);
      const auto r = server.find(key);
      const auto s = state->rader.find(key);
      // An empty optional equals no signature, so a word never agreed on is not mistaken for one
      // deleted elsewhere.
      const std::optional<std::string> sig_s = s != state->rader.end() ? std::optional(s->second) : std::nullopt;
      if (r != server.end() && !held_to_local_rules(r->second)) {
        // Such a row takes no part in the run; what was agreed stays agreed.
        if (sig_s) agreed[key] = *sig_s;
        continue;
      }
      if (l != local.end() && r != server.end()) {
        const std::string sig_l = word_list_row_signature(l->second);
        const std::string sig_r = word_list_row_signature(r->second);
        // Also covers both sides having made the same change: nothing is sent, only the signature
        // is recorded.
        if (sig_l == sig_r) {
          agreed[key] = sig_l;
        } else if (sig_s == sig_l) {
          downloads.push_back(r->second);
          agreed[key] = sig_r;
        } else {
          uploads.push_back(l->second);
          agreed[key] = sig_l;
        }
      } else if (l != local.end()) {
        const std::string sig_l = word_list_row_signature(l->second);
        // Agreed A, local A and no row on the server means it was deleted there, so it goes here
        // too. Had the local row changed to B, it would be uploaded again: an edit beats a
        // deletion.
        if (sig_s == sig_l) {
          removals.insert(key);
        } else if (!(defaults.contains(key) && !sig_s)) {
          uploads.push_back(l->second);
          agreed[key] = sig_l;
        }
      } else if (r != server.end()) {
        const std::string sig_r = word_list_row_signature(r->second);
        // The mirror case: the server still holds what was agreed and the word is gone here, so
        // the row is deleted. A row changed since then is downloaded instead.
        if (sig_s == sig_r) {
          deletions.push_back(key);
        } else {
          downloads.push_back(r->second);
          agreed[key] = sig_r;
        }
      }
    }

    // Saved before any request that changes the server. If a later request fails, the next run
    // finds the downloaded words equal on both sides and the removed ones on neither.
    if (apply_locally(list, downloads, removals, now)) {
      if (!save_dictionary_in(data_dir, user_id, list, clock)) return base::err(std::string_view("lagring"));
      changed = true;
    }
  }

  // One request per key; the first failure ends the run. Keys already deleted are then on neither
  // side and need no further work.
  for (const std::string& key : deletions) {
    if (auto gone = delete_word_list_row(backend, token, key); !gone) {
      base::log::info(kSynkLog, "Word list sync: delete failed ({})", gone.error());
      return base::err(gone.error());
    }
  }
  // With 450 uploads the batches start at 0, 200 and 400 and hold 200, 200 and 50 rows.
  for (std::size_t at = 0; at < uploads.size(); at += kBatch) {
    const std::span<const WordListRow> batch(uploads.data() + at, std::min(kBatch, uploads.size() - at));
    if (auto sent = upsert_word_list_rows(backend, token, batch); !sent) {
      base::log::info(kSynkLog, "Word list sync: upload failed ({})", sent.error());
      return base::err(sent.error());
    }
  }
  // Read before the map is moved from, as its size afterwards is not to be relied on.
  const std::size_t agreed_count = agreed.size();
  // Must follow the last upload. Were it written earlier, a new word whose upload failed would
  // count as agreed but missing on the server, and the next run would remove it from the local
  // list.
  write_word_list_sync_state(data_dir, WordListSyncState{state->user_id, std::move(agreed)});
  base::log::info(kSynkLog, "Word list sync: {} up, {} deleted, {} words agreed, list {}", uploads.size(), deletions.size(),
                  agreed_count, changed ? "changed" : "unchanged");
  return changed;
}

base::Result<bool, std::string_view> run_word_list_sync(shell::App& app) {
  return run_word_list_sync_in(vimse::app_data_dir(), word_list_run_env(app));
}

void word_list_sync_loop_on(const base::Receiver<WordListWake>& wake, const base::Clock& clock,
                            const std::function<void()>& run) {
  run_worker_loop(wake, clock, 20s, 600s, kSynkLog, "Word list sync: ", run);
}

void word_list_sync_loop(shell::App& app, base::Receiver<WordListWake> wake) {
  // The result is dropped, so a failed run simply waits for the next wake-up or interval. The app
  // is held by reference and must outlive the loop.
  word_list_sync_loop_on(wake, clock_of(app), [&app] { (void)run_word_list_sync(app); });
}

// Uses the current runtime's blocking pool, or the shared runtime's when there is none. An error
// from the run and a job that could not be joined both end as false.
base::Task<bool> changed_on_blocking_pool(std::function<base::Result<bool, std::string_view>()> run) {
  base::Runtime* runtime = base::detail::current_runtime();
  // Every argument of an awaited expression is a named value (see the provider commands).
  auto job_body = [run = std::move(run)] {
    auto result = run();
    return result && *result;
  };
  auto job = (runtime != nullptr ? *runtime : base::shared_runtime()).spawn_blocking(std::move(job_body));
  auto joined = co_await std::move(job);
  co_return joined && *joined;
}

base::Task<bool> kvisl_ordliste_synk(shell::App& app) {
  return changed_on_blocking_pool([&app] { return run_word_list_sync(app); });
}

}  // namespace kvisl
