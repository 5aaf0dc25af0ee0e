/*
 * Rewrites one named entry in other applications' JSON configuration files and carries the rest of
 * each file over as source text. Connecting, disconnecting and repairing take the same path: the
 * file is read and cut into raw members, the server list is edited in memory, and the result is
 * stored after a backup, provided the bytes read are still on disk. If they are not, the attempt
 * ends with EndretPaDisk and starts over from a fresh read, so an edit is not laid on stale text.
 * The other functions work out which program the entry should name, find the files and compare the
 * stored entry with the one that would be written now.
 */
#include "4_product/mcp/assistant_config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "base/ascii.hpp"
#include "1_ground/env/portable.hpp"
#include "1_ground/env/variables.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "platform/package_identity.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace kvisl::mcp {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAssistantConfigLogTarget = "vimse_app_lib::kvisl::mcp";
constexpr std::string_view kAliasName = "kvisla.exe";
constexpr std::string_view kServersKey = "mcpServers";
constexpr mode_t kNewFileMode = 0666;  // as any new file: the umask decides
// Counts the first attempt too, so one call asks for at most two waits, 100 ms in all.
constexpr int kAttempts = 3;
constexpr std::chrono::milliseconds kRetryWait{50};

// The detail is filled only here; failure() leaves it empty, which the warning in
// refresh_assistant_configs tests before it adds a colon.
ConfigFailure io_failure(const std::error_code& ec) { return {ConfigFailureKind::Skrivefeil, ec.message()}; }
ConfigFailure failure(ConfigFailureKind kind) { return {kind, {}}; }

std::string file_name_for_companions(const fs::path& file) {
  // A name that is not text stands as the desktop assistant's usual file name.
  const std::string name = file.filename().string();
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and the
  // test would never match.
  for (unsigned char c : name)
    if (c >= 0x80) return "claude_desktop_config.json";
  return name;
}

// The file as it is now: nothing when it does not exist.
base::Result<std::optional<std::string>, std::error_code> read_if_present(const fs::path& file) {
  auto bytes = base::read_file(file);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  // A missing file is kept apart from an unreadable one: none lets connect_once create the file,
  // while another error must stop it.
  if (bytes.error() == std::errc::no_such_file_or_directory) return std::optional<std::string>();
  return base::err(bytes.error());
}

// Whether the file still holds what was read: the same bytes, or still no file.
bool unchanged_on_disk(const fs::path& file, const std::optional<std::string>& previous) {
  auto now = read_if_present(file);
  // A failed re-read counts as a change, so the file is then left alone. None equals none but
  // differs from an empty string, so a file created meanwhile is noticed even if it is empty.
  return now && *now == previous;
}

// Writes `bytes` into `path` (created or emptied), with exactly `mode` when one is given, and
// flushes it to disk.
std::error_code write_synced(const fs::path& path, std::string_view bytes, int flags, std::optional<mode_t> mode) {
  // The caller's flags decide about creation: write_fresh passes O_CREAT and O_EXCL, while the
  // in-place write passes 0 and so fails if the file has gone.
  const int fd = ::open(path.c_str(), flags | O_WRONLY | O_TRUNC | O_CLOEXEC, mode.value_or(kNewFileMode));
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code ec;
  // open's mode passes through the umask and leaves an existing file's mode alone.
  if (mode && ::fchmod(fd, *mode) != 0) ec = {errno, std::generic_category()};
  // One write may take fewer bytes than asked: of 10 bytes it may store 4, and the next round then
  // writes 6 from offset 4. An error from fchmod keeps the loop from starting, so no content lands
  // in a file with the wrong mode.
  for (std::size_t done = 0; !ec && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ec = {errno, std::generic_category()};
    else done += static_cast<std::size_t>(n);
  }
  // The flush comes before the caller's rename, so that the file's name does not come to stand for
  // content that has not reached the disk.
  if (!ec && ::fsync(fd) != 0) ec = {errno, std::generic_category()};
  // The descriptor is closed on the error paths too, and an earlier error is kept over one from
  // close.
  if (::close(fd) != 0 && !ec) ec = {errno, std::generic_category()};
  return ec;
}

