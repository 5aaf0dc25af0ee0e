#include "4_product/mcp/meetings/meeting_data.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "base/fs.hpp"
#include "2_tools/dict_store/owner_data.hpp"
#include "4_product/mote/folders.hpp"
#include "base/time_text.hpp"
#include "base/unicode.hpp"

namespace kvisl::mcp {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

// The single member `key` of an object read as a record would be: none when absent, an error
// (nullptr inside) when given twice.
std::optional<const Value*> only_member(const Value& object, std::string_view key) {
  std::optional<const Value*> found;
  for (const auto& member : object.as_object()) {
    if (member.key != key) continue;
    if (found) return nullptr;
    found = &member.value;
  }
  return found;
}

// The folder id of a meta.json read as a value tree: its only `mappe`, when that is non-blank text.
std::optional<std::string> folder_id_of(const Value& tree) {
  if (!tree.is_object()) return std::nullopt;
  auto mappe = only_member(tree, "mappe");
  if (!mappe || *mappe == nullptr || !(*mappe)->is_string()) return std::nullopt;
  const std::string& id = (*mappe)->as_string();
  if (base::unicode::trim(id).empty()) return std::nullopt;
  return id;
}

// The meeting `folder` holds, by the store's rule (its record's id is the folder's name), with the
// folder id from the same meta.json text; none when it holds none.
std::optional<StoredMeeting> listed_meeting(const fs::path& folder) {
  auto text = base::read_file(folder / mote::kMetaFile);
  if (!text) return std::nullopt;
  // What read_meeting_meta does, keeping the tree for the folder id.
  auto tree = base::json::parse(*text, base::json::RepeatedKeys::Keep);
  if (!tree) return std::nullopt;
  auto meta = base::json::read<mote::MoteMeta>(*tree, base::json::Reader(*text));
  if (!meta || !mote::record_is_folders(folder, *meta)) return std::nullopt;
  StoredMeeting out{std::move(*meta), std::nullopt, std::nullopt};
  out.folder = folder_id_of(*tree);
  return out;
}

// One folder entry, or none when it does not fit (a missing or repeated member, a member that is
// not text, an array that is not two texts).
std::optional<Folder> folder_entry(const Value& entry) {
  if (entry.is_array()) {
    const auto& items = entry.as_array();
    if (items.size() != 2 || !items[0].is_string() || !items[1].is_string()) return std::nullopt;
    return Folder{items[0].as_string(), items[1].as_string()};
  }
  if (!entry.is_object()) return std::nullopt;
  const std::string *id = nullptr, *name = nullptr;
  for (const auto& member : entry.as_object()) {
    const bool is_id = member.key == "id";
    if (!is_id && member.key != "name" && member.key != "navn") continue;
    const std::string*& slot = is_id ? id : name;
    if (slot != nullptr || !member.value.is_string()) return std::nullopt;
    slot = &member.value.as_string();
  }
  if (id == nullptr || name == nullptr) return std::nullopt;
  return Folder{*id, *name};
}

Value meeting_point(const referat::Punkt& point) {
  Value out = Value::object();
  auto put_trimmed = [&](const char* key, const std::string& text) {
    const std::string_view trimmed = base::unicode::trim(text);
    if (!trimmed.empty()) out.set(key, Value(trimmed));
  };
  put_trimmed("due", point.frist);
  put_trimmed("owner", point.hvem);
  put_trimmed("quote", point.sitat);
  out.set("text", Value(point.tekst));
  put_trimmed("time", point.tid);
  return out;
}

Value point_list(const std::optional<referat::Referat>& minutes,
                 std::vector<referat::Punkt> referat::Referat::*list) {
  Value out = Value::array();
  if (minutes)
    for (const auto& point : (*minutes).*list) out.as_array().push_back(meeting_point(point));
  return out;
}

// The members MeetingItem and MeetingDetail share.
Value common_fields(const StoredMeeting& meeting) {
  const mote::MoteMeta& meta = meeting.meta;
  Value out = Value::object();
  out.set("duration_min", Value(duration_minutes(meta.varighet_s)));
  out.set("folder", meeting.folder ? Value(*meeting.folder) : Value());
  out.set("id", Value(meta.id));
  Value participants = Value::array();
  for (auto& name : mote::participant_names(meta.deltakere)) participants.as_array().emplace_back(std::move(name));
  out.set("participants", std::move(participants));
  out.set("start", Value(meeting_start_text(meta.startet)));
  out.set("status", Value(meeting_status_text(meta.status)));
  out.set("summary", Value(meeting.minutes ? meeting.minutes->sammendrag : std::string()));
  out.set("title", Value(meta.tittel));
  return out;
}

}  // namespace

std::optional<std::string> active_owner(const fs::path& data_dir) { return read_owner_state(data_dir).aktiv; }

std::vector<StoredMeeting> stored_meetings_without_minutes(const fs::path& data_dir, const std::optional<std::string>& owner) {
  // scan_meetings and the owner rule, with each meta.json read once for the record and its folder.
  std::vector<StoredMeeting> listed;
  for (const fs::path& folder : mote::meeting_folder_paths(data_dir))
    if (auto one = listed_meeting(folder)) listed.push_back(std::move(*one));
  // Newest first, equal starts in the listing's order; the records stay where they are.
  std::vector<std::size_t> order(listed.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return listed[a].meta.startet > listed[b].meta.startet; });
  std::vector<StoredMeeting> out;
  out.reserve(listed.size());
  for (const std::size_t i : order)
    if (mote::owner_keeps(data_dir, listed[i].meta.id, owner)) out.push_back(std::move(listed[i]));
  return out;
}

