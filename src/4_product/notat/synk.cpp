/*
 * Merges one owner's notes folder with the account's table and schedules the passes that do so. A
 * pass settles the account and its switch, then run_notes_sync reads the heads, lets decide fill a
 * Plan, takes rows in, uploads, and last clears tombstones and rewrites the agreement record.
 * notes_lock is held only for short steps on the files, never across a request, so an edit can
 * land in the middle of a run; the take-in therefore looks at each note again under the lock. The
 * pass holds notes_sync_run_lock throughout, while record() carries the switch's age, the last
 * start and the last result between passes and commands.
 */
#include "4_product/notat/synk.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "1_ground/env/portable.hpp"
#include "base/fs.hpp"
#include "2_tools/dict_store/store.hpp"
#include "2_tools/dict_store/worker_loop.hpp"
#include "2_tools/konto/backend.hpp"
#include "2_tools/konto/mod.hpp"
#include "base/debug_fmt.hpp"
#include "base/log.hpp"
#include "base/runtime.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "shell/application.hpp"
#include "base/unicode.hpp"

namespace kvisl::notat {

namespace fs = std::filesystem;
namespace json = base::json;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kLog = "vimse_app_lib::kvisl::notat::synk";
constexpr base::Nanos kFirstPass = 15s;
constexpr base::Nanos kPeriod = 300s;
constexpr base::Nanos kSoon = 3s;
// How long a read of the account's switch counts. A pass 40 s after the read goes by "synk.json"
// alone; one at 60 s asks the server again, so passes 300 s apart each ask.
constexpr base::Nanos kSwitchFresh = 60s;
constexpr base::Nanos kCommandGuard = 15s;

// An env without a clock runs on the system clock; tests can put their own in.
const base::Clock& clock_in(const NotesSyncEnv& env) { return env.clock != nullptr ? *env.clock : base::system_clock(); }

// The length is counted in characters, not bytes, so a note of 100 000 two-byte letters still
// takes part.
bool eligible(const Notat& note) {
  return is_valid_note_id(note.id) && base::unicode::char_count(note.tekst) <= kMostSyncedChars;
}

// The process's record of the sync, shared by every account.
struct NotatSynkMinne {
  // Set only by a run that went through; a failed one leaves the earlier time standing.
  std::optional<std::int64_t> sist;
  // Holds failures of the merge itself. A pass that stops earlier, without a data folder or an
  // account, leaves it as it was; a successful run or a stored switch clears it.
  std::optional<std::string> feil;
  // The account whose switch was last read or set. `bryter_lest` means something only together
  // with it, so another account signing in forces a new read.
  std::optional<std::string> bryter_konto;
  base::Instant bryter_lest;
  // Monotonic start of the latest pass, set even when that pass then ends early; notes_sync_now
  // measures its guard from here.
  std::optional<base::Instant> startet;
};

// Locked for a few field accesses at a time and never across a request, so the status can be read
// while a pass waits for the server.
base::PoisonMutex<NotatSynkMinne>& record() {
  static base::PoisonMutex<NotatSynkMinne> minne;
  return minne;
}

// The notes whose text this folder has seen equal to the table's, with the millisecond both held
// then (the owner folder's "enige.json"). A note of equal times on both sides is the same note
// only once seen so: two devices that changed it in one millisecond hold two texts under one time.
using Agreed = std::map<std::string, std::int64_t>;
constexpr std::string_view kAgreedFile = "enige.json";

// One value that is not an integer rejects the whole record. No entry is trusted from a damaged
// file, and write_agreed uses the same test to tell whether the old file reads.
std::optional<Agreed> parse_agreed(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree || !tree->is_object()) return std::nullopt;
  Agreed agreed;
  for (const json::Member& m : tree->as_object()) {
    if (m.value.kind() != json::Value::Kind::Int && m.value.kind() != json::Value::Kind::UInt) return std::nullopt;
    agreed[m.key] = m.value.as_i64();
  }
  return agreed;
}

// A missing or damaged record only costs a look at the texts again.
Agreed read_agreed(const fs::path& dir) {
  auto text = base::read_file(dir / kAgreedFile);
  if (!text) return {};
  return parse_agreed(*text).value_or(Agreed{});
}

