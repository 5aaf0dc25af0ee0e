#include "base/ascii.hpp"
#include "shell/page_server.hpp"

#include "shell/file_route.hpp"

// Beast's texts as std::string_view; this is the only file that includes Beast.
#define BOOST_BEAST_USE_STD_STRING_VIEW 1
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <list>
#include <mutex>
#include <vector>

#include <fmt/core.h>

#include "base/crypto.hpp"
#include "base/encoding.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"
#include "base/unicode.hpp"

namespace shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

constexpr std::string_view kPageServerLogTarget = "shell::page_server";
// A page that stops reading its events loses its stream (its browser opens a new one).
constexpr std::size_t kMaxQueuedFrames = 4096;
// Late answers held for windows without a stream; the oldest goes first beyond this.
constexpr std::size_t kMaxHeldAnswers = 1024;
// Entry addresses handed out and not yet used; the oldest goes first beyond this.
constexpr std::size_t kMaxEntryCodes = 32;
// Pages opened per window (each entry opens one; a window reopened keeps its latest ones).
constexpr std::size_t kMaxPagesPerWindow = 8;

// Runs first in every page: it takes the page token that the entry's redirect put in the address's
// fragment (kept for the tab's reloads, out of the address the page's own scripts read) and sends
// it with every request to the bridge and every event stream it opens, so the server knows the
// page by what it gave it.
constexpr std::string_view kPageTokenScript = R"JS((() => {
  const key = 'kvisla-page';
  const found = /^#kvisla-page=([0-9a-f]+)$/.exec(location.hash);
  let token = found ? found[1] : null;
  try {
    if (token) sessionStorage.setItem(key, token);
    else token = sessionStorage.getItem(key);
  } catch {}
  if (found) history.replaceState(history.state, '', location.pathname + location.search);
  if (!token) return;
  const SourceOwn = window.EventSource;
  if (SourceOwn) {
    window.EventSource = class extends SourceOwn {
      constructor(input, init) {
        const url = new URL(String(input), location.href);
        if (url.origin === location.origin && url.pathname.startsWith('/__kvisla/')) url.searchParams.set('kvisla-page', token);
        super(url.href, init);
      }
    };
  }
  const fetchOwn = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const request = new Request(input, init);
    const url = new URL(request.url, location.href);
    if (url.origin !== location.origin || !url.pathname.startsWith('/__kvisla/')) return fetchOwn(request);
    const headers = new Headers(request.headers);
    headers.set('X-Kvisla-Page', token);
    return fetchOwn(new Request(request, { headers }));
  };
})();
)JS";
// After refusing a request whose rest was not read, the connection is drained this long (and
// this much) before it closes, so the client reads the refusal instead of a reset.
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr std::size_t kLingerBytes = 1u << 20;
// An accept that fails for want of descriptors is tried again after this.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

// Header names and hosts are ASCII.
std::string lower(std::string_view s) { return base::ascii_lower(s); }

bool valid_command_name(std::string_view name) {
  if (name.empty() || name.size() > 200) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == ':' || c == '|' || c == '.';
    if (!ok) return false;
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text, bool plus_is_blank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hex_digit(text[i + 1]);
      const int lo = hex_digit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += plus_is_blank && c == '+' ? ' ' : c;
  }
  return out;
}

