#include "4_product/mote/store.hpp"

#include <algorithm>

#include "shell/application.hpp"
#include "base/fs.hpp"
#include "1_ground/env/portable.hpp"
#include "1_ground/application/window_show.hpp"
#include "2_tools/dict_store/owner_data.hpp"
#include "2_tools/konto/account.hpp"
#include "base/ascii.hpp"
#include "base/log.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace kvisl::mote {

namespace {

namespace fs = std::filesystem;

base::OnceCell<shell::App*>& shutdown_cell() {
  static base::OnceCell<shell::App*> cell;
  return cell;
}

}  // namespace

std::string_view steg_of(const Status& status) { return base::json::variant_name(status); }

base::PoisonMutex<MeetingsLockTag>& meetings_lock() {
  static auto* lock = new base::PoisonMutex<MeetingsLockTag>;  // detached workers may hold it at exit
  return *lock;
}

bool is_meeting_id(std::string_view id) {
  if (id.size() < 10 || id.size() > 40) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::optional<fs::path> meeting_dir(const fs::path& data_dir, std::string_view id) {
  if (!is_meeting_id(id)) return std::nullopt;
  return data_dir / std::string(kMeetingsFolder) / std::string(id);
}

std::string meeting_meta_file_text(const MoteMeta& meta) { return base::json::to_string_pretty(meta); }
std::string meeting_meta_json(const MoteMeta& meta) { return base::json::to_string(meta); }

base::Result<MoteMeta, std::string> read_meeting_meta(const fs::path& dir) {
  const fs::path path = dir / std::string(kMetaFile);
  auto text = base::read_file(path);
  if (!text) return base::err(fmt::format("{}: {}", path.string(), text.error().message()));
  auto meta = base::json::from_str<MoteMeta>(*text);
  if (!meta) return base::err(meta.error().to_string());
  return std::move(*meta);
}

base::Result<void, std::error_code> write_meeting_meta(const fs::path& dir, const MoteMeta& meta) {
  return vimse::write_file_atomically(dir / std::string(kMetaFile), meeting_meta_file_text(meta));
}

void emit_meeting_changed(shell::App& app, const MoteMeta& meta) {
  // The pages are the signed-in owner's: another owner's meeting is not theirs to hear of.
  auto data = vimse::app_data_dir();
  if (data && !owner_keeps(*data, meta.id, signed_in_owner())) return;
  app.emit("kvisl-mote", meeting_meta_json(meta));
}

base::Result<void, std::string> emit_show_meeting(shell::App& app, const std::optional<std::string>& text) {
  return app.emit_to(vimse::kMainWindowLabel, "kvisl-mote-vis", text ? base::json::quote(*text) : std::string("null"));
}

bool set_meeting_status(shell::App& app, const MoteMeta& meta) {
  auto data = vimse::app_data_dir();
  if (!data) return true;
  auto dir = meeting_dir(*data, meta.id);
  if (!dir) return true;
  std::error_code ec;
  if (!fs::is_directory(*dir, ec)) return true;  // deleted meanwhile
  MoteMeta record = meta;
  base::Result<void, std::error_code> written;
  {
    auto lock = meetings_lock().lock();
    // What the user edits while a worker runs comes from the disk; the rest is the worker's.
    if (auto stored = read_meeting_meta(*dir)) {
      record.tittel = std::move(stored->tittel);
      record.deltakere = std::move(stored->deltakere);
      record.mappe = std::move(stored->mappe);
    }
    written = write_meeting_meta(*dir, record);
  }
  if (!written) {
    base::log::warn(kJobLogTarget, "Meeting: metadata not saved ({})", written.error().message());
    emit_meeting_changed(app, meta);
    return false;
  }
  emit_meeting_changed(app, record);
  return true;
}

base::Result<void, std::error_code> remove_meeting_dir(const fs::path& dir) {
  auto lock = meetings_lock().lock();
  std::error_code ec;
  (void)fs::symlink_status(dir, ec);
  if (ec) return {};  // nothing there: removed already
  fs::remove_all(dir, ec);
  if (ec) return base::err(ec);
  return {};
}

std::vector<std::string> participant_text_lines(std::string_view deltakere) {
  std::vector<std::string> lines;
  for (std::size_t from = 0;;) {
    const std::size_t cut = deltakere.find('\n', from);
    std::string_view line = deltakere.substr(from, cut == std::string_view::npos ? std::string_view::npos : cut - from);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(base::unicode::one_line(line));
    if (cut == std::string_view::npos) return lines;
    from = cut + 1;
  }
}

namespace {

namespace uni = base::unicode;

// Bullets a word processor or a hand writes before a list item, the en and em dash among them.
bool is_bullet(char32_t c) { return c == U'*' || c == U'-' || c == U'•' || c == U'–' || c == U'—'; }

// Characters that show nothing (zero-width spaces and joiners, the zero-width no-break space, a soft
// hyphen): dropped, so «Kari,» and «Ola» with one between read as they look.
bool is_invisible(char32_t c) {
  return c == 0xAD || (c >= 0x200B && c <= 0x200D) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

std::string without_invisibles(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t pos = 0; pos < line.size();) {
    const std::size_t at = pos;
    if (!is_invisible(uni::next_char(line, pos))) out.append(line.substr(at, pos - at));
  }
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The bullets and a list number before a name («- », «• », «– », «1. », «2) »).
std::string_view without_list_marks(std::string_view text) {
  for (;;) {
    text = uni::trim(text);
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t next = pos;
      if (!is_bullet(uni::next_char(text, next))) break;
      pos = next;
    }
    std::size_t digits = pos;
    while (digits < text.size() && is_digit(text[digits])) ++digits;
    if (digits > pos && digits < text.size() && (text[digits] == '.' || text[digits] == ')')) pos = digits + 1;
    if (pos == 0) return text;
    text.remove_prefix(pos);
  }
}

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    if (!uni::is_white_space(uni::next_char(text, pos))) continue;
    if (at > start) words.push_back(text.substr(start, at - start));
    start = pos;
  }
  if (start < text.size()) words.push_back(text.substr(start));
  return words;
}