void write_agreed(const fs::path& dir, const Agreed& agreed) {
  const fs::path file = dir / kAgreedFile;
  // False here means the file must not be overwritten. Giving up is cheap: the next run fetches
  // the unrecorded ties and compares their texts again.
  if (!base::keep_before_writing(file, [](std::string_view text) { return parse_agreed(text).has_value(); },
                                 "notes sync record", kLog))
    return;
  json::Value out = json::Value::object();
  for (const auto& [id, at] : agreed) out.set(id, json::Value(at));
  if (auto written = vimse::write_file_atomically(file, json::to_string(out)); !written)
    base::log::warn(kLog, "Notes sync: {} not written ({})", kAgreedFile, base::io_error_text(written.error()));
}

// The work lists of one run, each in ascending id order.
struct Plan {
  std::vector<std::string> fetch;
  std::vector<NotatRad> send;
  // A set, because run_notes_sync walks the heads and asks for each whether its note goes.
  std::set<std::string> local_delete;
  // Ids whose tombstone has no more work once this run is through: the note exists here again, the
  // table has no live row, or this run sends the delete or fetches a newer row.
  std::vector<std::string> tombstones_done;
  // Equal times on both sides not yet seen to hold equal texts: fetched and told apart by text.
  std::set<std::string> ties;
  Agreed agreed_before;  // the record as the run found it
  Agreed agreed;         // what still holds of it
};

// Chooses what happens to one id from its three possible traces; null means there is none. It only
// fills the plan and touches no file, so the choice can be made under the lock and carried out
// later.
void decide(const std::string& id, const Notat* local, const std::int64_t* tombstone, const NotatHode* head,
            Plan& plan) {
  const bool live = head != nullptr && !head->slettet;
  if (local == nullptr) {
    if (tombstone == nullptr) {
      if (live) plan.fetch.push_back(id);
      return;
    }
    plan.tombstones_done.push_back(id);
    if (live) {
      // An equal time goes to the delete. With a tombstone at 500, a row of 500 is sent as
      // deleted, while a row of 501 was edited after the delete and comes back.
      if (*tombstone >= head->oppdatert) {
        plan.send.push_back(deletion_row(id, *tombstone));
      } else {
        plan.fetch.push_back(id);
      }
    }
    return;
  }
  // A note that exists here outranks its own tombstone, which is therefore settled whatever the
  // note's fate below.
  if (tombstone != nullptr) plan.tombstones_done.push_back(id);
  // An oversized note is neither sent nor overwritten nor deleted here, even when the table has a
  // newer row.
  if (!eligible(*local)) return;
  if (head == nullptr) {
    // A note that is blank and unknown to the table stays local until it has text.
    if (!base::unicode::trim(local->tekst).empty()) plan.send.push_back(note_row(*local));
  } else if (head->slettet) {
    // The delete wins a tie here too. With `slettet` at 700, a note of 700 is removed, and one of
    // 701 is sent and brings the row back to life.
    if (local->endret <= *head->slettet) {
      plan.local_delete.insert(id);
    } else {
      plan.send.push_back(note_row(*local));
    }
  } else if (local->endret < head->oppdatert) {
    plan.fetch.push_back(id);
  } else if (local->endret > head->oppdatert) {
    plan.send.push_back(note_row(*local));
  } else if (const auto seen = plan.agreed_before.find(id);
             seen != plan.agreed_before.end() && seen->second == local->endret) {
    // Only entries confirmed in this run are carried over. An id that was edited, fetched or
    // deleted drops out of the record by not being added here.
    plan.agreed.emplace(id, local->endret);
  } else {
    plan.fetch.push_back(id);
    plan.ties.insert(id);
  }
}

// How a tie of equal times was told apart.
enum class Tie { Moved, Same, Taken, Bumped };

