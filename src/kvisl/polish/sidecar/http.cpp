/*
 * Sends one request over a fresh loopback socket and gathers the answer in one buffer. The
 * deadline is fixed once at the start and each step works out what is left of it, so a slow step
 * shortens the later ones. The socket starts non-blocking so that poll can bound the connecting,
 * then turns blocking with socket timeouts for sending and receiving. Once the head has arrived,
 * answer_complete decides after a read whether to stop, and parse_answer cuts the buffer into
 * status and body using the same head and framing helpers.
 */
#include "kvisl/polish/sidecar/http.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/core.h>

namespace kvisl {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadSize = 16384;

HttpError error_from_errno(int e) {
  switch (e) {
    // A blocking send or receive whose socket timeout expires fails with EAGAIN, so here it means
    // that the time ran out.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ, since a duplicate case label is an error.
    case EWOULDBLOCK:
#endif
    case ETIMEDOUT: return HttpError::timeout();
    case ECONNREFUSED: return HttpError::text("connection refused");
    case ECONNRESET: return HttpError::text("connection reset");
    case ECONNABORTED: return HttpError::text("connection aborted");
    case EPIPE: return HttpError::text("broken pipe");
    case ENOTCONN: return HttpError::text("not connected");
    case EADDRINUSE: return HttpError::text("address in use");
    case EADDRNOTAVAIL: return HttpError::text("address not available");
    case ENETUNREACH: return HttpError::text("network unreachable");
    case EHOSTUNREACH: return HttpError::text("host unreachable");
    case ENETDOWN: return HttpError::text("network down");
    case EACCES:
    case EPERM: return HttpError::text("permission denied");
    case ENOMEM:
    case ENOBUFS: return HttpError::text("out of memory");
    default: return HttpError::text("other error");
  }
}

// Sole owner of the descriptor, closing it on every return path of the request. Copying is deleted
// because two owners would close the same number twice.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Time left until the deadline in whole milliseconds, a started millisecond counting as a full
// one; none when the deadline has passed.
std::optional<std::int64_t> ms_left(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return std::nullopt;
  // Rounded up because 0.3 ms cut to 0 would make poll return at once and would switch the socket
  // timeouts off.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms < 1 ? 1 : ms;
}

// Needs ms above zero, which ms_left ensures: a zero timeval means no limit. 1500 ms becomes 1 s
// and 500000 microseconds.
bool set_socket_timeouts(int fd, std::int64_t ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
         ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

base::Result<void, HttpError> connect_loopback(int fd, std::uint16_t port, Clock::time_point deadline) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno != EINPROGRESS) return base::err(error_from_errno(errno));
  // On a non-blocking socket EINPROGRESS means that the handshake is still running; the socket
  // turns writable when it has ended, well or badly.
  if (rc != 0) {
    while (true) {
      auto left = ms_left(deadline);
      if (!left) return base::err(HttpError::timeout());
      pollfd p{fd, POLLOUT, 0};
      // The cap, about twelve days, keeps the value within poll's int.
      const int n = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(*left, 1 << 30)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return base::err(error_from_errno(errno));
      if (n == 0) return base::err(HttpError::timeout());
      break;
    }
    // Writable does not mean connected: a failed attempt wakes poll too, and SO_ERROR holds its
    // outcome.
    int so_error = 0;
    socklen_t len = sizeof so_error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) return base::err(error_from_errno(errno));
    if (so_error != 0) return base::err(error_from_errno(so_error));
  }
  // Back to blocking mode, because the socket timeouts only bound calls that block. Left
  // non-blocking, a receive before the answer is there would fail at once with EAGAIN and be
  // reported as a timeout.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return base::err(error_from_errno(errno));
  return {};
}

base::Result<void, HttpError> send_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    // Set anew in each round, since send may take only part of the data and the rest has less time
    // left.
    auto left = ms_left(deadline);
    if (!left || !set_socket_timeouts(fd, *left)) return base::err(HttpError::timeout());
    // MSG_NOSIGNAL: a server that went away must not raise SIGPIPE in the application.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::err(error_from_errno(errno));
    if (n == 0) return base::err(HttpError::text("write zero"));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// An unsigned decimal with an optional leading "+", as the standard integer parsers accept it.
