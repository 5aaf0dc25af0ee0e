/*
 * Answers the four meeting tools from the files of a data folder, reading them anew at each call.
 * call_tool picks the tool by name; each tool works on the active owner's meetings and wraps its
 * outcome with tool_success or tool_failure. Listing and searching share their limits, folder and
 * date bounds and query terms, but searching also looks in the minutes and, when asked, the
 * transcript, and ranks what it finds. Terms are compared in lower case, while snippets are cut
 * from the original text, so positions are carried between the two as character counts.
 */
#include "4_product/mcp/server/tools.hpp"

#include <string.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "2_tools/referat/record.hpp"
#include "base/time_text.hpp"
#include "base/unicode.hpp"

namespace kvisl::mcp {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

constexpr std::size_t kDefaultLimit = 20;
constexpr std::size_t kMaxLimit = 100;
constexpr std::size_t kMaxMatches = 8;
// In characters, like the two below. Longer fields are cut to kSnippetChars, which includes the
// lead: a term far into a text gets 80 characters before it and 120 from its start.
constexpr std::size_t kWholeFieldChars = 300;
constexpr std::size_t kSnippetLead = 80;
constexpr std::size_t kSnippetChars = 200;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

std::size_t result_limit(const std::optional<std::uint64_t>& limit) {
  if (!limit) return kDefaultLimit;
  // Clamps while the number is still 64 bits wide, before it is narrowed: 0 becomes 1 and 1000
  // becomes 100.
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(*limit, 1, kMaxLimit));
}

// Year, month and day exactly as YYYY-MM-DD, a real calendar date.
std::optional<CalendarDate> parse_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  // Accepts ASCII digits only, so signs and spaces are refused. The length check above keeps every
  // index within the text.
  auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  const auto y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
  if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1) return std::nullopt;
  int y_out = 0, m_out = 0, d_out = 0;
  // Converts the date to a day number and back; a day the month lacks comes back as another date.
  // 2025-02-30 returns as 2025-03-02 and is refused.
  base::civil_from_days(base::days_from_civil(*y, *m, *d), y_out, m_out, d_out);
  if (y_out != *y || m_out != *m || d_out != *d) return std::nullopt;  // the 31st of a short month
  return CalendarDate{*y, *m, *d};
}

// Three outcomes: no bound for an absent or blank value, a date, or an error message. An empty
// optional is thus a success.
base::Result<std::optional<CalendarDate>, std::string> resolve_date(const std::optional<std::string>& value) {
  if (!value) return std::optional<CalendarDate>{};
  const std::string_view v = base::unicode::trim(*value);
  if (v.empty()) return std::optional<CalendarDate>{};
  // A longer text counts by its first ten bytes when they end on a character's boundary.
  const bool cut = v.size() == 10 || (v.size() > 10 && (static_cast<unsigned char>(v[10]) & 0xC0) != 0x80);
  // "2025-03-14T23:10:00+01:00" counts as 2025-03-14; its time and offset are ignored. A text
  // under ten bytes, or with a character across the tenth, goes in whole and fails on its length.
  auto date = parse_date(cut ? v.substr(0, 10) : v);
  if (!date) return base::err(fmt::format("bad date «{}»: use YYYY-MM-DD", v));
  return std::optional<CalendarDate>(*date);
}

bool passes_bounds(const StoredMeeting& meeting, const FilterBounds& bounds) {
  switch (bounds.folder) {
    case FilterBounds::FolderBound::None: break;
    case FilterBounds::FolderBound::NoMatch: return false;
    case FilterBounds::FolderBound::Id:
      // A meeting without a folder differs from any id, so it is left out whenever a folder is
      // asked for.
      if (meeting.folder != bounds.folder_id) return false;
      break;
  }
  if (bounds.from || bounds.to) {
    // Bounds are compared with the local calendar day, both ends included: a meeting at 00:30 on
    // the `to` day passes. If the local time cannot be worked out, the dates do not exclude the
    // meeting.
    if (auto local = base::local_civil(meeting.meta.startet)) {
      const CalendarDate day{local->civil.year, local->civil.month, local->civil.day};
      if (bounds.from && day < *bounds.from) return false;
      if (bounds.to && day > *bounds.to) return false;
    }
  }
  return true;
}

