#pragma once
// A TCP socket that listens on 127.0.0.1, where a browser's callback comes back to the program.
#include <cstdint>
#include <system_error>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace base {

// Bound to `port` (0: one the system picks) and listening with `backlog`; the failing step's
// errno otherwise. A port whose last connection lingers in TIME_WAIT may be listened on again; one
// another socket listens on is still refused.
Result<UniqueFd, std::error_code> listen_loopback(std::uint16_t port, int backlog);

// The port a bound socket holds: the system's choice where it was bound to port 0.
Result<std::uint16_t, std::error_code> bound_port(const UniqueFd& fd);

}  // namespace base