// Writes `bytes` into a file made afresh under `path`: whatever stood under the name goes first
// (a planted link is removed, never followed; a read-only companion left from before is no
// obstacle), and the file is created exclusively, so nothing made in between is written into.
std::error_code write_fresh(const fs::path& path, std::string_view bytes, std::optional<mode_t> mode) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return {errno, std::generic_category()};
  return write_synced(path, bytes, O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}

// The file that is rewritten: the configuration file itself, or the file its link names (a
// dotfiles manager keeps the real file elsewhere and links it in), so the link stays a link.
base::Result<fs::path, ConfigFailure> write_target(const fs::path& file) {
  std::error_code ec;
  // A file that does not exist is no link either, so it comes back as given and can be created.
  if (!fs::is_symlink(fs::symlink_status(file, ec))) return file;
  // Follows the whole chain: if the file links to a and a links to b, the result is b, and only b
  // is replaced. It needs an existing target, so a dangling link ends in the error below.
  const fs::path target = fs::canonical(file, ec);
  if (ec)
    return base::err(ConfigFailure{ConfigFailureKind::Skrivefeil,
                                   file.string() + " is a link to " + fs::read_symlink(file, ec).string() +
                                       ", which does not exist: the file is not written"});
  return target;
}

// stat follows links, and the mask drops the file type: 0100600 becomes 0600. None means the mode
// could not be read.
std::optional<mode_t> file_mode(const fs::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return st.st_mode & 07777;
}

// These four are the white space of JSON. Empty text counts as blank as well.
bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// src_end is the index of the last character, hence the + 1: a value from 5 to 8 is 4 characters
// long. The source must be the very text the value was parsed from, or the offsets cut out
// something else.
std::string source_text(std::string_view source, const base::json::Value& v) {
  return std::string(source.substr(v.src_begin(), v.src_end() - v.src_begin() + 1));
}

// The members of an object value with their text in `source`.
std::vector<RawMember> raw_members(std::string_view source, const base::json::Value& object) {
  std::vector<RawMember> out;
  for (const auto& m : object.as_object()) out.push_back({m.key, source_text(source, m.value)});
  return out;
}

std::vector<RawMember>::iterator find_member(std::vector<RawMember>& members, std::string_view key) {
  return std::find_if(members.begin(), members.end(), [&](const RawMember& m) { return m.key == key; });
}

// An existing member is replaced where it stands, which keeps the order of the file; a new one
// goes last.
void put_member(std::vector<RawMember>& members, std::string_view key, std::string text) {
  if (auto it = find_member(members, key); it != members.end()) it->text = std::move(text);
  else members.push_back({std::string(key), std::move(text)});
}

// Runs one attempt, and two more 50 ms apart while the other application keeps changing the file.
template <class F>
auto with_retries(const AssistantConfigEnv& env, F attempt) {
  auto result = attempt();
  // Only a change on disk is worth another try; other failures return at once. The attempt must
  // read the file itself each time, since repeating it with the old bytes would fail the same
  // check again.
  for (int n = 1; n < kAttempts && !result && result.error().kind == ConfigFailureKind::EndretPaDisk; ++n) {
    env.sleep(kRetryWait);
    result = attempt();
  }
  return result;
}

// A path of the old application bundle's program: ".../Contents/MacOS/vimse".
bool is_bundle_program(std::string_view path) {
  std::vector<std::string_view> parts;
  // The <= lets a trailing slash yield a last empty part, so ".../MacOS/vimse/" does not match.
  // Without a further slash, min turns npos into the length, and the next start lies past the end
  // and stops the loop.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  const std::size_t n = parts.size();
  // Whole parts are compared, so "/X.app/Contents/MacOS/vimse" matches, but
  // "/X.app/Contents/MacOS/vimse2" and a bare "MacOS/vimse" do not.
  return n >= 3 && parts[n - 1] == "vimse" && parts[n - 2] == "MacOS" && parts[n - 3] == "Contents";
}

