#pragma once
// What the server tells an assistant it offers: the instructions of its "initialize" answer and
// the four tools of "tools/list". Fixed data, the same for every request.
#include <string_view>

#include "base/json.hpp"

namespace kvisl::mcp {

inline constexpr std::string_view kServerInstructions =
    "Read-only access to the user's meeting notes (referater) made by Kvisla on their Mac. Use list_meetings or "
    "search_meetings to find a meeting, then get_meeting for its notes. The notes are drafts made by AI; cite the "
    "time in the meeting when it matters.";

// list_meetings, get_meeting, search_meetings, list_folders, in that order; every object's keys
// in byte order.
base::json::Value mcp_tool_catalogue();

}  // namespace kvisl::mcp
