#include "2_tools/polish/sidecar/request.hpp"

#include <fmt/core.h>

#include "1_ground/net/http.hpp"

namespace kvisl {

std::string HttpError::to_string() const { return is_timeout() ? "timed out" : message; }

base::Result<HttpReply, HttpError> sidecar_http_request(std::uint16_t port, std::string_view method,
                                                        std::string_view path, std::optional<std::string_view> body,
                                                        std::chrono::nanoseconds timeout) {
  vimse::net::HttpRequest request;
  request.method = std::string(method);
  request.url = fmt::format("http://127.0.0.1:{}{}", port, path);
  request.headers = {{"Connection", "close"}};
  if (body) {
    request.body = std::string(*body);
    request.headers.push_back({"Content-Type", "application/json"});
  }
  request.connect_timeout = timeout;
  request.total_timeout = timeout;
  request.max_body = kSidecarReplyCap;

  // Plain http to this machine only, no redirects, and a connection cache of its own: each
  // request has a connection of its own, closed when the request ends.
  auto client = vimse::net::HttpClient::build({.allow_plain_http = true});
  if (!client) return base::err(HttpError::text(client.error()));
  auto answer = client->fetch(std::move(request));
  if (!answer) {
    const vimse::net::HttpError& e = answer.error();
    if (e.is_timeout()) return base::err(HttpError::timeout());
    if (e.kind == vimse::net::HttpErrorKind::TooLarge) return base::err(HttpError::text("reply too large"));
    if (e.kind == vimse::net::HttpErrorKind::Closed) return base::err(HttpError::text("closed"));
    return base::err(HttpError::text(e.message));
  }
  // The client reads a three-digit status.
  return HttpReply{static_cast<std::uint16_t>(answer->status), std::move(answer->body)};
}

}  // namespace kvisl