// Where `term` first stands in `text` (glibc's two-way search: long transcripts are scanned at
// memory speed), or npos.
std::size_t find_term(std::string_view text, std::string_view term) {
  const void* at = ::memmem(text.data(), text.size(), term.data(), term.size());
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
}

// The text must be in lower case already, as the terms are. No terms at all gives true.
bool has_every_term(std::string_view lowered, const std::vector<std::string>& terms) {
  return std::all_of(terms.begin(), terms.end(),
                     [&](const std::string& t) { return find_term(lowered, t) != std::string_view::npos; });
}

// A field shown whole as its snippet.
bool is_whole_field(std::string_view field, std::string_view text) {
  // True for at most 300 characters: cutting there then removes nothing and the byte sizes agree.
  // A transcript is cut even when it is short.
  return field != "transcript" && base::unicode::truncate_chars(text, kWholeFieldChars).size() == text.size();
}

// 200 characters of the text from 80 before the k-th, with ellipses. k is counted in the lower
// case, which can be longer than the text ("İ" is two characters lowered): a start past the
// text's end is its end.
std::string cut_snippet(std::string_view text, std::size_t k) {
  // For k = 500 the cut starts at 420; for k up to 80 it starts at 0, without an ellipsis in
  // front.
  const std::size_t s = k > kSnippetLead ? k - kSnippetLead : 0;
  // Turns the character count into a byte offset. It cannot exceed the text's size, so the substr
  // below stays in range even when k lies past the end.
  const std::size_t skip = base::unicode::truncate_chars(text, s).size();
  const std::string_view piece = base::unicode::trim(base::unicode::truncate_chars(text.substr(skip), kSnippetChars));
  std::string out;
  if (k > kSnippetLead) out += kEllipsis;
  out += piece;
  // Added even when the piece reaches the end of the text.
  out += kEllipsis;
  return out;
}

// Refuses a value of the wrong type for its field. Listing and searching both read their arguments
// here, so they word the refusal alike.
template <class Args>
base::Result<Args, std::string> read_arguments(const Value& arguments) {
  auto read = base::json::read<Args>(arguments);
  if (!read) return base::err("bad arguments: " + read.error().to_string());
  return std::move(*read);
}

// Filled by position, so the order must follow Filter's fields. It lets a search use the same
// bounds as a listing.
Filter filter_of(const Search& s) { return Filter{s.from, s.to, s.folder, s.query, s.limit}; }

Value list_meetings(const fs::path& data_dir, const Value& arguments) {
  auto filter = read_arguments<Filter>(arguments);
  if (!filter) return tool_failure(filter.error());
  // The bounds are settled before any meeting is read, so a bad date fails even when the store is
  // empty.
  auto bounds = resolve_filter(*filter, read_folder_list(data_dir));
  if (!bounds) return tool_failure(bounds.error());
  const std::vector<std::string> terms = query_terms(filter->query.value_or(""));
  const std::size_t n = result_limit(filter->limit);

  Value items = Value::array();
  for (const StoredMeeting& meeting : stored_meetings(data_dir, active_owner(data_dir))) {
    // Stopping here gives the newest meetings only because stored_meetings yields them newest
    // first.
    if (items.size() >= n) break;
    if (!passes_bounds(meeting, *bounds)) continue;
    // The space between title and participants keeps a term from matching across the two, since a
    // term holds no white space. Without terms the test is skipped and the lowering saved.
    if (!terms.empty() &&
        !has_every_term(base::unicode::to_lower(meeting.meta.tittel + " " + meeting.meta.deltakere), terms))
      continue;
    items.as_array().push_back(meeting_item(meeting));
  }
  Value answer = Value::object();
  answer.set("meetings", std::move(items));
  return tool_success(std::move(answer));
}

// `name` is a view and must refer to text that outlives the field; the names used here are
// literals.
struct SearchField {
  std::string_view name;
  std::string text;
};