template <class U>
std::optional<U> parse_unsigned(std::string_view s, U max) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  U value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const U digit = static_cast<U>(c - '0');
    // Tests for overflow before it can happen. With max 65535 and value 6553, digit 5 passes
    // (65530 / 10 = 6553), while digit 6 is refused (65529 / 10 = 6552).
    if (value > (max - digit) / 10) return std::nullopt;
    value = static_cast<U>(value * 10 + digit);
  }
  return value;
}

// The two views point into the buffer given to split_head, so they hold only while that buffer is
// alive and unchanged; the lowercase copy is owned.
struct Head {
  std::string_view head;  // raw, before the blank line
  std::string_view body;  // everything after it
  std::string lower;
};

std::optional<Head> split_head(std::string_view buffer) {
  const std::size_t end = buffer.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  Head h;
  h.head = buffer.substr(0, end);
  h.body = buffer.substr(end + 4);
  h.lower = ascii_lower(h.head);
  return h;
}

// Expects the lowercase head, as header names may come in any case. The first matching line
// decides, and an unreadable number counts as no length. Lines are cut at the line feed, and trim
// removes the carriage return left at the end.
std::optional<std::uint64_t> content_length(std::string_view lower_head) {
  std::size_t start = 0;
  while (start <= lower_head.size()) {
    std::size_t nl = lower_head.find('\n', start);
    if (nl == std::string_view::npos) nl = lower_head.size();
    const std::string_view line = lower_head.substr(start, nl - start);
    if (line.size() >= 15 && line.starts_with("content-length:"))
      return parse_unsigned<std::uint64_t>(trim(line.substr(15)), UINT64_MAX);
    // After a last line without a line feed this lands one past the size, which ends the loop.
    start = nl + 1;
  }
  return std::nullopt;
}

bool is_chunked(std::string_view lower_head) { return lower_head.find("transfer-encoding: chunked") != std::string_view::npos; }

std::optional<std::uint64_t> parse_hex(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    // The shift below would push out the top four bits, so they must still be zero.
    if (v > (UINT64_MAX >> 4)) return std::nullopt;
    v = (v << 4) | static_cast<std::uint64_t>(d);
  }
  return v;
}

// Broken marks a size line that is no hexadecimal number or does not fit 64 bits; more bytes
// cannot mend it, unlike NeedMore.
enum class Framing : std::uint8_t { NeedMore, Complete, Broken };

// Walks the chunked framing: the decoded data so far, and whether the last chunk (with its
// trailer section) has arrived. Chunk data is skipped by its size, never searched, so data that
// holds "0\r\n\r\n" cannot end the answer early.
Framing decode_chunks(std::string_view body, std::string* out) {
  // The position always stands at the start of a size line here. For "4\r\nabcd\r\n0\r\n\r\n" the
  // first round appends "abcd" and moves to the "0" line, and the second finds the closing empty
  // line and returns Complete.
  std::size_t pos = 0;
  while (true) {
    const std::size_t eol = body.find("\r\n", pos);
    if (eol == std::string_view::npos) return Framing::NeedMore;
    std::string_view size_line = body.substr(pos, eol - pos);
    // A chunk extension is dropped: "1a;x=1" is read as 1a, which is 26 bytes.
    if (const std::size_t semi = size_line.find(';'); semi != std::string_view::npos) size_line = size_line.substr(0, semi);
    const auto size = parse_hex(trim(size_line));
    if (!size) return Framing::Broken;
    pos = eol + 2;
    if (*size == 0) {
      // The trailer section: empty, or header lines closed by an empty line.
      if (body.substr(pos).starts_with("\r\n")) return Framing::Complete;
      return body.find("\r\n\r\n", pos) != std::string_view::npos ? Framing::Complete : Framing::NeedMore;
    }
    const std::size_t available = body.size() - pos;
    // Compared with the bytes at hand before any addition, so a huge announced size cannot wrap
    // the position around.
    if (*size > available) {
      if (out) out->append(body.substr(pos));
      return Framing::NeedMore;
    }
    if (out) out->append(body.substr(pos, static_cast<std::size_t>(*size)));
    pos += static_cast<std::size_t>(*size);
    // The line end after the chunk's data may still be on its way.
    if (body.size() - pos < 2) return Framing::NeedMore;
    pos += 2;
  }
}

}  // namespace

