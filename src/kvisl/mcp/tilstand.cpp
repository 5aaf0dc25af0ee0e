/*
 * Returns the default switches without looking at the folder.
 */
#include "kvisl/mcp/tilstand.hpp"

namespace kvisl::mcp {

McpTilstand read_mcp_tilstand(const std::filesystem::path&) { return {}; }

}  // namespace kvisl::mcp
