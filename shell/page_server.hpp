#pragma once
// The page server: the embedded pages, the command bridge and the event streams over HTTP on
// 127.0.0.1 and a port the system picks.
//
// Only this run's pages may talk to it. Every request must carry the run's secret (the header
// `X-Kvisla-Secret`, or the cookie the entry address sets) and name a loopback Host with this
// port; a request that a browser marks with an Origin must come from this very origin, and one it
// marks as cross-site is refused. Anything else gets 403.
//
// A browser is never handed the secret: the entry address carries a one-time entry code, good for
// its first use within a minute, which the server trades for the HttpOnly cookie and a redirect to
// the same page without the code. Entry addresses are shown where other users can read them (a
// browser's command line), so each is worth one cookie and then nothing.
//
// An entry code is minted for one window, and the page it opens is that window's: the redirect
// hands the page a token of its own (in the address's fragment, which no request carries), the
// server's first page script sends it as X-Kvisla-Page with every bridge request, and the server
// knows the calling window by the label it bound to that token. A label that a request names
// itself (X-Kvisla-Window) decides nothing for such a page; a request without a known token is
// from no page the server opened, and the runtime authority admits no framework command from it.
//
//   GET  /<asset path>?window=<label>    a page file ("/" is index.html); pages get the policy
//                                          header and, before their first script, /__kvisla/init.js
//   GET  /__kvisla/init.js               the plugins' page scripts
//   POST /__kvisla/invoke/<command>      header X-Kvisla-Page (or X-Kvisla-Window); body: the argument record as JSON
//                                          (Content-Type application/octet-stream: raw bytes);
//                                          answer {"ok": value}, {"err": value}, or {"pending": id}
//                                          with the answer to follow on the window's event stream
//                                          as "kvisla://answer" {"id": id, "ok" or "err": value};
//                                          while the window has no stream, the answer waits for
//                                          its next one (answer_hold)
//   GET  /__kvisla/events?kvisla-page=<token>  server-sent events for the window the page was
//                                          opened for (a client of the secret header: header
//                                          X-Kvisla-Window): "event: <name>" and "data: <json>"
//                                          per event
//   POST /__kvisla/emit                  header X-Kvisla-Window; body {"event": name, "payload":
//                                          value, "target": label or null}: an event of the page's
//                                          own, to every window (null) or to one; only the events
//                                          the application allows, else 403 {"err": text};
//                                          answer {"ok": null}
//   GET  /__kvisla/asset?path=<absolute>  a file inside the allowed folders (file_folders), with
//                                          a single byte range honoured; see file_route.hpp
//   *    /test/...                        handed to the test routes when there are any (the test
//                                          build's), else an asset like any other
//
// Nobody on the machine can stall it: sockets are served by one event loop, so a slow client costs
// a buffer, not a thread; a request's head has a size, a field count and a total deadline; event
// streams hold no thread, are capped per page and leave the moment their page closes them; and
// when connections reach their cap, the oldest one still sending its head makes room. Command
// calls run on a small pool of their own.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/application.hpp"
#include "base/clock.hpp"
#include "base/result.hpp"

