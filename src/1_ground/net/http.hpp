#pragma once
// The program's one HTTP client, on libcurl (which stays in http.cpp). Every outside request goes
// through HttpClient, so deadlines, redirects, proxies and secret headers are handled in one place.
//
//   HttpClient client = MUST(HttpClient::build({.redirects = Redirects::Follow, .redirect_check = check}));
//   HttpRequest req{.url = "https://host/file"};
//   req.stall_timeout = std::chrono::seconds(60);
//   req.cancel = token;
//   auto head = client.send(std::move(req), {.on_head = ..., .on_body = [&](std::string_view piece) {
//     return write(piece);  // false stops the transfer
//   }});
//
// Deadlines (connect, total, stall) are read on the client's injectable clock; a transfer notices
// a passed deadline or a stop from its receiver within 100 ms, and its cancellation token at once.
// Proxies come from the environment by libcurl's rules (`http_proxy` in lower case only,
// `https_proxy` or `HTTPS_PROXY`, `all_proxy`, `no_proxy`), except that a loopback address is
// never sent through one; TLS uses the system's roots. libcurl never follows a redirect itself:
// the client's own loop does, where its configuration says.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.hpp"
#include "base/clock.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace vimse::net {

enum class HttpErrorKind : std::uint8_t {
  InvalidRequest,  // an address or method the client cannot send
  NotAllowed,      // plain http from a client that speaks only https
  Connect,         // no connection (refused, unresolved, connect limit passed)
  Timeout,         // the request's total limit passed
  Stalled,         // no byte for the request's stall limit
  Cancelled,       // the request's cancellation token
  TooLarge,        // a collected body over its cap
  Redirect,        // a redirect that was refused or cannot be followed
  Stopped,         // the receiver's callback stopped the transfer
  Closed,          // the server closed the connection without sending an answer
  Transport,       // any other failure of the exchange (TLS, a broken answer, a reset)
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Transport;
  // Carries the address only as url_for_log writes it.
  std::string message;

  bool is_timeout() const { return kind == HttpErrorKind::Timeout || kind == HttpErrorKind::Stalled; }
};

// An address as logs and error texts may show it: scheme, host, port and path; no user
// information, no query, no fragment.
std::string url_for_log(std::string_view url);

// The standard reason phrase ("Not Found"), empty for a code without one.
std::string_view reason_phrase(int status);
// "404 Not Found"; the bare number for a code without a phrase.
std::string status_text(int status);

struct HeaderField {
  std::string name;
  std::string value;
  // Dropped when a redirect leaves the origin (as Authorization, x-api-key and Cookie always are).
  bool secret = false;
  // Not sent at all, and neither is the library's own header of that name ("Accept: */*").
  bool suppress = false;
};
using HeaderFields = std::vector<HeaderField>;

// A request body the caller feeds while the request runs. Pieces are queued; finish() ends the
// body, abort() fails the request.
class BodyStream {
 public:
  void write(std::string_view bytes);
  void finish();
  void abort();

  // The transfer's side.
  struct State;
  BodyStream();
  ~BodyStream();
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderFields headers;
  std::string body;
  // Fed by the caller instead of `body`; sent with `body_size` as its length when known, else chunked.
  std::shared_ptr<BodyStream> body_stream;
  std::optional<std::uint64_t> body_size;
  // Until the connection stands.
  base::Nanos connect_timeout = std::chrono::seconds(30);
  // The whole exchange, redirects included.
  std::optional<base::Nanos> total_timeout;
  // No byte received (or sent) for this long.
  std::optional<base::Nanos> stall_timeout;
  std::optional<base::CancelToken> cancel;
  // fetch() only: the largest body it collects.
  std::uint64_t max_body = 64ull << 20;
};

struct HttpResponse {
  int status = 0;
  std::string http_version;  // "HTTP/1.1", "HTTP/2"
  HeaderFields headers;      // in the order received
  std::string remote_address;  // "127.0.0.1:8080", "[::1]:443"
  std::string url;           // the address that answered, after redirects
  std::string body;          // fetch() only

  // The first header of that name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
  std::string status_line() const { return status_text(status); }
};

struct ResponseHandlers {
  // The final answer's head, before any of its body; false stops the transfer.
  std::function<bool(const HttpResponse&)> on_head;
  // Each piece of the body as it arrives; false stops the transfer.
  std::function<bool(std::string_view)> on_body;
  // At every wake of the transfer's wait (at least every 100 ms, whether or not bytes came), for a
  // receiver with deadlines or timers of its own; false stops the transfer.
  std::function<bool()> on_wake;
};

enum class Redirects : std::uint8_t { None, Follow };

// Asked before a redirect is followed: the addresses visited so far (the first request's and
// each followed target) and the next target. A text refuses the redirect.
using RedirectCheck =
    std::function<std::optional<std::string>(const std::vector<std::string>& chain, const std::string& target)>;

struct ClientConfig {
  bool allow_plain_http = false;
  // None: a 3xx answer reaches the caller as it came.
  Redirects redirects = Redirects::None;
  RedirectCheck redirect_check;
  // Deadlines read this clock; null: the system's.
  const base::Clock* clock = nullptr;
  // Tests only: a PEM file of the certificate roots trusted instead of the system's, for a test
  // server whose certificate the test made. No setting or environment variable reaches it.
  std::string trust_roots_file;
};

class HttpClient {
 public:
  // Fails only when libcurl cannot set up the connection cache.
  static base::Result<HttpClient, std::string> build(ClientConfig config);
  // libcurl's defaults with the client's own rules (https only, no redirects); never fails.
  HttpClient();

  const ClientConfig& config() const;
  // Copies share one connection cache; this tells whether two handles do.
  bool shares_connections_with(const HttpClient& other) const;

  // Blocks this thread until the answer has been delivered to the handlers, or fails.
  base::Result<HttpResponse, HttpError> send(HttpRequest request, ResponseHandlers handlers) const;
  // As send(), collecting the body into the response (TooLarge past request.max_body).
  base::Result<HttpResponse, HttpError> fetch(HttpRequest request) const;

  // The same on the runtime's blocking pool; an aborted task cancels its transfer.
  base::Task<base::Result<HttpResponse, HttpError>> send_async(base::Runtime& runtime, HttpRequest request,
                                                               ResponseHandlers handlers) const;
  base::Task<base::Result<HttpResponse, HttpError>> fetch_async(base::Runtime& runtime, HttpRequest request) const;

  struct Shared;

 private:
  explicit HttpClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace vimse::net
