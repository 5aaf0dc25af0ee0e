#pragma once
// The back end's team rows as records: a folder row becomes a TeamMappe, a minutes row a
// TeamReferat, the points inside it TeamPunkt lists. Lenient about content (odd values become
// empty texts, zeros or empty lists), strict about identity (a row without a sound folder id,
// author, meeting id or start is dropped).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "4_product/mcp/team/records/team_cache.hpp"

namespace kvisl::mcp {

inline constexpr std::string_view kTeamPrefix = "team:";

// The 36 characters after "team:" when the text is a team folder id; nothing otherwise.
std::optional<std::string_view> team_folder_uuid(std::string_view id);

std::optional<TeamMappe> team_folder_from_row(const base::json::Value& row);
std::optional<TeamReferat> team_minutes_from_row(const base::json::Value& row);
std::vector<TeamPunkt> team_points_from_value(const base::json::Value& value);

}  // namespace kvisl::mcp
