#pragma once
// The page server: the embedded pages, the command bridge and the event streams over HTTP on
// 127.0.0.1 and a port the system picks.
//
// Only this run's pages may talk to it. Every request must carry the run's secret (the header
// `X-Kvisla-Secret`, or the cookie the entry address sets) and name a loopback Host with this
// port; a request that a browser marks with an Origin must come from this very origin, and one it
// marks as cross-site is refused. Anything else gets 403. The entry address carries the secret in
// its query once; the answer sets the cookie and sends the browser on to the same page without it.
//
//   GET  /<asset path>?window=<label>    a page file ("/" is index.html); pages get the policy
//                                          header and, before their first script, /__kvisla/init.js
//   GET  /__kvisla/init.js               the plugins' page scripts
//   POST /__kvisla/invoke/<command>      header X-Kvisla-Window; body: the argument record as JSON
//                                          (Content-Type application/octet-stream: raw bytes);
//                                          answer {"ok": value}, {"err": value}, or {"pending": id}
//                                          with the answer to follow on the window's event stream
//                                          as "kvisla://answer" {"id": id, "ok" or "err": value}
//   GET  /__kvisla/events?window=<label> server-sent events for that window: "event: <name>" and
//                                          "data: <json>" per event
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "application.hpp"
#include "result.hpp"

namespace shell {

inline constexpr std::string_view kSecretHeader = "X-Kvisla-Secret";
inline constexpr std::string_view kWindowHeader = "X-Kvisla-Window";
inline constexpr std::string_view kSecretQuery = "kvisla-secret";
inline constexpr std::string_view kInitScriptPath = "/__kvisla/init.js";
inline constexpr std::string_view kInvokePrefix = "/__kvisla/invoke/";
inline constexpr std::string_view kEventsPath = "/__kvisla/events";

struct PageServerOptions {
  AssetLookup assets;
  std::string content_security_policy;
  std::function<std::string()> init_script;
  std::function<InvokeOutcome(InvokeMessage)> invoke;
  std::function<bool(std::string_view label)> window_exists;
  std::string secret;  // empty: 32 random bytes, hex
  std::size_t max_body_bytes = 16u * 1024u * 1024u;
  // How long an idle event stream waits before it sends a keep-alive comment.
  std::chrono::milliseconds keep_alive{15000};
};

class PageServer {
 public:
  // Binds 127.0.0.1 on a free port and serves on threads of its own.
  static base::Result<std::unique_ptr<PageServer>, std::string> start(PageServerOptions options);
  // Ends every event stream and stops serving.
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  std::uint16_t port() const;
  const std::string& secret() const;
  // "http://127.0.0.1:<port>".
  std::string origin() const;
  // The first address of a window's page: the path, the window label and the secret.
  std::string entry_address(std::string_view label, std::string_view path = "/") const;

  // To the event streams of one window, or of every window when no label is given.
  void emit(std::optional<std::string_view> label, std::string_view event, std::string_view json);
  // Event streams open now for the window.
  std::size_t streams(std::string_view label) const;
  // Waits until the window has an open event stream; false on time-out.
  bool wait_for_stream(std::string_view label, std::chrono::milliseconds timeout) const;

  struct Impl;

 private:
  explicit PageServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The MIME type the server sends for a file name's extension.
std::string_view mime_type_for(std::string_view path);

// Equal texts in a time that depends only on their lengths.
bool secrets_equal(std::string_view a, std::string_view b);

}  // namespace shell
