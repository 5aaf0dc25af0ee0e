#pragma once
// The four meeting tools of the MCP server: list_meetings, search_meetings, get_meeting and
// list_folders. Every call reads the store afresh and only shows the active owner's meetings.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "4_product/mcp/meetings/meeting_data.hpp"
#include "base/result.hpp"

namespace kvisl::mcp {

// The arguments of list_meetings; null counts as absent, other keys are ignored.
struct Filter {
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> folder;
  std::optional<std::string> query;
  std::optional<std::uint64_t> limit;
};

// The arguments of search_meetings: the filter's and `in_transcript`.
struct Search {
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> folder;
  std::optional<std::string> query;
  std::optional<std::uint64_t> limit;
  bool in_transcript = false;
};

struct CalendarDate {
  int year = 0, month = 0, day = 0;
  friend auto operator<=>(const CalendarDate&, const CalendarDate&) = default;
};

// The filter once resolved against the folder list.
struct FilterBounds {
  enum class FolderBound { None, NoMatch, Id };
  FolderBound folder = FolderBound::None;
  std::string folder_id;  // for Id
  std::optional<CalendarDate> from;
  std::optional<CalendarDate> to;
};

// The text split at every run of Unicode white space, each piece in full lower case; nothing else
// is folded.
std::vector<std::string> query_terms(std::string_view text);

// Folder by id, then by lower-cased name (first match in file order; none matching is no-match);
// dates from their first ten bytes. Fails with "bad date «…»: use YYYY-MM-DD".
base::Result<FilterBounds, std::string> resolve_filter(const Filter& filter, const std::vector<Folder>& folders);

// The snippet of one matching field: short fields whole, otherwise 200 characters from 80 before
// the term's first place in `lowered` (the field's lower case), with ellipses.
std::string field_snippet(std::string_view field, std::string_view text, std::string_view lowered, std::string_view term);

// The tool result of a known tool, or none for another name. Arguments that are not an object
// count as an empty one.
std::optional<base::json::Value> call_tool(const std::filesystem::path& data_dir, std::string_view name,
                                           const base::json::Value& arguments);

// {content: [{type: "text", text}], isError, structuredContent} of an answer, and of a failure.
base::json::Value tool_success(base::json::Value answer);
base::json::Value tool_failure(std::string message);

}  // namespace kvisl::mcp

template <>
struct base::json::RecordDesc<kvisl::mcp::Filter> {
  using T = kvisl::mcp::Filter;
  static constexpr std::string_view name = "Filter";
  static constexpr auto fields = field_list(field("from", &T::from), field("to", &T::to),
                                                 field("folder", &T::folder), field("query", &T::query),
                                                 field("limit", &T::limit));
};
template <>
struct base::json::RecordDesc<kvisl::mcp::Search> {
  using T = kvisl::mcp::Search;
  static constexpr std::string_view name = "Search";
  static constexpr auto fields = field_list(field("from", &T::from), field("to", &T::to),
                                                 field("folder", &T::folder), field("query", &T::query),
                                                 field("limit", &T::limit),
                                                 field("in_transcript", &T::in_transcript, Presence::Default));
};
