#include "platform/free_disk.hpp"

#include <sys/statvfs.h>

#include <mutex>
#include <system_error>

namespace platform {

namespace {
std::mutex g_source_mutex;
std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> g_source;  // under g_source_mutex
}  // namespace

std::optional<std::uint64_t> statvfs_free_bytes(const std::filesystem::path& existing) {
  struct statvfs st {};
  if (::statvfs(existing.c_str(), &st) != 0) return std::nullopt;
  const std::uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  const std::uint64_t blocks = st.f_bavail;
  if (unit != 0 && blocks > UINT64_MAX / unit) return UINT64_MAX;
  return blocks * unit;
}

std::optional<std::uint64_t> free_disk_bytes(const std::filesystem::path& path) {
  {
    std::lock_guard lock(g_source_mutex);
    if (g_source) return g_source(path);
  }
  std::filesystem::path at = path;
  for (;;) {
    std::error_code ec;
    if (!at.empty() && std::filesystem::is_directory(at, ec)) return statvfs_free_bytes(at);
    if (!at.has_relative_path() || at.parent_path() == at) return std::nullopt;
    at = at.parent_path();
  }
}

void set_free_disk_source_for_tests(std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> source) {
  std::lock_guard lock(g_source_mutex);
  g_source = std::move(source);
}

}  // namespace platform
