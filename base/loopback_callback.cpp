#include "base/loopback_callback.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "base/unicode.hpp"

namespace base {

namespace {

using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock::time_point;

constexpr auto kAcceptPause = 50ms;
constexpr std::size_t kReadBuffer = 8192;
constexpr std::size_t kReadCap = 16384;
// Connections whose heads are still arriving; beyond this many the oldest is dropped.
constexpr std::size_t kMaxPendingConnections = 32;

// One accepted connection while its request's head arrives, under limits of its own: no byte for
// the read time-out ends its reading, and the connection limit drops it unanswered.
struct PendingConnection {
  enum class Next : std::uint8_t { Reading, Judge, Drop };

  PendingConnection(UniqueFd connection, const CallbackLimits& limits, SteadyTime now)
      : fd(std::move(connection)),
        until(now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(limits.connection_limit)),
        read_timeout(std::chrono::duration_cast<std::chrono::steady_clock::duration>(limits.read_timeout)),
        read_until(std::min(until, now + read_timeout)) {}

  // The earliest moment something is due for it.
  SteadyTime due() const { return std::min(until, read_until); }

  // Takes what the socket holds; what comes of it.
  Next receive(SteadyTime now) {
    for (;;) {
      if (total >= kReadCap) return ended();
      std::array<char, kReadBuffer> chunk;
      const std::size_t want = std::min(chunk.size(), kReadCap - total);
      const ssize_t n = ::recv(fd.get(), chunk.data(), want, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Next::Reading;
      if (n < 0) return quiet();
      if (n == 0) return ended();
      total += static_cast<std::size_t>(n);
      buffer.append(chunk.data(), static_cast<std::size_t>(n));
      read_until = std::min(until, now + read_timeout);
      if (const Next next = take_lines(); next != Next::Reading) return next;
    }
  }

  // At a moment with nothing received: the connection limit drops it, the read time-out ends it.
  Next tick(SteadyTime now) {
    if (now >= until) return Next::Drop;
    if (now >= read_until) return quiet();
    return Next::Reading;
  }

  UniqueFd fd;
  SteadyTime until;
  std::chrono::steady_clock::duration read_timeout;
  SteadyTime read_until;
  std::string buffer;
  std::size_t taken = 0;
  std::size_t total = 0;
  std::optional<std::string> request_line;

 private:
  // Whole lines: the request line first, then header lines up to the empty one.
  Next take_lines() {
    for (std::size_t lf; (lf = buffer.find('\n', taken)) != std::string::npos;) {
      std::string line = buffer.substr(taken, lf + 1 - taken);
      taken = lf + 1;
      if (!request_line) {
        if (!unicode::is_valid_utf8(line)) return Next::Drop;
        request_line = std::move(line);
      } else if (line == "\n" || line == "\r\n") {
        return Next::Judge;
      }
    }
    return Next::Reading;
  }
  // The peer stopped sending (or reached the cap): a request line, however short, is judged.
  Next ended() {
    if (!request_line && taken < buffer.size()) {
      std::string rest = buffer.substr(taken);
      taken = buffer.size();
      if (!unicode::is_valid_utf8(rest)) return Next::Drop;
      request_line = std::move(rest);
    }
    return quiet();
  }
  // No more comes: the request line, when there is one, is judged as it stands.
  Next quiet() const { return request_line ? Next::Judge : Next::Drop; }
};

bool loopback_peer(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
    return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
  }
  return false;
}

bool set_blocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  const int next = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, next) == 0;
}

// Blocking from here on, with the read time-out on both directions.
void answer_blocking(int fd, const CallbackLimits& limits) {
  const auto timeout_ms = std::chrono::duration_cast<std::chrono::milliseconds>(limits.read_timeout).count();
  timeval tv{static_cast<time_t>(timeout_ms / 1000), static_cast<suseconds_t>((timeout_ms % 1000) * 1000)};
  (void)set_blocking(fd, true);
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

std::optional<UniqueFd> serve_loopback_callback(UniqueFd listener, const CallbackLimits& limits,
                                                const std::function<bool()>& stopped,
                                                const std::function<CallbackVerdict(int fd, std::string_view line)>& judge) {
  if (!set_blocking(listener.get(), false)) return std::nullopt;
  std::deque<PendingConnection> pending;
  for (;;) {
    if (stopped()) return std::nullopt;
    auto now = std::chrono::steady_clock::now();
    SteadyTime wake = now + kAcceptPause;
    for (const auto& p : pending) wake = std::min(wake, p.due());
    std::vector<pollfd> fds;
    fds.push_back({listener.get(), POLLIN, 0});
    for (const auto& p : pending) fds.push_back({p.fd.get(), POLLIN, 0});
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready < 0 && errno != EINTR) std::this_thread::sleep_for(kAcceptPause);
    now = std::chrono::steady_clock::now();

    // What each connection's bytes or its clock make of it.
    for (std::size_t i = 0; i < pending.size();) {
      PendingConnection& p = pending[i];
      const bool readable = ready > 0 && (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
      PendingConnection::Next next = readable ? p.receive(now) : PendingConnection::Next::Reading;
      if (next == PendingConnection::Next::Reading) next = p.tick(now);
      if (next == PendingConnection::Next::Judge) {
        // The answer goes out on a blocking connection, as the caller writes it too.
        answer_blocking(p.fd.get(), limits);
        if (judge(p.fd.get(), *p.request_line) == CallbackVerdict::Settles) return std::move(p.fd);
        next = PendingConnection::Next::Drop;
      }
      if (next == PendingConnection::Next::Drop) {
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        continue;
      }
      ++i;
    }

    if (ready <= 0 || (fds[0].revents & POLLIN) == 0) continue;
    // Every connection that waits is taken now.
    for (;;) {
      sockaddr_storage peer{};
      socklen_t peer_length = sizeof peer;
      UniqueFd connection(
          ::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer), &peer_length, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!connection) break;
      if (!loopback_peer(peer)) continue;
      if (pending.size() >= kMaxPendingConnections) pending.pop_front();
      pending.emplace_back(std::move(connection), limits, now);
    }
  }
}

}  // namespace base