// One rule on every device: the text that sorts later byte by byte wins. The table's text is
// taken under the same time; a text of this folder that wins goes up one millisecond past it, so
// the other devices take it. A note changed here meanwhile is the next run's to decide.
base::Result<std::pair<Tie, Notat>, SyncCode> settle_tie(const fs::path& dir, const ServerNotat& note) {
  auto held = notes_lock().lock();
  const std::optional<Notat> local = read_note(dir, note.id);
  // Moved covers a note deleted, edited or grown too long since the plan, and a row deleted since
  // its head was read. Nothing is written or recorded for it.
  if (!local || note.slettet || local->endret != note.oppdatert || !eligible(*local))
    return std::pair(Tie::Moved, Notat{});
  if (local->tekst == note.tekst) return std::pair(Tie::Same, *local);
  Notat kept = *local;
  Tie tie = Tie::Taken;
  // std::string compares its bytes as unsigned, so every device orders the same two texts alike,
  // whatever the sign of its char.
  if (note.tekst > local->tekst) {
    kept.tekst = note.tekst;
  } else {
    // Adding one to the largest time would overflow, so such a tie is left alone.
    if (kept.endret == std::numeric_limits<std::int64_t>::max()) return std::pair(Tie::Moved, Notat{});
    // With "b" here and "a" there, both at 1000, this note becomes 1001 and is uploaded; another
    // device still at 1000 then sees a newer row and fetches it.
    kept.endret += 1;
    tie = Tie::Bumped;
  }
  if (!write_note(dir, kept)) return base::err(SyncCode("lagring"));
  return std::pair(tie, kept);
}

// Step 2: the decisions over every id known here or there, under notes_lock.
Plan plan_run(const fs::path& dir, const std::vector<NotatHode>& heads, Tombstones& snapshot) {
  auto held = notes_lock().lock();
  // The caller keeps this copy so that clear_settled_tombstones can later tell an untouched
  // tombstone from one set anew.
  snapshot = read_tombstones(dir);
  Plan plan;
  plan.agreed_before = read_agreed(dir);
  std::unordered_map<std::string, Notat> local;
  for (Notat& note : list_notes(dir)) {
    // The id is copied first, since the note it belongs to is moved in the same call.
    std::string id = note.id;
    local.emplace(std::move(id), std::move(note));
  }
  // Keys and pointers refer into `heads`, which must outlive this map and stay unchanged while it
  // is used.
  std::unordered_map<std::string_view, const NotatHode*> remote;
  for (const NotatHode& head : heads) remote.emplace(head.id, &head);

  // The ordered set visits an id once however many sides know it, and gives the plan's lists their
  // ascending order.
  std::set<std::string> ids;
  for (const auto& [id, _] : local) ids.insert(id);
  for (const NotatHode& head : heads) ids.insert(head.id);
  for (const auto& [id, _] : snapshot) ids.insert(id);

  for (const std::string& id : ids) {
    const auto l = local.find(id);
    const auto t = snapshot.find(id);
    const auto h = remote.find(id);
    decide(id, l != local.end() ? &l->second : nullptr, t != snapshot.end() ? &t->second : nullptr,
           h != remote.end() ? h->second : nullptr, plan);
  }
  return plan;
}

// Step 7: the settled tombstones go, each only while it still has the time the run saw.
base::Result<void, SyncCode> clear_settled_tombstones(const fs::path& dir, const std::vector<std::string>& done,
                                                      const Tombstones& snapshot) {
  auto held = notes_lock().lock();
  Tombstones current = read_tombstones(dir);
  bool removed = false;
  for (const std::string& id : done) {
    const auto now = current.find(id);
    const auto then = snapshot.find(id);
    // A note deleted again during the run has a new time: seen at 500 and now at 900, its
    // tombstone stays for the next run to send.
    if (now != current.end() && then != snapshot.end() && now->second == then->second) {
      current.erase(now);
      removed = true;
    }
  }
  if (removed && !write_tombstones(dir, current)) return base::err(SyncCode("lagring"));
  return {};
}

// Runs a request task on the shared runtime and waits for it on this (plain) thread.
template <class T>
base::Result<T, konto::BackendError> block_on(base::Task<base::Result<T, konto::BackendError>> task) {
  auto joined = std::move(base::shared_runtime().spawn(std::move(task))).wait();
  // A task that ended without a result is reported as a network failure, so callers have one kind
  // of error to handle.
  if (!joined) return base::err(konto::BackendError::network());
  return std::move(*joined);
}

// Sends {"data":{"kvisla_notat_synk":true}} or false; notes_sync_pass later reads the value back
// through the user's metadata.
base::Result<void, konto::BackendError> put_notes_switch(const konto::BackendConfig& config, std::string token,
                                                         bool on) {
  json::Value inner = json::Value::object();
  inner.set("kvisla_notat_synk", on);
  json::Value body = json::Value::object();
  body.set("data", std::move(inner));
  auto answer = block_on(konto::backend_request(config, konto::project_url(config, "/auth/v1/user"), "PUT", &body,
                                                std::move(token)));
  if (!answer) return base::err(answer.error());
  if (!konto::is_success(answer->status)) return base::err(konto::backend_error(answer->status, answer->text));
  return {};
}

}  // namespace