// The order matters: matches are reported in it and stop at kMaxMatches, so the later fields are
// the ones dropped. A meeting whose minutes are not loaded gives its title and participants only.
std::vector<SearchField> search_fields(const StoredMeeting& meeting) {
  std::vector<SearchField> fields;
  fields.push_back({"title", meeting.meta.tittel});
  std::string participants;
  for (char c : meeting.meta.deltakere) {
    // Participants are stored one per line; the snippet shows them as "Kari, Ola".
    if (c == '\n') participants += ", ";
    else participants += c;
  }
  fields.push_back({"participants", std::move(participants)});
  if (const auto& minutes = meeting.minutes) {
    fields.push_back({"summary", minutes->sammendrag});
    auto add_points = [&](std::string_view name, const std::vector<referat::Punkt>& points) {
      // The owner becomes part of the searched text, so "nordmann" finds "Lag budsjett (Kari
      // Nordmann)". A point without an owner gets no brackets.
      for (const auto& p : points) fields.push_back({name, p.hvem.empty() ? p.tekst : p.tekst + " (" + p.hvem + ")"});
    };
    add_points("decision", minutes->beslutninger);
    add_points("task", minutes->oppgaver);
    add_points("main_point", minutes->poeng);
  }
  return fields;
}

// Which terms could stand in the lower case of a text field of the minutes whose referat.json
// holds `bytes`, judged on the bytes alone, so that minutes no term can match are not parsed. It
// rules out only what cannot match: an ASCII term without brackets, quotes, slashes or control
// characters can match only characters written as themselves inside one JSON string of the file
// (when the file has no \u escape; an owner's brackets are not in the file), and there only where
// their ASCII folding equals the term (when the file has no character whose lower case moves
// ASCII bytes).
std::vector<bool> minutes_could_match(std::string_view bytes, const std::vector<std::string>& terms) {
  const bool plain_file =
      bytes.find("\\u") == std::string_view::npos && base::unicode::find_ascii_lowering_char(bytes) == std::string_view::npos;
  std::vector<bool> could;
  for (const std::string& t : terms) {
    const bool plain = std::all_of(t.begin(), t.end(), [](char c) {
      const auto b = static_cast<unsigned char>(c);
      return b >= 0x20 && b < 0x80 && std::string_view("()\"\\/").find(c) == std::string_view::npos;
    });
    // True means "parse and see", not a match. In a plain file "budsjett" is true only if the
    // bytes hold it in some case, while "møte" and "(ola)" are true regardless, as the byte test
    // cannot rule them out.
    could.push_back(!plain_file || !plain || base::unicode::find_ascii_folded(bytes, t) != std::string_view::npos);
  }
  return could;
}

// A result with its sorting keys beside it, so that sorting need not look into the JSON.
struct Found {
  Value result;
  std::size_t score = 0;
  std::int64_t startet = 0;
};

