#pragma once
// Application kinds: which kind of program a dictation's text goes into, from the table of
// programs compiled into the executable (resources/apps.json). A dictation's stop finds its kind
// and hands it to the steps after it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "platform/foreground.hpp"
#include "base/result.hpp"

namespace vimse {

// Numbered in this order; per-kind tables elsewhere rely on it. Annet is the fallback.
enum class AppKind : std::uint8_t { KiOgTerminal, Epost, Meldinger, Jobbchat, Dokument, Annet };

// "ki_og_terminal", "epost", "meldinger", "jobbchat", "dokument", "annet".
std::string_view app_kind_name(AppKind kind);
// Exact, case-sensitive names only.
std::optional<AppKind> app_kind_from_name(std::string_view name);

// An application as the dictation actions capture it: nothing, a Windows executable file name
// (with its extension, no folder), or a macOS bundle identifier.
struct WindowsExe {
  std::string name;
};
struct BundleId {
  std::string id;
};
using AppIdentity = std::variant<std::monostate, WindowsExe, BundleId>;

// The lookup table built from the embedded text. Keys are lower-cased; an empty table gives
// Annet for every application.
struct AppKindTable {
  std::unordered_map<std::string, AppKind> windows;
  std::unordered_map<std::string, AppKind> bundles;
  // Longest prefix first; equal lengths keep the order they were listed in.
  std::vector<std::pair<std::string, AppKind>> bundle_prefixes;

  AppKind kind_for(const AppIdentity& app) const;
};

// Builds a table from a JSON text of the apps.json form. The error is the text the warning
// carries: the JSON reader's message with its position, "unknown kind {}", or
// "{} is listed as {} and {}".
base::Result<AppKindTable, std::string> parse_app_kind_table(std::string_view json_text);

// As parse_app_kind_table, but a table that does not load is logged as a warning and replaced by
// the empty table.
AppKindTable load_app_kind_table(std::string_view json_text);

// The embedded apps.json text.
std::string_view embedded_apps_json();

// The process's table, built from the embedded text on first use and then shared read-only.
const AppKindTable& app_kind_table();

// The kind of an application by the process's table.
AppKind app_kind_for(const AppIdentity& app);

// The kind a dictation records when it stops: Annet without matching when no foreground program
// was found, when the window in front is this application's own, or when the focused field is a
// password field; otherwise the foreground program's executable matched by the table.
AppKind app_kind_at_stop(const std::optional<platform::ForegroundApp>& foreground, bool password_field);

// True when the platform reports the focused element as a password field; false otherwise and
// on any failure. May take long: callers run it through send_focused_field_is_password.
bool focused_field_is_password();

// Runs focused_field_is_password and sends its answer, then drops the sender. Meant for a thread
// of its own, whose caller waits on the receiving end for a bounded time.
void send_focused_field_is_password(base::Sender<bool> answer);

}  // namespace vimse
