#pragma once
// The resolved access list: the application's decision about which framework commands its pages
// may invoke, from which of its two windows, within which scope values. Resolved once, while the
// context is built, from grants of catalog permissions; nothing changes it afterwards.
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/context/permissions/catalog.hpp"
#include "shell/runtime_authority.hpp"

namespace vimse::context {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kPillWindowLabel = "recording_overlay";
inline constexpr std::string_view kNoticesScopePath = "$RESOURCE/resources/THIRD-PARTY-NOTICES.txt";

// One permission of a grant by its qualified identifier, with scope values of the program's own
// (allowed and denied): for a permission with commands they become a command scope of those
// commands, for one without they join its plugin's global scope.
struct GrantedPermission {
  std::string_view qualified;
  std::vector<ScopeValue> allow = {};
  std::vector<ScopeValue> deny = {};
};

// The program's capability: permissions granted to the application's own pages in some windows.
struct Capability {
  std::vector<std::string_view> windows;
  std::vector<GrantedPermission> permissions;
};

// The data folder with all beneath it, and the program folder with all beneath it, as path scope
// values. The pages' file scope keeps every page out of the first (it holds every account's
// dictations, meetings, history and lists) and from writing to the second; a path a page hands one
// of the program's own commands may lead into neither.
std::vector<ScopeValue> data_folder_paths();
std::vector<ScopeValue> program_folder_paths();

// The two grants: to both windows, and to the main window alone.
std::vector<Capability> page_capabilities();

// Resolves the capabilities against the catalogs; a permission that names nothing is a fault of
// the fixed data and panics.
shell::AccessList resolve_access_list(const CatalogMap& catalogs, const std::vector<Capability>& capabilities);

// The command key of a catalog's command: "plugin:", the catalog key without its "core:" prefix,
// '|' and the command.
std::string command_key(std::string_view catalog, std::string_view command);

// The list as JSON, pretty and stable, for comparing it whole.
std::string access_list_json(const shell::AccessList& list);

}  // namespace vimse::context