// Goes through the meetings in two stages: first a cheap check that may rule one out without
// parsing its minutes, then the exact search over all its fields. The first may let through too
// much but must not drop a match; the second decides.
Value search_meetings(const fs::path& data_dir, const Value& arguments) {
  auto search = read_arguments<Search>(arguments);
  if (!search) return tool_failure(search.error());
  const std::vector<std::string> terms = query_terms(search->query.value_or(""));
  // Checked before the dates, so a blank query with a bad date is reported as a missing query.
  if (terms.empty()) return tool_failure("query is required");
  auto bounds = resolve_filter(filter_of(*search), read_folder_list(data_dir));
  if (!bounds) return tool_failure(bounds.error());

  using Finder = base::unicode::LowerCaseFinder;
  std::vector<Found> found;
  std::vector<Finder> finders;
  std::vector<Finder::Place> at;  // at[i * terms + j]: term j in field i
  // The next meeting's read may overwrite it, so a view of it must not be kept beyond one turn of
  // the loop; snippets are copied into the result.
  std::string transcript_buffer;  // one for every meeting's transcript
  const std::size_t n_terms = terms.size();
  for (StoredMeeting& meeting : stored_meetings_without_minutes(data_dir, active_owner(data_dir))) {
    if (!passes_bounds(meeting, *bounds)) continue;
    const auto dir = mote::meeting_dir(data_dir, meeting.meta.id);
    // Each term looked up once in the transcript. Whether it is UTF-8 (one that is not is left
    // out) matters only once the meeting can qualify.
    std::string_view transcript;
    std::optional<Finder> in_transcript;
    // A place not yet searched counts as not found, so without a transcript these rule nothing in.
    std::vector<Finder::Place> transcript_at(n_terms);
    if (search->in_transcript && dir)
      if (auto bytes = read_transcript_bytes(*dir, transcript_buffer)) {
        transcript = *bytes;
        in_transcript.emplace(transcript);
        for (std::size_t j = 0; j < n_terms; ++j) transcript_at[j] = in_transcript->find(terms[j]);
      }
    // A term that neither the title, the participants, the transcript nor the minutes' bytes can
    // hold rules the meeting out before its minutes are parsed; minutes no term can match are not
    // parsed at all, since they could add no match.
    std::vector<SearchField> fields = search_fields(meeting);
    std::vector<bool> placed(n_terms, false);
    finders.clear();
    for (const auto& f : fields) finders.emplace_back(f.text);
    for (std::size_t j = 0; j < n_terms; ++j) {
      placed[j] = transcript_at[j].found();
      for (auto& finder : finders) placed[j] = placed[j] || finder.find(terms[j]).found();
    }
    bool could_match_minutes = false;
    std::optional<std::string> minutes_bytes;
    if (dir)
      if (auto bytes = base::read_file(*dir / referat::kMinutesFile)) minutes_bytes = std::move(*bytes);
    if (minutes_bytes) {
      const std::vector<bool> could = minutes_could_match(*minutes_bytes, terms);
      for (std::size_t j = 0; j < n_terms; ++j) {
        // A possible match in the minutes' bytes is enough here, even if parsing shows later that
        // the term is not in a field.
        placed[j] = placed[j] || could[j];
        could_match_minutes = could_match_minutes || could[j];
      }
    }
    // Every term must have a possible place. With "kari ola", a meeting that can hold only "kari"
    // is dropped here, unparsed.
    if (std::find(placed.begin(), placed.end(), false) != placed.end()) continue;
    if (could_match_minutes) meeting.minutes = referat::minutes_from_json(*minutes_bytes);
    // The transcript may already have placed a term above. Dropping it now is why the terms are
    // checked again below.
    if (in_transcript && !in_transcript->valid_utf8()) in_transcript.reset();

    // All fields now; the finders look at their texts, which stay where they are from here on.
    if (meeting.minutes) fields = search_fields(meeting);
    // These finders look at the texts of the first field list, which may just have been replaced,
    // so they are built anew.
    finders.clear();
    at.clear();
    for (const auto& f : fields) {
      finders.emplace_back(f.text);
      for (const auto& t : terms) at.push_back(finders.back().find(t));
    }
    if (in_transcript) {
      // Comes last and without a finder in `finders`: the index just past them stands for the
      // transcript in the two helpers below. Its text stays in the shared buffer and is not copied
      // into the field.
      fields.push_back({"transcript", {}});
      at.insert(at.end(), transcript_at.begin(), transcript_at.end());
    }
    auto field_text = [&](std::size_t i) { return i < finders.size() ? std::string_view(fields[i].text) : transcript; };
    auto finder = [&](std::size_t i) -> Finder& { return i < finders.size() ? finders[i] : *in_transcript; };
    // A term holds no line feed, so it is in the fields joined by line feeds exactly when it is in
    // one of them.
    bool qualifies = true;
    // Each term must stand in some field, but not all in the same one: "kvartal rapport" qualifies
    // with one word in the title and the other in a task.
    for (std::size_t j = 0; j < n_terms && qualifies; ++j) {
      qualifies = false;
      for (std::size_t i = 0; i < fields.size() && !qualifies; ++i) qualifies = at[i * n_terms + j].found();
    }
    if (!qualifies) continue;

    Value matches = Value::array();
    for (std::size_t i = 0; i < fields.size() && matches.size() < kMaxMatches; ++i) {
      // A field gives at most one match, shown around the first term in query order that it holds,
      // even if another term stands earlier in the text.
      std::size_t j = 0;
      while (j < n_terms && !at[i * n_terms + j].found()) ++j;
      if (j == n_terms) continue;
      const std::string_view text = field_text(i);
      Value match = Value::object();
      match.set("field", Value(fields[i].name));
      // The position is counted in characters of the lowered text, as cut_snippet expects, and
      // only for a field that is actually cut.
      match.set("text", Value(is_whole_field(fields[i].name, text) ? std::string(text)
                                                                   : cut_snippet(text, finder(i).chars_before(at[i * n_terms + j]))));
      matches.as_array().push_back(std::move(match));
    }
    Value result = Value::object();
    result.set("folder", meeting.folder ? Value(*meeting.folder) : Value());
    result.set("id", Value(meeting.meta.id));
    result.set("matches", std::move(matches));
    result.set("start", Value(meeting_start_text(meeting.meta.startet)));
    result.set("title", Value(meeting.meta.tittel));
    // `matches` has been moved into the result, so it is counted there. The score is the number of
    // matching fields, capped at 8.
    const std::size_t score = result.find("matches")->size();
    found.push_back({std::move(result), score, meeting.meta.startet});
  }
  // More matches first, then the newer meeting. Being stable, the sort leaves full ties in the
  // order the store gave them.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.startet > b.startet;
  });
  Value results = Value::array();
  // The limit can be applied only now, since the best match may be the last meeting read.
  const std::size_t n = std::min(result_limit(search->limit), found.size());
  for (std::size_t i = 0; i < n; ++i) results.as_array().push_back(std::move(found[i].result));
  Value answer = Value::object();
  answer.set("results", std::move(results));
  return tool_success(std::move(answer));
}