namespace shell {

inline constexpr std::string_view kSecretHeader = "X-Kvisla-Secret";
inline constexpr std::string_view kWindowHeader = "X-Kvisla-Window";
inline constexpr std::string_view kPageHeader = "X-Kvisla-Page";
inline constexpr std::string_view kEntryQuery = "kvisla-entry";
inline constexpr std::string_view kPageQuery = "kvisla-page";
inline constexpr std::string_view kInitScriptPath = "/__kvisla/init.js";
inline constexpr std::string_view kInvokePrefix = "/__kvisla/invoke/";
inline constexpr std::string_view kEventsPath = "/__kvisla/events";
inline constexpr std::string_view kEmitPath = "/__kvisla/emit";

struct PageServerOptions {
  AssetLookup assets;
  std::string content_security_policy;
  std::function<std::string()> init_script;
  // Runs on a thread of the command pool and returns once the command's handler has; an answer
  // still open then follows on the window's event stream.
  std::function<InvokeOutcome(InvokeMessage)> invoke;
  // When set, taken instead of `invoke`, on the loop's thread: `done` may come from any thread, and
  // no thread of the pool waits for the call meanwhile.
  std::function<void(InvokeMessage, std::function<void(InvokeOutcome)> done)> invoke_async;
  std::function<bool(std::string_view label)> window_exists;
  // A page's own event, already checked for shape, on a thread of the command pool; an error
  // refuses it with that text. None: pages emit nothing.
  std::function<base::Result<void, std::string>(PageEmit)> page_emit;
  // The folders whose files the pages may read through the asset route, read at each request;
  // none: the route refuses everything.
  std::function<std::vector<std::filesystem::path>()> file_folders;
  // Whether a canonical file inside those folders belongs to another owner: it answers as a file
  // that is not there. None: nothing is hidden.
  std::function<bool(const std::filesystem::path&)> file_hidden;
  // The requests under kTestPrefix; none: those paths are assets like any other.
  TestRouteHandler test_routes;
  std::string secret;  // empty: 32 random bytes, hex
  std::size_t max_body_bytes = 16u * 1024u * 1024u;
  // A request head (request line and fields) larger than this, or with more fields, gets 431.
  std::size_t max_head_bytes = 32u * 1024u;
  std::size_t max_head_fields = 100;
  // From the first byte a connection waits for to the end of the head; an idle kept-alive
  // connection ends after it too.
  std::chrono::milliseconds head_deadline{10000};
  // For a request's body, and for each answer (or event frame) to leave.
  std::chrono::milliseconds body_deadline{30000};
  std::chrono::milliseconds write_deadline{30000};
  std::size_t max_connections = 512;
  // Event streams one page may hold at once (a client of the run's secret: per window).
  std::size_t max_streams_per_page = 4;
  std::size_t command_threads = 8;
  // How long an idle event stream waits before it sends a keep-alive comment.
  std::chrono::milliseconds keep_alive{15000};
  std::chrono::milliseconds entry_code_lifetime{60000};
  // How long a late answer waits for its window's next event stream when the window has none.
  std::chrono::milliseconds answer_hold{30000};
  // The entry codes' and the held answers' expiry reads this clock.
  const base::Clock* clock = &base::system_clock();
};

class PageServer {
 public:
  // Binds 127.0.0.1 on a free port and serves on threads of its own.
  static base::Result<std::unique_ptr<PageServer>, std::string> start(PageServerOptions options);
  // stop().
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Stops accepting, ends every event stream, waits for the command calls in flight and stops
  // serving. Once; later calls return at once.
  void stop();

  std::uint16_t port() const;
  const std::string& secret() const;
  // "http://127.0.0.1:<port>".
  std::string origin() const;
  // A fresh address of a window's page: the path, the window label and a new one-time entry code.
  std::string entry_address(std::string_view label, std::string_view path = "/");

  // To the event streams of one window, or of every window when no label is given.
  void emit(std::optional<std::string_view> label, std::string_view event, std::string_view json);
  // A late answer (kAnswerEvent) to the window's event streams; while the window has none, it is
  // held for answer_hold and goes to the window's next stream.
  void answer(std::string_view label, std::string_view json);
  // Event streams open now for the window.
  std::size_t streams(std::string_view label) const;
  // Waits until the window has an open event stream; false on time-out.
  bool wait_for_stream(std::string_view label, std::chrono::milliseconds timeout) const;
  // Waits until the window has exactly `count` open event streams; false on time-out.
  bool wait_for_streams(std::string_view label, std::size_t count, std::chrono::milliseconds timeout) const;

  struct Impl;

 private:
  explicit PageServer(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// The MIME type the server sends for a file name's extension.
std::string_view mime_type_for(std::string_view path);

// Whether an Accept-Encoding header accepts `coding` ("gzip", "br"): named, or "*", with a
// weight above zero.
bool accepts_encoding(std::string_view accept_encoding, std::string_view coding);

// Equal texts in a time that depends only on their lengths.
bool secrets_equal(std::string_view a, std::string_view b);

// Query texts: %XX escapes and '+' for a blank decoded; everything but unreserved characters
// escaped. A malformed escape stays as it is.
std::string decode_query_component(std::string_view text);
std::string encode_query_component(std::string_view text);

}  // namespace shell
