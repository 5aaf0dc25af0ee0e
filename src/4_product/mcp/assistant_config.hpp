#pragma once
// The assistant applications' configuration files: the program they should start, where the
// desktop assistant keeps its file, connecting and disconnecting this program's entry there, the
// state the settings card shows, the command line for the command-line assistant, and the one-time
// repair at start-up. The files belong to the other applications: only our entry changes, every
// other member keeps its text and place, the previous bytes go to a backup first, and a file the
// other application changed since we read it is not overwritten.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace kvisl::mcp {

// The key of this program's entry under "mcpServers".
inline constexpr std::string_view kMcpEntryName = "kvisla";
// The marker of the one-time repair, in "mcp" of the data folder.
inline constexpr std::string_view kRepairMarker = "binaer-kvisla-v1";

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

// What the functions below read of the process, so tests can steer it. The environment variables
// (LOCALAPPDATA, APPDATA, HOME, USERPROFILE) and the package identity are read as they are.
struct AssistantConfigEnv {
  std::function<std::optional<std::filesystem::path>()> exe_path;  // the running executable
  std::function<bool(std::string_view program)> is_plain_install;
  std::function<void(std::chrono::milliseconds)> sleep;
  // Called between writing the new text and the re-read that guards the replace; tests change the
  // file here to play the other application.
  std::function<void(const std::filesystem::path& file)> before_replace;
};

// The process's own: /proc's executable, the installation kind of the start-up, a real sleep.
const AssistantConfigEnv& process_assistant_config_env();

// One member of a JSON object with its value's text exactly as it stood in the file.
struct RawMember {
  std::string key;
  std::string text;
  friend bool operator==(const RawMember&, const RawMember&) = default;
};

// A configuration file's top-level object, its "mcpServers" table, and the bytes read.
struct ConfigDocument {
  std::vector<RawMember> members;
  std::vector<RawMember> servers;
  std::string previous;
};

// Not found (none), the document, or "ugyldig_fil" / an input or output error. A blank file is an
// empty document.
base::Result<std::optional<ConfigDocument>, ConfigFailure> read_config_document(const std::filesystem::path& file);

// "{", the members one a line indented by two spaces as `"key": text`, "}"; "{}" without members.
std::string write_json_object(const std::vector<RawMember>& members);

// The file's text for the document: its "mcpServers" rebuilt into its place (or added last), then
// the object and one line feed.
std::string config_document_text(const ConfigDocument& document);

// Stores the document: the previous bytes to the backup first, then the new text, in place for a
// packaged application, else through a temporary file renamed over the file. Either way the file
// must still hold the previous bytes just before (EndretPaDisk otherwise). `previous` is none for a
// file that did not exist.
base::Result<void, ConfigFailure> write_config_document(const std::filesystem::path& file,
                                                        const std::optional<std::string>& previous,
                                                        const ConfigDocument& document, bool packaged,
                                                        const AssistantConfigEnv& env = process_assistant_config_env());

// The entry for a program: {"args":["--mcp"],"command":"…"}.
std::string mcp_entry_text(std::string_view program);

// Each retries a change on disk twice, 50 ms apart.
base::Result<EntryWrite, ConfigFailure> connect_claude_desktop(
    const std::filesystem::path& file, std::string_view name, std::string_view program, bool packaged,
    const AssistantConfigEnv& env = process_assistant_config_env());
base::Result<EntryWrite, ConfigFailure> disconnect_claude_desktop(
    const std::filesystem::path& file, std::string_view name,
    const AssistantConfigEnv& env = process_assistant_config_env());
// The start-up repair of one file: an existing entry that still runs the old application bundle
// gets the new program; nothing is ever added.
base::Result<EntryWrite, ConfigFailure> write_claude_mcp_entry(
    const std::filesystem::path& file, std::string_view name, std::string_view program,
    const AssistantConfigEnv& env = process_assistant_config_env());

// The backup beside a file, and the temporary file of its replace.
std::filesystem::path config_backup_path(const std::filesystem::path& file);
std::filesystem::path config_temporary_path(const std::filesystem::path& file);

// The program assistants should start: the running executable, or the packaged installation's
// execution alias; "ingen_sti" or "flytt_appen" when it cannot be named.
base::Result<std::string, std::string> mcp_binary_path(const AssistantConfigEnv& env = process_assistant_config_env());

// The desktop assistant's configuration file, when its place can be found.
std::optional<std::filesystem::path> claude_desktop_config_path();

// "koblet", "ikke_koblet" or "ingen_claude".
std::string claude_desktop_state(const AssistantConfigEnv& env = process_assistant_config_env());

// The command line that adds this server to the command-line assistant.
std::string claude_code_command(const AssistantConfigEnv& env = process_assistant_config_env());
// The path as that command line writes it: bare when it is safe, else in single quotes.
std::string shell_quoted(std::string_view path);

// Whether the process runs with a package identity.
bool is_packaged();

// Once per data folder: repoints both assistants' entries to the installed program; a failure
// (other than an invalid file) leaves the marker unwritten, so the next start tries again.
void refresh_assistant_configs(const std::filesystem::path& data_dir,
                               const AssistantConfigEnv& env = process_assistant_config_env());

}  // namespace kvisl::mcp