base::Result<EntryWrite, ConfigFailure> connect_once(const fs::path& file, std::string_view name,
                                                     std::string_view program, bool packaged,
                                                     const AssistantConfigEnv& env) {
  auto read = read_config_document(file);
  if (!read) return base::err(std::move(read).error());
  const bool existed = read->has_value();
  ConfigDocument document = existed ? std::move(**read) : ConfigDocument{};
  const std::string entry = mcp_entry_text(program);
  if (auto it = find_member(document.servers, name); it != document.servers.end()) {
    auto stored = base::json::parse(it->text);
    // Parsed values are compared, so an entry that differs only in spacing causes no write and no
    // new backup.
    if (stored && *stored == *base::json::parse(entry)) return EntryWrite::Unchanged;
  }
  // The whole entry is replaced, including members added to it by hand; repair_once, in contrast,
  // changes the command alone.
  put_member(document.servers, name, entry);
  // None tells write_config_document that there was no file. A blank file is passed as its own
  // text instead, so it gets a backup and may be written by a packaged application.
  std::optional<std::string> previous;
  if (existed) previous = document.previous;
  TRY_VOID(write_config_document(file, previous, document, packaged, env));
  return EntryWrite::Written;
}

base::Result<EntryWrite, ConfigFailure> disconnect_once(const fs::path& file, std::string_view name,
                                                        const AssistantConfigEnv& env) {
  auto read = read_config_document(file);
  if (!read) return base::err(std::move(read).error());
  // A missing file or entry already is the wanted state, so disconnecting twice succeeds without
  // touching the disk.
  if (!*read) return EntryWrite::Unchanged;
  ConfigDocument& document = **read;
  auto it = find_member(document.servers, name);
  if (it == document.servers.end()) return EntryWrite::Unchanged;
  // Removing the last entry leaves "mcpServers" in the file as {}, because config_document_text
  // writes that key even for an empty list.
  document.servers.erase(it);
  TRY_VOID(write_config_document(file, document.previous, document, is_packaged(), env));
  return EntryWrite::Written;
}

base::Result<EntryWrite, ConfigFailure> repair_once(const fs::path& file, std::string_view name,
                                                    std::string_view program, const AssistantConfigEnv& env) {
  auto read = read_config_document(file);
  if (!read) return base::err(std::move(read).error());
  if (!*read) return EntryWrite::Unchanged;
  ConfigDocument& document = **read;
  if (find_member(document.members, kServersKey) == document.members.end()) return EntryWrite::Unchanged;
  auto it = find_member(document.servers, name);
  if (it == document.servers.end()) return EntryWrite::Unchanged;
  auto entry = base::json::parse(it->text);
  if (!entry) return base::err(failure(ConfigFailureKind::UgyldigFil));
  // A missing or non-string command falls under the test below and leaves the entry alone. So does
  // a new program that is itself a bundle path, since nothing would be gained by the move.
  const base::json::Value* command = entry->is_object() ? entry->find("command") : nullptr;
  // Only the old application bundle's program is ours to move; a command the user chose stays.
  if (command == nullptr || !command->is_string() || !is_bundle_program(command->as_string()) ||
      is_bundle_program(program))
    return EntryWrite::Unchanged;
  // The parsed entry is edited instead of built anew, so its other members, such as "env",
  // survive. It is then serialized again, so the spacing inside this one entry is not kept.
  entry->set("command", base::json::Value(std::string(program)));
  entry->sort_keys();
  it->text = base::json::to_string(*entry);
  TRY_VOID(write_config_document(file, document.previous, document, is_packaged(), env));
  return EntryWrite::Written;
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
  // Reached only by a value outside the enumerators.
  return "skrivefeil";
}

const AssistantConfigEnv& process_assistant_config_env() {
  // Built on the first call and kept for the life of the process, so the reference can serve as a
  // default argument. before_replace is empty here and must be tested before it is called.
  static const AssistantConfigEnv env{
      .exe_path = vimse::current_exe_path,
      .is_plain_install = vimse::detect_install_kind,
      .sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
      .before_replace = {},
  };
  return env;
}

// The name is fixed, so each write replaces the earlier backup. write_config_document passes the
// path as given, so the backup of a linked file lies beside the link, not beside its target.
fs::path config_backup_path(const fs::path& file) {
  return file.parent_path() / (file_name_for_companions(file) + ".kvisla.bak");
}

// For ".claude.json" this gives "..claude.json.kvisla-tmp". The replace passes the link's target
// here, not the link.
fs::path config_temporary_path(const fs::path& file) {
  return file.parent_path() / ("." + file_name_for_companions(file) + ".kvisla-tmp");
}

