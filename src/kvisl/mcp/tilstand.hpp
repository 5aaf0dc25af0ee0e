#pragma once
// The MCP switches as the rest of the program reads them.
#include <filesystem>
#include <optional>
#include <string>

namespace kvisl::mcp {

struct McpTilstand {
  bool lokal = false;
  bool synk = false;  // minutes are shared with the team
  bool synk_transkript = false;
  bool venter_sletting = false;
  std::optional<std::string> venter_sletting_for;
};

// The switches of the data folder; all off when they cannot be read. The switches file and its
// commands are not in this program yet, so every switch reads off.
McpTilstand read_mcp_tilstand(const std::filesystem::path& data_dir);

}  // namespace kvisl::mcp
