/*
 * Points existing MCP entries in the assistants' JSON files at the program to start, until a
 * marker in the data folder records the repair. refresh_assistant_configs takes the command and
 * the candidate files from AssistantConfigEnv and hands each file to the entry writer. The writer
 * reads the file, lets rewrite_mcp_entry make the new text, saves a backup and swaps the file
 * through a synced temporary and a rename. The bytes read first are compared with the disk just
 * before the rename, so a change seen there stops the swap. The marker is written last, once no
 * file has failed in a way that calls for another start.
 */
#include "kvisl/mcp/assistant_config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "ascii.hpp"
#include "env/portable.hpp"
#include "fs.hpp"
#include "kvisl/mcp/command_migration.hpp"
#include "log.hpp"
#include "settings/settings_store.hpp"

namespace kvisl::mcp {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vimse_app_lib::kvisl::mcp";
constexpr std::string_view kAliasName = "kvisla.exe";

ConfigFailure io_failure(const std::error_code& ec) { return {ConfigFailureKind::Skrivefeil, ec.message()}; }

std::string file_name_for_companions(const fs::path& file) {
  // A name that is not text stands as the desktop assistant's usual file name.
  const std::string name = file.filename().string();
  // One non-ASCII byte is enough for the fallback: "ø.json" gets the backup
  // "claude_desktop_config.json.kvisla.bak".
  for (unsigned char c : name)
    if (c >= 0x80) return "claude_desktop_config.json";
  return name;
}

// The file as it is now: nothing when it does not exist.
base::Result<std::optional<std::string>, std::error_code> read_if_present(const fs::path& file) {
  auto bytes = base::read_file(file);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  // Absence is an ordinary answer here; other read errors, such as a denied permission, stay
  // errors so callers don't take them for a missing file.
  if (bytes.error() == std::errc::no_such_file_or_directory) return std::optional<std::string>();
  return base::err(bytes.error());
}

// Writes and syncs a new file; mode as given.
std::error_code write_synced(const fs::path& path, std::string_view bytes, mode_t mode) {
  // O_TRUNC lets a leftover from an interrupted run be reused instead of blocking this one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return {errno, std::generic_category()};
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may accept fewer bytes than asked, so `done` advances by what was taken and the loop
    // offers the rest.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Captured before close, which may overwrite errno.
      const std::error_code ec(errno, std::generic_category());
      ::close(fd);
      return ec;
    }
    done += static_cast<std::size_t>(n);
  }
  std::error_code ec;
  // Syncing before the caller's rename keeps the final name from pointing at content that has not
  // reached the disk.
  if (::fsync(fd) != 0) ec = {errno, std::generic_category()};
  // The descriptor is closed even after a failed sync, but the sync's error, being the earlier
  // one, is the one reported.
  if (::close(fd) != 0 && !ec) ec = {errno, std::generic_category()};
  return ec;
}

// Empty text counts as blank too, since all_of is true for an empty range.
bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// A variable set to nothing comes back as an empty string, not nullopt, so callers test for both.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// A string of separators alone becomes empty, which mcp_binary_path checks for before building on
// it.
std::string trim_trailing_separators(std::string s) {
  while (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  return s;
}

}  // namespace

std::string_view config_failure_word(ConfigFailureKind kind) {
  switch (kind) {
    case ConfigFailureKind::IngenClaude: return "ingen_claude";
    case ConfigFailureKind::UgyldigFil: return "ugyldig_fil";
    case ConfigFailureKind::LagClaudeFila: return "lag_claude_fila";
    case ConfigFailureKind::Skrivefeil:
    case ConfigFailureKind::EndretPaDisk: return "skrivefeil";
  }
  // Reached for a value outside the enumerators, which the switch does not catch.
  return "skrivefeil";
}

fs::path config_backup_path(const fs::path& file) {
  return file.parent_path() / (file_name_for_companions(file) + ".kvisla.bak");
}

// It sits in the file's own folder so that the rename stays within one file system. ".claude.json"
// gives "..claude.json.kvisla-tmp".
fs::path config_temporary_path(const fs::path& file) {
  return file.parent_path() / ("." + file_name_for_companions(file) + ".kvisla-tmp");
}

