/*
 * Builds the upload's table rows from local files. build_upload_rows joins the account's stored
 * meetings with the local and team folder lists, cuts the column texts to the row limits, and
 * hashes each finished row; upload_task compares that hash with the one it remembered to decide
 * what to send. The hash covers the whole row, so a change in any field, such as a renamed folder,
 * sends the meeting again.
 */
#include "4_product/mcp/synk/synk_rows.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "base/crypto.hpp"
#include "4_product/mcp/meetings/meeting_data.hpp"
#include "4_product/mcp/team/records/team_cache.hpp"
#include "4_product/mcp/team/records/team_rows.hpp"
#include "base/time_text.hpp"
#include "base/unicode.hpp"

namespace kvisl::mcp {

namespace {

namespace fs = std::filesystem;
using base::json::Value;

Value cut_text(std::string_view text, std::size_t chars) { return Value(base::unicode::truncate_chars(text, chars)); }

// A member of the detail object as text; the empty text when it is missing or not text.
std::string_view detail_text(const Value& detail, std::string_view key) {
  const Value* v = detail.find(key);
  return v != nullptr && v->is_string() ? std::string_view(v->as_string()) : std::string_view();
}

Value row_participants(const Value& detail) {
  Value out = Value::array();
  const Value* list = detail.find("participants");
  if (list == nullptr || !list->is_array()) return out;
  for (const Value& name : list->as_array()) {
    // Counts the names kept, not the elements seen: entries that are not text are skipped and use
    // up none of the limit.
    if (out.size() == kRowParticipants) break;
    if (name.is_string()) out.as_array().push_back(cut_text(name.as_string(), kRowParticipantChars));
  }
  return out;
}

}  // namespace

std::string upload_start_text(std::int64_t startet_ms) {
  const auto civil = base::utc_civil(startet_ms);
  if (!civil) return {};
  // 1'750'000'000'000 gives 2025-06-15T15:06:40+00:00, and 5 ms more gives
  // 2025-06-15T15:06:40.005+00:00.
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", civil->year, civil->month, civil->day,
                                civil->hour, civil->minute, civil->second);
  if (civil->millisecond != 0) out += fmt::format(".{:03}", civil->millisecond);
  out += "+00:00";
  return out;
}

std::vector<UploadRow> build_upload_rows(const fs::path& data_dir, std::string_view user_id, bool with_transcripts) {
  const std::optional<std::string> owner{std::string(user_id)};
  const TeamCache team = read_team_list(data_dir, owner);

  // Local folders first, then the team's: a team folder's name wins for an id both hold.
  std::unordered_map<std::string, std::string> folder_names;
  for (const Folder& f : read_folder_list(data_dir)) folder_names[f.id] = f.name;
  for (const TeamMappe& f : team.mapper) folder_names[f.id] = f.navn;
  std::unordered_set<std::string> team_folders_with_role;
  for (const TeamMappe& f : team.mapper)
    if (f.rolle) team_folders_with_role.insert(f.id);

  std::vector<UploadRow> rows;
  for (const StoredMeeting& meeting : stored_meetings(data_dir, owner)) {
    if (!std::holds_alternative<mote::Ferdig>(meeting.meta.status) || !meeting.minutes) continue;
    Value transcript;  // null without transcripts, and when it cannot be read
    if (with_transcripts)
      if (auto text = read_transcript_text(data_dir, meeting.meta.id)) transcript = cut_text(*text, kRowTranscriptChars);
    // The whole detail goes into the row uncut as `notat`; the title, summary and start columns
    // are cut copies from it.
    const Value detail = meeting_detail(meeting, std::nullopt);

    Value row = Value::object();
    row.set("deltakere", row_participants(detail));
    Value folder_id;
    Value folder_name;
    // A folder in neither list keeps its id with a null name.
    if (meeting.folder) {
      folder_id = cut_text(*meeting.folder, kRowFolderIdChars);
      if (auto it = folder_names.find(*meeting.folder); it != folder_names.end())
        folder_name = cut_text(it->second, kRowFolderNameChars);
    }
    row.set("mappe", std::move(folder_id));
    row.set("mappe_navn", std::move(folder_name));
    row.set("mote_id", Value(meeting.meta.id));
    row.set("notat", detail);
    row.set("sammendrag", cut_text(detail_text(detail, "summary"), kRowSummaryChars));
    row.set("start_lokal", cut_text(detail_text(detail, "start"), kRowStartChars));
    row.set("startet", Value(upload_start_text(meeting.meta.startet)));
    // When team.stotter is false the key is left out, not null. Otherwise the value is null unless
    // the folder is a team folder with a role and its id yields a uuid.
    if (team.stotter) {
      Value uuid;
      if (meeting.folder && team_folders_with_role.contains(*meeting.folder))
        if (auto part = team_folder_uuid(*meeting.folder)) uuid = Value(*part);
      row.set("team_mappe_id", std::move(uuid));
    }
    row.set("tittel", cut_text(detail_text(detail, "title"), kRowTitleChars));
    row.set("transkript", std::move(transcript));
    row.set("user_id", Value(user_id));
    const Value* minutes = detail.find("duration_min");
    // A missing duration becomes 0.
    row.set("varighet_min", Value(std::min<std::uint64_t>(minutes != nullptr ? minutes->as_u64() : 0, kRowMostMinutes)));
    // Before the hash, which is taken over the text: the same fields in another order would give
    // another fingerprint.
    row.sort_keys();

    UploadRow out;
    out.mote_id = meeting.meta.id;
    // Taken while the row still holds its value, as the next statement moves it away.
    out.fingerprint = base::sha256_hex(base::json::to_string(row));
    out.row_object = std::move(row);
    rows.push_back(std::move(out));
  }
  return rows;
}

}  // namespace kvisl::mcp
