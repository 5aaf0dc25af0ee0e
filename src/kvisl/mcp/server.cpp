#include "kvisl/mcp/server.hpp"

#include <cstdio>

namespace kvisl::mcp {

// The MCP server is not in this program yet: say so and fail.
int serve_mcp_stdio(std::optional<std::filesystem::path>) {
  std::fputs("kvisla: the MCP server mode is not built yet\n", stderr);
  return 1;
}

}  // namespace kvisl::mcp