base::Result<void, ConfigFailure> replace_config_if_unchanged(const fs::path& file, std::string_view previous,
                                                              std::string_view text) {
  struct stat st{};
  // If the file cannot be examined, the temporary is readable and writable by its owner alone.
  const mode_t mode = ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
  const fs::path temporary = config_temporary_path(file);
  if (auto ec = write_synced(temporary, text, mode)) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return base::err(io_failure(ec));
  }
  ::chmod(temporary.c_str(), mode);  // open's mode passes through the umask

  // The other application may have written the file meanwhile; its change wins over ours.
  auto now = read_if_present(file);
  // A file that has vanished or can no longer be read counts as changed, just like different
  // bytes.
  if (!now || !*now || **now != previous) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return base::err(ConfigFailure{ConfigFailureKind::EndretPaDisk, {}});
  }
  std::error_code ec;
  // The rename swaps the name in one step, so a reader finds either the old content or the new,
  // not a half-written file.
  fs::rename(temporary, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return base::err(io_failure(ec));
  }
  return {};
}

base::Result<EntryWrite, ConfigFailure> write_claude_mcp_entry(const fs::path& file, std::string_view name,
                                                               std::string_view command) {
  auto read = read_if_present(file);
  if (!read) return base::err(io_failure(read.error()));
  // An empty or whitespace file has no entry to move, so it is left as it is rather than reported
  // as invalid JSON.
  if (!*read || is_blank(**read)) return EntryWrite::Unchanged;
  // Refers into `read`, which must stay alive and unmodified until the comparison in
  // replace_config_if_unchanged.
  const std::string& previous = **read;

  const EntryRewriteResult rewritten = rewrite_mcp_entry(previous, name, command);
  if (rewritten.kind == EntryRewrite::Invalid) return base::err(ConfigFailure{ConfigFailureKind::UgyldigFil, {}});
  if (rewritten.kind == EntryRewrite::Unchanged) return EntryWrite::Unchanged;
  // A bare file name has no folder to put the backup and the temporary in. The check comes after
  // the unchanged cases, which need neither.
  if (!file.has_parent_path()) return base::err(ConfigFailure{ConfigFailureKind::IngenClaude, {}});
  std::string text = rewritten.text;
  if (text.empty() || text.back() != '\n') text.push_back('\n');

  // The backup first: a failure here leaves the file as it was.
  if (auto backup = base::replace_file_atomically(config_backup_path(file), previous); !backup)
    return base::err(io_failure(backup.error()));

  TRY_VOID(replace_config_if_unchanged(file, previous, text));
  return EntryWrite::Written;
}

base::Result<std::string, std::string> mcp_binary_path() {
  const auto exe = vimse::current_exe_path();
  if (!exe) return base::err(std::string("ingen_sti"));
  const std::string path = exe->string();
  // macOS may run a downloaded app from a temporary translocated location; a configuration naming
  // that path would stop working later.
  if (path.find("/AppTranslocation/") != std::string::npos) return base::err(std::string("flytt_appen"));
  const auto local = env_value("LOCALAPPDATA");
  // Without LOCALAPPDATA the path is not taken for a packaged Windows installation, and the
  // executable is named directly.
  if (!local) return path;
  std::string slashed = path;
  std::replace(slashed.begin(), slashed.end(), '/', '\\');
  bool packaged = false;
  // Compares whole path components, so "mywindowsapps" does not match. For "a\windowsapps" (13
  // characters) the pieces are [0,1) and [2,13); start then becomes 14 and the loop ends.
  for (std::size_t start = 0; start <= slashed.size();) {
    const std::size_t end = std::min(slashed.find('\\', start), slashed.size());
    if (base::ascii_equal_ignoring_case(std::string_view(slashed).substr(start, end - start), "windowsapps")) packaged = true;
    start = end + 1;
  }
  const std::string base_dir = trim_trailing_separators(*local);
  // For a packaged program with LOCALAPPDATA "C:\L\" this gives
  // "C:\L\Microsoft\WindowsApps\kvisla.exe". An empty base falls through to the executable's own
  // path.
  if (packaged && !base_dir.empty()) return base_dir + "\\Microsoft\\WindowsApps\\" + std::string(kAliasName);
  return path;
}

