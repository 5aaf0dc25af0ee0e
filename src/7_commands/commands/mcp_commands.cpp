// The MCP card's commands: the status, the local server's switch, the minutes upload's switches,
// and connecting and disconnecting the desktop assistant; and the team page's and the meetings
// page's folder lists. Their bodies are the MCP module's. Safe side by side: the switches are
// read, changed and written under the MCP state's lock, and the assistant's configuration is
// replaced only while it still holds what was read (one that changed meanwhile is read again).
#include <string>

#include "7_commands/commands/command_table.hpp"
#include "4_product/mcp/access.hpp"
#include "4_product/mcp/team/team_commands.hpp"

namespace vimse::commands {

namespace {

namespace mcp = kvisl::mcp;

mcp::McpStatus kvisl_mcp_status(shell::App&) { return mcp::build_mcp_status(mcp::app_mcp_access_env()); }

base::Result<mcp::McpStatus, std::string> kvisl_mcp_set_lokal(shell::App&, bool pa) {
  return mcp::set_mcp_lokal(mcp::app_mcp_access_env(), pa);
}

base::Result<mcp::McpStatus, std::string> kvisl_mcp_koble_claude(shell::App&) {
  return mcp::connect_claude(mcp::app_mcp_access_env());
}

base::Result<mcp::McpStatus, std::string> kvisl_mcp_fjern_claude(shell::App&) {
  return mcp::disconnect_claude(mcp::app_mcp_access_env());
}

base::Result<mcp::McpStatus, std::string> kvisl_mcp_set_synk(shell::App&, bool synk, bool transkript) {
  return mcp::set_mcp_synk(mcp::app_mcp_access_env(), synk, transkript);
}

}  // namespace

void register_group(CommandTable& t, group::mcp) {
  t.immediate<&kvisl_mcp_status>(
      "kvisl_mcp_status",
      " What the MCP card shows.");
  t.immediate<&kvisl_mcp_set_lokal>(
      "kvisl_mcp_set_lokal",
      " Switches the local MCP server on or off. Off takes effect at the server's next message, also for\n"
      " a client that is already running.",
      "pa");
  t.immediate<&kvisl_mcp_koble_claude>(
      "kvisl_mcp_koble_claude",
      " \"Koble til\": writes this application's entry into the desktop assistant's MCP configuration.");
  t.immediate<&kvisl_mcp_fjern_claude>(
      "kvisl_mcp_fjern_claude",
      " Takes this application's entry out of the desktop assistant's MCP configuration again.");
  t.immediate<&kvisl_mcp_set_synk>(
      "kvisl_mcp_set_synk",
      " Sets \"Synk referater\" (sync of the minutes) and \"Med transkript\" (with the transcript). Turning\n"
      " the sync off deletes every row this computer synced, now or at the next chance.",
      "synk", "transkript");
  t.async<&mcp::kvisl_team_oppdater>(
      "kvisl_team_oppdater",
      " Fetches team folders and summaries now; offline, the kept answer.");
  t.async<&mcp::kvisl_team_list>(
      "kvisl_team_list",
      " The kept team folders and colleagues' summaries.");
  t.async<&mcp::kvisl_mapper_list>(
      "kvisl_mapper_list",
      " The meeting folders.");
}

}  // namespace vimse::commands
