#pragma once
// The permission catalogs of the framework's core modules and plugins: each plugin's vocabulary of
// access (permissions that allow or deny its commands or carry scope values, sets that group them,
// a default set). Fixed data, carried whole in the application context; which of it the pages
// actually hold is the resolved access list's decision (access_list.hpp).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace vimse::context {

// Any JSON value; in this program's catalogs always {"path": pattern} or {"url": pattern}.
using ScopeValue = base::json::Value;

struct Permission {
  std::optional<std::uint64_t> version;
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  // None: no scope values; a present list is never empty.
  std::optional<std::vector<ScopeValue>> allowed_scope;
  std::optional<std::vector<ScopeValue>> denied_scope;
  // None: the permission holds on every platform.
  std::optional<std::vector<std::string>> platforms;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // Bare identifiers of this catalog, or qualified ones ("core:path:default") of another; in the
  // set's own order.
  std::vector<std::string> members;
};

struct PermissionCatalog {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;  // by identifier, in byte order
  std::map<std::string, PermissionSet> sets;      // the default set is never here
  std::optional<base::json::Value> global_scope_schema;

  const Permission* permission(std::string_view identifier) const;
  // `default` names the default set.
  const PermissionSet* set(std::string_view identifier) const;
};

// Catalog key ("opener", "core", "core:path") to its catalog, in byte order of the keys.
using CatalogMap = std::map<std::string, PermissionCatalog, std::less<>>;

// A qualified identifier split at its last colon: keys may hold a colon, identifiers never do.
// None when the text holds no colon or either side is empty.
std::optional<std::pair<std::string_view, std::string_view>> split_qualified(std::string_view qualified);

// An entry of any catalog by its qualified identifier: a permission, or a permission set.
struct CatalogEntry {
  const Permission* permission = nullptr;
  const PermissionSet* set = nullptr;
  explicit operator bool() const { return permission != nullptr || set != nullptr; }
};
CatalogEntry find_qualified(const CatalogMap& catalogs, std::string_view qualified);

// The permissions a permission or a set stands for once its members are followed, in the order
// met, each with the key of its catalog.
struct LeafPermission {
  std::string catalog;
  const Permission* permission = nullptr;
};
std::vector<LeafPermission> leaf_permissions(const CatalogMap& catalogs, std::string_view key,
                                             std::string_view identifier);

// What a permission or a set grants once its members are followed: commands as (catalog key,
// command) in the order met, and the allowed scope values of each scope permission met.
struct Grant {
  std::vector<std::pair<std::string, std::string>> allowed;
  std::vector<std::pair<std::string, std::string>> denied;
  std::vector<ScopeValue> scope;
};
// Resolves `identifier` within the catalog `key` (a bare member) or a qualified one. An identifier
// that names nothing grants nothing.
Grant resolve_grant(const CatalogMap& catalogs, std::string_view key, std::string_view identifier);

// The pair rule: for a command X, "allow-"/"deny-" and X with every '_' turned into '-'.
std::string allow_identifier(std::string_view command);
std::string deny_identifier(std::string_view command);

// A catalog whose permissions are the pair rule's over `commands`, with a default set of
// `default_members` (in their own order).
PermissionCatalog pair_rule_catalog(const std::vector<std::string_view>& commands,
                                    const std::vector<std::string_view>& default_members);

// The 22 catalogs of the framework's core and its plugins.
CatalogMap permission_catalogs();

// The `core:app` command that reports the framework's version, which the catalog names among the
// module's own.
inline constexpr std::string_view kFrameworkVersionCommand = "framework_version";

}  // namespace vimse::context
