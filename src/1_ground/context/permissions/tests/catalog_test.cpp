/*
 * Pins the permission catalogs to known values: their keys and order, how many commands and
 * permissions they hold, what their default sets grant and how identifiers are found. The tests
 * read one constant map, built on first use, so they can run in any order. Grants are flattened to
 * "key|command" texts, so that a wanted or unwanted command is found by plain comparison.
 */
#include "1_ground/context/permissions/catalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vimse::context {
namespace {

// Returns the same object on every call, so iterators and addresses taken from it stay valid
// between calls. The lookup test compares the address of a found set with the one in this map,
// which a copy per call would break.
const CatalogMap& catalogs() {
  static const CatalogMap map = permission_catalogs();
  return map;
}

// Distinct commands a catalog names across its permissions (the pair rule's allow side).
std::size_t command_count(const PermissionCatalog& c) {
  // Only deny lists are read, and a command denied by several permissions counts once.
  std::set<std::string> commands;
  for (const auto& [id, p] : c.permissions)
    for (const auto& cmd : p.denied_commands) commands.insert(cmd);
  return commands.size();
}

struct Counts {
  std::size_t commands, permissions, default_members;
};

// Commands are distinct within one catalog only: a name found in two of the given catalogs counts
// twice. Each key must exist and its catalog must have a default set, since both are dereferenced
// directly.
Counts sum(std::initializer_list<std::string_view> keys) {
  Counts total{0, 0, 0};
  for (std::string_view key : keys) {
    const PermissionCatalog& c = catalogs().find(key)->second;
    total.commands += command_count(c);
    total.permissions += c.permissions.size();
    total.default_members += c.default_set->members.size();
  }
  return total;
}

void expect_counts(Counts got, Counts want, std::string_view what) {
  EXPECT_EQ(got.commands, want.commands) << what;
  EXPECT_EQ(got.permissions, want.permissions) << what;
  EXPECT_EQ(got.default_members, want.default_members) << what;
}

// Keeps the grant's order and any repeats, so the size of the result is the number of granted
// entries, not of distinct commands.
std::vector<std::string> allowed_commands(const Grant& g) {
  std::vector<std::string> out;
  for (const auto& [key, cmd] : g.allowed) out.push_back(key + "|" + cmd);
  return out;
}

TEST(PermissionCatalogs, TheMapHoldsTwentyTwoCatalogsInByteOrder) {
  std::vector<std::string> keys;
  for (const auto& [key, c] : catalogs()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"autostart", "clipboard-manager", "core", "core:app", "core:event",
                                            "core:image", "core:menu", "core:path", "core:resources", "core:tray",
                                            "core:webview", "core:window", "dialog", "fs", "global-shortcut", "log",
                                            "macos-permissions", "opener", "os", "process", "store", "updater"}));
  for (const auto& [key, c] : catalogs()) {
    // Stops the test here, because the next lines dereference the default set.
    ASSERT_TRUE(c.default_set) << key;
    EXPECT_EQ(c.default_set->identifier, "default");
    EXPECT_EQ(c.default_set->description, "");
    EXPECT_FALSE(c.global_scope_schema) << key;
    // Comparing two booleans checks both directions: fs must have named sets, and the other
    // catalogs must have none.
    EXPECT_EQ(c.sets.empty(), key != "fs") << key;
    // With no permissions of its own, core can only grant commands that belong to other catalogs.
    EXPECT_EQ(c.permissions.empty(), key == "core") << key;
    for (const auto& [id, p] : c.permissions) {
      EXPECT_EQ(id, p.identifier);
      EXPECT_EQ(id.find('_'), std::string::npos) << key << " " << id;
      // A colon separates the catalog key from the identifier in a qualified name, and keys
      // contain colons too. Identifiers without one keep the split at the last colon unambiguous.
      EXPECT_EQ(id.find(':'), std::string::npos) << key << " " << id;
      EXPECT_FALSE(p.version || p.description || p.denied_scope || p.platforms) << key << " " << id;
      // A permission carries commands or an allowed scope, not both; joining the two is the work
      // of a set.
      EXPECT_FALSE(!p.allowed_commands.empty() && p.allowed_scope) << key << " " << id;
    }
    for (const auto& [id, s] : c.sets) EXPECT_EQ(id.find('_'), std::string::npos) << id;
  }
}