base::PoisonMutex<std::optional<base::Sender<NotesWake>>>& notes_sync_sender() {
  static base::PoisonMutex<std::optional<base::Sender<NotesWake>>> sender;
  return sender;
}

void nudge_notes_sync(bool snart) { nudge_worker(notes_sync_sender(), NotesWake{snart}); }

base::Result<bool, SyncCode> apply_remote_note(const fs::path& dir, const ServerNotat& note) {
  auto held = notes_lock().lock();
  const std::optional<Notat> local = read_note(dir, note.id);
  if (note.slettet) {
    // An edit made after the delete keeps the note; the next run finds it newer than the row's
    // `slettet` and sends it.
    if (!local || local->endret > *note.slettet) return false;
    // No tombstone is left behind, as the table already holds this delete.
    if (!delete_note_file(dir, note.id)) return base::err(SyncCode("lagring"));
    return true;
  }
  // Equal times count as nothing to take; ties with differing texts go through settle_tie instead.
  if (local && local->endret >= note.oppdatert) return false;
  // The local `opprettet` is kept, so a note does not change its place in the list, which is
  // ordered by that time.
  const Notat taken{note.id, note.tekst, local ? local->opprettet : note.opprettet, note.oppdatert};
  if (!write_note(dir, taken)) return base::err(SyncCode("lagring"));
  return true;
}

// The order matters: tombstones are cleared only after the upload succeeded, so a failed run still
// has its deletes to send next time. Rows already taken in before an error stay, and the next run
// plans from the files as they then are.
base::Result<NotatSynkUtfall, SyncCode> run_notes_sync(const konto::BackendConfig& config, std::string_view token,
                                                       const fs::path& dir, const NotesSyncHooks& hooks) {
  auto heads = list_remote_heads(config, token);
  if (!heads) {
    base::log::info(kLog, "Notes sync: heads failed ({})", heads.error());
    return base::err(heads.error());
  }
  Tombstones snapshot;
  Plan plan = plan_run(dir, *heads, snapshot);

  std::vector<ServerNotat> fetched;
  if (!plan.fetch.empty()) {
    auto got = fetch_remote_notes(config, token, plan.fetch);
    if (!got) {
      base::log::info(kLog, "Notes sync: fetch failed ({})", got.error());
      return base::err(got.error());
    }
    fetched = std::move(*got);
  }
  if (hooks.after_fetch) hooks.after_fetch();

  NotatSynkUtfall outcome;
  auto take = [&](const ServerNotat& note) -> base::Result<void, SyncCode> {
    auto changed = apply_remote_note(dir, note);
    if (!changed) return base::err(changed.error());
    if (*changed) ++outcome.hentet;
    return {};
  };
  for (const ServerNotat& note : fetched) {
    if (plan.ties.contains(note.id)) {
      auto settled = settle_tie(dir, note);
      if (!settled) return base::err(settled.error());
      const auto& [tie, kept] = *settled;
      // Only texts seen equal enter the record. A Taken note has equal times at the next run, is
      // fetched once more, and is recorded then.
      if (tie == Tie::Same) plan.agreed.emplace(note.id, kept.endret);
      if (tie == Tie::Taken) ++outcome.hentet;
      // Joins the upload below. It is not counted as `hentet`, because the note's text here did
      // not change.
      if (tie == Tie::Bumped) plan.send.push_back(note_row(kept));
      continue;
    }
    if (auto taken = take(note); !taken) return base::err(taken.error());
  }
  for (const NotatHode& head : *heads) {
    if (!plan.local_delete.contains(head.id)) continue;
    // A delete needs no text, so the row is built from its head and no fetch is made.
    // apply_remote_note still compares times, which spares a note edited since the plan.
    if (auto taken = take(ServerNotat{head.id, "", head.oppdatert, head.oppdatert, head.slettet}); !taken)
      return base::err(taken.error());
  }
  outcome.lokalt_endret = outcome.hentet > 0;

  if (!plan.send.empty()) {
    if (auto sent = upload_note_rows(config, token, plan.send); !sent) {
      base::log::info(kLog, "Notes sync: upload failed ({})", sent.error());
      return base::err(sent.error());
    }
  }
  outcome.sendt = plan.send.size();

  if (!plan.tombstones_done.empty()) {
    if (auto cleared = clear_settled_tombstones(dir, plan.tombstones_done, snapshot); !cleared)
      return base::err(cleared.error());
  }
  // Skips the write in the usual case where nothing changed. Removed entries also make the maps
  // differ, so stale ids leave the file.
  if (plan.agreed != plan.agreed_before) {
    auto held = notes_lock().lock();
    write_agreed(dir, plan.agreed);
  }
  base::log::info(kLog, "Notes sync: {} up, {} taken, {} tombstones done", plan.send.size(), outcome.hentet,
                  plan.tombstones_done.size());
  return outcome;
}

