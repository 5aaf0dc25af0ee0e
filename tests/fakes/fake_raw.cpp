/*
 * Serves scripted bytes over loopback with plain sockets and one thread per connection. The
 * acceptor thread polls the listener together with a wake pipe and hands each accepted socket to a
 * worker, which repeats reading a request, recording it, asking the handler for a reply and
 * writing its steps, until a read or write fails or the reply asks to close. One mutex guards the
 * handler, the recorded requests, the open sockets, the workers and the gates. Shutdown depends on
 * order: the stop flag is raised first, then the acceptor is joined, and only then are gates
 * opened, sockets shut down and workers joined.
 */
#include "fake_raw.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "base/ascii.hpp"

namespace fakes {

// Names match without regard to case; when a header is repeated, the first one received wins.
std::optional<std::string> RawRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (base::ascii_lower(k) == base::ascii_lower(name)) return v;
  return std::nullopt;
}

RawReply RawReply::bytes(std::string bytes, bool close) {
  RawReply r;
  r.steps.push_back({nullptr, std::move(bytes)});
  r.close = close;
  return r;
}

RawReply RawReply::hang_up() { return RawReply{}; }

RawReply& RawReply::then(std::string bytes, std::shared_ptr<Gate> gate) {
  steps.push_back({std::move(gate), std::move(bytes)});
  return *this;
}

RawReply& RawReply::keep_open() {
  close = false;
  return *this;
}

struct FakeRawServer::Impl {
  int listener = -1;
  int wake[2] = {-1, -1};
  std::uint16_t port = 0;
  std::thread acceptor;
  std::atomic<bool> stopped{false};

  mutable std::mutex mutex;
  mutable std::condition_variable recorded;
  RawHandler handler;
  std::vector<RawRequest> requests;
  std::size_t accepted = 0;
  // Sockets still owned by a worker; stop() shuts these down to wake a worker blocked in recv or
  // send.
  std::set<int> open_fds;
  std::vector<std::thread> workers;
  std::vector<std::shared_ptr<Gate>> gates;

