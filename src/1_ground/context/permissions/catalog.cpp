/*
 * Looks up permissions in the catalogs and expands sets into the single permissions they stand
 * for. leaf_permissions starts the recursive collect, which follows set members within a catalog
 * and, where a member is qualified, into another one. resolve_grant sums up the leaves as commands
 * and scope values. pair_rule_catalog builds a catalog in which each command has one permission to
 * allow it and one to deny it.
 */
#include "1_ground/context/permissions/catalog.hpp"

#include "base/thread.hpp"

namespace vimse::context {

namespace {

// Only identifiers are hyphenated: "start_dragging" gives "allow-start-dragging", while the
// permission's command list keeps the underscore.
std::string hyphenated(std::string_view command) {
  std::string out(command);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

// Sets name sets; the data is fixed, so a cycle would be a fault of the data, not of a page.
constexpr int kMaxDepth = 16;

// Appends to leaves in member order and drops no duplicates, so a permission reached through two
// sets appears twice. A name found nowhere adds nothing and raises no error; callers that care
// must check for an empty result.
void collect(const CatalogMap& catalogs, std::string_view key, std::string_view identifier,
             std::vector<LeafPermission>& leaves, int depth) {
  // Depths 0 to 16 are allowed and 17 panics. Without the limit, two sets naming each other would
  // recurse until the stack ran out.
  if (depth > kMaxDepth) base::panic("the permission sets name each other in a circle");
  // A qualified member leaves the current catalog: "core:window:default" goes on with key
  // "core:window" and identifier "default". As the split is at the last colon, the new identifier
  // holds none and the next call looks it up directly.
  if (identifier.find(':') != std::string_view::npos) {
    auto split = split_qualified(identifier);
    if (split) collect(catalogs, split->first, split->second, leaves, depth + 1);
    return;
  }
  auto catalog = catalogs.find(key);
  if (catalog == catalogs.end()) return;
  // Permissions are tried before sets, so a permission hides a set of the same name.
  if (const Permission* p = catalog->second.permission(identifier)) {
    // The leaf points into the catalog map, which must outlive the leaves and stay unchanged while
    // they are used.
    leaves.push_back({catalog->first, p});
    return;
  }
  if (const PermissionSet* s = catalog->second.set(identifier))
    for (const auto& member : s->members) collect(catalogs, key, member, leaves, depth + 1);
}

}  // namespace

const Permission* PermissionCatalog::permission(std::string_view identifier) const {
  auto it = permissions.find(std::string(identifier));
  return it == permissions.end() ? nullptr : &it->second;
}

const PermissionSet* PermissionCatalog::set(std::string_view identifier) const {
  // "default" is answered from default_set alone; an entry of that name in sets would not be
  // found.
  if (identifier == "default") return default_set ? &*default_set : nullptr;
  auto it = sets.find(std::string(identifier));
  return it == sets.end() ? nullptr : &it->second;
}

std::optional<std::pair<std::string_view, std::string_view>> split_qualified(std::string_view qualified) {
  const std::size_t colon = qualified.rfind(':');
  // Both halves must hold text, so ":x", "x:" and "x" are all refused. The returned views refer to
  // the caller's text.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == qualified.size()) return std::nullopt;
  return std::pair{qualified.substr(0, colon), qualified.substr(colon + 1)};
}

CatalogEntry find_qualified(const CatalogMap& catalogs, std::string_view qualified) {
  auto split = split_qualified(qualified);
  if (!split) return {};
  auto catalog = catalogs.find(split->first);
  if (catalog == catalogs.end()) return {};
  // Either pointer may be null, and both are when the catalog exists but knows no such name.
  return {catalog->second.permission(split->second), catalog->second.set(split->second)};
}

std::vector<LeafPermission> leaf_permissions(const CatalogMap& catalogs, std::string_view key, std::string_view identifier) {
  std::vector<LeafPermission> leaves;
  collect(catalogs, key, identifier, leaves, 0);
  return leaves;
}

Grant resolve_grant(const CatalogMap& catalogs, std::string_view key, std::string_view identifier) {
  Grant grant;
  for (const auto& [catalog, p] : leaf_permissions(catalogs, key, identifier)) {
    for (const auto& c : p->allowed_commands) grant.allowed.emplace_back(catalog, c);
    for (const auto& c : p->denied_commands) grant.denied.emplace_back(catalog, c);
    if (p->allowed_scope) grant.scope.insert(grant.scope.end(), p->allowed_scope->begin(), p->allowed_scope->end());
  }
  return grant;
}

std::string allow_identifier(std::string_view command) { return "allow-" + hyphenated(command); }
std::string deny_identifier(std::string_view command) { return "deny-" + hyphenated(command); }

PermissionCatalog pair_rule_catalog(const std::vector<std::string_view>& commands,
                                    const std::vector<std::string_view>& default_members) {
  PermissionCatalog catalog;
  for (std::string_view command : commands) {
    Permission allow;
    allow.identifier = allow_identifier(command);
    allow.allowed_commands = {std::string(command)};
    Permission deny;
    deny.identifier = deny_identifier(command);
    deny.denied_commands = {std::string(command)};
    // emplace keeps an existing entry, so a repeated command changes nothing. Commands that differ
    // only in '_' against '-' share an identifier, and the first one stays.
    catalog.permissions.emplace(allow.identifier, std::move(allow));
    catalog.permissions.emplace(deny.identifier, std::move(deny));
  }
  PermissionSet set;
  set.identifier = "default";
  // The members are stored as given; a name without a permission shows up only when the set is
  // expanded.
  set.members.assign(default_members.begin(), default_members.end());
  catalog.default_set = std::move(set);
  return catalog;
}

}  // namespace vimse::context
