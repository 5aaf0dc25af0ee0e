#include "7_commands/commands/invoke.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "7_commands/commands/binding_order.hpp"
#include "1_ground/context/permissions/access_list.hpp"
#include "shell/runtime_authority.hpp"
#include "base/unicode.hpp"

namespace vimse::commands {

std::string camel_case(std::string_view snake) {
  std::string out;
  out.reserve(snake.size());
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      upper = !out.empty();
      continue;
    }
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    upper = false;
    out += c;
  }
  return out;
}

bool is_secret_key(std::string_view key) { return key == "apiKey" || key == "password" || key == "code"; }

base::Result<const base::json::Value*, std::string> Payload::member(std::string_view key) {
  if (!parsed_) parsed_.emplace(base::json::parse(body_.bytes));
  if (!*parsed_) return base::err(parsed_->error().to_string());
  const base::json::Value& root = **parsed_;
  if (!root.is_object()) return nullptr;
  return root.find(key);
}

namespace detail {

bindings::CommandDesc describe_entry(const CommandEntry& entry, bindings::CommandDesc described) {
  using bindings::Primitive;
  using bindings::TypeExpr;
  for (std::size_t i = 0; i < described.arguments.size() && i < entry.page_kinds.size(); ++i) {
    const auto& kind = entry.page_kinds[i];
    if (!kind) continue;
    TypeExpr* type = &described.arguments[i].type;
    if (type->kind == TypeExpr::Kind::Nullable) type = &type->items.at(0);
    // Only the pointer-sized kind of the same width and sign may stand in.
    const bool fits = type->kind == TypeExpr::Kind::Primitive &&
                      ((type->primitive == Primitive::u64 && *kind == Primitive::usize) ||
                       (type->primitive == Primitive::i64 && *kind == Primitive::isize));
    if (!fits)
      base::panic(fmt::format("command `{}`: `{}` cannot be described as {}", entry.name, described.arguments[i].name,
                              bindings::primitive_name(*kind)));
    type->primitive = *kind;
  }
  described.time_limit_ms = entry.time_limit_ms;
  return described;
}

void reject_after_fault(shell::InvokeResolver resolver) {
  base::report_panic(std::current_exception());
  std::move(resolver).reject(base::json::quote(base::kTaskFailedText));
}

void spawn_detached(base::Runtime& runtime, base::Task<void> task) { (void)runtime.spawn(std::move(task)); }

}  // namespace detail

void CommandTable::add_entry(std::string_view name, bindings::Execution kind,
                             std::optional<std::uint64_t> time_limit_ms, std::string_view documentation,
                             std::span<const std::string_view> names,
                             std::span<const std::optional<bindings::Primitive>> kinds, std::span<const bool> picked,
                             std::span<const bool> payload, std::span<const bool> handle, Arm arm, Describe describe) {
  CommandEntry entry;
  std::size_t n = 0;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    if (handle[i]) continue;
    entry.keys.push_back(camel_case(names[n]));
    entry.picked.push_back(picked[n]);
    if (picked[n] && !payload[i]) base::panic(fmt::format("command `{}`: `{}` is not sent by the page", name, names[n]));
    if (payload[i]) {
      entry.page_names.emplace_back(names[n]);
      entry.page_kinds.push_back(kinds[n]);
    } else if (kinds[n]) {
      base::panic(fmt::format("command `{}`: `{}` is not sent by the page", name, names[n]));
    }
    ++n;
  }
  entry.documentation = std::string(documentation);
  entry.time_limit_ms = time_limit_ms;
  entry.describe = describe;
  insert(name, kind, std::move(entry), arm);
}

void CommandTable::insert(std::string_view name, bindings::Execution kind, CommandEntry entry, Arm arm) {
  if (!is_command_name(name)) base::panic(fmt::format("`{}` is not a page command's name", name));
  for (const auto& held : entries_) {
    if (held->name != name) continue;
    const bool declared = held->declared_only() || arm == nullptr;
    base::panic(fmt::format("command `{}` is {}", name, declared ? "registered and declared" : "registered twice"));
  }
  entry.name = std::string(name);
  entry.kind = kind;
  entry.arm = arm;
  entry.runtime = &runtime_;
  auto shared = std::make_shared<const CommandEntry>(std::move(entry));
  entries_.push_back(shared);
  // A declared command is described but never found.
  if (shared->declared_only()) return;
  by_length_[shared->name.size()].push_back(shared);
  ++count_;
}

std::vector<const CommandEntry*> CommandTable::in_binding_order() const {
  std::vector<const CommandEntry*> out;
  out.reserve(entries_.size());
  std::vector<bool> placed(entries_.size(), false);
  for (std::string_view name : binding_order()) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (placed[i] || entries_[i]->name != name) continue;
      out.push_back(entries_[i].get());
      placed[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (!placed[i]) out.push_back(entries_[i].get());
  return out;
}

const std::shared_ptr<const CommandEntry>* CommandTable::lookup(std::string_view name) const noexcept {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const auto& entry : by_length_[name.size()])
    if (entry->name == name) return &entry;
  return nullptr;
}

const CommandEntry* CommandTable::find(std::string_view name) const noexcept {
  const auto* entry = lookup(name);
  return entry ? entry->get() : nullptr;
}

bool CommandTable::handle(shell::App& app, shell::InvokeRecord record) const {
  const auto* entry = lookup(record.message.command);
  if (entry == nullptr) return false;
  const std::shared_ptr<const CommandEntry> held = *entry;
  held->arm(held, app, std::move(record));
  return true;
}

bindings::CommandList CommandTable::describe(bindings::TypeCollection& types) const {
  bindings::CommandList list;
  for (const CommandEntry* entry : in_binding_order()) list.add(entry->describe(types, *entry));
  return list;
}

