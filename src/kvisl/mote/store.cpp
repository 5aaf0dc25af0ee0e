/*
 * Keeps one meta.json per meeting folder and announces each status change as an event. Reading
 * goes from text to JSON object to status to record, and a file that fails any of these steps
 * counts as unreadable as a whole. Writing lays the record over the object already on disk, so
 * that members unknown to the record survive. The read, merge and write of a status change share
 * one lock, while the event goes out after it is released.
 */
#include "kvisl/mote/store.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "application.hpp"
#include "env/portable.hpp"
#include "json.hpp"
#include "log.hpp"
#include "settings/settings_store.hpp"

namespace kvisl::mote {

namespace {

using base::json::Value;

constexpr std::string_view kMetaFile = "meta.json";
constexpr std::string_view kJobLogTarget = "vimse_app_lib::kvisl::mote::jobb";

// Serialises every read-change-write of a meta.json.
std::mutex& meetings_lock() {
  // Orders the threads of this process only; it is no lock on the file itself.
  static std::mutex lock;
  return lock;
}

// Used in both directions, by status_json and read_status. A kind without a row would be written
// without its "steg", and the file would then be refused on the next read.
constexpr std::pair<Status::Kind, std::string_view> kSteps[] = {
    {Status::Kind::tar_opp, "tar_opp"}, {Status::Kind::i_ko, "i_ko"},     {Status::Kind::skriver, "skriver"},
    {Status::Kind::lager_referat, "lager_referat"}, {Status::Kind::ferdig, "ferdig"},
    {Status::Kind::feilet, "feilet"},   {Status::Kind::venter, "venter"},
};

// Adds only the member that belongs to the step: skriver at 40 becomes
// {"steg":"skriver","prosent":40}, while ferdig has "steg" alone.
Value status_json(const Status& status) {
  Value out = Value::object();
  for (const auto& [kind, name] : kSteps)
    if (kind == status.kind) out.set("steg", Value(std::string(name)));
  if (status.kind == Status::Kind::skriver) out.set("prosent", Value(status.prosent));
  if (status.kind == Status::Kind::feilet) out.set("feil", Value(status.tekst));
  if (status.kind == Status::Kind::venter) out.set("grunn", Value(status.tekst));
  return out;
}

// The inverse of status_json. An unknown step or a missing companion member gives nothing, which
// makes read_meta_file refuse the whole file.
std::optional<Status> read_status(const Value& v) {
  if (!v.is_object()) return std::nullopt;
  const Value* steg = v.find("steg");
  if (!steg || !steg->is_string()) return std::nullopt;
  Status status;
  bool known = false;
  for (const auto& [kind, name] : kSteps)
    if (name == steg->as_string()) status.kind = kind, known = true;
  if (!known) return std::nullopt;
  // Both "feil" and "grunn" land in tekst; the kind tells which of them it holds.
  const auto text_of = [&](std::string_view key) -> bool {
    const Value* t = v.find(key);
    if (!t || !t->is_string()) return false;
    status.tekst = t->as_string();
    return true;
  };
  if (status.kind == Status::Kind::skriver) {
    const Value* p = v.find("prosent");
    // The range is that of the uint8 field, not of a percentage: without the check 256 would be
    // narrowed to 0.
    if (!p || p->kind() != Value::Kind::UInt || p->as_u64() > 255) return std::nullopt;
    status.prosent = static_cast<std::uint8_t>(p->as_u64());
  }
  if (status.kind == Status::Kind::feilet && !text_of("feil")) return std::nullopt;
  if (status.kind == Status::Kind::venter && !text_of("grunn")) return std::nullopt;
  return status;
}

// An empty file gives an empty string rather than nothing; the JSON parse then turns it down.
std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) return std::nullopt;
  return std::move(text).str();
}

