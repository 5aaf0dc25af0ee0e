#include "4_product/mote/store.hpp"

#include <algorithm>

#include "shell/application.hpp"
#include "base/fs.hpp"
#include "1_ground/env/portable.hpp"
#include "1_ground/application/window_show.hpp"
#include "2_tools/dict_store/owner_data.hpp"
#include "2_tools/konto/account.hpp"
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

bool is_bullet(char32_t c) { return c == U'*' || c == U'-' || c == U'•'; }

std::string_view without_bullets(std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::size_t next = pos;
    if (!is_bullet(base::unicode::next_char(line, next))) break;
    pos = next;
  }
  return line.substr(pos);
}

// A name's words start with capitals; a role's need not.
bool reads_as_name(std::string_view piece) {
  bool word_start = true;
  bool any = false;
  for (std::size_t pos = 0; pos < piece.size();) {
    const char32_t c = base::unicode::next_char(piece, pos);
    if (base::unicode::is_white_space(c)) {
      word_start = true;
      continue;
    }
    if (word_start && !base::unicode::is_uppercase(c)) return false;
    word_start = false;
    any = true;
  }
  return any;
}

void read_participant_line(std::string_view line, std::vector<referat::Deltaker>& out) {
  line = base::unicode::trim(without_bullets(base::unicode::trim(line)));
  if (line.empty()) return;
  // A colon or an en dash sets the role apart.
  for (std::size_t pos = 0; pos < line.size();) {
    const std::size_t at = pos;
    const char32_t c = base::unicode::next_char(line, pos);
    if (c != U':' && c != U'–') continue;
    const std::string_view name = base::unicode::trim(line.substr(0, at));
    if (!name.empty()) out.push_back({std::string(name), std::string(base::unicode::trim(line.substr(pos)))});
    return;
  }
  std::vector<std::string_view> pieces;
  for (std::size_t from = 0;;) {
    const std::size_t cut = line.find_first_of(",;", from);
    const std::string_view piece = base::unicode::trim(line.substr(from, cut == std::string_view::npos ? cut : cut - from));
    if (!piece.empty()) pieces.push_back(piece);
    if (cut == std::string_view::npos) break;
    from = cut + 1;
  }
  if (pieces.empty()) return;
  // Names after the comma (or semicolon) are more people («Kari, Ola, Per»); anything else is the first one's role
  // («Ada Berg, prosjektleder»).
  if (std::all_of(pieces.begin() + 1, pieces.end(), reads_as_name)) {
    for (std::string_view p : pieces) out.push_back({std::string(p), {}});
    return;
  }
  std::string role;
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    if (k > 1) role += ", ";
    role += pieces[k];
  }
  out.push_back({std::string(pieces.front()), std::move(role)});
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
