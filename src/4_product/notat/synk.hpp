#pragma once
// The two-way notes sync with the account's table: one run merges the owner's notes folder with
// the rows of "/rest/v1/notat" by the times on both sides (a note's `endret`, a row's `oppdatert`,
// the tombstones here and `slettet` there). The worker "kvisla-notater" runs a pass 15 s after its
// start and 300 s after each pass, at once for a wake-up asking now and within 3 s for one asking
// soon; a pass runs only while the account's switch (its user metadata `kvisla_notat_synk`, kept
// here in "synk.json") is on. A run blocks its plain thread: never call it from a task.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "1_ground/bindings/describe.hpp"
#include "base/channel.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "2_tools/konto/account.hpp"
#include "4_product/notat/synk_table.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"

namespace shell {
class App;
}

namespace kvisl::konto {
struct BackendConfig;
struct BackendError;
struct User;
}  // namespace kvisl::konto

namespace kvisl::notat {

// A wake-up of the worker: true asks for a pass within 3 s, false for one now.
struct NotesWake {
  bool snart = false;
};

base::PoisonMutex<std::optional<base::Sender<NotesWake>>>& notes_sync_sender();

// Asks the worker for a pass; does nothing before it has started. Never blocks or fails.
void nudge_notes_sync(bool snart);

// ---------------------------------------------------------------------------------------------
// The engine

// One run's outcome: rows sent, and the notes written or deleted here.
struct NotatSynkUtfall {
  std::size_t sendt = 0;
  bool lokalt_endret = false;
  std::size_t hentet = 0;
};

// "nett", "server", "innlogging", "ingen_tabell", "lagring"; a pass adds "data" and "ikke_innlogget".
using SyncCode = std::string_view;

// Notes longer than this (in characters) take no part in a run.
inline constexpr std::size_t kMostSyncedChars = 100'000;

struct NotesSyncHooks {
  // Called between the fetch and the take-in (a test's place for an edit during the run).
  std::function<void()> after_fetch;
};

// One merge of the folder with the token's rows.
base::Result<NotatSynkUtfall, SyncCode> run_notes_sync(const konto::BackendConfig& config, std::string_view token,
                                                       const std::filesystem::path& dir,
                                                       const NotesSyncHooks& hooks = {});

// Takes one row into the folder under notes_lock, against the note as it is now: true when a file
// was written or deleted, "lagring" when that failed.
base::Result<bool, SyncCode> apply_remote_note(const std::filesystem::path& dir, const ServerNotat& note);

// ---------------------------------------------------------------------------------------------
// The switch, the pass and the worker

inline constexpr std::string_view kSyncFlagFile = "synk.json";
inline constexpr std::string_view kNotesChangedEvent = "kvisl-notater";

// The flag in "synk.json" of an owner's folder; false on every failure.
bool read_notes_sync_state(const std::filesystem::path& dir);
// Writes {"pa":…} unless the file already says so; failures are not reported.
void write_notes_sync_flag(const std::filesystem::path& dir, bool on);

// GET "/auth/v1/user" on the shared runtime, blocking this thread.
base::Result<konto::User, konto::BackendError> fetch_auth_user(const konto::BackendConfig& config,
                                                               std::string_view token);

// Held for the whole of one pass, by the worker and by the command.
base::PoisonMutex<bool>& notes_sync_run_lock();

// What the notes page shows of the sync.
struct NotatSynkStatus {
  bool innlogget = false;
  bool pa = false;
  std::optional<std::int64_t> sist;  // Unix ms at the end of the last successful run
  std::optional<std::string> feil;   // the code of the last failed run
  friend bool operator==(const NotatSynkStatus&, const NotatSynkStatus&) = default;
};

// What a pass and the commands work with besides the clocks.
struct NotesSyncEnv {
  std::function<base::Result<std::filesystem::path, std::string>()> data_dir;
  // Renews the access token when it is due (blocking).
  std::function<void()> refresh_token;
  // The signed-in account once the stored session is loaded; no network.
  std::function<std::optional<CurrentAccount>()> account;
  const konto::BackendConfig* backend = nullptr;
  const base::Clock* clock = nullptr;
  // Tells the pages that the notes here changed.
  std::function<void()> notes_changed;
  NotesSyncHooks hooks;
};

// The application's: its data folder, account, back end, clock and pages.
NotesSyncEnv app_notes_sync_env(shell::App& app);

// One pass: true when notes here changed; a code when it did not get through.
base::Result<bool, SyncCode> notes_sync_pass(const NotesSyncEnv& env);

// The worker's loop over its wake-ups on `clock`, running `pass` (whose exceptions are logged),
// until the channel closes. `waiting` is told each time the loop is about to wait again.
void notes_sync_loop(const base::Receiver<NotesWake>& wake, const base::Clock& clock,
                     const std::function<void()>& pass, const std::function<void()>& waiting = {});
// The body of "kvisla-notater".
void notes_sync_loop(shell::App& app, base::Receiver<NotesWake> wake);

// The commands' blocking parts (run on the blocking pool).
// A pass now unless one began less than 15 s ago: true only when it changed notes here.
bool notes_sync_now(const NotesSyncEnv& env);
// Sets the account's switch on the server; true when it was stored.
bool set_notes_sync(const NotesSyncEnv& env, bool pa);
// From this device only.
NotatSynkStatus notes_sync_status(const NotesSyncEnv& env);

// Forgets the process's sync record (tests).
void reset_notes_sync_record_for_tests();

}  // namespace kvisl::notat

template <>
struct base::json::RecordDesc<kvisl::notat::NotatSynkStatus> {
  using T = kvisl::notat::NotatSynkStatus;
  static constexpr std::string_view name = "NotatSynkStatus";
  static constexpr std::string_view location = "src/kvisl/notat/synk:1:1";
  static constexpr std::string_view doc =
      " For the notes window: whether the synchronisation switch is on and how the\n"
      " last run went. `innlogget`: a user is signed in.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("pa", " \"Synk notater\" is on for the account, as last known."),
      vimse::bindings::member_doc("sist", " Unix milliseconds of the last run that went through."),
      vimse::bindings::member_doc("feil", " `nett`, `server`, `innlogging`, `ingen_tabell`, or null.")};
  static constexpr auto fields = field_list(field("innlogget", &T::innlogget), field("pa", &T::pa),
                                                 field("sist", &T::sist), field("feil", &T::feil));
};
