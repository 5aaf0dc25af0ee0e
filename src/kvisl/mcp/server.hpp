#pragma once
#include <filesystem>
#include <optional>

namespace kvisl::mcp {

// The read-only MCP server on standard input and output; `data_dir` is the folder of --mcp-data
// (absent: the application's own). Returns the process exit code.
int serve_mcp_stdio(std::optional<std::filesystem::path> data_dir);

}  // namespace kvisl::mcp
