#pragma once
// The one-time move of assistant applications' MCP entry to the installed program. Another
// program's configuration is only ever edited where it already names our entry: an existing entry
// gets the new command, nothing is added, and every other byte of meaning is kept.
#include <string>
#include <string_view>

namespace kvisl::mcp {

inline constexpr std::string_view kMcpEntryName = "kvisla";

enum class EntryRewrite {
  Unchanged,  // no such entry, or it already runs the command
  Rewritten,  // `text` holds the new file content
  Invalid,    // not a JSON object, or its server table is not an object
};

struct EntryRewriteResult {
  EntryRewrite kind = EntryRewrite::Unchanged;
  std::string text;
};

// The configuration `config` with the entry `name` under "mcpServers" set to run `command`; the
// entry's other fields stay as they were.
EntryRewriteResult rewrite_mcp_entry(std::string_view config, std::string_view name, std::string_view command);

}  // namespace kvisl::mcp
