#pragma once
// The notes on disk: one folder per owner under "notater", one JSON file per note in its "n"
// folder, the tombstones of deleted notes in "graver.json", and the one lock that orders every
// change to them. There is no index or cache: the files are the notes.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"

namespace shell {
class App;
}

namespace kvisl::notat {

struct Notat {
  std::string id;
  std::string tekst;
  std::int64_t opprettet = 0;  // Unix milliseconds
  std::int64_t endret = 0;     // Unix milliseconds

  friend bool operator==(const Notat&, const Notat&) = default;
};

// One row of the notes list.
struct NotatKort {
  std::string id;
  std::string tittel;  // the first line, at most 120 characters
  std::string utdrag;  // what follows, on one line, at most 160 characters
  std::int64_t opprettet = 0;
  std::int64_t endret = 0;

  friend bool operator==(const NotatKort&, const NotatKort&) = default;
};

// Note id to the Unix millisecond of its delete, in byte order of the ids.
using Tombstones = std::map<std::string, std::int64_t>;

inline constexpr std::string_view kNotesFolder = "notater";
inline constexpr std::string_view kNoAccountKey = "uten-konto";
inline constexpr std::string_view kTombstonesFile = "graver.json";
inline constexpr std::size_t kMaxTombstones = 5000;
// The text every operation that takes an id refuses a broken one with.
inline constexpr std::string_view kInvalidId = "ugyldig_id";

// The current time as the note features take it: Unix milliseconds of the clock's wall time,
// 0 before 1970.
std::int64_t unix_ms(const base::Clock& clock);

// data_dir / "notater" / owner key: "uten-konto" without an account or for an empty id, else the
// word list's owner key of the id.
std::filesystem::path notes_dir(const std::filesystem::path& data_dir, const std::optional<std::string>& account_id);

// The signed-in owner's notes folder in the application data folder (the stored session loaded
// first), or the data folder's failure text.
base::Result<std::filesystem::path, std::string> current_notes_dir(shell::App& app);
// The same over a resolved (or failed) data folder, with the clock the session load is stamped by.
base::Result<std::filesystem::path, std::string> current_notes_dir(
    const base::Result<std::filesystem::path, std::string>& data_dir, const base::Clock& clock);

// 1 to 64 bytes of ASCII letters, digits, "-" and "_".
bool is_valid_note_id(std::string_view id);

// dir / "n" / id ".json", or none for an id that breaks the rule.
std::optional<std::filesystem::path> note_file_path(const std::filesystem::path& dir, std::string_view id);

// The note, or none when its id is invalid, its file is missing, unreadable or damaged, or the id
// stored in it differs from `id`.
std::optional<Notat> read_note(const std::filesystem::path& dir, std::string_view id);

// Stores the whole note atomically, creating "n" and the folders above it. A file there that does
// not read as a note is first kept beside it ("<id>.json.skadet-<ms>", `clock` giving the ms).
base::Result<void, std::string> write_note(const std::filesystem::path& dir, const Notat& note,
                                           const base::Clock& clock = base::system_clock());

// Removes the note's file; one already missing counts as removed. Leaves the tombstones alone.
base::Result<void, std::string> delete_note_file(const std::filesystem::path& dir, std::string_view id);

// Every readable note of the folder: newer `opprettet` first, equal ones by id.
std::vector<Notat> list_notes(const std::filesystem::path& dir);

NotatKort note_card(const Notat& note);

// The tombstones; empty when "graver.json" is missing or damaged.
Tombstones read_tombstones(const std::filesystem::path& dir);

// Stores the map as "graver.json", creating dir. A "graver.json" that exists but does not read is
// first moved aside to "graver.json.skadet-<ms>" (a name of its own, `clock` giving the ms) with a
// warning, so the deletes it holds are not lost without trace; when it cannot be moved, nothing is
// written and the error is returned.
base::Result<void, std::string> write_tombstones(const std::filesystem::path& dir, const Tombstones& tombstones,
                                                 const base::Clock& clock = base::system_clock());

// Sets the id's time; past 5000 entries, the oldest times go (among equal times, the higher ids).
Tombstones add_tombstone(Tombstones tombstones, std::string_view id, std::int64_t time);

// Held for every read-decide-write step over note files and "graver.json" (the note commands, the
// sync's take-in and clean-up, the account's move and removal of notes folders). Never taken twice
// by one holder; a poisoned lock is taken over and used.
base::PoisonMutex<bool>& notes_lock();

}  // namespace kvisl::notat

template <>
struct base::json::RecordDesc<kvisl::notat::Notat> {
  using T = kvisl::notat::Notat;
  static constexpr std::string_view name = "Notat";
  static constexpr std::string_view location = "src/kvisl/notat/mod:39:63";
  static constexpr std::string_view doc = " One note.";
  static constexpr std::array docs = {vimse::bindings::member_doc("opprettet", " Unix ms."),
                                      vimse::bindings::member_doc("endret", " Unix ms of the last edit.")};
  static constexpr auto fields = field_list(field("id", &T::id), field("tekst", &T::tekst),
                                                 field("opprettet", &T::opprettet), field("endret", &T::endret));
};

template <>
struct base::json::RecordDesc<kvisl::notat::NotatKort> {
  using T = kvisl::notat::NotatKort;
  static constexpr std::string_view name = "NotatKort";
  static constexpr std::string_view location = "src/kvisl/notat/mod:1:1";
  static constexpr std::string_view doc =
      " A row of the notes list, with the first line, what follows it, and the\n"
      " times. `opprettet` (created) and `endret` (changed) are the note's times as\n"
      " in `Notat`.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("tittel", " The first line; empty for an empty note."),
      vimse::bindings::member_doc("utdrag", " The text after the first line, on one line, cut short.")};
  static constexpr auto fields =
      field_list(field("id", &T::id), field("tittel", &T::tittel), field("utdrag", &T::utdrag),
                      field("opprettet", &T::opprettet), field("endret", &T::endret));
};