// The file's object when it parses and holds the required members; the record's fields read.
std::optional<std::pair<Value, MoteMeta>> read_meta_file(const std::filesystem::path& dir) {
  auto text = read_whole(dir / std::string(kMetaFile));
  if (!text) return std::nullopt;
  auto parsed = base::json::parse(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Value& v = *parsed;
  const Value* id = v.find("id");
  const Value* tittel = v.find("tittel");
  const Value* startet = v.find("startet");
  const Value* varighet = v.find("varighet_s");
  const Value* status = v.find("status");
  // The title is required although the record does not carry it. The start must be an integer,
  // while the duration may be any number.
  if (!id || !id->is_string() || !tittel || !tittel->is_string() || !startet || !startet->is_integer() ||
      !varighet || !varighet->is_number() || !status)
    return std::nullopt;
  auto read = read_status(*status);
  if (!read) return std::nullopt;
  MoteMeta meta;
  meta.id = id->as_string();
  meta.status = std::move(*read);
  meta.startet = startet->as_i64();
  meta.varighet_s = varighet->as_f64();
  // Flags are optional: a missing member reads as false and does not make the file unreadable.
  const auto flag = [&](std::string_view key) {
    const Value* b = v.find(key);
    return b && b->as_bool();
  };
  meta.behold_lyd = flag("behold_lyd");
  meta.lyd_slettet = flag("lyd_slettet");
  meta.nytt_forsok = flag("nytt_forsok");
  // The object is moved out last, because v and the member pointers above all refer into it.
  return std::make_pair(std::move(*parsed), std::move(meta));
}

// The record's fields written over the stored object; the members this record does not hold
// (the title, the participants, the folder, the work times ...) stay as the file has them.
Value merged_meta(Value stored, const MoteMeta& meta) {
  // With no readable file to build on, the empty title is put in because read_meta_file refuses an
  // object without one.
  if (!stored.is_object()) {
    stored = Value::object();
    stored.set("id", Value(meta.id));
    stored.set("tittel", Value(std::string()));
  }
  stored.set("id", Value(meta.id));
  stored.set("startet", Value(meta.startet));
  stored.set("varighet_s", Value(meta.varighet_s));
  stored.set("status", status_json(meta.status));
  stored.set("behold_lyd", Value(meta.behold_lyd));
  stored.set("lyd_slettet", Value(meta.lyd_slettet));
  stored.set("nytt_forsok", Value(meta.nytt_forsok));
  return stored;
}

base::OnceCell<shell::App*>& shutdown_cell() {
  static base::OnceCell<shell::App*> cell;
  return cell;
}

}  // namespace

// Admits 10 to 40 ASCII letters, digits and hyphens, so an id is always a single folder name:
// "2025-11-01" passes with exactly 10 characters, "2025.11.01" fails on its dots.
bool is_meeting_id(std::string_view id) {
  if (id.size() < 10 || id.size() > 40) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Only builds the path; whether the folder exists is for the caller to check.
base::Result<std::filesystem::path, std::string> meeting_dir(const std::filesystem::path& data_dir, std::string_view id) {
  if (!is_meeting_id(id)) return base::err(std::string("ugyldig_id"));
  return data_dir / std::string(kMeetingsFolder) / std::string(id);
}

// A meetings folder that cannot be opened gives an empty list, and a subfolder without a readable
// meta.json is left out.
std::vector<MoteMeta> scan_meetings(const std::filesystem::path& data_dir) {
  std::vector<MoteMeta> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(data_dir / std::string(kMeetingsFolder), ec);
  if (ec) return out;
  for (const auto& entry : it) {
    std::error_code type_error;
    if (!entry.is_directory(type_error) || type_error) continue;
    if (auto read = read_meta_file(entry.path())) out.push_back(std::move(read->second));
  }
  // Newest first; meetings with the same start keep the order in which the directory listed them.
  std::stable_sort(out.begin(), out.end(), [](const MoteMeta& a, const MoteMeta& b) { return a.startet > b.startet; });
  return out;
}

// Returns without writing or emitting when there is no data folder, the id is malformed or the
// meeting's folder is gone.
void set_meeting_status(shell::App& app, const MoteMeta& meta) {
  auto data = vimse::app_data_dir();
  if (!data) return;
  auto dir = meeting_dir(*data, meta.id);
  if (!dir) return;
  std::error_code ec;
  if (!std::filesystem::is_directory(*dir, ec)) return;  // deleted meanwhile
  Value record;
  base::Result<void, std::error_code> written;
  {
    // Held from the read to the write: otherwise two threads could merge into the same old object
    // and the later write would undo the earlier one.
    std::lock_guard lock(meetings_lock());
    auto stored = read_meta_file(*dir);
    record = merged_meta(stored ? std::move(stored->first) : Value(), meta);
    written = vimse::write_file_atomically(*dir / std::string(kMetaFile), base::json::to_string_pretty(record));
  }
  if (!written) {
    base::log::warn(kJobLogTarget, "Meeting: metadata not saved ({})", written.error().message());
    // The event still goes out after a failed write, but then holds only the record's own fields
    // and an empty title.
    record = merged_meta(Value(), meta);
  }
  app.emit("kvisl-mote", base::json::to_string(record));
}

// Stores the address, not the app, so the app must outlive every use of the handle.
bool store_meeting_shutdown_handle(shell::App& app) { return shutdown_cell().set(&app); }

shell::App* meeting_shutdown_handle() {
  // The cell hands back a pointer to the stored pointer, null until one has been set, hence the
  // extra dereference.
  auto* held = shutdown_cell().get();
  return held ? *held : nullptr;
}

}  // namespace kvisl::mote
