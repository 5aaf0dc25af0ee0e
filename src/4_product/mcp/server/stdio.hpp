#pragma once
// The read-only MCP server mode: JSON-RPC on standard input and output, one message a line, on
// the calling thread alone (no window, log file or thread). It answers while the user's switch
// «Claude på denne maskinen» is on and ends at the first line after it goes off.
#include <cstddef>
#include <filesystem>
#include <optional>

namespace kvisl::mcp {

// The longest line read, its line feed included; the rest of a longer one is thrown away.
inline constexpr std::size_t kMaxLineBytes = 1'048'576;

// `data_dir` is the folder of --mcp-data; without it the portable data folder, else APPDATA's
// folder, else (with HOME set) the desktop's own data folder. Returns the exit code: 1 without a
// data folder or after a read or write error, 0 otherwise.
int serve_mcp_stdio(std::optional<std::filesystem::path> data_dir);

// The data folder the server reads, chosen as above; none when no folder can be formed.
std::optional<std::filesystem::path> mcp_data_folder(const std::optional<std::filesystem::path>& given);

}  // namespace kvisl::mcp