std::optional<fs::path> claude_desktop_config_path() {
  if (auto local = env_value("LOCALAPPDATA"); local && !local->empty()) {
    std::vector<fs::path> found;
    std::error_code ec;
    // A missing or unreadable Packages folder sets `ec` and ends the loop without throwing;
    // folders found before an error still count.
    for (fs::directory_iterator it(fs::path(*local) / "Packages", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() <= 6 || !name.starts_with("Claude_")) continue;
      const fs::path folder = it->path() / "LocalCache" / "Roaming" / "Claude";
      std::error_code dir_ec;
      if (fs::is_directory(folder, dir_ec)) found.push_back(folder);
    }
    if (!found.empty()) {
      // Directory order is unspecified; sorting makes the choice the same on each run when several
      // packages match.
      std::sort(found.begin(), found.end());
      return found.front() / "claude_desktop_config.json";
    }
  }
  // Names the place without checking that the file exists; write_claude_mcp_entry treats a missing
  // file as unchanged.
  if (auto roaming = env_value("APPDATA"); roaming && !roaming->empty())
    return fs::path(*roaming) / "Claude" / "claude_desktop_config.json";
  return std::nullopt;
}

AssistantConfigEnv default_assistant_config_env(std::function<bool(std::string_view)> is_plain_install) {
  AssistantConfigEnv env;
  env.binary_path = mcp_binary_path;
  env.is_plain_install = std::move(is_plain_install);
  env.desktop_config = claude_desktop_config_path;
  env.getenv = env_value;
  env.write_entry = write_claude_mcp_entry;
  env.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  return env;
}

void refresh_assistant_configs(const fs::path& data_dir, const AssistantConfigEnv& env) {
  const fs::path folder = data_dir / "mcp";
  const fs::path marker = folder / std::string(kRepairMarker);
  std::error_code ec;
  // A marker that cannot be checked also stops the repair, so nothing is edited while its state is
  // unknown.
  if (fs::exists(marker, ec) || ec) return;
  auto command = env.binary_path();
  if (!command) return;
  // This return and the one above write no marker, so a later start asks again.
  if (!env.is_plain_install(*command)) return;

  std::vector<fs::path> files;
  if (auto desktop = env.desktop_config()) files.push_back(std::move(*desktop));
  auto home = env.getenv("HOME");
  // An empty HOME is treated like an unset one.
  if (!home || home->empty()) home = env.getenv("USERPROFILE");
  if (home && !home->empty()) files.push_back(fs::path(*home) / ".claude.json");

  bool failed = false;
  for (const fs::path& file : files) {
    auto result = env.write_entry(file, kMcpEntryName, *command);
    // At most three attempts with 50 ms between them. Each goes through the whole entry writer
    // again, so the rewrite starts from the other application's new content.
    for (int retry = 0; retry < 2 && !result && result.error().kind == ConfigFailureKind::EndretPaDisk; ++retry) {
      env.sleep(std::chrono::milliseconds(50));
      result = env.write_entry(file, kMcpEntryName, *command);
    }
    if (result) {
      if (*result == EntryWrite::Written) base::log::info(kTarget, "mcp: {} now runs {}", file.string(), *command);
      continue;
    }
    // Trying again would not mend a malformed file, so it does not hold back the marker.
    if (result.error().kind == ConfigFailureKind::UgyldigFil) continue;
    base::log::warn(kTarget, "mcp: could not update {}: {}", file.string(), config_failure_word(result.error().kind));
    failed = true;
  }
  if (failed) return;
  // Errors here and in the marker write are ignored: without a marker the next start repeats the
  // repair, and entries already holding the command come back unchanged.
  fs::create_directories(folder, ec);
  (void)vimse::write_file_atomically(marker, "1\n");
}

}  // namespace kvisl::mcp
