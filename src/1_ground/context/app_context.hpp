#pragma once
// The application context: the fixed data the desktop framework needs to build the application
// (configuration record, package information, icons, the embedded pages, the runtime authority
// with the permission catalogs and the pages' access list). Start-up creates it once, on a thread
// with an 8 MiB stack, and hands it to the framework whole.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "1_ground/context/config.hpp"
#include "1_ground/context/permissions/catalog.hpp"
#include "shell/runtime_authority.hpp"
#include "base/result.hpp"
#include "base/thread.hpp"

namespace vimse::context {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // the pre-release part, empty for a release
  std::string build;  // the build part
  friend bool operator==(const Version&, const Version&) = default;
};

// "major.minor.patch", optionally "-pre" and "+build" (dot-separated identifiers of ASCII letters,
// digits and '-'); numbers without leading zeros. nullopt for anything else.
std::optional<Version> parse_version(std::string_view text);

struct PackageInfo {
  std::string name;
  Version version;
  std::string_view authors;
  std::string_view description;
  std::string_view program_name;
};

// Pixels referred to where they lie in the executable's fixed data: 4 bytes a pixel, red, green,
// blue, alpha, rows from the top.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

// The embedded pages as the context carries them, all fixed data referred to in place.
struct PageContainer {
  // Asset path ("/index.html", "/assets/...") to one Brotli stream of the file.
  std::map<std::string_view, std::span<const std::uint8_t>> assets;
  // One "'sha256-<base64>'" source per script asset, added to every served page's policy.
  std::vector<std::string_view> script_hashes;
  // Page path to its own hashes.
  std::map<std::string_view, std::vector<std::string_view>> page_hashes;

  const std::span<const std::uint8_t>* find(std::string_view path) const;
};

// A lock with the scope values in the form a plugin has read them; the framework fills it later.
struct ScopeStateContainer {
  std::mutex mutex;
  std::map<std::string, std::string> values;
};

struct RuntimeAuthority {
  CatalogMap catalogs;
  // The resolved access list's four maps: allowed, denied, command scopes, global scopes.
  shell::AccessList access;
  // One empty container per command scope identifier, and one for the global scopes.
  std::map<std::uint64_t, std::shared_ptr<ScopeStateContainer>> command_scope_cache;
  std::shared_ptr<ScopeStateContainer> global_scope_cache;
};

struct AppContext {
  ConfigRecord config;
  std::unique_ptr<PageContainer> pages;
  Icon default_window_icon;
  std::optional<Icon> app_icon;   // absent: a macOS matter
  std::optional<Icon> tray_icon;  // absent: the program builds its tray
  PackageInfo package;
  Pattern pattern = Pattern::Direct;
  // No script gives the pages a global API object.
  std::optional<std::vector<std::string>> global_api_scripts;
  RuntimeAuthority authority;
};

// Builds the context from fixed values and the embedded pages; reads no file. A fixed text that
// does not parse is a programming fault and panics.
AppContext generated_context(PageContainer pages, Icon default_window_icon,
                             const UpdaterBuildSettings& updater = updater_build_settings());

inline constexpr std::size_t kContextStackSize = 8u * 1024u * 1024u;

using ThreadSpawner =
    std::function<base::Result<base::Thread, std::error_code>(std::string, std::size_t, std::function<void()>)>;

// Runs `build` on a thread of its own with an 8 MiB stack and waits for it. A thread that cannot be
// started ends the process with "unable to create thread with 8MiB stack"; a builder that panics
// ends it with a line saying so. Both exit with code 101.
AppContext build_on_context_thread(const std::function<AppContext()>& build,
                                   const ThreadSpawner& spawn = base::spawn_thread);

// Start-up's first step: the generated context, created on its own thread.
AppContext create_app_context(PageContainer pages, Icon default_window_icon);

}  // namespace vimse::context
