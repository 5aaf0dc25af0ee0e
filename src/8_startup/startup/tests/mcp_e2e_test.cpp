// The MCP card against the real executable from an empty data folder, called with curl as the
// settings page calls it: the local server switched on, the desktop assistant connected, the
// entry it was given started as the assistant would start it, and a running server ended by the
// switch going off. APPDATA and XDG_DATA_HOME name one folder, so the desktop program and the
// `--mcp` server read the same switch file, and the desktop assistant's folder lies inside it.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/core.h>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "4_product/mcp/server/tests/mcp_process.hpp"
#include "page_server_client.hpp"

namespace {

using namespace vimse::test;
using kvisl::mcp::testing::McpProcess;

class McpEndToEnd : public CurlEndToEnd {
 protected:
  void SetUp() override {
    CurlEndToEnd::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(claude_folder());
    env_ = child_environment(root_);
    std::erase_if(env_, [](const std::string& v) { return v.starts_with("APPDATA=") || v.starts_with("LOCALAPPDATA="); });
    env_.push_back("APPDATA=" + (root_ / "data").string());
  }
  fs::path claude_folder() const { return root_ / "data" / "Claude"; }
  std::vector<std::string> env_;
};

TEST_F(McpEndToEnd, TheDesktopAssistantIsConnectedAndItsServerFollowsTheSwitch) {
  Child app({kBinary.string()}, env_);
  auto session = enter_page_server(app);
  ASSERT_TRUE(session) << app.output();
  EventStream events(session->port, session->host, session->secret, "main");
  ASSERT_TRUE(events.wait_for(": connected")) << events.received();
  auto call = [&](const std::string& command, const std::string& body) {
    return curl_invoke_answered(*session, events, command, body);
  };

  const auto fresh = ok_of(call("kvisl_mcp_status", "{}"));
  ASSERT_TRUE(fresh.is_object()) << app.output();
  EXPECT_FALSE(fresh.find("lokal")->as_bool());
  EXPECT_EQ(fresh.find("claude_desktop")->as_string(), "ikke_koblet");
  EXPECT_EQ(call("kvisl_mcp_koble_claude", "{}").body, R"({"err":"av"})");
  EXPECT_EQ(call("kvisl_mcp_set_synk", R"({"synk":true,"transkript":false})").body, R"({"err":"ikke_innlogget"})");

  EXPECT_TRUE(ok_of(call("kvisl_mcp_set_lokal", R"({"pa":true})")).find("lokal")->as_bool());
  const auto connected = ok_of(call("kvisl_mcp_koble_claude", "{}"));
  ASSERT_TRUE(connected.is_object());
  EXPECT_EQ(connected.find("claude_desktop")->as_string(), "koblet");

  // The entry as the desktop assistant reads it, started as it would start it.
  const std::string text = base::read_file(claude_folder() / "claude_desktop_config.json").value_or("");
  auto config = base::json::parse(text);
  ASSERT_TRUE(config) << text;
  const base::json::Value* entry = config->find("mcpServers")->find("kvisla");
  ASSERT_NE(entry, nullptr) << text;
  const fs::path program = entry->find("command")->as_string();
  std::vector<std::string> args;
  for (const auto& a : entry->find("args")->as_array()) args.push_back(a.as_string());
  EXPECT_EQ(args, std::vector<std::string>{"--mcp"});
  EXPECT_EQ(fs::canonical(program), fs::canonical(kBinary));
  const std::string initialize = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n";
  {
    McpProcess first(program, args, env_);
    ASSERT_TRUE(first.send(initialize));
    const std::string line = first.read_line();
    auto answer = base::json::parse(line);
    ASSERT_TRUE(answer && answer->find("result")) << line << first.read_stderr();
    EXPECT_EQ(answer->find("result")->find("serverInfo")->find("name")->as_string(), "kvisla");
    first.close_input();
    EXPECT_EQ(first.wait(), 0);
  }

  // A second server keeps running while the switch goes off; its next line ends it unanswered.
  McpProcess second(program, args, env_);
  ASSERT_TRUE(second.send(initialize));
  ASSERT_FALSE(second.read_line().empty());
  EXPECT_FALSE(ok_of(call("kvisl_mcp_set_lokal", R"({"pa":false})")).find("lokal")->as_bool());
  (void)second.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n");
  EXPECT_EQ(second.read_rest(), "");
  EXPECT_EQ(second.wait(), 0);

  // Disconnecting works with the switch off and leaves the table.
  const auto removed = ok_of(call("kvisl_mcp_fjern_claude", "{}"));
  ASSERT_TRUE(removed.is_object());
  EXPECT_EQ(removed.find("claude_desktop")->as_string(), "ikke_koblet");
  EXPECT_EQ(base::read_file(claude_folder() / "claude_desktop_config.json").value_or(""), "{\n  \"mcpServers\": {}\n}\n");
}

}  // namespace
