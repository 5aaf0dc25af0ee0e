/*
 * Runs rewrite_mcp_entry over a table of configuration texts and checks which of three outcomes
 * each one gives: Unchanged, Rewritten or Invalid. A rewritten text is then parsed and compared
 * with the parsed input, so key order or spacing chosen by the writer is not tested as text. The
 * label in each case is printed when a check fails.
 */
#include "kvisl/mcp/command_migration.hpp"

#include <gtest/gtest.h>

#include "json.hpp"

namespace kvisl::mcp {
namespace {

TEST(McpCommandMigration, OnlyAnExistingEntryIsRewritten) {
  // The C++ literal halves the four backslashes to two, and the JSON parser halves those to one,
  // which gives the path in `command`. Both spellings must change together, or the "already the
  // command" case stops matching.
  const std::string cmd = "C:\\\\Programs\\\\Kvisla\\\\kvisla-mcp.exe";  // as JSON text
  const std::string_view command = "C:\\Programs\\Kvisla\\kvisla-mcp.exe";
  struct Case {
    const char* what;
    std::string config;
    EntryRewrite expected;
  };
  const std::vector<Case> cases = {
      {"no server table", R"({"theme":"dark"})", EntryRewrite::Unchanged},
      {"other servers only: nothing is added", R"({"mcpServers":{"other":{"command":"x"}}})", EntryRewrite::Unchanged},
      {"already the command", R"({"mcpServers":{"kvisla":{"command":")" + cmd + R"("}}})", EntryRewrite::Unchanged},
      {"an old command", R"({"mcpServers":{"kvisla":{"command":"old.exe","args":["--mcp"]},"other":{"command":"x"}},"k":1})",
       EntryRewrite::Rewritten},
      {"an entry without a command", R"({"mcpServers":{"kvisla":{"args":[]}}})", EntryRewrite::Rewritten},
      {"not JSON", "{mcpServers:", EntryRewrite::Invalid},
      {"not an object", "[1,2]", EntryRewrite::Invalid},
      {"a server table that is no object", R"({"mcpServers":[]})", EntryRewrite::Invalid},
      {"an entry that is no object", R"({"mcpServers":{"kvisla":"x"}})", EntryRewrite::Invalid},
  };
  for (const auto& c : cases) {
    const EntryRewriteResult result = rewrite_mcp_entry(c.config, kMcpEntryName, command);
    EXPECT_EQ(result.kind, c.expected) << c.what;
    if (result.kind != EntryRewrite::Rewritten) {
      EXPECT_TRUE(result.text.empty()) << c.what;
      continue;
    }
    // The command changes; everything else the file said stays.
    auto before = base::json::parse(c.config);
    auto after = base::json::parse(result.text);
    ASSERT_TRUE(before && after) << c.what;
    EXPECT_EQ(after->find("mcpServers")->find("kvisla")->find("command")->as_string(), command) << c.what;
    // Patching the parsed input gives the expected value: "args", the "other" server and "k" must
    // survive unchanged.
    before->find("mcpServers")->find("kvisla")->set("command", base::json::Value(std::string(command)));
    EXPECT_EQ(*after, *before) << c.what;
  }
}

}  // namespace
}  // namespace kvisl::mcp
