#pragma once
// The JSON-RPC side of the MCP server: one line's text to its answer. Nothing is remembered
// between messages; every answer comes from the data folder as it is now.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace kvisl::mcp {

inline constexpr std::string_view kServerName = "kvisla";
inline constexpr std::string_view kServerTitle = "Kvisla";
inline constexpr std::string_view kServerVersion = "0.3.14";
inline constexpr std::string_view kLatestProtocol = "2025-11-25";

// The answer to one message (a request gets one; notifications, answers from the client and
// values that are not objects get none).
std::optional<base::json::Value> answer_message(const std::filesystem::path& data_dir, const base::json::Value& message);

// The answer line (without its line feed) to one trimmed, non-empty line: a message, a batch, or
// text that does not parse. None when nothing is to be answered.
std::optional<std::string> answer_line(const std::filesystem::path& data_dir, std::string_view line);

// An error answer with id null, as written.
std::string error_line(int code, std::string_view message);

}  // namespace kvisl::mcp