std::string HttpError::to_string() const { return is_timeout() ? "timed out" : message; }

namespace http_detail {

// The length is asked before the chunked framing, in the same order as parse_answer, so both read
// a buffer by the same rule. With neither header the body ends where the server closes, so this
// stays false and the reading goes on until then.
bool answer_complete(std::string_view buffer) {
  auto h = split_head(buffer);
  if (!h) return false;
  if (auto len = content_length(h->lower)) return h->body.size() >= *len;
  // Broken framing counts as complete too, since waiting for more bytes would only use up the
  // deadline.
  if (is_chunked(h->lower)) return decode_chunks(h->body, nullptr) != Framing::NeedMore;
  return false;
}

base::Result<HttpReply, HttpError> parse_answer(std::string_view buffer) {
  auto h = split_head(buffer);
  if (!h) return base::err(HttpError::text("closed"));
  // The second white-space separated word of the head.
  std::string_view rest = h->head;
  auto next_word = [&]() -> std::string_view {
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    std::size_t n = 0;
    while (n < rest.size() && !is_space(rest[n])) ++n;
    std::string_view w = rest.substr(0, n);
    rest.remove_prefix(n);
    return w;
  };
  // Skips the protocol version: in "HTTP/1.1 200 OK" the next word is 200.
  next_word();
  const auto status = parse_unsigned<std::uint16_t>(next_word(), UINT16_MAX);
  if (!status) return base::err(HttpError::text("bad status"));
  HttpReply reply;
  reply.status = *status;
  if (auto len = content_length(h->lower)) {
    // Bytes beyond the announced length are left out; a shorter body is taken as far as it came.
    reply.body = std::string(h->body.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(*len, h->body.size()))));
  } else if (is_chunked(h->lower)) {
    decode_chunks(h->body, &reply.body);
  } else {
    reply.body = std::string(h->body);
  }
  return reply;
}

}  // namespace http_detail

base::Result<HttpReply, HttpError> sidecar_http_request(std::uint16_t port, std::string_view method,
                                                        std::string_view path, std::optional<std::string_view> body,
                                                        std::chrono::nanoseconds timeout) {
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
  // SOCK_CLOEXEC keeps the descriptor from leaking into programs that the application starts.
  Socket sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (sock.fd() < 0) return base::err(error_from_errno(errno));
  TRY_VOID(connect_loopback(sock.fd(), port, deadline));

  // A request without a body still announces length 0, so the server does not wait for one.
  const std::string head = fmt::format(
      "{} {} HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n",
      method, path, body ? body->size() : 0);
  TRY_VOID(send_all(sock.fd(), head, deadline));
  if (body && !body->empty()) TRY_VOID(send_all(sock.fd(), *body, deadline));

  std::string buffer;
  bool head_seen = false;  // searched only in the new bytes, so a long head costs one pass
  while (true) {
    auto left = ms_left(deadline);
    if (!left || !set_socket_timeouts(sock.fd(), *left)) return base::err(HttpError::timeout());
    const std::size_t old = buffer.size();
    buffer.resize(old + kReadSize);
    const ssize_t n = ::recv(sock.fd(), buffer.data() + old, kReadSize, 0);
    // Cuts the buffer back to the bytes received; after an error or an interruption it is as it
    // was before the call.
    buffer.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::err(error_from_errno(errno));
    // Not an error in itself: parse_answer reports "closed" if the head is still incomplete.
    if (n == 0) break;  // the server closed its side
    // Checked after each read, so the buffer passes the cap by at most one read.
    if (buffer.size() > kSidecarReplyCap) return base::err(HttpError::text("reply too large"));
    // Starts three bytes back because the four-byte blank line may be split between two reads:
    // with 100 old bytes the search begins at 97.
    if (!head_seen) head_seen = buffer.find("\r\n\r\n", old < 3 ? 0 : old - 3) != std::string::npos;
    if (head_seen && http_detail::answer_complete(buffer)) break;
  }
  return http_detail::parse_answer(buffer);
}

}  // namespace kvisl