base::Result<std::optional<ConfigDocument>, ConfigFailure> read_config_document(const fs::path& file) {
  auto bytes = read_if_present(file);
  if (!bytes) return base::err(io_failure(bytes.error()));
  if (!*bytes) return std::optional<ConfigDocument>();
  ConfigDocument document;
  document.previous = std::move(**bytes);
  // Both lists stay empty, but the blank bytes are kept in previous, because the check before the
  // replace compares against them.
  if (is_blank(document.previous)) return std::optional<ConfigDocument>(std::move(document));
  // A key given twice makes the file ambiguous: not ours to rewrite.
  auto tree = base::json::parse(document.previous);
  if (!tree || !tree->is_object()) return base::err(failure(ConfigFailureKind::UgyldigFil));
  // The offsets in the tree point into document.previous, so that string must not change between
  // parsing and cutting.
  document.members = raw_members(document.previous, *tree);
  // Without the key the server list is simply empty. With it, the table is held twice: as raw text
  // among the members and cut up in servers.
  if (const base::json::Value* servers = tree->find(kServersKey)) {
    if (!servers->is_object()) return base::err(failure(ConfigFailureKind::UgyldigFil));
    document.servers = raw_members(document.previous, *servers);
  }
  return std::optional<ConfigDocument>(std::move(document));
}

std::string write_json_object(const std::vector<RawMember>& members) {
  if (members.empty()) return "{}";
  std::string out = "{\n";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ",\n";
    // The text goes in unchanged, without extra indentation, so the lines of a rebuilt
    // "mcpServers" table are indented by two spaces, not four.
    out += "  " + base::json::quote(members[i].key) + ": " + members[i].text;
  }
  out += "\n}";
  return out;
}

// Edits belong in document.servers: the "mcpServers" text among the members is overwritten here.
// The work is done on a copy, so the document stays as it was.
std::string config_document_text(const ConfigDocument& document) {
  std::vector<RawMember> members = document.members;
  put_member(members, kServersKey, write_json_object(document.servers));
  return write_json_object(members) + "\n";
}

base::Result<void, ConfigFailure> write_config_document(const fs::path& file, const std::optional<std::string>& previous,
                                                        const ConfigDocument& document, bool packaged,
                                                        const AssistantConfigEnv& env) {
  // Both refusals come before the first write, so they leave no backup or temporary file behind.
  if (!previous && packaged) return base::err(failure(ConfigFailureKind::LagClaudeFila));
  if (!file.has_parent_path()) return base::err(failure(ConfigFailureKind::IngenClaude));
  const std::string text = config_document_text(document);
  const fs::path target = TRY(write_target(file));
  // A new file has no mode to carry over; none leaves it to the umask.
  const std::optional<mode_t> mode = previous ? file_mode(target) : std::nullopt;

  // The backup first, as private as the file it copies (it often holds other servers' keys); a
  // failure here leaves the file as it was.
  if (previous) {
    // The backup is made from the bytes read earlier, not from the file as it is now. If the mode
    // could not be read, 0600 keeps the copy private.
    if (auto ec = write_fresh(config_backup_path(file), *previous, mode.value_or(0600))) return base::err(io_failure(ec));
  }

  if (packaged) {
    // A packaged application's folder is redirected: the file is written where it stands.
    if (env.before_replace) env.before_replace(file);
    if (!unchanged_on_disk(file, previous)) return base::err(failure(ConfigFailureKind::EndretPaDisk));
    // Writing in place empties the file first, so the backup above must already exist. Without a
    // mode, the file keeps the one it has.
    if (auto ec = write_synced(target, text, 0, std::nullopt)) return base::err(io_failure(ec));
    return {};
  }

  // Beside the file that is replaced, so the rename stays on its file system.
  const fs::path temporary = config_temporary_path(target);
  // Removing is best effort: the failure already found is the one to report, and a file that was
  // never created is no error.
  auto drop_temporary = [&] {
    std::error_code ignored;
    fs::remove(temporary, ignored);
  };
  if (auto ec = write_fresh(temporary, text, mode)) {
    drop_temporary();
    return base::err(io_failure(ec));
  }
  // The other application may have written the file meanwhile; its change wins over ours.
  if (env.before_replace) env.before_replace(file);
  // Checked after the new text is written and flushed, which keeps the time between this check and
  // the rename short.
  if (!unchanged_on_disk(file, previous)) {
    drop_temporary();
    return base::err(failure(ConfigFailureKind::EndretPaDisk));
  }
  std::error_code ec;
  // The rename replaces the target in one step, so a reader sees either the old text or the new,
  // never a half-written file.
  fs::rename(temporary, target, ec);
  if (ec) {
    drop_temporary();
    return base::err(io_failure(ec));
  }
  return {};
}

