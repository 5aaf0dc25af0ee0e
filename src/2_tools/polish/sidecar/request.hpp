#pragma once
// Requests to a local model server (127.0.0.1 and the port it was started on), carried by the
// program's one HTTP client: one deadline for the whole exchange, its own connection for each
// request, and the answer returned as soon as its framing says it is complete, so a server that
// keeps the connection open does not hold the caller.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kvisl {

struct HttpReply {
  std::uint16_t status = 0;
  std::string body;
  bool operator==(const HttpReply&) const = default;
};

// Timeout: the time allowed ran out (connecting, sending or receiving). Message: a short text
// naming the failure ("reply too large", "http 503", "bad json", or the HTTP client's own text).
struct HttpError {
  enum class Kind : std::uint8_t { Timeout, Message };
  Kind kind = Kind::Message;
  std::string message;

  static HttpError timeout() { return {Kind::Timeout, {}}; }
  static HttpError text(std::string m) { return {Kind::Message, std::move(m)}; }
  bool is_timeout() const { return kind == Kind::Timeout; }
  // "timed out" for Timeout, else the message.
  std::string to_string() const;
  bool operator==(const HttpError&) const = default;
};

// Larger answers fail with "reply too large": a local server has no reason to send more, and the
// buffer must not grow without bound.
inline constexpr std::size_t kSidecarReplyCap = std::size_t{8} << 20;

// `method` "GET" or "POST"; `path` begins with "/"; `timeout` covers everything from connecting
// to the answer's last byte. A proxy named by the environment is never used.
base::Result<HttpReply, HttpError> sidecar_http_request(std::uint16_t port, std::string_view method,
                                                        std::string_view path, std::optional<std::string_view> body,
                                                        std::chrono::nanoseconds timeout);

}  // namespace kvisl
