#pragma once
// The settings card «Claude og ChatGPT»: what assistants may see (the switches of the local
// server and of the minutes upload), whether the desktop assistant names this server, and the
// commands that change them. Every command answers with the status after its change.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "4_product/mcp/assistant_config.hpp"
#include "4_product/mcp/state.hpp"
#include "base/result.hpp"

namespace kvisl::mcp {

struct McpStatus {
  bool lokal = false;
  bool synk = false;
  bool synk_transkript = false;
  std::string claude_desktop;  // "koblet", "ikke_koblet" or "ingen_claude"
  std::string claude_code;     // the command line that adds this server to the command-line assistant
  std::string url;             // the hosted connector for the web assistants
  SynkInfo synk_info;
  friend bool operator==(const McpStatus&, const McpStatus&) = default;
};

// "https://", the build's MCP host and "/mcp".
std::string mcp_connector_url();

// The switch rule of the minutes upload; `lokal` is never touched. Turning sync off leaves a
// delete pending for whoever's rows the back end holds; turning it on again as that user cancels it.
McpTilstand update_sync_switches(McpTilstand old, bool synk, bool transkript,
                                 const std::optional<std::string>& last_uploaded,
                                 const std::optional<std::string>& signed_in);

// What the commands read of the application; tests give their own.
struct McpAccessEnv {
  std::function<base::Result<std::filesystem::path, std::string>()> data_folder;
  // Loads the stored sign-in when needed; the signed-in user id or none.
  std::function<std::optional<std::string>()> signed_in_user;
  std::function<void()> nudge_sync;
  AssistantConfigEnv assistants;
};

// The application's own: its data folder, its account, the sync thread and the process.
McpAccessEnv app_mcp_access_env();

McpStatus build_mcp_status(const McpAccessEnv& env);

// The commands' bodies; errors are the card's code words.
base::Result<McpStatus, std::string> set_mcp_lokal(const McpAccessEnv& env, bool pa);
base::Result<McpStatus, std::string> set_mcp_synk(const McpAccessEnv& env, bool synk, bool transkript);
base::Result<McpStatus, std::string> connect_claude(const McpAccessEnv& env);
base::Result<McpStatus, std::string> disconnect_claude(const McpAccessEnv& env);

}  // namespace kvisl::mcp

template <>
struct base::json::RecordDesc<kvisl::mcp::McpStatus> {
  using T = kvisl::mcp::McpStatus;
  static constexpr std::string_view name = "McpStatus";
  static constexpr std::string_view location = "src/kvisl/mcp/mod:212:35";
  static constexpr std::string_view doc = " What the «Claude og ChatGPT» card shows.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("claude_desktop", " `koblet`, `ikke_koblet` or `ingen_claude` (Claude Desktop)."),
      vimse::bindings::member_doc("claude_code", " The line for Claude Code."),
      vimse::bindings::member_doc("url", " The connector URL for ChatGPT and for Claude's web app.")};
  static constexpr auto fields = field_list(
      field("lokal", &T::lokal), field("synk", &T::synk), field("synk_transkript", &T::synk_transkript),
      field("claude_desktop", &T::claude_desktop), field("claude_code", &T::claude_code), field("url", &T::url),
      field("synk_info", &T::synk_info));
};