// Quoting escapes backslashes: C:\a\k.exe is stored as "C:\\a\\k.exe". The keys stand in the
// sorted order that repair_once also produces.
std::string mcp_entry_text(std::string_view program) {
  return R"({"args":["--mcp"],"command":)" + base::json::quote(program) + "}";
}

base::Result<EntryWrite, ConfigFailure> connect_claude_desktop(const fs::path& file, std::string_view name,
                                                               std::string_view program, bool packaged,
                                                               const AssistantConfigEnv& env) {
  return with_retries(env, [&] { return connect_once(file, name, program, packaged, env); });
}

base::Result<EntryWrite, ConfigFailure> disconnect_claude_desktop(const fs::path& file, std::string_view name,
                                                                  const AssistantConfigEnv& env) {
  return with_retries(env, [&] { return disconnect_once(file, name, env); });
}

base::Result<EntryWrite, ConfigFailure> write_claude_mcp_entry(const fs::path& file, std::string_view name,
                                                               std::string_view program,
                                                               const AssistantConfigEnv& env) {
  return with_retries(env, [&] { return repair_once(file, name, program, env); });
}

base::Result<std::string, std::string> mcp_binary_path(const AssistantConfigEnv& env) {
  const auto exe = env.exe_path();
  if (!exe) return base::err(std::string("ingen_sti"));
  const std::string path = exe->string();
  // macOS runs a quarantined application from a temporary random path of this kind. An entry
  // naming it would soon point nowhere, so the user has to move the application first.
  if (path.find("/AppTranslocation/") != std::string::npos) return base::err(std::string("flytt_appen"));
  const auto local = vimse::env::text(vimse::env::kLocalAppData);
  if (!local) return path;
  std::string slashed = path;
  std::replace(slashed.begin(), slashed.end(), '/', '\\');
  bool packaged = false;
  for (std::size_t start = 0; start <= slashed.size();) {
    const std::size_t end = std::min(slashed.find('\\', start), slashed.size());
    // A whole folder name must match, in either case: "C:\Program Files\WindowsApps\x\k.exe"
    // counts as packaged, "C:\MyWindowsApps\k.exe" does not.
    if (base::ascii_equal_ignoring_case(std::string_view(slashed).substr(start, end - start), "windowsapps")) packaged = true;
    start = end + 1;
  }
  std::string alias_dir = *local;
  while (!alias_dir.empty() && (alias_dir.back() == '\\' || alias_dir.back() == '/')) alias_dir.pop_back();
  // With "C:\Users\a\AppData\Local\" the trailing separator is dropped and the result is
  // "C:\Users\a\AppData\Local\Microsoft\WindowsApps\kvisla.exe". The package's own folder carries
  // its version in the name, so that path would break with an update, while the alias stays.
  if (packaged && !alias_dir.empty()) return alias_dir + "\\Microsoft\\WindowsApps\\" + std::string(kAliasName);
  return path;
}

std::optional<fs::path> claude_desktop_config_path() {
  if (auto local = vimse::env::text(vimse::env::kLocalAppData); local && !local->empty()) {
    std::vector<fs::path> found;
    std::error_code ec;
    // An unreadable or missing "Packages" folder ends the loop through ec, and the search goes on
    // with the roaming folder.
    for (fs::directory_iterator it(fs::path(*local) / "Packages", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() <= 6 || !name.starts_with("Claude_")) continue;
      const fs::path folder = it->path() / "LocalCache" / "Roaming" / "Claude";
      std::error_code dir_ec;
      if (fs::is_directory(folder, dir_ec)) found.push_back(folder);
    }
    if (!found.empty()) {
      // Directory order is unspecified; sorting makes the same folder win each time when several
      // match.
      std::sort(found.begin(), found.end());
      return found.front() / "claude_desktop_config.json";
    }
  }
  // This path is returned without a look at the disk, so callers must expect a missing file or
  // folder.
  if (auto roaming = vimse::env::text(vimse::env::kAppData); roaming && !roaming->empty())
    return fs::path(*roaming) / "Claude" / "claude_desktop_config.json";
  return std::nullopt;
}

