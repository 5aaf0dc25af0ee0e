#pragma once
// The HTTP/1.1 client that talks to a local model server: one loopback connection per request,
// one deadline for the whole exchange, and an answer returned as soon as its framing says it is
// complete, so a server that keeps the connection open does not hold the caller.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace kvisl {

struct HttpReply {
  std::uint16_t status = 0;
  std::string body;
  bool operator==(const HttpReply&) const = default;
};

// Timeout: the time allowed ran out (connecting, sending or receiving). Message: a short text
// naming the failure ("connection refused", "closed", "bad status", "http 503", ...).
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
// to the answer's last byte.
base::Result<HttpReply, HttpError> sidecar_http_request(std::uint16_t port, std::string_view method,
                                                        std::string_view path, std::optional<std::string_view> body,
                                                        std::chrono::nanoseconds timeout);

// The framing rules on a received buffer, exposed for the client's tests.
namespace http_detail {
// Whether `buffer` holds a whole answer: its head and the body its content-length or chunked
// framing announces.
bool answer_complete(std::string_view buffer);
// Status and body of a buffer; "closed" without a whole head, "bad status" without a readable
// status.
base::Result<HttpReply, HttpError> parse_answer(std::string_view buffer);
}  // namespace http_detail

}  // namespace kvisl