bool starts_upper(std::string_view word) {
  std::size_t pos = 0;
  return !word.empty() && uni::is_uppercase(uni::next_char(word, pos));
}

// The small words inside a name written in lower case («Anne van der Berg»).
constexpr std::string_view kNameParticles[] = {"van", "von", "der", "den", "de", "du", "da", "di", "del", "la", "le", "af", "ter", "ten"};

// A name's words start with capitals, but for the particles between them; a role's need not.
bool reads_as_name(std::string_view piece) {
  const std::vector<std::string_view> words = words_of(piece);
  if (words.empty() || !starts_upper(words.front()) || !starts_upper(words.back())) return false;
  return std::all_of(words.begin(), words.end(), [](std::string_view w) {
    return starts_upper(w) || std::find(std::begin(kNameParticles), std::end(kNameParticles), w) != std::end(kNameParticles);
  });
}

// The text without a closing «m.fl.» (and more people): the names before it are the line's.
std::string_view without_and_more(std::string_view text) {
  text = uni::trim(text);
  for (std::string_view tail : {"m.fl.", "m. fl.", "m.fl", "mfl.", "mfl", "med flere"}) {
    if (text.size() >= tail.size() && uni::to_lower(text.substr(text.size() - tail.size())) == tail) {
      const std::string_view rest = text.substr(0, text.size() - tail.size());
      if (rest.empty() || rest.back() == ' ' || rest.back() == ',') return uni::trim(base::ascii_trim_end(rest, " ,"));
    }
  }
  return text;
}

// The names of a piece, «og» joining them («Ola og Per»).
std::vector<std::string> names_of(std::string_view text) {
  std::vector<std::string> names;
  std::string current;
  for (std::string_view w : words_of(without_and_more(text))) {
    if (w == "og" || w == "&") {
      if (!current.empty()) names.push_back(std::move(current));
      current.clear();
      continue;
    }
    if (!current.empty()) current += ' ';
    current += w;
  }
  if (!current.empty()) names.push_back(std::move(current));
  return names;
}

// Where the piece's role is set apart: a colon, an opening bracket, an en or em dash, or a hyphen
// with a space beside it («Per - referent»; «Anne-Lise» is a name).
std::size_t role_mark(std::string_view piece) {
  for (std::size_t pos = 0; pos < piece.size();) {
    const std::size_t at = pos;
    const char32_t c = uni::next_char(piece, pos);
    if (c == U':' || c == U'(' || c == U'–' || c == U'—') return at;
    if (c == U'-' && ((at > 0 && piece[at - 1] == ' ') || (pos < piece.size() && piece[pos] == ' '))) return at;
  }
  return std::string_view::npos;
}

// The line's pieces between commas and semicolons outside brackets.
std::vector<std::string_view> pieces_of(std::string_view line) {
  std::vector<std::string_view> pieces;
  int depth = 0;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    const char c = i < line.size() ? line[i] : ',';
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    if ((c != ',' && c != ';') || (depth > 0 && i < line.size())) continue;
    const std::string_view piece = without_list_marks(line.substr(from, i - from));
    if (!piece.empty()) pieces.push_back(piece);
    from = i + 1;
  }
  return pieces;
}

void add_role(referat::Deltaker& person, std::string_view role) {
  if (role.empty()) return;
  if (!person.rolle.empty()) person.rolle += ", ";
  person.rolle += role;
}