  // Reads until `buffer` holds at least `n` bytes; false when the peer closed first.
  bool fill(int fd, std::string& buffer, std::size_t n) {
    char chunk[16384];
    // One recv may bring more than was asked for; the surplus stays in `buffer` for the next read.
    while (buffer.size() < n) {
      const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }
  // Reads until `buffer` holds `marker`; its offset, or none when the peer closed first.
  std::optional<std::size_t> fill_until(int fd, std::string& buffer, std::string_view marker, std::size_t from = 0) {
    for (;;) {
      if (auto at = buffer.find(marker, from); at != std::string::npos) return at;
      // Asking for one byte more than is held forces at least one recv, and searching again from
      // `from` finds a marker split between two reads.
      if (!fill(fd, buffer, buffer.size() + 1)) return std::nullopt;
    }
  }

  std::optional<RawRequest> read_request(int fd, std::string& buffer, std::size_t connection) {
    auto end = fill_until(fd, buffer, "\r\n\r\n");
    if (!end) return std::nullopt;
    RawRequest req;
    req.connection = connection;
    req.head = buffer.substr(0, *end);
    buffer.erase(0, *end + 4);
    std::string_view head = req.head;
    const auto line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    const auto sp1 = line.find(' ');
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4;
    // without a second space it runs to the end of the line.
    const auto sp2 = line.find(' ', sp1 == std::string_view::npos ? sp1 : sp1 + 1);
    if (sp1 != std::string_view::npos) {
      req.method = std::string(line.substr(0, sp1));
      req.target = std::string(line.substr(sp1 + 1, sp2 == std::string_view::npos ? std::string_view::npos : sp2 - sp1 - 1));
    }
    if (line_end != std::string_view::npos) {
      std::string_view rest = head.substr(line_end + 2);
      while (!rest.empty()) {
        const auto e = rest.find("\r\n");
        std::string_view h = rest.substr(0, e);
        if (const auto colon = h.find(':'); colon != std::string_view::npos)
          req.headers.emplace_back(std::string(base::ascii_trim(h.substr(0, colon))),
                                   std::string(base::ascii_trim(h.substr(colon + 1))));
        // The last header has no line break after it, since `head` stops before the blank line.
        if (e == std::string_view::npos) break;
        rest.remove_prefix(e + 2);
      }
    }
    if (auto te = req.header("transfer-encoding"); te && base::ascii_lower(*te) == "chunked") {
      for (;;) {
        auto size_end = fill_until(fd, buffer, "\r\n");
        if (!size_end) return std::nullopt;
        const std::size_t size = std::stoul(buffer.substr(0, *size_end), nullptr, 16);
        buffer.erase(0, *size_end + 2);
        if (size == 0) {
          // Trailers, up to the blank line.
          auto trailer_end = fill_until(fd, buffer, "\r\n");
          if (!trailer_end) return std::nullopt;
          while (*trailer_end != 0) {
            buffer.erase(0, *trailer_end + 2);
            trailer_end = fill_until(fd, buffer, "\r\n");
            if (!trailer_end) return std::nullopt;
          }
          buffer.erase(0, 2);
          break;
        }
        // The line break after the data counts too: size 5 waits for 7 bytes, keeps 5 and drops 7.
        if (!fill(fd, buffer, size + 2)) return std::nullopt;
        req.body.append(buffer, 0, size);
        buffer.erase(0, size + 2);
      }
    } else if (auto cl = req.header("content-length")) {
      const std::size_t size = std::stoul(*cl);
      if (!fill(fd, buffer, size)) return std::nullopt;
      req.body = buffer.substr(0, size);
      buffer.erase(0, size);
    }
    return req;
  }

  // send may take only part of the bytes, so the rest is sent in further rounds; MSG_NOSIGNAL
  // turns a peer that has gone into a false result instead of a SIGPIPE that could end the test
  // process.
  static bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void serve(int fd, std::size_t connection) {
    // Lives as long as the connection, because a read may already hold the start of the next
    // request.
    std::string buffer;
    for (;;) {
      auto req = read_request(fd, buffer, connection);
      if (!req) break;
      RawHandler h;
      {
        std::lock_guard lock(mutex);
        requests.push_back(*req);
        // Copied so that it runs without the mutex: a handler may then block, or call requests()
        // or set_handler(), without deadlock.
        h = handler;
      }
      recorded.notify_all();
      RawReply reply = h ? h(*req) : RawReply::hang_up();
      {
        std::lock_guard lock(mutex);
        for (const auto& s : reply.steps)
          if (s.wait) {
            gates.push_back(s.wait);
            // stop() may have gone through `gates` before this one was added, and would then wait
            // for this worker with nobody left to open it.
            if (stopped) s.wait->open();
          }
      }
      bool ok = true;
      for (const auto& step : reply.steps) {
        if (step.wait) step.wait->pass();
        // Checked after the gate because stop() opens gates only to release the workers; the bytes
        // held behind them are not sent.
        if (stopped || !write_all(fd, step.bytes)) {
          ok = false;
          break;
        }
      }
      if (!ok || reply.close) break;
    }
    {
      std::lock_guard lock(mutex);
      // Removed before the close, so stop() can't shut down a descriptor number the system has
      // since given to another socket.
      open_fds.erase(fd);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0 || stopped) return;
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lock(mutex);
      if (stopped) {
        ::close(fd);
        return;
      }
      open_fds.insert(fd);
      const std::size_t connection = ++accepted;
      workers.emplace_back([this, fd, connection] { serve(fd, connection); });
    }
  }
};

FakeRawServer::FakeRawServer(RawHandler handler) : impl_(std::make_shared<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (impl_->listener < 0 || ::pipe2(impl_->wake, O_CLOEXEC) != 0) throw std::runtime_error("raw fake: no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one; getsockname below reads back which.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(impl_->listener, 64) != 0 ||
      ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("raw fake: no free loopback port");
  impl_->port = ntohs(addr.sin_port);
  // Started last, when the listener and pipe it polls are ready. The bare pointer holds because
  // stop() joins the threads before the destructor releases the Impl.
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

FakeRawServer::~FakeRawServer() { stop(); }

std::uint16_t FakeRawServer::port() const { return impl_->port; }

std::string FakeRawServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

void FakeRawServer::set_handler(RawHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

std::vector<RawRequest> FakeRawServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

void FakeRawServer::wait_requests(std::size_t n) const {
  std::unique_lock lock(impl_->mutex);
  impl_->recorded.wait(lock, [&] { return impl_->requests.size() >= n; });
}

std::size_t FakeRawServer::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->accepted;
}

void FakeRawServer::stop() {
  // Only the first call does the work; the destructor relies on this after an explicit stop().
  if (impl_->stopped.exchange(true)) return;
  const char byte = 0;
  [[maybe_unused]] auto ignored = ::write(impl_->wake[1], &byte, 1);
  if (impl_->acceptor.joinable()) impl_->acceptor.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(impl_->mutex);
    for (const auto& g : impl_->gates) g->open();
    // Each worker closes its own socket once its read or write fails.
    for (int fd : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
    // Moved out and joined without the mutex, which each worker needs once more to leave
    // `open_fds`.
    workers = std::move(impl_->workers);
  }
  for (auto& w : workers) w.join();
  ::close(impl_->listener);
  ::close(impl_->wake[0]);
  ::close(impl_->wake[1]);
}

}  // namespace fakes