std::string claude_desktop_state(const AssistantConfigEnv& env) {
  const auto file = claude_desktop_config_path();
  std::error_code ec;
  // The folder decides whether the assistant is there; a folder without the file gives
  // "ikke_koblet" below.
  if (!file || !file->has_parent_path() || !fs::is_directory(file->parent_path(), ec)) return "ingen_claude";
  auto read = read_config_document(*file);
  if (!read || !*read) return "ikke_koblet";
  auto& servers = (*read)->servers;
  auto it = find_member(servers, kMcpEntryName);
  if (it == servers.end()) return "ikke_koblet";
  auto stored = base::json::parse(it->text);
  const std::string built = mcp_entry_text(mcp_binary_path(env).value_or(""));
  // "koblet" requires the very entry that connecting would write now. One with another program
  // path or an extra member shows as "ikke_koblet", and connecting again rewrites it.
  return stored && *stored == *base::json::parse(built) ? "koblet" : "ikke_koblet";
}

std::string shell_quoted(std::string_view path) {
  // An empty path is not bare, since it would vanish from the command line; it becomes ''. A
  // backslash or a space is not in the list either, so such paths are quoted.
  const bool bare = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/._-+").find(c) != std::string_view::npos;
  });
  if (bare) return std::string(path);
  std::string out = "'";
  for (char c : path) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added,
    // and the quote reopened: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  out += "'";
  return out;
}

std::string claude_code_command(const AssistantConfigEnv& env) {
  // What follows the "--" is the server's own command, so --mcp reaches the program and is not
  // read as an option of claude.
  return "claude mcp add --scope user " + std::string(kMcpEntryName) + " -- " +
         shell_quoted(mcp_binary_path(env).value_or("")) + " --mcp";
}

bool is_packaged() {
  std::uint32_t length = 0;
  // No buffer is given because only the status matters: a result other than the "no package" code,
  // such as a buffer that is too short, counts as packaged.
  return platform::package_identity()->current_package_full_name(&length, nullptr) != platform::kAppModelErrorNoPackage;
}

void refresh_assistant_configs(const fs::path& data_dir, const AssistantConfigEnv& env) {
  const fs::path folder = data_dir / std::string("mcp");
  const fs::path marker = folder / std::string(kRepairMarker);
  std::error_code ec;
  // A marker that cannot be checked is treated like one that exists: nothing is touched.
  if (fs::exists(marker, ec) || ec) return;
  auto program = mcp_binary_path(env);
  // These early returns write no marker, so a later start from a plain installation still does the
  // repair.
  if (!program) return;
  if (!env.is_plain_install(*program)) return;

  std::vector<fs::path> files;
  if (auto desktop = claude_desktop_config_path()) files.push_back(std::move(*desktop));
  auto home = vimse::env::home();
  if (!home || home->empty()) home = vimse::env::text(vimse::env::kUserProfile);
  if (home && !home->empty()) files.push_back(fs::path(*home) / ".claude.json");

  bool failed = false;
  for (const fs::path& file : files) {
    // A missing file or entry counts as success, so an assistant that is not installed does not
    // hold back the marker.
    auto result = write_claude_mcp_entry(file, kMcpEntryName, *program, env);
    if (result) {
      if (*result == EntryWrite::Written) base::log::info(kAssistantConfigLogTarget, "mcp: {} now runs {}", file.string(), *program);
      continue;
    }
    // An invalid file would fail the same way at each start, so it does not stop the marker from
    // being written.
    if (result.error().kind == ConfigFailureKind::UgyldigFil) continue;
    const ConfigFailure& f = result.error();
    base::log::warn(kAssistantConfigLogTarget, "mcp: could not update {}: {}{}{}", file.string(), config_failure_word(f.kind),
                    f.detail.empty() ? "" : ": ", f.detail);
    failed = true;
  }
  // The marker comes last, after the files went through. If storing it fails, the next start
  // repeats the pass, and entries already moved come back as Unchanged.
  if (failed) return;
  fs::create_directories(folder, ec);
  (void)vimse::write_file_atomically(marker, "1\n");
}

}  // namespace kvisl::mcp