// Every name the line holds is a participant. A role is what a colon, a spaced dash or brackets set
// apart, or a piece after a name that does not read as one («Ada Berg, prosjektleder»).
void read_participant_line(std::string_view raw, std::vector<referat::Deltaker>& out) {
  const std::string visible = without_invisibles(raw);
  const std::size_t first = out.size();
  for (std::string_view piece : pieces_of(without_list_marks(visible))) {
    std::string name_part;
    std::string role;
    const std::size_t mark = role_mark(piece);
    if (mark == std::string_view::npos) {
      name_part = piece;
    } else if (piece[mark] == '(') {
      const std::size_t close = piece.find(')', mark);
      role = uni::trim(piece.substr(mark + 1, close == std::string_view::npos ? close : close - mark - 1));
      name_part = std::string(piece.substr(0, mark));
      if (close != std::string_view::npos) name_part += " " + std::string(piece.substr(close + 1));
    } else {
      std::size_t after = mark;
      uni::next_char(piece, after);
      name_part = piece.substr(0, mark);
      role = uni::trim(piece.substr(after));
    }
    const bool set_apart = mark != std::string_view::npos;
    const std::vector<std::string> names = names_of(name_part);
    if (names.empty() && !set_apart) continue;  // «m.fl.» alone
    const bool has_last = out.size() > first;
    if (!names.empty() && (set_apart || !has_last || std::all_of(names.begin(), names.end(), reads_as_name))) {
      for (const std::string& name : names) out.push_back({name, {}});
      add_role(out.back(), role);
    } else if (has_last) {
      // What follows a name and reads as no name is its role.
      add_role(out.back(), set_apart ? std::string_view(role) : piece);
    }
  }
}

}  // namespace

std::vector<referat::Deltaker> read_participants(std::string_view deltakere) {
  std::vector<referat::Deltaker> out;
  for (const std::string& line : participant_text_lines(deltakere)) read_participant_line(line, out);
  return out;
}

std::vector<std::string> participant_names(std::string_view deltakere) {
  std::vector<std::string> names;
  for (referat::Deltaker& d : read_participants(deltakere)) names.push_back(std::move(d.navn));
  return names;
}

std::string read_meeting_notes(const fs::path& dir) {
  auto text = base::read_file(dir / std::string(kNotesFile));
  if (!text || !base::unicode::is_valid_utf8(*text)) return {};
  return std::move(*text);
}

std::vector<fs::path> meeting_folder_paths(const fs::path& data_dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(data_dir / std::string(kMeetingsFolder), ec);
  if (ec) return out;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // The entry's own type: a link to a folder elsewhere is no meeting folder.
    std::error_code type_error;
    const fs::file_status status = it->symlink_status(type_error);
    if (type_error || status.type() != fs::file_type::directory) continue;
    out.push_back(it->path());
  }
  return out;
}

bool is_plain_folder(const fs::path& folder) {
  std::error_code ec;
  return fs::symlink_status(folder, ec).type() == fs::file_type::directory && !ec;
}

bool record_is_folders(const fs::path& folder, const MoteMeta& meta) {
  return is_meeting_id(meta.id) && folder.filename() == meta.id;
}

std::vector<MoteMeta> scan_meetings(const fs::path& data_dir) {
  std::vector<MoteMeta> out;
  for (const fs::path& folder : meeting_folder_paths(data_dir))
    if (auto meta = read_meeting_meta(folder); meta && record_is_folders(folder, *meta)) out.push_back(std::move(*meta));
  std::stable_sort(out.begin(), out.end(), [](const MoteMeta& a, const MoteMeta& b) { return a.startet > b.startet; });
  return out;
}

std::vector<std::string> unreadable_meeting_ids(const fs::path& data_dir) {
  std::vector<std::string> out;
  for (const fs::path& folder : meeting_folder_paths(data_dir)) {
    const std::string name = folder.filename().string();
    if (!is_meeting_id(name)) continue;
    auto meta = read_meeting_meta(folder);
    if (!meta || !record_is_folders(folder, *meta)) out.push_back(name);
  }
  return out;
}

bool owner_keeps(const fs::path& data_dir, std::string_view id, const std::optional<std::string>& owner) {
  auto dir = meeting_dir(data_dir, id);
  return belongs_to(dir ? read_owner_marker(*dir) : std::nullopt, owner);
}

std::optional<fs::path> owned_meeting_dir(const fs::path& data_dir, std::string_view id) {
  if (!owner_keeps(data_dir, id, signed_in_owner())) return std::nullopt;
  return meeting_dir(data_dir, id);
}

std::vector<MoteMeta> meetings_of_owner(const fs::path& data_dir, const std::optional<std::string>& owner) {
  std::vector<MoteMeta> out;
  for (MoteMeta& meta : scan_meetings(data_dir))
    if (owner_keeps(data_dir, meta.id, owner)) out.push_back(std::move(meta));
  return out;
}

bool store_meeting_shutdown_handle(shell::App& app) { return shutdown_cell().set(&app); }

shell::App* meeting_shutdown_handle() {
  auto* held = shutdown_cell().get();
  return held ? *held : nullptr;
}

}  // namespace kvisl::mote
