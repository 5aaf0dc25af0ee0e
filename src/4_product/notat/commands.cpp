/*
 * Creates, saves, deletes and restores notes in a given folder, and wraps these steps for the
 * application by first finding the current owner's folder. Save, delete and restore read the clock
 * and the stored state under the shared notes lock, choose a time later than what they replace,
 * and ask for a sync pass once the lock is released. A tombstone and a note file are two separate
 * writes, so their order decides what a failure between them leaves behind. Errors travel as
 * strings, either fixed codes or the text of a file error.
 */
#include "4_product/notat/commands.hpp"

#include <algorithm>
#include <limits>

#include "base/ids.hpp"
#include "base/crypto.hpp"
#include "base/encoding.hpp"
#include "2_tools/dict_store/store.hpp"
#include "4_product/notat/synk.hpp"
#include "base/unicode.hpp"

namespace kvisl::notat {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kIdBytes = 9;

// One millisecond past t, so a change is always newer than what it follows.
std::int64_t past(std::int64_t t) { return t == std::numeric_limits<std::int64_t>::max() ? t : t + 1; }

// The result type is whatever Result the work returns, so its error must be constructible from the
// folder's error string. Without a folder the work never runs.
template <class F>
auto in_current_dir(shell::App& app, F&& work) -> decltype(work(std::declval<const fs::path&>())) {
  auto dir = current_notes_dir(app);
  if (!dir) return base::err(std::move(dir).error());
  return work(*dir);
}

// The current folder when it is the owner's the page showed.
template <class F>
auto in_owners_dir(shell::App& app, const std::optional<std::string>& owner, F&& work)
    -> decltype(work(std::declval<const fs::path&>())) {
  return in_current_dir(app, [&](const fs::path& dir) -> decltype(work(dir)) {
    // The owner is checked against the very folder the work then gets. Resolving the folder a
    // second time would let an account change slip in between the check and the write.
    if (owner && *owner != notes_owner_of(dir)) return base::err(std::string(kOtherOwner));
    return work(dir);
  });
}

}  // namespace

std::string new_note_id() { return base::unique_id(base::random_spelling("", kIdBytes)); }

std::vector<NotatKort> note_cards(const fs::path& dir) {
  std::vector<NotatKort> cards;
  for (const Notat& note : list_notes(dir)) cards.push_back(note_card(note));
  return cards;
}

base::Result<Notat, std::string> make_note(const fs::path& dir, const base::Clock& clock) {
  const std::int64_t now = unix_ms(clock);
  Notat note{new_note_id(), "", now, now};
  // The empty note is stored without asking for a sync; the first save that changes its text does
  // that.
  auto held = notes_lock().lock();
  if (auto written = write_note(dir, note, clock); !written) return base::err(std::move(written).error());
  return note;
}

base::Result<Notat, std::string> save_note(const fs::path& dir, const std::string& id, const std::string& tekst,
                                           const base::Clock& clock) {
  Notat note;
  {
    auto held = notes_lock().lock();
    const std::int64_t now = unix_ms(clock);
    // Exactly 400,000 characters still pass. The check comes before any read or write, so a
    // refused text leaves the stored note as it was.
    if (base::unicode::char_count(tekst) > kMostNoteChars) return base::err(std::string("for_langt"));
    const Tombstones tombstones = read_tombstones(dir);
    std::optional<Notat> old = read_note(dir, id);
    if (old && old->tekst == tekst) {
      // This return sits inside the locked block, so the lock is released by hand to keep the
      // nudge outside it.
      held.unlock();
      nudge_notes_sync(true);
      return std::move(*old);
    }
    if (old) {
      // The creation time stays. With an old endret of 5000, a clock at 9000 gives 9000, while a
      // clock set back to 4000 gives 5001, so the edit still counts as newer.
      note = Notat{old->id, tekst, old->opprettet, std::max(past(old->endret), now)};
    } else {
      // A note deleted here stays deleted: an autosave from a page that still shows it, landing
      // after the delete, answers that it is gone instead of writing it back. The undo writes it
      // again on purpose.
      if (tombstones.contains(id)) return base::err(std::string(kNoteDeleted));
      note = Notat{id, tekst, now, now};
    }
    // An invalid id reads as no note above and is refused here, as write_note checks it before
    // touching the disk.
    if (auto written = write_note(dir, note, clock); !written) return base::err(std::move(written).error());
  }
  nudge_notes_sync(true);
  return note;
}