bool read_notes_sync_state(const fs::path& dir) {
  auto bytes = base::read_file(dir / kSyncFlagFile);
  if (!bytes) return false;
  // Repeated keys are kept so that the loop can see a second `pa` and refuse the file; a
  // contradictory flag then reads as off.
  auto tree = json::parse(*bytes, json::RepeatedKeys::Keep);
  if (!tree || !tree->is_object()) return false;
  const json::Value* pa = nullptr;
  for (const json::Member& m : tree->as_object()) {
    if (m.key != "pa") continue;
    if (pa != nullptr) return false;  // a repeated `pa` is no answer
    pa = &m.value;
  }
  return pa != nullptr && pa->is_bool() && pa->as_bool();
}

void write_notes_sync_flag(const fs::path& dir, bool on) {
  std::error_code ec;
  // A missing file also reads as off, so its existence is asked separately; otherwise the first
  // "off" would never be stored.
  if (read_notes_sync_state(dir) == on && fs::exists(dir / kSyncFlagFile, ec)) return;
  fs::create_directories(dir, ec);
  (void)vimse::write_file_atomically(dir / kSyncFlagFile, on ? R"({"pa":true})" : R"({"pa":false})");
}

base::Result<konto::User, konto::BackendError> fetch_auth_user(const konto::BackendConfig& config,
                                                               std::string_view token) {
  auto answer = block_on(konto::backend_request(config, konto::project_url(config, "/auth/v1/user"), "GET", nullptr,
                                                std::string(token)));
  if (!answer) return base::err(answer.error());
  if (!konto::is_success(answer->status)) return base::err(konto::backend_error(answer->status, answer->text));
  return konto::parse_user(answer->text);
}

base::PoisonMutex<bool>& notes_sync_run_lock() {
  static base::PoisonMutex<bool> lock;
  return lock;
}

// The callbacks hold references to the app and its clock, so the app must outlive the returned
// env.
NotesSyncEnv app_notes_sync_env(shell::App& app) {
  const base::Clock& clock = clock_of(app);
  NotesSyncEnv env;
  env.data_dir = [] { return vimse::app_data_dir(); };
  env.refresh_token = [&app] { konto::refresh_access_token_blocking(app); };
  env.account = [&clock] {
    ensure_session_loaded(clock.wall());
    return current_account();
  };
  env.backend = &konto::default_backend_config();
  env.clock = &clock;
  env.notes_changed = [&app] { app.emit(kNotesChangedEvent, "null"); };
  return env;
}

base::Result<bool, SyncCode> notes_sync_pass(const NotesSyncEnv& env) {
  // Taken before the start is stamped, so a pass that waited for another one records when its own
  // work began.
  auto run = notes_sync_run_lock().lock();
  const base::Clock& clock = clock_in(env);
  record().lock()->startet = clock.monotonic();

  auto data_dir = env.data_dir();
  if (!data_dir) return base::err(SyncCode("data"));
  // Must come before account(), so that the account read next carries the renewed token.
  if (env.refresh_token) env.refresh_token();
  const std::optional<CurrentAccount> account = env.account();
  if (!account || !account->access_token) return base::err(SyncCode("ikke_innlogget"));
  const std::string& token = *account->access_token;
  const fs::path dir = notes_dir(*data_dir, account->user_id);

  bool read_switch = false;
  {
    auto r = record().lock();
    read_switch = !r->bryter_konto || *r->bryter_konto != account->user_id ||
                  clock.monotonic() - r->bryter_lest >= kSwitchFresh;
  }
  if (read_switch) {
    auto user = fetch_auth_user(*env.backend, token);
    if (!user) {
      // A failed read does not stop the pass: it goes on with the flag last stored in "synk.json".
      // The read time stays old, so the next pass asks again.
      base::log::info(kLog, "Notes sync: the account's switch was not read");
    } else {
      // An account that has never set the switch counts as off.
      write_notes_sync_flag(dir, user->user_metadata.kvisla_notat_synk.value_or(false));
      auto r = record().lock();
      r->bryter_konto = account->user_id;
      r->bryter_lest = clock.monotonic();
    }
  }
  if (!read_notes_sync_state(dir)) return false;

  auto outcome = run_notes_sync(*env.backend, token, dir, env.hooks);
  {
    auto r = record().lock();
    if (outcome) {
      r->sist = unix_ms(clock);
      r->feil.reset();
    } else {
      r->feil = std::string(outcome.error());
    }
  }
  if (!outcome) return base::err(outcome.error());
  if (outcome->lokalt_endret && env.notes_changed) env.notes_changed();
  return outcome->lokalt_endret;
}

