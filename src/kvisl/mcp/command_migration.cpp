/*
 * Parses the configuration, finds the named server and changes its command inside the parsed tree,
 * then prints the whole tree again; the early returns carry no text.
 */
#include "kvisl/mcp/command_migration.hpp"

#include "json.hpp"

namespace kvisl::mcp {

EntryRewriteResult rewrite_mcp_entry(std::string_view config, std::string_view name, std::string_view command) {
  auto parsed = base::json::parse(config);
  if (!parsed || !parsed->is_object()) return {EntryRewrite::Invalid, {}};
  base::json::Value root = std::move(*parsed);
  // Points into `root`, as `entry` does, so setting the command below changes the tree that gets
  // printed.
  base::json::Value* servers = root.find("mcpServers");
  if (servers == nullptr) return {};
  if (!servers->is_object()) return {EntryRewrite::Invalid, {}};
  base::json::Value* entry = servers->find(name);
  // An entry the user removed or never had is not ours to add.
  if (entry == nullptr) return {};
  if (!entry->is_object()) return {EntryRewrite::Invalid, {}};
  if (const auto* current = entry->find("command"); current != nullptr && current->is_string() &&
                                                     current->as_string() == command)
    return {};
  entry->set("command", base::json::Value(std::string(command)));
  // Pretty-printing sets the layout anew; the input's own spacing is not kept.
  return {EntryRewrite::Rewritten, base::json::to_string_pretty(root)};
}

}  // namespace kvisl::mcp
