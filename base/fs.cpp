#include "base/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "base/log.hpp"

namespace base {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// Closes on scope exit unless released; close errors matter only where they are checked.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  Fd guard(fd);
  // Some file systems cannot sync a folder at all; the rename is then as durable as it gets.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) return last_error();
  return {};
}

// Fills and flushes the temporary file open on `fd`, with the mode the target is to have.
std::error_code write_temporary(int fd, std::string_view bytes, mode_t mode) {
  Fd guard(fd);
  if (::fchmod(fd, mode) != 0) return last_error();
  if (auto ec = write_all(fd, bytes)) return ec;
  if (::fsync(fd) != 0) return last_error();
  if (::close(guard.release()) != 0) return last_error();
  return {};
}

class NotRegularCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "base::fs"; }
  std::string message(int) const override { return "not a regular file"; }
  std::error_condition default_error_condition(int) const noexcept override {
    return std::errc::invalid_argument;
  }
};

}  // namespace

std::error_code not_a_regular_file() {
  static const NotRegularCategory category;
  return {1, category};
}

Result<void, std::error_code> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  mode_t mode = 0600;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  // A name of its own, created exclusively beside the target: another writer of the same target
  // (this process or another) can neither remove it nor have its half-written file renamed over
  // the target, and a link planted under some name is never followed.
  std::string tmp = target.native() + std::string(kTemporarySuffix) + "-XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return err(last_error());
  if (auto ec = write_temporary(fd, bytes, mode)) {
    ::unlink(tmp.c_str());
    return err(ec);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const auto ec = last_error();
    ::unlink(tmp.c_str());
    return err(ec);
  }
  const auto folder = target.parent_path();
  if (auto ec = sync_folder(folder.empty() ? std::filesystem::path(".") : folder)) return err(ec);
  return {};
}

bool is_temporary_of(const std::filesystem::path& target, std::string_view name) {
  const std::string prefix = target.filename().native() + std::string(kTemporarySuffix);
  return name.starts_with(prefix) && (name.size() == prefix.size() || name[prefix.size()] == '-');
}

Result<std::string, std::error_code> read_file(const std::filesystem::path& path, std::size_t limit) {
  // Opened without waiting, and read only when it is a regular file: a FIFO put in a file's place
  // would otherwise hold the reader until some writer comes, and a device has no end.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return err(last_error());
  Fd guard(fd);
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return err(last_error());
  if (S_ISDIR(st.st_mode)) return err(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(st.st_mode)) return err(not_a_regular_file());
  if (st.st_size > 0) {
    if (static_cast<std::uint64_t>(st.st_size) > limit) return err(std::make_error_code(std::errc::file_too_large));
    out.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(last_error());
    }
    if (n == 0) break;
    // A file that grows while it is read, or one whose size the system does not tell.
    if (static_cast<std::size_t>(n) > limit - out.size()) return err(std::make_error_code(std::errc::file_too_large));
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

Result<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  return read_file(path, std::numeric_limits<std::size_t>::max());
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<std::filesystem::path> resolve_inside(const std::filesystem::path& folder, std::string_view name) {
  if (!is_plain_file_name(name)) return std::nullopt;
  return folder / std::filesystem::path(std::string(name));
}

Result<std::optional<std::filesystem::path>, std::error_code> keep_damaged_file(const std::filesystem::path& file,
                                                                               bool (*reads)(std::string_view),
                                                                               const Clock& clock) {
  auto text = read_file(file);
  if (!text && text.error() == std::errc::no_such_file_or_directory) return std::optional<std::filesystem::path>();
  if (text && reads(*text)) return std::optional<std::filesystem::path>();
  const auto ms = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().time_since_epoch()).count());
  const std::string stem = file.filename().string() + ".skadet-" + std::to_string(ms);
  for (int n = 1; n < 1000; ++n) {
    const std::filesystem::path aside = file.parent_path() / (n == 1 ? stem : stem + "-" + std::to_string(n));
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
      return std::optional<std::filesystem::path>(aside);
    if (errno != EEXIST) return err(std::error_code(errno, std::generic_category()));
  }
  return err(std::make_error_code(std::errc::file_exists));
}

namespace {

struct KeptRecord {
  std::mutex mutex;
  std::vector<KeptDamagedFile> kept;
  std::shared_ptr<const std::function<void(const KeptDamagedFile&)>> listener;
};

KeptRecord& kept_record() {
  // Never destroyed: a store may keep a file on a thread that outlives the statics.
  static KeptRecord* record = new KeptRecord;
  return *record;
}

}  // namespace

Result<std::optional<std::filesystem::path>, std::error_code> keep_before_writing(const std::filesystem::path& file,
                                                                                 bool (*reads)(std::string_view),
                                                                                 std::string_view what,
                                                                                 std::string_view log_target,
                                                                                 const Clock& clock) {
  auto aside = keep_damaged_file(file, reads, clock);
  if (!aside || !*aside) return aside;
  log::warn(log_target, "Unreadable {} kept as {}", what, (*aside)->string());
  const KeptDamagedFile kept{file, **aside};
  std::shared_ptr<const std::function<void(const KeptDamagedFile&)>> listener;
  {
    KeptRecord& record = kept_record();
    std::lock_guard lock(record.mutex);
    record.kept.push_back(kept);
    listener = record.listener;
  }
  if (listener && *listener) (*listener)(kept);
  return aside;
}

std::vector<KeptDamagedFile> kept_damaged_files() {
  KeptRecord& record = kept_record();
  std::lock_guard lock(record.mutex);
  return record.kept;
}

void set_kept_damaged_file_listener(std::function<void(const KeptDamagedFile&)> listener) {
  KeptRecord& record = kept_record();
  std::lock_guard lock(record.mutex);
  record.listener = std::make_shared<const std::function<void(const KeptDamagedFile&)>>(std::move(listener));
}

}  // namespace base