// One server-sent frame; a payload line break would end the field, so each line is a field.
std::string sse_frame(std::string_view event, std::string_view json) {
  std::string frame = fmt::format("event: {}\n", event);
  std::size_t start = 0;
  while (true) {
    std::size_t nl = json.find('\n', start);
    frame += "data: ";
    frame += json.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    frame += '\n';
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  frame += '\n';
  return frame;
}

std::string inject_init_script(std::string html) {
  static constexpr std::string_view kTag = "<script src=\"/__kvisla/init.js\"></script>";
  std::string folded = lower(html);
  std::size_t head = folded.find("<head");
  if (head != std::string::npos) {
    std::size_t close = folded.find('>', head);
    if (close != std::string::npos) {
      html.insert(close + 1, kTag);
      return html;
    }
  }
  return std::string(kTag) + html;
}

// The path and the decoded query parameters of a request target.
struct Target {
  std::string raw_path;  // as sent: the parser let no blank or line break through
  std::string path;
  std::vector<std::pair<std::string, std::string>> params;

  const std::string* param(std::string_view key) const {
    for (const auto& [k, v] : params)
      if (k == key) return &v;
    return nullptr;
  }
};

std::optional<Target> parse_target(std::string_view raw) {
  if (raw.empty() || raw.front() != '/') return std::nullopt;
  Target t;
  const std::size_t q = raw.find('?');
  t.raw_path = std::string(raw.substr(0, q));
  t.path = percent_decode(t.raw_path, false);
  if (q == std::string_view::npos) return t;
  std::string_view query = raw.substr(q + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    if (!part.empty()) {
      const std::size_t eq = part.find('=');
      t.params.emplace_back(decode_query_component(part.substr(0, eq)),
                            eq == std::string_view::npos ? std::string() : decode_query_component(part.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return t;
}

// A decoded path with its dot segments and doubled slashes taken away, as a server that resolves
// them would read it; a closing slash stays.
std::string without_dot_segments(std::string_view path) {
  std::vector<std::string_view> kept;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = path.find('/', at);
    const std::string_view segment = path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!segment.empty() && segment != ".") {
      kept.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  std::string out;
  for (std::string_view segment : kept) (out += '/') += segment;
  if (out.empty() || (path.ends_with('/') && !out.ends_with('/'))) out += '/';
  return out;
}

// The server's own addresses (the bridge, its events, its script, the file route) answer in their
// own spelling alone: a path that reads as one of them only once its escapes are decoded, its dot
// segments resolved or its case folded (`/__kvisla/%69nvoke/`, `/__kvisla/./invoke/`,
// `/%5F%5Fkvisla/`), or whose first segment only begins with the name (`/__kvisla;x=1/`,
// `/__kvisla./`, `/__kvisla\invoke`), is refused rather than served the page or passed on. What
// follows the route's own name (a command's name) may be escaped, as the page escapes it.
bool misspells_own_address(const Target& t) {
  static constexpr std::string_view kOwn = "/__kvisla";
  const std::string plain = without_dot_segments(t.path);
  const std::string folded = lower(plain);
  if (!folded.starts_with(kOwn)) return false;
  if (plain != t.path) return true;
  const std::string_view raw = t.raw_path;
  if (!raw.starts_with(kOwn) || (raw.size() > kOwn.size() && raw[kOwn.size()] != '/')) return true;
  const std::string_view route = raw.substr(0, raw.find('/', kOwn.size() + 1));
  return route.find('%') != std::string_view::npos;
}

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

std::optional<std::string> cookie_value(const Request& req, std::string_view name) {
  for (auto [it, end] = req.equal_range(http::field::cookie); it != end; ++it) {
    std::string_view header = it->value();
    while (!header.empty()) {
      std::size_t semi = header.find(';');
      std::string_view part = header.substr(0, semi);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      std::size_t eq = part.find('=');
      if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
      if (semi == std::string_view::npos) break;
      header.remove_prefix(semi + 1);
    }
  }
  return std::nullopt;
}

}  // namespace

bool secrets_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string decode_query_component(std::string_view text) { return percent_decode(text, true); }

std::string encode_query_component(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '_' || c == '.' || c == '~';
    if (unreserved) out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::string_view mime_type_for(std::string_view path) {
  std::size_t dot = path.rfind('.');
  std::string ext = dot == std::string_view::npos ? "" : lower(path.substr(dot + 1));
  if (ext == "html" || ext == "htm") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "json" || ext == "map") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  if (ext == "wav") return "audio/wav";
  if (ext == "txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

bool accepts_encoding(std::string_view header, std::string_view coding) {
  bool star = false;
  while (!header.empty()) {
    const std::size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    const std::size_t semi = item.find(';');
    const std::string name = lower(base::ascii_trim(item.substr(0, semi)));
    bool weighted = true;
    if (semi != std::string_view::npos) {
      std::string params = lower(item.substr(semi + 1));
      params.erase(std::remove(params.begin(), params.end(), ' '), params.end());
      if (params.starts_with("q=")) weighted = std::strtod(params.c_str() + 2, nullptr) > 0;
    }
    if (name == coding) return weighted;
    if (name == "*") star = weighted;
  }
  return star;
}

namespace {
class Session;
class EventStream;
}  // namespace

struct PageServer::Impl {
  PageServerOptions options;
  std::uint16_t port = 0;
  std::string cookie_name;

  // Under `mutex`: the open streams (each keeps itself alive through its pending operations) and
  // the entry codes not yet used.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  struct StreamEntry {
    std::string label;
    std::string page;  // the token of the page that opened it; empty for a client of the run's secret
    std::weak_ptr<EventStream> stream;
  };
  std::list<StreamEntry> streams;
  struct EntryCode {
    std::string code;
    std::string label;  // the window whose page the code opens
    base::Instant expires;
  };
  std::deque<EntryCode> codes;
  // The pages opened through an entry: each one's token and the window label it was opened for.
  struct OpenedPage {
    std::string token;
    std::string label;
  };
  std::deque<OpenedPage> pages;
  // Late answers that found no stream of their window (its page reloads, or its stream is in the
  // gap before the browser opens it again), kept for its next stream.
  struct HeldAnswer {
    std::string label;
    std::string frame;
    base::Instant expires;
  };
  std::deque<HeldAnswer> held;

  std::atomic<std::size_t> connections{0};
  std::atomic<bool> stopping{false};
  // On the loop's thread only: connections still waiting for their head, oldest first.
  std::list<std::weak_ptr<Session>> waiting;

  // Declared after what their handlers touch, so those outlive them.
  asio::io_context io{1};
  asio::io_context commands;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> io_work;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> commands_work;
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_retry{io};
  std::once_flag stopped;
  std::vector<base::Thread> threads;

  void accept();
  // Closes the oldest connection still waiting for its head; false when there is none.
  bool make_room();
  void stop();

  // ---- the checks every request passes

  bool host_allowed(const Request& req) const {
    const std::string host = lower(req[http::field::host]);
    return host == fmt::format("127.0.0.1:{}", port) || host == fmt::format("localhost:{}", port);
  }

  bool browser_marks_allowed(const Request& req) const {
    if (req.find(http::field::origin) != req.end()) {
      if (lower(req[http::field::origin]) != "http://" + lower(req[http::field::host])) return false;
    }
    if (auto it = req.find("Sec-Fetch-Site"); it != req.end()) {
      const std::string site = lower(it->value());
      if (site != "same-origin" && site != "none") return false;
    }
    return true;
  }

  // The secret as a header: a client of this run, never a page (whose scripts cannot read the
  // cookie that carries it).
  bool carries_secret_header(const Request& req) const {
    auto it = req.find(kSecretHeader);
    return it != req.end() && secrets_equal(it->value(), options.secret);
  }

  bool carries_secret(const Request& req) const {
    if (auto it = req.find(kSecretHeader); it != req.end()) return secrets_equal(it->value(), options.secret);
    if (auto cookie = cookie_value(req, cookie_name)) return secrets_equal(*cookie, options.secret);
    return false;
  }

  std::string mint_code(std::string_view label) {
    std::string code = base::hex_encode(base::random_bytes(16));
    const base::Instant now = options.clock->monotonic();
    std::lock_guard lock(mutex);
    std::erase_if(codes, [&](const EntryCode& c) { return now >= c.expires; });
    if (codes.size() >= kMaxEntryCodes) codes.pop_front();
    codes.push_back({code, std::string(label), now + std::chrono::duration_cast<base::Nanos>(options.entry_code_lifetime)});
    return code;
  }

  // The window label of a code, once per code, within its lifetime.
  std::optional<std::string> redeem(std::string_view code) {
    const base::Instant now = options.clock->monotonic();
    std::lock_guard lock(mutex);
    std::erase_if(codes, [&](const EntryCode& c) { return now >= c.expires; });
    for (auto it = codes.begin(); it != codes.end(); ++it) {
      if (secrets_equal(it->code, code)) {
        std::string label = std::move(it->label);
        codes.erase(it);
        return label;
      }
    }
    return std::nullopt;
  }

  // A new page of the window: its token, bound to the label.
  std::string open_page(std::string label) {
    std::string token = base::hex_encode(base::random_bytes(16));
    std::lock_guard lock(mutex);
    std::size_t of_window = 0;
    for (const auto& p : pages) of_window += p.label == label ? 1 : 0;
    if (of_window >= kMaxPagesPerWindow) {
      auto oldest = std::find_if(pages.begin(), pages.end(), [&](const OpenedPage& p) { return p.label == label; });
      pages.erase(oldest);
    }
    pages.push_back({token, std::move(label)});
    return token;
  }

  // The window label the server gave the page that sends this token.
  std::optional<std::string> page_label(std::string_view token) const {
    if (token.empty()) return std::nullopt;
    std::lock_guard lock(mutex);
    for (const auto& p : pages)
      if (secrets_equal(p.token, token)) return p.label;
    return std::nullopt;
  }

  std::size_t stream_count(std::string_view label) const {
    std::size_t n = 0;
    for (const auto& s : streams) n += s.label == label && !s.stream.expired() ? 1 : 0;
    return n;
  }
  // The slots a page has taken (or, without a page, the run's clients of that window): one page
  // cannot take another's.
  std::size_t slots_taken(std::string_view page, std::string_view label) const {
    std::size_t n = 0;
    for (const auto& s : streams)
      n += !s.stream.expired() && s.page == page && (!page.empty() || s.label == label) ? 1 : 0;
    return n;
  }

  void push(std::optional<std::string_view> label, std::string_view event, std::string_view json);
  void answer(std::string_view label, std::string_view json);

  // Under `mutex`.
  void hold_locked(std::string_view label, std::string frame) {
    const base::Instant now = options.clock->monotonic();
    std::erase_if(held, [&](const HeldAnswer& h) { return now >= h.expires; });
    if (held.size() >= kMaxHeldAnswers) {
      base::log::warn(kPageServerLogTarget, "window {} misses an answer: too many answers wait for their windows", held.front().label);
      held.pop_front();
    }
    base::log::debug(kPageServerLogTarget, "window {} has no event stream; its answer waits for the next one", label);
    held.push_back({std::string(label), std::move(frame), now + std::chrono::duration_cast<base::Nanos>(options.answer_hold)});
  }
  std::vector<std::string> take_held_locked(std::string_view label) {
    const base::Instant now = options.clock->monotonic();
    std::vector<std::string> frames;
    std::erase_if(held, [&](HeldAnswer& h) {
      if (now >= h.expires) return true;
      if (h.label != label) return false;
      frames.push_back(std::move(h.frame));
      return true;
    });
    return frames;
  }
};

namespace {

// ---------------------------------------------------------------------------------------------
// An event stream: the socket of a GET /__kvisla/events after its head, frames queued from any
// thread and written by the loop, a read that ends it the moment the page closes it.

class EventStream : public std::enable_shared_from_this<EventStream> {
 public:
  EventStream(PageServer::Impl& server, tcp::socket socket, std::string label, bool chunked)
      : server_(server),
        socket_(std::move(socket)),
        label_(std::move(label)),
        chunked_(chunked),
        keep_alive_(socket_.get_executor()),
        write_deadline_(socket_.get_executor()) {
    ++server_.connections;
  }
  ~EventStream() { --server_.connections; }

  const std::string& label() const { return label_; }

  // On the loop: the answer's head and the first frame, then the watch for the page's close.
  void start() {
    std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "X-Accel-Buffering: no\r\n";
    head += chunked_ ? "Transfer-Encoding: chunked\r\n\r\n" : "Connection: close\r\n\r\n";
    {
      std::lock_guard lock(mutex_);
      queued_.push_back("retry: 1000\n: connected\n\n");
      kicked_ = true;
    }
    pending_head_ = std::move(head);
    watch_close();
    write_queued();
  }

  // From any thread; false when the stream takes no more frames.
  bool enqueue(const std::string& frame) {
    bool kick = false;
    bool queued = false;
    {
      std::lock_guard lock(mutex_);
      if (ended_ || overflowed_) return false;
      if (queued_.size() >= kMaxQueuedFrames) {
        overflowed_ = true;
      } else {
        queued_.push_back(frame);
        queued = true;
      }
      kick = !kicked_;
      kicked_ = true;
    }
    if (kick) asio::post(socket_.get_executor(), [self = shared_from_this()] { self->write_queued(); });
    return queued;
  }

  // From any thread: whether frames can still be queued.
  bool accepting() {
    std::lock_guard lock(mutex_);
    return !ended_ && !overflowed_;
  }

  // From any thread: ends the stream (the server stops).
  void end() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->close("the server stops"); });
  }

 private:
  void watch_close() {
    socket_.async_read_some(asio::buffer(discard_), [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) {
        self->close("the page closed it");
        return;
      }
      self->watch_close();  // a page has nothing to say here: what it sends is dropped
    });
  }

  void arm_keep_alive() {
    keep_alive_.expires_after(server_.options.keep_alive);
    keep_alive_.async_wait([self = shared_from_this()](error_code ec) {
      if (ec) return;
      self->enqueue(": keep-alive\n\n");
    });
  }

  void write_queued() {
    if (closed_ || writing_) return;
    std::deque<std::string> frames;
    bool overflowed;
    {
      std::lock_guard lock(mutex_);
      frames.swap(queued_);
      overflowed = overflowed_;
      kicked_ = false;
    }
    if (overflowed) {
      close("the page does not read its events");
      return;
    }
    if (frames.empty() && pending_head_.empty()) return;
    out_ = std::move(pending_head_);
    pending_head_.clear();
    std::string body;
    for (const auto& f : frames) body += f;
    if (!body.empty()) {
      if (chunked_) out_ += fmt::format("{:x}\r\n", body.size());
      out_ += body;
      if (chunked_) out_ += "\r\n";
    }
    writing_ = true;
    const std::uint64_t seq = ++write_seq_;
    keep_alive_.cancel();
    write_deadline_.expires_after(server_.options.write_deadline);
    write_deadline_.async_wait([self = shared_from_this(), seq](error_code ec) {
      // A timer that fired as its write completed must not end the stream.
      if (!ec && self->writing_ && self->write_seq_ == seq) self->close("the page does not read its events");
    });
    asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this()](error_code ec, std::size_t) {
      self->writing_ = false;
      self->write_deadline_.cancel();
      if (ec) {
        self->close("the page closed it");
        return;
      }
      self->arm_keep_alive();
      self->write_queued();
    });
  }

  void close(std::string_view why) {
    if (closed_) return;
    closed_ = true;
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      queued_.clear();
    }
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    keep_alive_.cancel();
    write_deadline_.cancel();
    {
      std::lock_guard lock(server_.mutex);
      server_.streams.remove_if([this](const PageServer::Impl::StreamEntry& e) {
        auto s = e.stream.lock();
        return !s || s.get() == this;
      });
    }
    server_.changed.notify_all();
    base::log::debug(kPageServerLogTarget, "window {} lost its event stream: {}", label_, why);
  }

  PageServer::Impl& server_;
  tcp::socket socket_;
  const std::string label_;
  const bool chunked_;
  asio::steady_timer keep_alive_;
  asio::steady_timer write_deadline_;
  std::array<char, 512> discard_{};
  // On the loop only.
  std::string pending_head_;
  std::string out_;
  bool writing_ = false;
  std::uint64_t write_seq_ = 0;
  bool closed_ = false;
  // Under mutex_: frames from any thread.
  std::mutex mutex_;
  std::deque<std::string> queued_;
  bool kicked_ = false;
  bool overflowed_ = false;
  bool ended_ = false;
};

