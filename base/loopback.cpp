/*
 * Opens a TCP listener on the IPv4 loopback address and reads back its port, returning errno codes
 * on failure.
 */
#include "base/loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace base {

Result<UniqueFd, std::error_code> listen_loopback(std::uint16_t port, int backlog) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return err(std::error_code(errno, std::generic_category()));
  // Must be set before bind, which is where address reuse is decided.
  const int on = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // listen runs only once bind succeeds, so errno belongs to whichever step failed.
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd.get(), backlog) != 0)
    return err(std::error_code(errno, std::generic_category()));
  return fd;
}

Result<std::uint16_t, std::error_code> bound_port(const UniqueFd& fd) {
  sockaddr_in own{};
  socklen_t length = sizeof own;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&own), &length) != 0)
    return err(std::error_code(errno, std::generic_category()));
  // The field is in network order: 8080 (0x1F90) would read as 36895 on a little-endian machine.
  return ntohs(own.sin_port);
}

}  // namespace base