Value get_meeting(const fs::path& data_dir, const Value& arguments) {
  const Value* id_value = arguments.find("id");
  // Read by hand and not through read_arguments, so a value of the wrong type is no "bad
  // arguments" error: a number as id becomes the empty id, and anything but true leaves the
  // transcript out.
  const std::string id = id_value && id_value->is_string() ? id_value->as_string() : std::string();
  const Value* include = arguments.find("include_transcript");
  const bool with_transcript = include && include->is_bool() && include->as_bool();
  auto meeting = owned_meeting(data_dir, active_owner(data_dir), id);
  // One message for an unknown id, another owner's meeting and a malformed id, so the answer does
  // not tell them apart.
  if (!meeting) return tool_failure(fmt::format("no meeting with id «{}»", id));
  std::optional<std::string> transcript;
  // Read only after the meeting has been found to be the owner's, since this call is given no
  // owner to check.
  if (with_transcript) transcript = read_transcript_text(data_dir, id);
  return tool_success(meeting_detail(*meeting, transcript));
}

Value list_folders(const fs::path& data_dir) {
  // Read once and counted for each folder. Meetings whose folder is not in the list add to no
  // count, and a folder without meetings still appears, with 0.
  const std::vector<StoredMeeting> meetings = stored_meetings(data_dir, active_owner(data_dir));
  Value folders = Value::array();
  for (const Folder& folder : read_folder_list(data_dir)) {
    const auto count = std::count_if(meetings.begin(), meetings.end(),
                                     [&](const StoredMeeting& m) { return m.folder == folder.id; });
    Value item = Value::object();
    item.set("id", Value(folder.id));
    item.set("meetings", Value(static_cast<std::uint64_t>(count)));
    item.set("name", Value(folder.name));
    folders.as_array().push_back(std::move(item));
  }
  Value answer = Value::object();
  answer.set("folders", std::move(folders));
  return tool_success(std::move(answer));
}

// The content of a tool result is an array of typed items; success and failure both use a single
// text item.
Value text_content(std::string text) {
  Value item = Value::object();
  item.set("text", Value(std::move(text)));
  item.set("type", Value("text"));
  Value content = Value::array();
  content.as_array().push_back(std::move(item));
  return content;
}

}  // namespace