// ---------------------------------------------------------------------------------------------
// One connection: heads read under their limits and deadline, checked before any body is read,
// then answered; kept alive for the next request.

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(PageServer::Impl& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {
    ++server_.connections;
  }
  ~Session() {
    stop_waiting();
    --server_.connections;
  }

  void start() { read_head(); }

  // Closes the connection while it waits for a head, to make room for a new one.
  void evict() {
    stop_waiting();
    error_code ignored;
    beast::get_lowest_layer(stream_).socket().close(ignored);
  }

 private:
  const PageServerOptions& options() const { return server_.options; }

  void read_head() {
    if (server_.stopping.load()) return;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(options().max_head_bytes));
    parser_->body_limit(static_cast<std::uint64_t>(options().max_body_bytes));
    server_.waiting.push_back(weak_from_this());
    waiting_at_ = std::prev(server_.waiting.end());
    waiting_ = true;
    stream_.expires_after(options().head_deadline);
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
      self->on_head(ec);
    });
  }

  void stop_waiting() {
    if (!waiting_) return;
    server_.waiting.erase(waiting_at_);
    waiting_ = false;
  }

  void on_head(error_code ec) {
    stop_waiting();
    if (ec == http::error::header_limit) return refuse(http::status::request_header_fields_too_large, 11);
    // A declared length beyond the limit is known from the head alone.
    if (ec == http::error::body_limit) return refuse(http::status::payload_too_large, 11);
    if (ec) return;  // closed, timed out, or not HTTP: nothing worth an answer
    const Request& req = parser_->get();
    std::size_t fields = 0;
    for (auto it = req.begin(); it != req.end(); ++it) ++fields;
    if (fields > options().max_head_fields) return refuse(http::status::request_header_fields_too_large, req.version());

    auto target = parse_target(req.target());
    if (!target) return refuse(http::status::bad_request, req.version());
    target_ = std::move(*target);
    if (!server_.host_allowed(req)) return forbid("the Host is not this server's loopback address");
    if (!server_.browser_marks_allowed(req)) return forbid("the request comes from another origin");
    // The entry address: a one-time code, exchanged for the cookie and the page's token; also by
    // a browser that has the cookie already, since the code opens one window's page.
    const std::string* code = target_.param(kEntryQuery);
    if (req.method() == http::verb::get && code != nullptr) {
      if (auto label = server_.redeem(*code)) return enter(req, std::move(*label));
    }
    if (!server_.carries_secret(req)) {
      return forbid(code != nullptr ? "the entry code is used, expired or unknown"
                                    : "the request does not carry this run's secret");
    }

    if (misspells_own_address(target_)) return reply(plain(http::status::not_found, "Not Found"));
    if (req.method() == http::verb::get && target_.path == kEventsPath && parser_->is_done()) return open_stream(req);
    if (parser_->is_done()) return route();
    // Only an authenticated request has its body read.
    if (beast::iequals(req[http::field::expect], "100-continue")) {
      auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, req.version());
      stream_.expires_after(options().write_deadline);
      http::async_write(stream_, *cont, [self = shared_from_this(), cont](error_code ec, std::size_t) {
        if (!ec) self->read_body();
      });
      return;
    }
    read_body();
  }

  void read_body() {
    stream_.expires_after(options().body_deadline);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec == http::error::body_limit) return self->refuse(http::status::payload_too_large, self->parser_->get().version());
      if (ec) return;
      self->route();
    });
  }

  void route() {
    stream_.expires_never();
    const Request& req = parser_->get();
    const std::string& path = target_.path;
    if (req.method() == http::verb::post && path.starts_with(kInvokePrefix)) return invoke(req);
    if (req.method() == http::verb::post && path == kEmitPath) return emit_from_page(req);
    if (path.starts_with(kTestPrefix) && options().test_routes) return test_route(req);
    if (req.method() != http::verb::get) return reply(plain(http::status::method_not_allowed, "Method Not Allowed"));
    if (path == kInitScriptPath) return reply(init_script());
    if (path == kEventsPath) return reply(plain(http::status::bad_request, "an event stream has no body"));
    if (path == kFileRoutePath) return reply(scoped_file(req));
    reply(asset());
  }

  Response plain(http::status status, std::string_view text) const {
    Response res{status, parser_->get().version()};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = std::string(text);
    return res;
  }

  Response json(http::status status, std::string body) const {
    Response res{status, parser_->get().version()};
    res.set(http::field::content_type, "application/json");
    res.set(http::field::cache_control, "no-store");
    res.body() = std::move(body);
    return res;
  }

  void forbid(std::string_view why) {
    const Request& req = parser_->get();
    base::log::debug(kPageServerLogTarget, "refused {} {}: {}", req.method_string(), target_.path, why);
    // The body of a refused request is never read: the connection ends after the answer.
    send(plain(http::status::forbidden, "Forbidden"), parser_->is_done() && req.keep_alive());
  }

  void enter(const Request& req, std::string label) {
    std::string query;
    for (const auto& [key, value] : target_.params) {
      if (key == kEntryQuery) continue;
      query += query.empty() ? "?" : "&";
      query += encode_query_component(key) + "=" + encode_query_component(value);
    }
    // The page token rides in the fragment, which no request carries back.
    const std::string token = server_.open_page(std::move(label));
    Response res{http::status::see_other, req.version()};
    res.set(http::field::location, target_.raw_path + query + "#kvisla-page=" + token);
    res.set(http::field::set_cookie,
            fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", server_.cookie_name, options().secret));
    res.set("Referrer-Policy", "no-referrer");
    res.set(http::field::cache_control, "no-store");
    send(std::move(res), parser_->is_done() && req.keep_alive());
  }

  Response init_script() const {
    Response res{http::status::ok, parser_->get().version()};
    res.set(http::field::content_type, "text/javascript; charset=utf-8");
    res.set("X-Content-Type-Options", "nosniff");
    res.set(http::field::cache_control, "no-store");
    res.body() = std::string(kPageTokenScript) + (options().init_script ? options().init_script() : std::string());
    return res;
  }

  Response scoped_file(const Request& req) const {
    std::string requested;
    for (const auto& [key, value] : target_.params)
      if (key == "path") requested = value;
    std::optional<std::string_view> range;
    if (auto it = req.find(http::field::range); it != req.end()) range = std::string_view(it->value());
    const std::vector<std::filesystem::path> folders =
        options().file_folders ? options().file_folders() : std::vector<std::filesystem::path>{};
    ScopedFileAnswer answer = serve_scoped_file(folders, requested, range, options().file_hidden);
    Response res{static_cast<http::status>(answer.status), parser_->get().version()};
    res.set(http::field::content_type, answer.content_type);
    res.set(http::field::accept_ranges, "bytes");
    if (!answer.content_range.empty()) res.set(http::field::content_range, answer.content_range);
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Content-Security-Policy", "default-src 'none'; sandbox");
    res.set(http::field::cache_control, "no-store");
    res.body() = std::move(answer.body);
    return res;
  }

  Response asset() const {
    const std::string path = target_.path == "/" ? std::string("/index.html") : target_.path;
    std::optional<Asset> found = options().assets ? options().assets(path) : std::nullopt;
    if (!found) return plain(http::status::not_found, "Not Found");
    Response res{http::status::ok, parser_->get().version()};
    std::string mime = found->mime_type.empty() ? std::string(mime_type_for(path)) : found->mime_type;
    if (mime.starts_with("text/html")) {
      found->bytes = inject_init_script(std::move(found->bytes));
      if (!options().content_security_policy.empty())
        res.set("Content-Security-Policy", options().content_security_policy);
    }
    res.set(http::field::content_type, mime);
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Referrer-Policy", "no-referrer");
    res.set(http::field::cache_control, "no-store");
    res.set(http::field::vary, "Accept-Encoding");
    // The documents carry the injected script, so only the other files go compressed.
    const std::string_view accepted = parser_->get()[http::field::accept_encoding];
    if (!mime.starts_with("text/html") && !found->brotli.empty() && accepts_encoding(accepted, "br")) {
      res.set(http::field::content_encoding, "br");
      res.body() = std::string(found->brotli);
    } else if (!mime.starts_with("text/html") && found->gzip && accepts_encoding(accepted, "gzip")) {
      res.set(http::field::content_encoding, "gzip");
      res.body() = *found->gzip;
    } else {
      res.body() = std::move(found->bytes);
    }
    return res;
  }

  // The calling window: the label bound to the page's token when the server opened the page, else
  // the one the request names (which then counts as no page of the server's).
  std::pair<std::string, bool> calling_window(const Request& req) const {
    if (auto it = req.find(kPageHeader); it != req.end()) {
      if (auto label = server_.page_label(it->value())) return {std::move(*label), true};
    }
    return {std::string(req[kWindowHeader]), false};
  }

  void invoke(const Request& req) {
    const std::string name = target_.path.substr(kInvokePrefix.size());
    const auto [window, own_page] = calling_window(req);
    if (!valid_command_name(name)) return reply(json(http::status::bad_request, "{\"err\":\"invalid command name\"}"));
    if (window.empty() || !options().window_exists || !options().window_exists(window))
      return reply(json(http::status::bad_request, "{\"err\":\"the request names no open window\"}"));
    // The command bridge's call: a raw body when the page says so, else the JSON argument record.
    InvokeMessage message;
    message.command = name;
    message.window = window;
    message.own_page = own_page;
    if (own_page) message.page = std::string(req[kPageHeader]);
    if (lower(req[http::field::content_type]).starts_with("application/octet-stream")) {
      message.payload = {InvokeBody::Kind::Raw, req.body()};
    } else {
      if (!base::unicode::is_valid_utf8(req.body()))
        return reply(json(http::status::bad_request, "{\"err\":\"the arguments are not UTF-8\"}"));
      message.payload = {InvokeBody::Kind::Json, req.body().empty() ? std::string("{}") : req.body()};
    }
    for (const auto& field : req) {
      const std::string key = lower(field.name_string());
      // The run's secret and the page's token stay here.
      if (key == lower(kSecretHeader) || key == "cookie" || key == lower(kPageHeader)) continue;
      message.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    // The loop goes on serving while the handler runs elsewhere; an answer still open after the
    // handler returns follows on the window's event stream.
    auto respond = [self = shared_from_this()](InvokeOutcome outcome) {
      std::string body = outcome.reply ? fmt::format("{{\"{}\":{}}}", outcome.reply->ok ? "ok" : "err", outcome.reply->json)
                                       : fmt::format("{{\"pending\":{}}}", outcome.pending);
      asio::post(self->stream_.get_executor(),
                 [self, body = std::move(body)] { self->reply(self->json(http::status::ok, body)); });
    };
    if (options().invoke_async) return options().invoke_async(std::move(message), std::move(respond));
    asio::post(server_.commands, [self = shared_from_this(), message = std::move(message), respond]() mutable {
      const auto& invoke = self->options().invoke;
      respond(invoke ? invoke(std::move(message)) : InvokeOutcome{CommandReply{false, "\"no command handler\""}, 0});
    });
  }

  void emit_from_page(const Request& req) {
    const std::string window = calling_window(req).first;
    if (window.empty() || !options().window_exists || !options().window_exists(window))
      return reply(json(http::status::bad_request, "{\"err\":\"the request names no open window\"}"));
    if (!base::unicode::is_valid_utf8(req.body()))
      return reply(json(http::status::bad_request, "{\"err\":\"the event is not UTF-8\"}"));
    auto body = base::json::parse(req.body());
    const base::json::Value* event = body && body->is_object() ? body->find("event") : nullptr;
    const base::json::Value* target = body && body->is_object() ? body->find("target") : nullptr;
    if (event == nullptr || !event->is_string() || event->as_string().empty() ||
        (target != nullptr && !target->is_null() && !target->is_string()))
      return reply(json(http::status::bad_request,
                        "{\"err\":\"an event needs a name, and a target that is a window label or null\"}"));
    PageEmit message;
    message.window = window;
    message.event = event->as_string();
    const base::json::Value* payload = body->find("payload");
    message.payload_json = payload == nullptr ? std::string("null") : base::json::to_string(*payload);
    if (target != nullptr && target->is_string()) message.target = target->as_string();
    // Back-end listeners may run for it: off the loop, like a command call.
    asio::post(server_.commands, [self = shared_from_this(), message = std::move(message)]() mutable {
      const auto& deliver = self->options().page_emit;
      const std::string event = message.event;
      base::Result<void, std::string> done =
          deliver ? deliver(std::move(message)) : base::Result<void, std::string>(base::err(std::string("pages emit no events")));
      if (!done) base::log::debug(kPageServerLogTarget, "refused the page event {}: {}", event, done.error());
      const auto status = done ? http::status::ok : http::status::forbidden;
      std::string body = done ? std::string("{\"ok\":null}") : fmt::format("{{\"err\":{}}}", base::json::quote(done.error()));
      asio::post(self->stream_.get_executor(),
                 [self, status, body = std::move(body)] { self->reply(self->json(status, body)); });
    });
  }
  // A test route may wait (for a take, a paste): it runs on the command pool like a command.
  void test_route(const Request& req) {
    TestRouteRequest request;
    request.method = std::string(req.method_string());
    request.path = target_.path;
    request.params = target_.params;
    request.body = req.body();
    asio::post(server_.commands, [self = shared_from_this(), request = std::move(request)] {
      TestRouteAnswer answer;
      try {
        answer = self->options().test_routes(request);
      } catch (const std::exception& e) {
        answer = {500, "text/plain; charset=utf-8", e.what()};
      }
      asio::post(self->stream_.get_executor(), [self, answer = std::move(answer)] {
        Response res{static_cast<http::status>(answer.status), self->parser_->get().version()};
        res.set(http::field::content_type, answer.content_type);
        res.set(http::field::cache_control, "no-store");
        res.body() = answer.body;
        self->reply(std::move(res));
      });
    });
  }

  // The stream's window is the one the server opened the page for, as for a command call: the
  // page's token rides in the query (an EventSource sends no header of its own) or in the page
  // header. A client of the run's secret, no page, names its window in the window header.
  void open_stream(const Request& req) {
    std::string page;
    if (const std::string* token = target_.param(kPageQuery)) page = *token;
    else if (auto it = req.find(kPageHeader); it != req.end()) page = std::string(it->value());
    std::string label;
    if (!page.empty()) {
      auto opened = server_.page_label(page);
      if (!opened) return forbid("the page token is not one this server gave");
      label = std::move(*opened);
    } else if (server_.carries_secret_header(req)) {
      label = std::string(req[kWindowHeader]);
    } else {
      return forbid("the event stream comes from no page of this server");
    }
    if (label.empty() || !options().window_exists || !options().window_exists(label))
      return reply(plain(http::status::not_found, "no such window"));
    std::shared_ptr<EventStream> events;
    std::vector<std::string> held;
    {
      std::lock_guard lock(server_.mutex);
      if (server_.slots_taken(page, label) < options().max_streams_per_page) {
        events = std::make_shared<EventStream>(server_, stream_.release_socket(), label, req.version() >= 11);
        server_.streams.push_back({label, page, events});
        held = server_.take_held_locked(label);
      }
    }
    if (!events) {
      base::log::debug(kPageServerLogTarget, "a page of window {} has {} event streams already; refused one more",
                       label, options().max_streams_per_page);
      return send(plain(http::status::too_many_requests, "Too Many Requests"), false);
    }
    server_.changed.notify_all();
    base::log::debug(kPageServerLogTarget, "window {} opened its event stream", label);
    stream_.expires_never();
    events->start();
    for (const auto& frame : held) events->enqueue(frame);
  }

  void reply(Response res) {
    const bool keep_alive = parser_->get().keep_alive() && !server_.stopping.load();
    send(std::move(res), keep_alive);
  }

  // A connection that is not kept ends gracefully: the answer, then what the client still sends
  // drained for a moment, so that it reads the answer instead of a reset.
  void send(Response res, bool keep_alive) {
    res.keep_alive(keep_alive);
    res.prepare_payload();
    auto out = std::make_shared<Response>(std::move(res));
    stream_.expires_after(options().write_deadline);
    http::async_write(stream_, *out, [self = shared_from_this(), out, keep_alive](error_code ec, std::size_t) {
      if (ec) return;
      if (keep_alive) return self->read_head();
      error_code ignored;
      beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
      self->stream_.expires_after(kLingerTime);
      self->drain();
    });
  }

  // A refusal while the client may still be sending its request.
  void refuse(http::status status, unsigned version) {
    Response res{status, version};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = std::string(http::obsolete_reason(status));
    send(std::move(res), false);
  }

  void drain() {
    auto buf = std::make_shared<std::array<char, 16384>>();
    stream_.async_read_some(asio::buffer(*buf), [self = shared_from_this(), buf](error_code ec, std::size_t n) {
      self->drained_ += n;
      if (!ec && self->drained_ < kLingerBytes) self->drain();
    });
  }

  PageServer::Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Target target_;
  std::list<std::weak_ptr<Session>>::iterator waiting_at_;
  bool waiting_ = false;
  std::size_t drained_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The server

// Asio's own accept leaves the connection inheritable, and a child started meanwhile would keep a
// page's keep-alive connection open behind the server's back: the loop waits for the listener and
// accepts close-on-exec itself.
void PageServer::Impl::accept() {
  acceptor.async_wait(tcp::acceptor::wait_read, [this](error_code ec) {
    if (stopping.load() || !acceptor.is_open()) return;
    int fd = -1;
    if (!ec) {
      do {
        fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      } while (fd < 0 && errno == EINTR);
      // Gone before it was taken (a reset in the backlog): wait for the next.
      if (fd < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)) return accept();
      if (fd < 0) ec = error_code(errno, boost::system::system_category());
    }
    tcp::socket socket(io);
    if (!ec) socket.assign(tcp::v4(), fd, ec);
    if (ec) {
      if (fd >= 0 && !socket.is_open()) ::close(fd);
      // Out of descriptors, most likely: try again shortly instead of spinning.
      base::log::warn(kPageServerLogTarget, "page server: accepting a connection failed: {}", ec.message());
      accept_retry.expires_after(kAcceptRetry);
      accept_retry.async_wait([this](error_code wait) {
        if (!wait) accept();
      });
      return;
    }
    // A connection made to leave counts until its handler has run: the new one does not wait.
    if (connections.load() >= options.max_connections && !make_room()) {
      error_code ignored;
      socket.close(ignored);
    } else {
      std::make_shared<Session>(*this, std::move(socket))->start();
    }
    accept();
  });
}

bool PageServer::Impl::make_room() {
  // The oldest connection still waiting for its head goes: an honest client sends its head at
  // once, so whoever holds a connection open without one is the one to wait.
  while (!waiting.empty()) {
    if (auto oldest = waiting.front().lock()) {
      oldest->evict();  // leaves the list itself
      return true;
    }
    waiting.pop_front();
  }
  return false;
}

void PageServer::Impl::push(std::optional<std::string_view> label, std::string_view event, std::string_view json) {
  const std::string frame = sse_frame(event, json);
  std::vector<std::shared_ptr<EventStream>> targets;
  {
    std::lock_guard lock(mutex);
    for (const auto& s : streams) {
      if (label && s.label != *label) continue;
      if (auto stream = s.stream.lock()) targets.push_back(std::move(stream));
    }
  }
  for (const auto& s : targets) s->enqueue(frame);
}

void PageServer::Impl::answer(std::string_view label, std::string_view json) {
  const std::string frame = sse_frame(kAnswerEvent, json);
  for (;;) {
    std::vector<std::shared_ptr<EventStream>> targets;
    {
      std::lock_guard lock(mutex);
      for (const auto& s : streams) {
        if (s.label != label) continue;
        if (auto stream = s.stream.lock(); stream && stream->accepting()) targets.push_back(std::move(stream));
      }
      // Decided under the lock that a new stream takes the held answers under: either this
      // answer sees the stream, or the stream sees the answer.
      if (targets.empty()) return hold_locked(label, frame);
    }
    bool queued = false;
    for (const auto& s : targets) queued = s->enqueue(frame) || queued;
    if (queued) return;
    // Every one of them ended meanwhile; they no longer count as open.
  }
}

void PageServer::Impl::stop() {
  std::call_once(stopped, [this] {
    stopping.store(true);
    asio::post(io, [this] {
      error_code ignored;
      acceptor.close(ignored);
      accept_retry.cancel();
      while (!waiting.empty()) {
        if (auto s = waiting.front().lock()) s->evict();  // leaves the list itself
        else waiting.pop_front();
      }
    });
    std::vector<std::shared_ptr<EventStream>> open;
    {
      std::lock_guard lock(mutex);
      for (const auto& s : streams)
        if (auto stream = s.stream.lock()) open.push_back(std::move(stream));
    }
    for (const auto& s : open) s->end();
    open.clear();
    // Commands in flight finish; then the loop ends once the closes above have run.
    commands_work.reset();
    for (std::size_t i = 1; i < threads.size(); ++i) threads[i].join();
    io_work.reset();
    asio::post(io, [this] { io.stop(); });
    if (!threads.empty()) threads[0].join();
    threads.clear();
  });
}

PageServer::PageServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

PageServer::~PageServer() { impl_->stop(); }

void PageServer::stop() { impl_->stop(); }

base::Result<std::unique_ptr<PageServer>, std::string> PageServer::start(PageServerOptions options) {
  auto impl = std::make_shared<Impl>();
  if (options.secret.empty()) options.secret = base::hex_encode(base::random_bytes(32));
  if (options.clock == nullptr) options.clock = &base::system_clock();
  impl->options = std::move(options);
  Impl* s = impl.get();

  error_code ec;
  const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  // The listener itself is close-on-exec from its first moment, which Asio's open is not.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return base::err(fmt::format("cannot listen on 127.0.0.1: {}", std::strerror(errno)));
  s->acceptor.assign(loopback.protocol(), listener, ec);
  if (ec) ::close(listener);
  if (!ec) s->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) s->acceptor.bind(loopback, ec);
  if (!ec) s->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return base::err(fmt::format("cannot listen on 127.0.0.1: {}", ec.message()));
  s->port = s->acceptor.local_endpoint().port();
  // Cookies are shared between the ports of one host: the name keeps each run's apart.
  s->cookie_name = fmt::format("kvisla-secret-{}", s->port);

  s->io_work.emplace(asio::make_work_guard(s->io));
  s->commands_work.emplace(asio::make_work_guard(s->commands));
  s->accept();
  auto loop = base::spawn_thread("page-server", 0, [s] { s->io.run(); });
  if (!loop) return base::err(fmt::format("cannot start the page server's thread: {}", loop.error().message()));
  s->threads.push_back(std::move(*loop));
  const std::size_t pool = std::max<std::size_t>(s->options.command_threads, 1);
  for (std::size_t i = 0; i < pool; ++i) {
    auto worker = base::spawn_thread(fmt::format("page-command-{}", i + 1), 0, [s] { s->commands.run(); });
    if (!worker) {
      s->stop();
      return base::err(fmt::format("cannot start the page server's command threads: {}", worker.error().message()));
    }
    s->threads.push_back(std::move(*worker));
  }
  return std::unique_ptr<PageServer>(new PageServer(std::move(impl)));
}

std::uint16_t PageServer::port() const { return impl_->port; }
const std::string& PageServer::secret() const { return impl_->options.secret; }
std::string PageServer::origin() const { return fmt::format("http://127.0.0.1:{}", impl_->port); }

std::string PageServer::entry_address(std::string_view label, std::string_view path) {
  return fmt::format("{}{}?window={}&{}={}", origin(), path.empty() ? "/" : path, encode_query_component(label),
                     kEntryQuery, impl_->mint_code(label));
}

void PageServer::emit(std::optional<std::string_view> label, std::string_view event, std::string_view json) {
  impl_->push(label, event, json);
}

void PageServer::answer(std::string_view label, std::string_view json) { impl_->answer(label, json); }

std::size_t PageServer::streams(std::string_view label) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->stream_count(label);
}

bool PageServer::wait_for_stream(std::string_view label, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->stream_count(label) > 0; });
}

bool PageServer::wait_for_streams(std::string_view label, std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->stream_count(label) == count; });
}

}  // namespace shell