namespace picked {

namespace fs = std::filesystem;

// The opened file, as the kernel knows it.
struct Opened {
  base::UniqueFd fd;
  struct stat st {};
  fs::path real;  // where the descriptor leads
};

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string_view refusal_of_open(int error) {
  return error == EACCES || error == EPERM ? kPickedNoAccess : kPickedNotFound;
}

// Opens the path as a place, not for reading (a device or a FIFO is never opened for real), and
// learns what it is and where it leads.
base::Result<Opened, std::string> open_place(std::string_view text) {
  if (text.empty() || text.front() != '/' || base::unicode::has_control(text)) return base::err(std::string(kPickedNotFound));
  Opened out;
  out.fd = base::UniqueFd(::open(std::string(text).c_str(), O_PATH | O_CLOEXEC));
  if (!out.fd) return base::err(std::string(refusal_of_open(errno)));
  if (::fstat(out.fd.get(), &out.st) != 0) return base::err(std::string(kPickedNotFound));
  std::error_code ec;
  out.real = fs::read_symlink(fd_path(out.fd.get()), ec);
  // A file removed meanwhile is named "... (deleted)": it is no file of the disk any more.
  if (ec || out.st.st_nlink == 0 || !out.real.is_absolute()) return base::err(std::string(kPickedNotFound));
  return out;
}

bool under(const fs::path& real, std::string_view folder) {
  const std::string& s = real.native();
  return s == folder || (s.size() > folder.size() && s.starts_with(folder) && s[folder.size()] == '/');
}

// The system's own folders: what they hold is the kernel's view of processes and devices (a
// process's memory, its environment), never a user's file.
bool in_system_folders(const Opened& o) {
  struct statfs fs_info {};
  if (::fstatfs(o.fd.get(), &fs_info) == 0 &&
      (fs_info.f_type == PROC_SUPER_MAGIC || fs_info.f_type == SYSFS_MAGIC))
    return true;
  return under(o.real, "/proc") || under(o.real, "/sys") || under(o.real, "/dev");
}

// Whether the folder holds, at any depth, a name of the file (dev, ino): a hard link outside the
// folder to a file inside it is that file. Read by the directory entries' inode numbers, so only
// a candidate is looked at closer; links are not followed.
bool holds_inode(int dir_fd, dev_t dev, ino_t ino, int depth) {
  if (depth > 64) return false;
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return false;
  }
  bool found = false;
  while (!found) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) break;
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    const bool candidate = e->d_ino == ino || e->d_type == DT_DIR || e->d_type == DT_UNKNOWN;
    if (!candidate || ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (st.st_dev != dev) continue;  // another file system holds no name of this file
    if (st.st_ino == ino && S_ISREG(st.st_mode)) {
      found = true;
    } else if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) found = holds_inode(sub, dev, ino, depth + 1);
    }
  }
  ::closedir(dir);
  return found;
}

bool folder_holds(const std::optional<fs::path>& folder, const struct stat& file) {
  if (!folder) return false;
  struct stat top {};
  const int fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (::fstat(fd, &top) != 0 || top.st_dev != file.st_dev) {
    ::close(fd);
    return false;
  }
  return holds_inode(fd, file.st_dev, file.st_ino, 0);
}

// The judgement common to both kinds: a regular file of the disk, outside the data folder (also
// by another name of the same file) and, unless `program_folder_allowed`, the program folder.
std::optional<std::string> judge(const shell::App& app, const Opened& o, bool program_folder_allowed) {
  if (in_system_folders(o)) return std::string(kPickedSystemFile);
  const auto& folders = app.config().base_folders;
  const shell::ScopeValues data{context::data_folder_paths(), {}};
  if (shell::path_in_scope(o.real, {&data}, folders)) return std::string(kPickedInDataFolder);
  const shell::ScopeValues program{context::program_folder_paths(), {}};
  if (!program_folder_allowed && shell::path_in_scope(o.real, {&program}, folders))
    return std::string(kPickedInProgramFolder);
  if (!S_ISREG(o.st.st_mode)) return std::string(kPickedNotAFile);
  // Another name of a file in those folders is that file. Only a file with more than one name
  // can be one, and only on their file system.
  if (o.st.st_nlink > 1) {
    if (folder_holds(folders ? folders("$APPDATA") : std::nullopt, o.st)) return std::string(kPickedInDataFolder);
    if (!program_folder_allowed && folder_holds(folders ? folders("$RESOURCE") : std::nullopt, o.st))
      return std::string(kPickedInProgramFolder);
  }
  return std::nullopt;
}

}  // namespace picked

base::Result<PickedFile, std::string> judge_picked_file(const shell::App& app, std::string_view text) {
  auto place = TRY(picked::open_place(text));
  if (auto refused = picked::judge(app, place, false)) return base::err(std::move(*refused));
  // Opened for reading through the judged descriptor: the same file, whatever the name leads to
  // by now.
  auto fd = std::make_shared<base::UniqueFd>(
      ::open(picked::fd_path(place.fd.get()).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!*fd) return base::err(std::string(picked::refusal_of_open(errno)));
  return PickedFile{std::move(fd), std::string(text)};
}

base::Result<PickedProgram, std::string> judge_picked_program(const shell::App& app, std::string_view text) {
  auto place = TRY(picked::open_place(text));
  // A user's own script may lie beside the program (a portable install's user keeps it there).
  if (auto refused = picked::judge(app, place, true)) return base::err(std::move(*refused));
  if (::access(picked::fd_path(place.fd.get()).c_str(), X_OK) != 0) return base::err(std::string(kPickedNotExecutable));
  return PickedProgram{std::string(text)};
}

}  // namespace vimse::commands