void notes_sync_loop(const base::Receiver<NotesWake>& wake, const base::Clock& clock,
                     const std::function<void()>& pass, const std::function<void()>& waiting) {
  // `deadline` is the time of the next pass. A timeout and a wake-up asking now both fall through
  // to the pass; only a closed channel ends the loop.
  base::Instant deadline = clock.monotonic() + kFirstPass;
  for (;;) {
    if (waiting) waiting();
    auto got = wake.recv_until(clock, deadline);
    if (got) {
      // Soon never moves the deadline later, so a burst of edits gives one pass.
      if (got->snart) {
        // With the deadline at 300 s, a wake-up at 100 s moves it to 103 s, and another at 102 s
        // leaves it at 103 s.
        deadline = std::min(deadline, clock.monotonic() + kSoon);
        continue;
      }
    } else if (got.error() == base::RecvError::Closed) {
      return;
    }
    run_logged(kLog, "Notes sync: ", pass);
    // Counted from the end of the pass, so a slow one is not followed at once by the next.
    deadline = clock.monotonic() + kPeriod;
  }
}

void notes_sync_loop(shell::App& app, base::Receiver<NotesWake> wake) {
  const NotesSyncEnv env = app_notes_sync_env(app);
  notes_sync_loop(wake, clock_in(env), [&env] { (void)notes_sync_pass(env); });
}

bool notes_sync_now(const NotesSyncEnv& env) {
  const base::Clock& clock = clock_in(env);
  {
    auto r = record().lock();
    const base::Instant now = clock.monotonic();
    // A pass begun at 100 s turns away a call at 114 s and lets one at 115 s through. A start
    // later than `now` also counts as recent. The lock is released before the pass, which takes it
    // again itself.
    if (r->startet && (*r->startet > now || now - *r->startet < kCommandGuard)) return false;
  }
  auto changed = notes_sync_pass(env);
  return changed && *changed;
}

bool set_notes_sync(const NotesSyncEnv& env, bool pa) {
  const base::Clock& clock = clock_in(env);
  if (env.refresh_token) env.refresh_token();
  const std::optional<CurrentAccount> account = env.account();
  if (!account || !account->access_token) return false;
  // The server comes first: when it refuses, the local flag and the record stay as they were.
  if (!put_notes_switch(*env.backend, *account->access_token, pa)) return false;
  if (auto data_dir = env.data_dir()) write_notes_sync_flag(notes_dir(*data_dir, account->user_id), pa);
  {
    auto r = record().lock();
    // Counts as a fresh read, so the pass asked for below goes by the flag just written instead of
    // asking the server.
    r->bryter_konto = account->user_id;
    r->bryter_lest = clock.monotonic();
    r->feil.reset();
  }
  if (pa) nudge_notes_sync(false);
  return true;
}

NotatSynkStatus notes_sync_status(const NotesSyncEnv& env) {
  NotatSynkStatus status;
  const std::optional<CurrentAccount> account = env.account();
  status.innlogget = account.has_value();
  if (account) {
    // Without an account or a data folder, `pa` keeps its default and shows as off.
    if (auto data_dir = env.data_dir()) status.pa = read_notes_sync_state(notes_dir(*data_dir, account->user_id));
  }
  auto r = record().lock();
  status.sist = r->sist;
  status.feil = r->feil;
  return status;
}

void reset_notes_sync_record_for_tests() { *record().lock() = NotatSynkMinne{}; }

}  // namespace kvisl::notat
