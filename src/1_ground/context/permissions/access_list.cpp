/*
 * Turns the program's grants into the list that says which window may invoke which command.
 * page_capabilities states the grants, and resolve_access_list expands each through the catalogs
 * into leaf permissions and files their commands under the keys that command_key makes. Scope
 * values given with a grant go either to a numbered command scope, which the entries refer to, or
 * to the plugin's global scope. access_list_json writes the finished list out for comparison.
 */
#include "1_ground/context/permissions/access_list.hpp"

#include <fmt/core.h>

#include "base/thread.hpp"

namespace vimse::context {

namespace {

namespace json = base::json;

constexpr std::string_view kCorePrefix = "core:";

// "core:window" becomes "window", and a key without the prefix, such as "fs", stays as it is.
// Command keys and global scopes both use this form, so they agree on a plugin's name.
std::string plugin_name(std::string_view catalog) {
  if (catalog.starts_with(kCorePrefix)) catalog.remove_prefix(kCorePrefix.size());
  return std::string(catalog);
}

ScopeValue path_value(std::string_view pattern) {
  ScopeValue v = ScopeValue::object();
  v.set("path", ScopeValue(pattern));
  return v;
}

json::Value patterns_json(const std::vector<std::string>& patterns) {
  json::Value a = json::Value::array();
  for (const auto& p : patterns) a.as_array().emplace_back(p);
  return a;
}

json::Value scope_json(const shell::ScopeValues& s) {
  json::Value v = json::Value::object();
  v.set("allow", json::Value(json::Array(s.allow)));
  v.set("deny", json::Value(json::Array(s.deny)));
  return v;
}

// The map is walked in key order and entries keep the order in which they were granted, which
// keeps the text stable between runs.
json::Value entries_json(const std::map<std::string, std::vector<shell::AccessEntry>>& map) {
  json::Value out = json::Value::object();
  for (const auto& [key, entries] : map) {
    json::Value list = json::Value::array();
    for (const auto& e : entries) {
      json::Value entry = json::Value::object();
      entry.set("context", e.context.kind == shell::ExecutionContext::Kind::Local
                               ? json::Value("local")
                               : json::Value("remote " + e.context.remote_pattern));
      entry.set("windows", patterns_json(e.windows));
      entry.set("webviews", patterns_json(e.webviews));
      // Null marks an entry without a command scope; a number is a key of "command_scopes" in the
      // same output.
      entry.set("scope", e.scope_id ? json::Value(*e.scope_id) : json::Value());
      list.as_array().push_back(std::move(entry));
    }
    out.set(key, std::move(list));
  }
  return out;
}

}  // namespace

// Catalog "core:window" with command "start_dragging" gives "plugin:window|start_dragging".
std::string command_key(std::string_view catalog, std::string_view command) {
  return fmt::format("plugin:{}|{}", plugin_name(catalog), command);
}

// Two patterns, one for the folder itself and one for what lies beneath it.
std::vector<ScopeValue> data_folder_paths() { return {path_value("$APPDATA"), path_value("$APPDATA/**")}; }

std::vector<ScopeValue> program_folder_paths() { return {path_value("$RESOURCE"), path_value("$RESOURCE/**")}; }

std::vector<Capability> page_capabilities() {
  Capability both;
  both.windows = {kMainWindowLabel, kPillWindowLabel};
  both.permissions = {
      {"core:default"},
      {"clipboard-manager:allow-write-image"},
      {"dialog:default"},
      {"fs:read-all"},
      {"fs:read-files"},
      // The file system reaches the resource folder with all beneath, and nothing of the data
      // folder, also where it lies inside the resource folder (a portable install's "Data"): the
      // pages read none of it this way (the recordings reach the player through the asset route),
      // and it holds every owner's meetings, notes and dictations.
      {"fs:scope-resource-recursive", {}, data_folder_paths()},
      {"macos-permissions:default"},
      {"opener:default"},
      // The settings page opens the licence notices, and no other file.
      {"opener:allow-open-path", {path_value(kNoticesScopePath)}},
      // The program folder is the pages' to read, never to write: a page that could write there
      // could replace the program or its libraries.
      {"fs:allow-write-file", {}, program_folder_paths()},
      {"process:default"},
      {"updater:default"},
  };
  Capability main;
  main.windows = {kMainWindowLabel};
  // The main window has no frame of the system's: the page drags it.
  main.permissions = {{"core:window:allow-start-dragging"}, {"updater:default"}};
  // The order counts, since scope numbers are handed out in the order of the grants.
  // "updater:default" stands in both capabilities, so each command it allows gets two entries, one
  // per capability.
  return {both, main};
}

shell::AccessList resolve_access_list(const CatalogMap& catalogs, const std::vector<Capability>& capabilities) {
  shell::AccessList list;
  // Counts on across all capabilities, so no two grants share a command scope.
  std::uint64_t next_scope = 1;
  for (const Capability& capability : capabilities) {
    // The template for this capability's entries: each command gets a copy, differing only in the
    // scope number.
    shell::AccessEntry entry;
    entry.context.kind = shell::ExecutionContext::Kind::Local;
    entry.windows.assign(capability.windows.begin(), capability.windows.end());
    for (const GrantedPermission& granted : capability.permissions) {
      // The split is at the last colon: "core:window:allow-start-dragging" gives "core:window" and
      // "allow-start-dragging".
      auto split = split_qualified(granted.qualified);
      if (!split) base::panic(fmt::format("the granted permission {} is not qualified", granted.qualified));
      const std::vector<LeafPermission> leaves = leaf_permissions(catalogs, split->first, split->second);
      // No leaves alone is not yet a fault, as a set that exists may expand to nothing. Only a
      // name that find_qualified does not know either stops start-up.
      if (leaves.empty() && !find_qualified(catalogs, granted.qualified))
        base::panic(fmt::format("the granted permission {} names nothing", granted.qualified));
      // Asked over all leaves before any entry is written, because the answer decides where the
      // grant's own scope values go and each entry copies the resulting number.
      bool has_commands = false;
      for (const auto& leaf : leaves)
        has_commands = has_commands || !leaf.permission->allowed_commands.empty() || !leaf.permission->denied_commands.empty();
      std::optional<std::uint64_t> scope_id;
      // A number is used up only by a grant that has both commands and values of its own. If the
      // first two such grants are separated by plain ones, they still get 1 and 2.
      if (has_commands && (!granted.allow.empty() || !granted.deny.empty())) {
        scope_id = next_scope++;
        list.command_scopes[*scope_id] = shell::ScopeValues{granted.allow, granted.deny};
      }
      for (const auto& [catalog, p] : leaves) {
        shell::AccessEntry e = entry;
        e.scope_id = scope_id;
        for (const auto& c : p->allowed_commands) list.allowed[command_key(catalog, c)].push_back(e);
        for (const auto& c : p->denied_commands) list.denied[command_key(catalog, c)].push_back(e);
        // Judged leaf by leaf, unlike has_commands: a set may mix permissions with commands and
        // permissions that only carry a scope. The latter's catalog values apply to the whole
        // plugin.
        const bool scope_only = p->allowed_commands.empty() && p->denied_commands.empty();
        if (scope_only && p->allowed_scope) {
          auto& global = list.global_scopes[plugin_name(catalog)].allow;
          global.insert(global.end(), p->allowed_scope->begin(), p->allowed_scope->end());
        }
        if (scope_only && p->denied_scope) {
          auto& global = list.global_scopes[plugin_name(catalog)].deny;
          global.insert(global.end(), p->denied_scope->begin(), p->denied_scope->end());
        }
      }
      // The counterpart of the numbered scope above: with no command to attach to, the grant's
      // values join the global scope of the plugin named in the grant. They are added once per
      // grant, hence outside the loop over the leaves.
      if (!has_commands && (!granted.allow.empty() || !granted.deny.empty())) {
        auto& global = list.global_scopes[plugin_name(split->first)];
        global.allow.insert(global.allow.end(), granted.allow.begin(), granted.allow.end());
        global.deny.insert(global.deny.end(), granted.deny.begin(), granted.deny.end());
      }
    }
  }
  return list;
}

std::string access_list_json(const shell::AccessList& list) {
  json::Value out = json::Value::object();
  out.set("allowed", entries_json(list.allowed));
  out.set("denied", entries_json(list.denied));
  json::Value scopes = json::Value::object();
  // JSON keys are text, so the number is written as a string here, while the entries carry it as a
  // number.
  for (const auto& [id, s] : list.command_scopes) scopes.set(std::to_string(id), scope_json(s));
  out.set("command_scopes", std::move(scopes));
  json::Value global = json::Value::object();
  for (const auto& [name, s] : list.global_scopes) global.set(name, scope_json(s));
  out.set("global_scopes", std::move(global));
  return json::to_string_pretty(out);
}

}  // namespace vimse::context
