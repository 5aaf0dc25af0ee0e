/*
 * Mounts a size-limited tmpfs in the constructor and detaches it in the destructor, with a filler
 * file in between to use up and give back its space. A failed setup step leaves a reason and no
 * mount instead of throwing, so callers must check mounted() first: fill() writes to whatever file
 * system holds the folder.
 */
#include "small_disk.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace fakes {

namespace fs = std::filesystem;

namespace {
constexpr const char* kFiller = "filler";
}

SmallDisk::SmallDisk(fs::path at, std::uint64_t bytes) : at_(std::move(at)) {
  std::error_code ec;
  fs::create_directories(at_, ec);
  if (ec) {
    why_not_ = "cannot make " + at_.string() + ": " + ec.message();
    return;
  }
  if (::geteuid() != 0) {
    why_not_ = "mounting a small file system needs root";
    return;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("kvisla-small-disk", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_not_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

void SmallDisk::fill() {
  // Appending lets a second fill() go on from where the first stopped.
  const int fd = ::open((at_ / kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::vector<char> block(4096, 'f');
  // Whole pages first, then single bytes into what is left.
  for (std::size_t size = block.size(); size > 0; size = size == 1 ? 0 : 1)
    while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
    }
  ::close(fd);
}

void SmallDisk::unfill() {
  std::error_code ec;
  fs::remove(at_ / kFiller, ec);
}

std::uint64_t SmallDisk::free_bytes() const {
  struct statvfs st {};
  if (::statvfs(at_.c_str(), &st) != 0) return 0;
  // f_bavail counts blocks of f_frsize bytes: 10 blocks of 4096 give 40960.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace fakes