std::vector<std::string> query_terms(std::string_view text) {
  std::vector<std::string> terms;
  std::size_t pos = 0, word_start = 0;
  bool in_word = false;
  while (pos < text.size()) {
    // Remembers where the character starts, as next_char moves `pos` past it; a word ends at the
    // first byte of the space after it.
    const std::size_t at = pos;
    const char32_t c = base::unicode::next_char(text, pos);
    const bool space = base::unicode::is_white_space(c);
    if (space && in_word) terms.push_back(base::unicode::to_lower(text.substr(word_start, at - word_start)));
    if (!space && !in_word) word_start = at;
    in_word = !space;
  }
  // A word that runs to the end of the text has no space to close it. Each term has at least one
  // character, and repeated words are kept.
  if (in_word) terms.push_back(base::unicode::to_lower(text.substr(word_start)));
  return terms;
}

base::Result<FilterBounds, std::string> resolve_filter(const Filter& filter, const std::vector<Folder>& folders) {
  FilterBounds bounds;
  const std::string_view wanted = filter.folder ? base::unicode::trim(*filter.folder) : std::string_view();
  if (!wanted.empty()) {
    // Starts from "no match", so an unknown folder gives an empty list and not an unfiltered one.
    // A blank folder does not get here and sets no bound.
    bounds.folder = FilterBounds::FolderBound::NoMatch;
    auto by_id = std::find_if(folders.begin(), folders.end(), [&](const Folder& f) { return f.id == wanted; });
    if (by_id == folders.end()) {
      const std::string lowered = base::unicode::to_lower(wanted);
      // Names are tried only when no id fits exactly, and without regard to case: "ØKONOMI" finds
      // "Økonomi". If two folders share a name, the first in the list is taken.
      by_id = std::find_if(folders.begin(), folders.end(),
                           [&](const Folder& f) { return base::unicode::to_lower(f.name) == lowered; });
    }
    if (by_id != folders.end()) {
      bounds.folder = FilterBounds::FolderBound::Id;
      bounds.folder_id = by_id->id;
    }
  }
  auto from = resolve_date(filter.from);
  if (!from) return base::err(std::move(from).error());
  auto to = resolve_date(filter.to);
  if (!to) return base::err(std::move(to).error());
  bounds.from = *from;
  bounds.to = *to;
  return bounds;
}

// `lowered` must be the lower case of `text`. Its position is passed on as a count of characters,
// since byte offsets need not agree between the two. A term that is not found gives the beginning
// of the text.
std::string field_snippet(std::string_view field, std::string_view text, std::string_view lowered, std::string_view term) {
  if (is_whole_field(field, text)) return std::string(text);
  const std::size_t at = find_term(lowered, term);
  return cut_snippet(text, base::unicode::char_count(lowered.substr(0, at == std::string_view::npos ? 0 : at)));
}

// An empty result means there is no such tool; a tool that ran and failed still returns a value,
// with isError set. Arguments that are not an object are replaced by an empty one.
std::optional<Value> call_tool(const fs::path& data_dir, std::string_view name, const Value& arguments) {
  static const Value kNoArguments = Value::object();
  const Value& args = arguments.is_object() ? arguments : kNoArguments;
  if (name == "list_meetings") return list_meetings(data_dir, args);
  if (name == "search_meetings") return search_meetings(data_dir, args);
  if (name == "get_meeting") return get_meeting(data_dir, args);
  if (name == "list_folders") return list_folders(data_dir);
  return std::nullopt;
}

Value tool_success(Value answer) {
  // Sorted once, before both uses below, so the text and the structured content show the same keys
  // in the same order.
  answer.sort_keys();
  Value result = Value::object();
  // The text must be made before the answer is moved into structuredContent.
  result.set("content", text_content(base::json::to_string_pretty(answer)));
  result.set("isError", Value(false));
  result.set("structuredContent", std::move(answer));
  return result;
}

// The message is the whole text, without structuredContent, so the client gets the failure as an
// ordinary tool result.
Value tool_failure(std::string message) {
  Value result = Value::object();
  result.set("content", text_content(std::move(message)));
  result.set("isError", Value(true));
  return result;
}

}  // namespace kvisl::mcp
