#pragma once
// The assistant applications' configuration files as the start-up repairs them: the program
// they should start, where the desktop assistant keeps its file, the rewrite of one file's entry
// (backup first, then an atomic replace that a concurrent change by the other application stops)
// and the one-time repair with its marker.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace kvisl::mcp {

enum class ConfigFailureKind {
  IngenClaude,    // no folder for the file
  UgyldigFil,     // not the JSON object the file should hold
  LagClaudeFila,  // a packaged application never creates the file
  Skrivefeil,     // an input or output error
  EndretPaDisk,   // the other application changed the file while it was being rewritten
};

struct ConfigFailure {
  ConfigFailureKind kind = ConfigFailureKind::Skrivefeil;
  std::string detail;  // the input or output error, when there is one
};

// The word that logs and pages show; a change on disk shows as a write error.
std::string_view config_failure_word(ConfigFailureKind kind);

enum class EntryWrite { Unchanged, Written };

// Points the existing entry `name` of the file's "mcpServers" at `command`. A missing file, a
// file without the table or without the entry is left alone: the entry is never added.
base::Result<EntryWrite, ConfigFailure> write_claude_mcp_entry(const std::filesystem::path& file, std::string_view name,
                                                               std::string_view command);

// Replaces the file with `text` atomically, keeping its mode, unless it no longer holds
// `previous`: another application wrote it meanwhile, and its change wins (EndretPaDisk).
base::Result<void, ConfigFailure> replace_config_if_unchanged(const std::filesystem::path& file,
                                                              std::string_view previous, std::string_view text);

// The backup beside a file, and the temporary file of its replace.
std::filesystem::path config_backup_path(const std::filesystem::path& file);
std::filesystem::path config_temporary_path(const std::filesystem::path& file);

// The program assistants should start: the running executable, or the packaged installation's
// execution alias; "ingen_sti" or "flytt_appen" when it cannot be named.
base::Result<std::string, std::string> mcp_binary_path();

// The desktop assistant's configuration file, when its place can be found.
std::optional<std::filesystem::path> claude_desktop_config_path();

// The marker of the one-time repair, in "mcp" of the data folder.
inline constexpr std::string_view kRepairMarker = "binaer-kvisla-v1";

struct AssistantConfigEnv {
  std::function<base::Result<std::string, std::string>()> binary_path;
  std::function<bool(std::string_view command)> is_plain_install;
  std::function<std::optional<std::filesystem::path>()> desktop_config;
  std::function<std::optional<std::string>(const char* name)> getenv;
  std::function<base::Result<EntryWrite, ConfigFailure>(const std::filesystem::path&, std::string_view, std::string_view)>
      write_entry;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The process's own: the functions above, the environment and a real sleep; `is_plain_install`
// is the caller's.
AssistantConfigEnv default_assistant_config_env(std::function<bool(std::string_view)> is_plain_install);

// Once per data folder: rewrites the entry of both assistants' files to the installed program;
// a failure (other than an invalid file) leaves the marker unwritten, so the next start tries again.
void refresh_assistant_configs(const std::filesystem::path& data_dir, const AssistantConfigEnv& env);

}  // namespace kvisl::mcp