std::vector<StoredMeeting> stored_meetings(const fs::path& data_dir, const std::optional<std::string>& owner) {
  std::vector<StoredMeeting> out = stored_meetings_without_minutes(data_dir, owner);
  for (StoredMeeting& meeting : out)
    if (auto dir = mote::meeting_dir(data_dir, meeting.meta.id)) meeting.minutes = referat::read_minutes(*dir);
  return out;
}

std::optional<StoredMeeting> owned_meeting(const fs::path& data_dir, const std::optional<std::string>& owner,
                                           std::string_view id) {
  const auto dir = mote::meeting_dir(data_dir, id);
  if (!dir || !mote::is_plain_folder(*dir)) return std::nullopt;
  if (!mote::owner_keeps(data_dir, id, owner)) return std::nullopt;
  // The folder judged is the folder read: a record naming another meeting is none.
  auto one = listed_meeting(*dir);
  if (!one) return std::nullopt;
  one->minutes = referat::read_minutes(*dir);
  return one;
}

std::vector<Folder> read_folder_list(const fs::path& data_dir) {
  auto text = base::read_file(data_dir / mote::kMeetingsFolder / mote::kFoldersFile);
  if (!text) return {};
  auto tree = base::json::parse(*text, base::json::RepeatedKeys::Keep);
  if (!tree) return {};
  const Value* list = &*tree;
  if (tree->is_object()) {
    auto mapper = only_member(*tree, "mapper");
    if (!mapper || *mapper == nullptr) return {};
    list = *mapper;
  }
  if (!list->is_array()) return {};
  std::vector<Folder> out;
  for (const auto& entry : list->as_array()) {
    auto folder = folder_entry(entry);
    if (!folder) return {};
    out.push_back(std::move(*folder));
  }
  return out;
}

std::optional<std::string> read_meeting_folder_id(const fs::path& meeting_folder) {
  auto text = base::read_file(meeting_folder / mote::kMetaFile);
  if (!text) return std::nullopt;
  auto tree = base::json::parse(*text, base::json::RepeatedKeys::Keep);
  if (!tree) return std::nullopt;
  return folder_id_of(*tree);
}

std::optional<std::string> read_transcript_text(const fs::path& data_dir, std::string_view id) {
  const auto dir = mote::meeting_dir(data_dir, id);
  if (!dir) return std::nullopt;
  auto text = base::read_file(*dir / kTranscriptFile);
  if (!text || !base::unicode::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

std::optional<std::string_view> read_transcript_bytes(const fs::path& meeting_folder, std::string& buffer) {
  const int fd = ::open((meeting_folder / kTranscriptFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Straight into the buffer, which only ever grows, so that it is not cleared for every file; one
  // byte more than the size lets the read that finds the end go without growing it.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size >= 0 && buffer.size() < static_cast<std::size_t>(st.st_size) + 1)
    buffer.resize(static_cast<std::size_t>(st.st_size) + 1);
  if (buffer.empty()) buffer.resize(4096);
  std::size_t length = 0;
  for (;;) {
    if (length == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t n = ::read(fd, buffer.data() + length, buffer.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return std::string_view(buffer.data(), length);
}

std::string meeting_start_text(std::int64_t startet_ms) { return base::format_rfc3339_local_s(startet_ms); }

std::string_view meeting_status_text(const mote::Status& status) {
  if (std::holds_alternative<mote::TarOpp>(status)) return "recording";
  if (std::holds_alternative<mote::Ferdig>(status)) return "done";
  if (std::holds_alternative<mote::Feilet>(status)) return "failed";
  return "processing";
}

std::uint32_t duration_minutes(double seconds) {
  const double minutes = std::round(seconds / 60.0);  // halves away from zero
  if (!(minutes > 0.0)) return 0;                     // negative, zero or not a number
  if (minutes >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(minutes);
}

Value meeting_item(const StoredMeeting& meeting) {
  Value out = common_fields(meeting);
  out.set("has_notes", Value(meeting.minutes.has_value()));
  out.sort_keys();
  return out;
}

Value meeting_detail(const StoredMeeting& meeting, const std::optional<std::string>& transcript) {
  Value out = common_fields(meeting);
  out.set("decisions", point_list(meeting.minutes, &referat::Referat::beslutninger));
  out.set("tasks", point_list(meeting.minutes, &referat::Referat::oppgaver));
  out.set("main_points", point_list(meeting.minutes, &referat::Referat::poeng));
  out.set("note", Value(kDetailNote));
  if (transcript) {
    if (base::unicode::char_count(*transcript) > kTranscriptChars) {
      out.set("transcript", Value(base::unicode::truncate_chars(*transcript, kTranscriptChars)));
      out.set("transcript_truncated", Value(true));
    } else {
      out.set("transcript", Value(*transcript));
    }
  }
  out.sort_keys();
  return out;
}

}  // namespace kvisl::mcp