// The five groups cover the 22 catalogs once each (8 + 11 + 1 + 1 + 1). Outside fs there are two
// permissions per command, as in 94 and 188, except among the eight plugins: 49 commands give 98,
// and opener's allow-default-urls, which names no command, makes 99.
TEST(PermissionCatalogs, CountsPerPart) {
  expect_counts(sum({"global-shortcut", "log", "macos-permissions", "opener", "os", "process", "store", "updater"}),
                {49, 99, 43}, "the eight plugins");
  expect_counts(sum({"autostart", "clipboard-manager", "core", "core:app", "core:event", "core:image", "core:menu",
                     "core:path", "core:resources", "core:tray", "core:webview"}),
                {94, 188, 76}, "core, autostart and clipboard");
  expect_counts(sum({"core:window"}), {78, 156, 28}, "core:window");
  expect_counts(sum({"dialog"}), {5, 10, 5}, "dialog");

  const PermissionCatalog& fs = catalogs().at("fs");
  EXPECT_EQ(command_count(fs), 25u);
  EXPECT_EQ(fs.permissions.size(), 136u);
  EXPECT_EQ(fs.sets.size(), 151u);
  EXPECT_EQ(fs.default_set->members,
            (std::vector<std::string>{"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}));
  std::size_t scope_values = 0, scope_permissions = 0;
  for (const auto& [id, p] : fs.permissions) {
    if (!p.allowed_scope) continue;
    ++scope_permissions;
    scope_values += p.allowed_scope->size();
    // The fs permission named plain "scope" exists but lacks this prefix, so it must not carry an
    // allowed scope itself.
    EXPECT_TRUE(id.starts_with("scope-")) << id;
  }
  EXPECT_EQ(scope_permissions, 75u);
  EXPECT_EQ(scope_values, 145u);
  for (const auto& [id, s] : fs.sets) {
    EXPECT_EQ(s.description, "");
    // Of the 151 sets this is the one that need not be a pair; the other 150 join what may be done
    // (first member) with where (second member).
    if (id == "deny-default") continue;
    ASSERT_EQ(s.members.size(), 2u) << id;
    EXPECT_TRUE(s.members[0] == "read-meta" || s.members[0] == "read-all" || s.members[0] == "write-all") << id;
    EXPECT_TRUE(s.members[1].starts_with("scope-")) << id;
  }
}

// Maps run in byte order of their identifiers, while set members and scope values keep the order
// they are listed in.
TEST(PermissionCatalogs, OrderOfMapsAndSets) {
  const PermissionCatalog& opener = catalogs().at("opener");
  std::vector<std::string> ids;
  for (const auto& [id, p] : opener.permissions) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"allow-default-urls", "allow-open-path", "allow-open-url",
                                           "allow-reveal-item-in-dir", "deny-open-path", "deny-open-url",
                                           "deny-reveal-item-in-dir"}));
  const Permission& urls = opener.permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.allowed_commands.empty() && urls.denied_commands.empty());
  std::vector<std::string> patterns;
  for (const auto& v : *urls.allowed_scope) patterns.push_back(v.find("url")->as_string());
  EXPECT_EQ(patterns, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_EQ(opener.default_set->members.back(), "allow-default-urls");
  // The scope-only permission has no deny counterpart, unlike the three command permissions above.
  EXPECT_EQ(opener.permission("deny-default-urls"), nullptr);

  const PermissionCatalog& store = catalogs().at("store");
  auto get = store.permissions.find("allow-get");
  ASSERT_NE(get, store.permissions.end());
  EXPECT_EQ(std::next(get)->first, "allow-get-store");
  EXPECT_EQ(get->second.allowed_commands, std::vector<std::string>{"get"});
  EXPECT_EQ(std::next(get)->second.allowed_commands, std::vector<std::string>{"get_store"});

  const PermissionCatalog& dialog = catalogs().at("dialog");
  const auto& members = dialog.default_set->members;
  // The default set lists save before open, though the map sorts open first, so the members cannot
  // have been sorted.
  EXPECT_LT(std::find(members.begin(), members.end(), "allow-save"), std::find(members.begin(), members.end(), "allow-open"));
  EXPECT_LT(dialog.permissions.find("allow-open")->first, dialog.permissions.find("allow-save")->first);
  EXPECT_EQ(std::prev(dialog.permissions.find("deny-ask"))->first, "allow-save");

  const PermissionCatalog& fs = catalogs().at("fs");
  auto temp = fs.permissions.find("scope-temp-recursive");
  // The hyphen (0x2D) sorts before any letter, so "scope-temp-recursive" comes ahead of
  // "scope-template", and "scope-app-recursive" ahead of "scope-appcache".
  EXPECT_EQ(std::next(temp)->first, "scope-template");
  EXPECT_EQ(std::next(fs.permissions.find("scope-app-recursive"))->first, "scope-appcache");
  std::vector<std::string> index;
  for (const auto& v : *fs.permissions.at("scope-app-index").allowed_scope) index.push_back(v.find("path")->as_string());
  EXPECT_EQ(index, (std::vector<std::string>{"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}));
}

TEST(PermissionCatalogs, DefaultSetsGrantWhatTheyShould) {
  // The absent commands are written as "key|command", the form allowed_commands produces; in any
  // other form they would be missing trivially.
  struct Case {
    std::string_view key;
    std::size_t allowed;
    std::vector<std::string_view> absent;
  };
  const std::vector<Case> cases = {
      {"global-shortcut", 0, {}},
      {"clipboard-manager", 0, {}},
      {"os", 7, {"os|hostname"}},
      {"opener", 2, {"opener|open_path"}},
      {"core:window", 28, {"core:window|toggle_maximize", "core:window|maximize", "core:window|start_dragging",
                           "core:window|set_size", "core:window|close"}},
      {"core", 92, {"core:app|app_hide", "core:app|set_app_theme", "core:webview|create_webview", "core:webview|print",
                    "core:webview|reparent"}},
  };
  for (const Case& c : cases) {
    const Grant g = resolve_grant(catalogs(), c.key, "default");
    const auto allowed = allowed_commands(g);
    EXPECT_EQ(allowed.size(), c.allowed) << c.key;
    EXPECT_TRUE(g.denied.empty()) << c.key;
    for (std::string_view absent : c.absent)
      EXPECT_EQ(std::count(allowed.begin(), allowed.end(), absent), 0) << c.key << " " << absent;
  }
  const auto window = allowed_commands(resolve_grant(catalogs(), "core:window", "default"));
  // Texts are compared whole, so this command can be granted while "core:window|toggle_maximize"
  // is required to be absent above.
  EXPECT_NE(std::find(window.begin(), window.end(), "core:window|internal_toggle_maximize"), window.end());
  const Grant opener = resolve_grant(catalogs(), "opener", "default");
  // The four values are the URL patterns of allow-default-urls: a permission without commands
  // still adds its scope to the grant.
  EXPECT_EQ(opener.scope.size(), 4u);
  EXPECT_EQ(resolve_grant(catalogs(), "core:app", "default").allowed[2].second, kFrameworkVersionCommand);
}

TEST(PermissionCatalogs, LookupsByIdentifierAndQualifiedIdentifier) {
  EXPECT_EQ(split_qualified("core:path:default"), (std::pair<std::string_view, std::string_view>{"core:path", "default"}));
  EXPECT_FALSE(split_qualified("default"));
  EXPECT_FALSE(split_qualified("core:"));
  // Compares addresses: the lookup must point into the map itself, not at a copy of the set.
  EXPECT_EQ(find_qualified(catalogs(), "core:path:default").set, &*catalogs().at("core:path").default_set);
  EXPECT_FALSE(find_qualified(catalogs(), "core:path:nothing"));
  EXPECT_FALSE(find_qualified(catalogs(), "nowhere:default"));
  EXPECT_EQ(find_qualified(catalogs(), "core:window:allow-close").permission->allowed_commands,
            std::vector<std::string>{"close"});

  const PermissionCatalog& fs = catalogs().at("fs");
  // An allow permission may name more commands than its deny counterpart: writing a file also
  // needs open and write, but denying it names write_file alone.
  EXPECT_EQ(fs.permission("allow-write-file")->allowed_commands, (std::vector<std::string>{"write_file", "open", "write"}));
  EXPECT_EQ(fs.permission("deny-write-file")->denied_commands, std::vector<std::string>{"write_file"});
  EXPECT_EQ(fs.permission("allow-read-text-file-lines")->allowed_commands,
            (std::vector<std::string>{"read_text_file_lines", "read_text_file_lines_next"}));
  EXPECT_EQ(fs.permission("deny-read-text-file-lines")->denied_commands, std::vector<std::string>{"read_text_file_lines"});
  const Grant deny_default = resolve_grant(catalogs(), "fs", "deny-default");
  EXPECT_TRUE(deny_default.allowed.empty() && deny_default.denied.empty() && deny_default.scope.empty());
  EXPECT_NE(fs.permission("scope"), nullptr);
  // Permissions and sets are looked up separately. The prefix does not tell which one an
  // identifier is: deny-default is a set, while read-all is a permission.
  EXPECT_EQ(fs.permission("deny-default"), nullptr);
  EXPECT_NE(fs.set("deny-default"), nullptr);
  for (std::string_view id : {"read-all", "scope-appdata", "create-app-specific-dirs"}) {
    EXPECT_NE(fs.permission(id), nullptr) << id;
    EXPECT_EQ(fs.set(id), nullptr) << id;
  }
  // Has both commands and scope, which no single permission may have, so it has to be a set.
  const Grant appdata = resolve_grant(catalogs(), "fs", "allow-appdata-read-recursive");
  EXPECT_EQ(appdata.allowed.size(), 14u);
  ASSERT_EQ(appdata.scope.size(), 2u);
  EXPECT_EQ(appdata.scope[1].find("path")->as_string(), "$APPDATA/**");

  // Unknown identifiers and sets find nothing.
  EXPECT_EQ(catalogs().at("store").set("everything"), nullptr);
  EXPECT_EQ(catalogs().at("core:menu").permission("allow-fly"), nullptr);
  // An unknown identifier resolves to a grant without allowed commands, not to a failure.
  EXPECT_TRUE(resolve_grant(catalogs(), "core:menu", "allow-fly").allowed.empty());
  EXPECT_EQ(catalogs().at("core:menu").permission("allow-new")->allowed_commands, std::vector<std::string>{"new"});
}

}  // namespace
}  // namespace vimse::context
