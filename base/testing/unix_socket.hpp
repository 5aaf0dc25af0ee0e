#pragma once
// A test's connection to a local socket, whatever the length of its path: a path that does not fit
// a socket address (108 bytes, a deep temporary folder) is named through an open descriptor of
// its folder, "/proc/self/fd/<n>/<name>", as the program names its own; copied in, it would be cut.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace base::testing {

// The connected descriptor, or -1 (errno set) when the socket cannot be reached.
inline int connect_unix_socket(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  int folder = -1;
  std::string name = path.native();
  if (name.size() >= sizeof addr.sun_path) {
    folder = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return -1;
    name = "/proc/self/fd/" + std::to_string(folder) + "/" + path.filename().string();
  }
  if (name.size() >= sizeof addr.sun_path) {
    if (folder >= 0) ::close(folder);
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(addr.sun_path, name.c_str(), name.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int error = errno;
    ::close(fd);
    fd = -1;
    errno = error;
  }
  if (folder >= 0) ::close(folder);
  return fd;
}

}  // namespace base::testing
