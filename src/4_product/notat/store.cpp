/*
 * Stores each owner's notes as one JSON file per note in the subfolder n, and the tombstones as a
 * single JSON object in the owner's folder. Paths built from a note id go through note_file_path,
 * which refuses ids that do not fit a plain file name. Readers treat a missing or unreadable file
 * as absent, while writers first set an unreadable file aside and then replace the file
 * atomically. None of these functions takes the notes lock itself, so a caller that reads and then
 * writes must hold it across both.
 */
#include "4_product/notat/store.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "1_ground/env/portable.hpp"
#include "base/fs.hpp"
#include "2_tools/dict_store/entries.hpp"
#include "2_tools/dict_store/store.hpp"
#include "2_tools/konto/account.hpp"
#include "base/log.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace kvisl::notat {

namespace fs = std::filesystem;
namespace json = base::json;
namespace uni = base::unicode;

namespace {

constexpr std::string_view kLogTarget = "vimse_app_lib::kvisl::notat";
constexpr std::size_t kTitleChars = 120;
constexpr std::size_t kExcerptChars = 160;

// An id becomes a file name, so dots and path separators are left out and no id can point outside
// its folder.
bool is_id_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string error_text(const std::error_code& ec) { return ec.message(); }

// The words of a text split at runs of White_Space, joined with one space each.
std::string join_words(std::string_view text) {
  std::string out;
  bool gap = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // next_char moves pos past the character, so start to pos spans its bytes and a multi-byte
    // character is copied whole.
    const char32_t c = uni::next_char(text, pos);
    if (uni::is_white_space(c)) {
      // White space is only remembered here. The space is written when the next word begins, so "
      // a \n b " becomes "a b" with nothing at either end.
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out.push_back(' ');
    gap = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

std::optional<Tombstones> parse_tombstones(std::string_view text) {
  // Repeated ids survive the parse so that the loop can let the last one win: {"a":1,"a":2} gives
  // a the time 2.
  auto tree = json::parse(text, json::RepeatedKeys::Keep);
  if (!tree || !tree->is_object()) return std::nullopt;
  Tombstones map;
  for (const json::Member& m : tree->as_object()) {
    const json::Value& v = m.value;
    if (v.kind() == json::Value::Kind::Int) {
      map[m.key] = v.as_i64();
    } else if (v.kind() == json::Value::Kind::UInt &&
               v.as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      // The bound above keeps the cast exact: 9223372036854775807 is accepted, and one more voids
      // the whole file.
      map[m.key] = static_cast<std::int64_t>(v.as_u64());
    } else {
      return std::nullopt;  // later value of a repeated id wins above; any other value spoils the file
    }
  }
  return map;
}

}  // namespace

std::int64_t unix_ms(const base::Clock& clock) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().time_since_epoch()).count();
  // A clock set before 1970 gives 0 instead of a negative time.
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

fs::path notes_dir(const fs::path& data_dir, const std::optional<std::string>& account_id) {
  // An empty account id counts as signed out and shares the folder used when there is no id at
  // all.
  const bool none = !account_id || account_id->empty();
  return data_dir / kNotesFolder / (none ? std::string(kNoAccountKey) : owner_file_key(*account_id));
}

base::Result<fs::path, std::string> current_notes_dir(shell::App& app) {
  return current_notes_dir(vimse::app_data_dir(), clock_of(app));
}

// Taking the data folder and the clock as arguments lets this overload run without an application;
// a failed data folder passes its error on.
base::Result<fs::path, std::string> current_notes_dir(const base::Result<fs::path, std::string>& data_dir,
                                                      const base::Clock& clock) {
  if (!data_dir) return base::err(data_dir.error());
  return notes_dir(*data_dir, signed_in_owner(clock));
}

bool is_valid_note_id(std::string_view id) {
  // The length is counted in bytes. The empty id needs its own test, because all_of is true for an
  // empty range.
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), is_id_byte);
}

std::optional<fs::path> note_file_path(const fs::path& dir, std::string_view id) {
  if (!is_valid_note_id(id)) return std::nullopt;
  return dir / "n" / fmt::format("{}.json", id);
}

std::optional<Notat> read_note(const fs::path& dir, std::string_view id) {
  const auto path = note_file_path(dir, id);
  if (!path) return std::nullopt;
  auto bytes = base::read_file(*path);
  if (!bytes) return std::nullopt;
  auto note = json::from_str<Notat>(*bytes);
  // The id inside must match the file name. A copy named b.json that still holds the id a counts
  // as no note, so the same note cannot be listed twice.
  if (!note || note->id != id) return std::nullopt;
  return std::move(*note);
}