base::Result<std::optional<Notat>, std::string> delete_note(const fs::path& dir, const std::string& id,
                                                            const base::Clock& clock) {
  std::optional<Notat> note;
  {
    auto held = notes_lock().lock();
    // The tombstone is dated by the later of this time and one past the note's endret: a note
    // changed at 8000 and deleted with the clock at 7000 gets 8001.
    const std::int64_t now = unix_ms(clock);
    note = read_note(dir, id);
    // A second delete of the same note ends here as a success with no note, and leaves the first
    // tombstone's time alone.
    if (!note) return std::optional<Notat>();
    // The tombstone first: were the file removed and the tombstone then not stored, the next sync
    // would fetch the note back from the account.
    Tombstones tombstones = add_tombstone(read_tombstones(dir), id, std::max(now, past(note->endret)));
    if (auto stored = write_tombstones(dir, tombstones, clock); !stored) return base::err(std::move(stored).error());
    if (auto removed = delete_note_file(dir, id); !removed) return base::err(std::move(removed).error());
  }
  nudge_notes_sync(true);
  // The caller gets the whole note because the tombstone keeps only its id and time, and
  // restore_note needs the text.
  return note;
}

base::Result<Notat, std::string> restore_note(const fs::path& dir, const Notat& notat, const base::Clock& clock) {
  Notat note;
  {
    auto held = notes_lock().lock();
    const std::int64_t now = unix_ms(clock);
    if (!is_valid_note_id(notat.id)) return base::err(std::string(kInvalidId));
    if (auto there = read_note(dir, notat.id)) return std::move(*there);
    Tombstones tombstones = read_tombstones(dir);
    const auto t = tombstones.find(notat.id);
    const bool had = t != tombstones.end();
    const std::int64_t deleted_at = had ? t->second : 0;
    if (had) tombstones.erase(t);
    // The new time passes both the tombstone and the note: deleted at 8001, last changed at 8000
    // and with the clock at 7500, the note gets 8002. Without a tombstone the 0 leaves the note's
    // own endret to decide.
    note = Notat{notat.id, notat.tekst, notat.opprettet, std::max(past(std::max(deleted_at, notat.endret)), now)};
    // The note is written before its tombstone is dropped. If the second write fails, both remain
    // and the note has the later time; in the other order a failed note write would leave neither.
    if (auto written = write_note(dir, note, clock); !written) return base::err(std::move(written).error());
    if (had) {
      if (auto stored = write_tombstones(dir, tombstones, clock); !stored) return base::err(std::move(stored).error());
    }
  }
  nudge_notes_sync(true);
  return note;
}

std::string notes_owner_of(const fs::path& dir) { return dir.filename().string(); }

base::Result<std::string, std::string> notes_owner(shell::App& app) {
  // The return type is spelled out because in_current_dir takes its own from it, and a plain
  // string could not carry the folder's error.
  return in_current_dir(app, [](const fs::path& dir) -> base::Result<std::string, std::string> {
    return notes_owner_of(dir);
  });
}

base::Result<std::vector<NotatKort>, std::string> notes_list(shell::App& app) {
  return in_current_dir(app, [](const fs::path& dir) -> base::Result<std::vector<NotatKort>, std::string> {
    return note_cards(dir);
  });
}

base::Result<std::optional<Notat>, std::string> notes_get(shell::App& app, const std::string& id) {
  return in_current_dir(app, [&](const fs::path& dir) -> base::Result<std::optional<Notat>, std::string> {
    return read_note(dir, id);
  });
}

base::Result<Notat, std::string> notes_new(shell::App& app) {
  return in_current_dir(app, [&](const fs::path& dir) { return make_note(dir, clock_of(app)); });
}

base::Result<Notat, std::string> notes_save(shell::App& app, const std::string& id, const std::string& tekst,
                                            const std::optional<std::string>& owner) {
  return in_owners_dir(app, owner, [&](const fs::path& dir) { return save_note(dir, id, tekst, clock_of(app)); });
}

base::Result<std::optional<Notat>, std::string> notes_delete(shell::App& app, const std::string& id) {
  return in_current_dir(app, [&](const fs::path& dir) { return delete_note(dir, id, clock_of(app)); });
}

base::Result<Notat, std::string> notes_restore(shell::App& app, const Notat& notat,
                                               const std::optional<std::string>& owner) {
  return in_owners_dir(app, owner, [&](const fs::path& dir) { return restore_note(dir, notat, clock_of(app)); });
}

}  // namespace kvisl::notat
