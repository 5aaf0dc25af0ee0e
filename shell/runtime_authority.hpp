#pragma once
// The runtime authority: judges every framework command ("plugin:<name>|<command>") that a page
// invokes against the application's resolved access list, and hands an admitted call its scope
// values. The program's own commands are not judged here.
//
// The caller is known by what the page server gave its page: the window label bound to the
// page's entry (never one a request names itself), and whether the page is one of the
// application's own, served from its asset table under the run's secret.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace shell {

// Which pages an entry admits: the application's own, or pages loaded from a matching address.
struct ExecutionContext {
  enum class Kind : std::uint8_t { Local, Remote };
  Kind kind = Kind::Local;
  std::string remote_pattern;  // Remote only: a URL pattern
  friend bool operator==(const ExecutionContext&, const ExecutionContext&) = default;
};

struct AccessEntry {
  ExecutionContext context;
  std::vector<std::string> windows;   // glob patterns of window labels
  std::vector<std::string> webviews;  // glob patterns of web view labels
  std::optional<std::uint64_t> scope_id;
  friend bool operator==(const AccessEntry&, const AccessEntry&) = default;
};

struct ScopeValues {
  std::vector<base::json::Value> allow;
  std::vector<base::json::Value> deny;
  friend bool operator==(const ScopeValues&, const ScopeValues&) = default;
};

struct AccessList {
  // Command key to its entries, in byte order of the keys.
  std::map<std::string, std::vector<AccessEntry>> allowed;
  std::map<std::string, std::vector<AccessEntry>> denied;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  // By the plugin's name as it stands in the command key ("fs", "opener").
  std::map<std::string, ScopeValues> global_scopes;
};

struct Caller {
  std::string window;   // empty: the request came from no page the server opened
  std::string webview;  // the same as the window here: each window holds one page
  bool own_page = false;
  std::string origin;   // the page's origin, for entries that admit remote pages
};

// The scope values an admitted call receives: the command scope of every admitting entry that
// names one, and the global scope of its plugin.
struct CallScope {
  std::vector<ScopeValues> command;
  ScopeValues global;
};

class RuntimeAuthority {
 public:
  // Panics on a window or web view pattern that does not compile (fixed data).
  explicit RuntimeAuthority(AccessList list);

  // The scope of an admitted call, or the refusal's text, which names the command and the window.
  base::Result<CallScope, std::string> judge(std::string_view key, const Caller& caller) const;
  // The entries of `key` that admit the caller (for tests and diagnostics).
  std::vector<const AccessEntry*> admitting(std::string_view key, const Caller& caller) const;

  const AccessList& list() const { return list_; }

 private:
  AccessList list_;
};

// The one form of every refusal a page sees: the command, the window, and why.
std::string refusal_text(std::string_view command, std::string_view window, std::string_view why);

// A glob over a whole text: '*' any run of characters, '?' one character; nothing else is special.
// Nullopt for a pattern that does not compile (an empty one).
std::optional<bool> glob_match(std::string_view pattern, std::string_view text);

// Base-folder variables ("$APPDATA", "$RESOURCE") to their folders on this system; none for a
// variable this system does not give.
using BaseFolders = std::function<std::optional<std::filesystem::path>(std::string_view variable)>;

// Whether a canonical path lies within a scope: it matches an allowed `path` value and no denied
// one. A pattern is a base-folder variable followed by '/'-separated parts; "*" is one name,
// "**" any number of names (none included), and a part may hold '*' and '?' within its name. The
// variable's folder is made canonical too; a folder that cannot be is left out.
bool path_in_scope(const std::filesystem::path& canonical, const std::vector<const ScopeValues*>& scopes,
                   const BaseFolders& folders);

// Whether an address matches an allowed `url` value and no denied one ('*' any run of characters;
// the scheme is compared in lower case).
bool url_in_scope(std::string_view url, const std::vector<const ScopeValues*>& scopes);

// The command scopes and the global scope of a call, as one list for the matchers above.
std::vector<const ScopeValues*> scopes_of(const CallScope& scope);

// A path a page names, made canonical: absolute, existing, symbolic links and ".." resolved.
// With `may_be_new`, a missing last name is allowed: its folder is made canonical and the plain
// name joined to it. The error says why it cannot be.
base::Result<std::filesystem::path, std::string> canonical_page_path(std::string_view text, bool may_be_new = false);

}  // namespace shell