base::Result<void, std::string> write_note(const fs::path& dir, const Notat& note, const base::Clock& clock) {
  const auto path = note_file_path(dir, note.id);
  if (!path) return base::err(std::string(kInvalidId));
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return base::err(error_text(ec));
  // A note file that no longer reads counts as no note, so a save or the sync would write over
  // it: what it still holds (an edit that never reached the account) is kept beside it first.
  auto aside = base::keep_before_writing(
      *path, [](std::string_view text) { return json::from_str<Notat>(text).has_value(); }, "note", kLogTarget, clock);
  // If the old content cannot be set aside, nothing is written, so it is not lost to the new note.
  if (!aside) return base::err(error_text(aside.error()));
  if (auto written = vimse::write_file_atomically(*path, json::to_string(note)); !written) {
    return base::err(error_text(written.error()));
  }
  return {};
}

base::Result<void, std::string> delete_note_file(const fs::path& dir, std::string_view id) {
  const auto path = note_file_path(dir, id);
  if (!path) return base::err(std::string(kInvalidId));
  std::error_code ec;
  fs::remove(*path, ec);  // false without an error when it was already gone
  if (ec && ec != std::errc::no_such_file_or_directory) return base::err(error_text(ec));
  return {};
}

std::vector<Notat> list_notes(const fs::path& dir) {
  std::vector<Notat> notes;
  std::error_code ec;
  fs::directory_iterator it(dir / "n", ec);
  // An owner without the subfolder n, which the first write creates, simply has no notes.
  if (ec) return notes;
  constexpr std::string_view kSuffix = ".json";
  // The increment reports a failure through ec instead of throwing; the loop then ends and the
  // notes read so far are returned.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // A file named just ".json" has no id in front of the suffix and is skipped too.
    if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) continue;
    if (auto note = read_note(dir, std::string_view(name).substr(0, name.size() - kSuffix.size()))) {
      notes.push_back(std::move(*note));
    }
  }
  // Newest created first, so editing a note does not move it. The id settles equal times, which
  // keeps the order independent of how the directory is listed.
  std::stable_sort(notes.begin(), notes.end(), [](const Notat& a, const Notat& b) {
    if (a.opprettet != b.opprettet) return a.opprettet > b.opprettet;
    return a.id < b.id;
  });
  return notes;
}

NotatKort note_card(const Notat& note) {
  // Trimming first means the title comes from the first line that has text: "\n Handle \n melk\n\n
  // brød" gives the title "Handle" and the excerpt "melk brød". Without a newline the whole text
  // is the title's source and the excerpt is empty.
  const std::string_view text = uni::trim(note.tekst);
  const std::size_t newline = text.find('\n');
  const std::string_view first = text.substr(0, newline);
  const std::string_view rest = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
  // The words are joined before the cut, so runs of blanks do not use up the excerpt's 160
  // characters.
  const std::string words = join_words(rest);
  return NotatKort{note.id, std::string(uni::truncate_chars(uni::trim(first), kTitleChars)),
                   std::string(uni::truncate_chars(words, kExcerptChars)), note.opprettet, note.endret};
}

Tombstones read_tombstones(const fs::path& dir) {
  auto bytes = base::read_file(dir / kTombstonesFile);
  if (!bytes) return {};
  auto map = parse_tombstones(*bytes);
  // A file that does not parse gives no tombstones, the same answer as a missing file.
  return map ? std::move(*map) : Tombstones{};
}

base::Result<void, std::string> write_tombstones(const fs::path& dir, const Tombstones& tombstones,
                                                 const base::Clock& clock) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return base::err(error_text(ec));
  const fs::path file = dir / kTombstonesFile;
  // A file that does not read is kept beside it before it is written over.
  auto aside = base::keep_before_writing(
      file, [](std::string_view text) { return parse_tombstones(text).has_value(); }, "tombstone file", kLogTarget,
      clock);
  if (!aside) return base::err(error_text(aside.error()));
  std::string out = "{";
  for (const auto& [id, time] : tombstones) {
    // A length above 1 means that an entry already follows the opening brace, so the first entry
    // gets no comma and an empty map is written as {}.
    if (out.size() > 1) out.push_back(',');
    fmt::format_to(std::back_inserter(out), "{}:{}", json::quote(id), time);
  }
  out.push_back('}');
  if (auto written = vimse::write_file_atomically(file, std::move(out)); !written) {
    return base::err(error_text(written.error()));
  }
  return {};
}

Tombstones add_tombstone(Tombstones tombstones, std::string_view id, std::int64_t time) {
  // The given time replaces an earlier entry for the id even when it is older; callers choose a
  // time that is late enough.
  tombstones.insert_or_assign(std::string(id), time);
  if (tombstones.size() <= kMaxTombstones) return tombstones;
  std::vector<std::pair<std::string, std::int64_t>> entries(std::make_move_iterator(tombstones.begin()),
                                                            std::make_move_iterator(tombstones.end()));
  // Past the limit the latest times are kept and the oldest dropped, which can be the entry just
  // added if its time is the oldest.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  entries.resize(kMaxTombstones);
  return Tombstones(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
}

base::PoisonMutex<bool>& notes_lock() {
  // One lock serves every owner's folder in the process. It is created on the first call, which
  // the language makes thread-safe for a local static.
  static base::PoisonMutex<bool> lock;
  return lock;
}

}  // namespace kvisl::notat
