/*
 * Turns untyped JSON rows into folder, minutes and point records. Lookups go through `member`, so
 * a missing key and a value that is no object both arrive as null, which `trimmed` reads as "" and
 * `capped_count` as 0. The two row readers return nullopt as soon as an identity check fails, and
 * the minutes reader hands the note's three lists to `team_points_from_value`.
 */
#include "4_product/mcp/team/records/team_rows.hpp"

#include <algorithm>
#include <cstdint>

#include "base/time_text.hpp"
#include "base/unicode.hpp"

namespace kvisl::mcp {

namespace {

using base::json::Value;

// The largest 32-bit unsigned value, so the cast after capping loses nothing: 5000000000 becomes
// 4294967295 instead of wrapping.
constexpr std::uint64_t kMaxAntall = 4294967295u;
constexpr std::uint64_t kMaxMinutes = 100000;

// The result refers into `v` or to the shared static null, so `v` must outlive it. Since null is a
// valid argument, lookups can be chained without a check between them.
const Value& member(const Value& v, std::string_view key) {
  static const Value null;
  if (!v.is_object()) return null;
  const Value* found = v.find(key);
  return found != nullptr ? *found : null;
}

// The trimmed string, or the empty text for anything that is not a string.
std::string trimmed(const Value& v) {
  if (!v.is_string()) return {};
  return std::string(base::unicode::trim(v.as_string()));
}

// A non-negative JSON integer, capped; 0 for anything else.
std::uint64_t capped_count(const Value& v, std::uint64_t cap) {
  // The sign is tested before `as_u64`, so -2 gives 0 and not a huge number that would then be
  // capped.
  if (!v.is_integer() || (v.kind() == Value::Kind::Int && v.as_i64() < 0)) return 0;
  return std::min(v.as_u64(), cap);
}

// A colon is refused, so in "team:author:meeting" the last colon is always the one before the
// meeting id.
bool is_meeting_id(std::string_view id) {
  return id.size() >= 10 && id.size() <= 40 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
         });
}

}  // namespace

std::optional<std::string_view> team_folder_uuid(std::string_view id) {
  // The total must be 5 + 36 = 41 bytes.
  if (id.size() != kTeamPrefix.size() + 36 || !id.starts_with(kTeamPrefix)) return std::nullopt;
  const std::string_view uuid = id.substr(kTeamPrefix.size());
  // Hyphens are accepted at any position, so 36 hyphens pass.
  const bool sound = std::all_of(uuid.begin(), uuid.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
  });
  if (!sound) return std::nullopt;
  // A view into the caller's text, valid as long as that text is.
  return uuid;
}

std::optional<TeamMappe> team_folder_from_row(const Value& row) {
  TeamMappe folder;
  // A missing id leaves the bare "team:", 5 bytes long, which the next check refuses.
  folder.id = std::string(kTeamPrefix) + trimmed(member(row, "id"));
  if (!team_folder_uuid(folder.id)) return std::nullopt;
  folder.navn = trimmed(member(row, "navn"));
  if (folder.navn.empty()) return std::nullopt;
  // Compared untrimmed and case-sensitively: " les" or "Skriv" leaves the role unset, yet the
  // folder is kept.
  if (const Value& rolle = member(row, "rolle"); rolle.is_string() && (rolle.as_string() == "les" || rolle.as_string() == "skriv"))
    folder.rolle = rolle.as_string();
  folder.antall = static_cast<std::uint32_t>(capped_count(member(row, "antall"), kMaxAntall));
  return folder;
}

std::optional<TeamReferat> team_minutes_from_row(const Value& row) {
  // A boolean true drops the row; the string "true", null or a missing key does not.
  if (const Value& egen = member(row, "egen"); egen.is_bool() && egen.as_bool()) return std::nullopt;
  TeamReferat minutes;
  minutes.mappe = std::string(kTeamPrefix) + trimmed(member(row, "mappe_id"));
  if (!team_folder_uuid(minutes.mappe)) return std::nullopt;
  const std::string author = trimmed(member(row, "forfatter_id"));
  const std::string meeting = trimmed(member(row, "mote_id"));
  if (author.empty() || !is_meeting_id(meeting)) return std::nullopt;
  // The text as it stands: white space around it does not read as a date.
  const Value& startet = member(row, "startet");
  if (!startet.is_string() || base::unicode::trim(startet.as_string()).size() != startet.as_string().size())
    return std::nullopt;
  const auto start = base::parse_rfc3339_ms(startet.as_string());
  if (!start) return std::nullopt;
  minutes.startet = *start;

  const Value& content = member(row, "notat");
  minutes.tittel = trimmed(member(row, "tittel"));
  // For the title the row wins over the note; for the summary below the note wins over the row.
  if (minutes.tittel.empty()) minutes.tittel = trimmed(member(content, "title"));
  minutes.sammendrag = trimmed(member(content, "summary"));
  if (minutes.sammendrag.empty()) minutes.sammendrag = trimmed(member(row, "sammendrag"));
  minutes.id = std::string(kTeamPrefix) + author + ":" + meeting;
  minutes.forfatter = trimmed(member(row, "forfatter"));
  minutes.varighet_min = static_cast<std::uint32_t>(capped_count(member(row, "varighet_min"), kMaxMinutes));
  if (const Value& names = member(row, "deltakere"); names.is_array()) {
    for (const Value& name : names.as_array()) {
      std::string text = trimmed(name);
      if (!text.empty()) minutes.deltakere.push_back(std::move(text));
    }
  }
  minutes.beslutninger = team_points_from_value(member(content, "decisions"));
  minutes.oppgaver = team_points_from_value(member(content, "tasks"));
  minutes.hovedpunkter = team_points_from_value(member(content, "main_points"));
  return minutes;
}

std::vector<TeamPunkt> team_points_from_value(const Value& value) {
  std::vector<TeamPunkt> points;
  if (!value.is_array()) return points;
  for (const Value& element : value.as_array()) {
    // An element that is no object yields three empty texts and is dropped like a point without
    // text.
    TeamPunkt point{trimmed(member(element, "text")), trimmed(member(element, "owner")), trimmed(member(element, "due"))};
    if (!point.tekst.empty()) points.push_back(std::move(point));
  }
  return points;
}

}  // namespace kvisl::mcp
