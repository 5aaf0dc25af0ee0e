#include "page_server.hpp"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include <fmt/core.h>

#include "crypto.hpp"
#include "encoding.hpp"
#include "log.hpp"
#include "unicode.hpp"

namespace shell {

namespace {

constexpr std::string_view kTarget = "shell::page_server";
// A page that stops reading its events loses its stream (its browser opens a new one).
constexpr std::size_t kMaxQueuedFrames = 4096;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool valid_command_name(std::string_view name) {
  if (name.empty() || name.size() > 200) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == ':' || c == '|' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> cookie_value(const httplib::Request& req, std::string_view name) {
  for (std::size_t i = 0, n = req.get_header_value_count("Cookie"); i < n; ++i) {
    const std::string value = req.get_header_value("Cookie", i);
    std::string_view header = value;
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

}  // namespace

bool secrets_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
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

struct Stream {
  std::string label;
  std::deque<std::string> frames;
  bool overflowed = false;
};

struct PageServer::Impl {
  PageServerOptions options;
  httplib::Server server;
  std::thread thread;
  std::atomic<bool> listen_returned{false};
  std::uint16_t port = 0;
  std::string cookie_name;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::list<std::shared_ptr<Stream>> streams;
  bool stopping = false;

  // ---- the checks every request passes

  bool host_allowed(const httplib::Request& req) const {
    const std::string host = lower(req.get_header_value("Host"));
    return host == fmt::format("127.0.0.1:{}", port) || host == fmt::format("localhost:{}", port);
  }

  bool browser_marks_allowed(const httplib::Request& req) const {
    if (req.has_header("Origin")) {
      if (lower(req.get_header_value("Origin")) != "http://" + lower(req.get_header_value("Host"))) return false;
    }
    if (req.has_header("Sec-Fetch-Site")) {
      const std::string site = lower(req.get_header_value("Sec-Fetch-Site"));
      if (site != "same-origin" && site != "none") return false;
    }
    return true;
  }

  bool carries_secret(const httplib::Request& req) const {
    if (req.has_header(std::string(kSecretHeader).c_str()))
      return secrets_equal(req.get_header_value(std::string(kSecretHeader).c_str()), options.secret);
    if (auto cookie = cookie_value(req, cookie_name)) return secrets_equal(*cookie, options.secret);
    return false;
  }

  void refuse(httplib::Response& res, std::string_view why, const httplib::Request& req) const {
    base::log::debug(kTarget, "refused {} {}: {}", req.method, req.path, why);
    res.status = 403;
    res.set_content("Forbidden", "text/plain; charset=utf-8");
  }

  httplib::Server::HandlerResponse check(const httplib::Request& req, httplib::Response& res) {
    if (!host_allowed(req)) {
      refuse(res, "the Host is not this server's loopback address", req);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!browser_marks_allowed(req)) {
      refuse(res, "the request comes from another origin", req);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (carries_secret(req)) return httplib::Server::HandlerResponse::Unhandled;
    // The entry address: the secret in the query once, exchanged for the cookie.
    if (req.method == "GET" && req.has_param(std::string(kSecretQuery).c_str()) &&
        secrets_equal(req.get_param_value(std::string(kSecretQuery).c_str()), options.secret)) {
      std::string query;
      for (const auto& [key, value] : req.params) {
        if (key == kSecretQuery) continue;
        query += query.empty() ? "?" : "&";
        query += httplib::detail::encode_query_param(key) + "=" + httplib::detail::encode_query_param(value);
      }
      res.status = 303;
      res.set_header("Location", req.path + query);
      res.set_header("Set-Cookie",
                     fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", cookie_name, options.secret));
      res.set_header("Referrer-Policy", "no-referrer");
      res.set_header("Cache-Control", "no-store");
      return httplib::Server::HandlerResponse::Handled;
    }
    refuse(res, "the request does not carry this run's secret", req);
    return httplib::Server::HandlerResponse::Handled;
  }

  // ---- routes

  void serve_asset(const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path == "/" ? "/index.html" : req.path;
    std::optional<Asset> asset = options.assets ? options.assets(path) : std::nullopt;
    if (!asset) {
      res.status = 404;
      res.set_content("Not Found", "text/plain; charset=utf-8");
      return;
    }
    std::string mime = asset->mime_type.empty() ? std::string(mime_type_for(path)) : asset->mime_type;
    const bool html = mime.starts_with("text/html");
    if (html) {
      asset->bytes = inject_init_script(std::move(asset->bytes));
      if (!options.content_security_policy.empty())
        res.set_header("Content-Security-Policy", options.content_security_policy);
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(asset->bytes), mime.c_str());
  }

  void serve_init_script(httplib::Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-store");
    res.set_content(options.init_script ? options.init_script() : std::string(), "text/javascript; charset=utf-8");
  }

  void serve_invoke(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.path.substr(kInvokePrefix.size());
    const std::string window = req.get_header_value(std::string(kWindowHeader).c_str());
    if (!valid_command_name(name)) {
      res.status = 400;
      res.set_content("{\"err\":\"invalid command name\"}", "application/json");
      return;
    }
    if (window.empty() || !options.window_exists || !options.window_exists(window)) {
      res.status = 400;
      res.set_content("{\"err\":\"the request names no open window\"}", "application/json");
      return;
    }
    // The command bridge's call: a raw body when the page says so, else the JSON argument record.
    InvokeMessage message;
    message.command = name;
    message.window = window;
    const std::string type = lower(req.get_header_value("Content-Type"));
    if (type.starts_with("application/octet-stream")) {
      message.payload = {InvokeBody::Kind::Raw, req.body};
    } else {
      if (!base::unicode::is_valid_utf8(req.body)) {
        res.status = 400;
        res.set_content("{\"err\":\"the arguments are not UTF-8\"}", "application/json");
        return;
      }
      message.payload = {InvokeBody::Kind::Json, req.body.empty() ? std::string("{}") : req.body};
    }
    for (const auto& [key, value] : req.headers) {
      const std::string k = lower(key);
      if (k == lower(kSecretHeader) || k == "cookie") continue;  // the run's secret stays here
      message.headers.emplace_back(key, value);
    }
    InvokeOutcome outcome =
        options.invoke ? options.invoke(std::move(message)) : InvokeOutcome{CommandReply{false, "\"no command handler\""}, 0};
    res.set_header("Cache-Control", "no-store");
    if (outcome.reply) {
      res.set_content(fmt::format("{{\"{}\":{}}}", outcome.reply->ok ? "ok" : "err", outcome.reply->json),
                      "application/json");
    } else {
      res.set_content(fmt::format("{{\"pending\":{}}}", outcome.pending), "application/json");
    }
  }

  void serve_events(const httplib::Request& req, httplib::Response& res) {
    const std::string label = req.get_param_value("window");
    if (label.empty() || !options.window_exists || !options.window_exists(label)) {
      res.status = 404;
      res.set_content("no such window", "text/plain; charset=utf-8");
      return;
    }
    auto stream = std::make_shared<Stream>();
    stream->label = label;
    stream->frames.push_back("retry: 1000\n: connected\n\n");
    {
      std::lock_guard lock(mutex);
      streams.push_back(stream);
    }
    changed.notify_all();
    base::log::debug(kTarget, "window {} opened its event stream", label);
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](std::size_t, httplib::DataSink& sink) {
          std::deque<std::string> out;
          {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, options.keep_alive,
                             [&] { return stopping || stream->overflowed || !stream->frames.empty(); });
            if (stopping || stream->overflowed) {
              lock.unlock();
              sink.done();
              return true;
            }
            out.swap(stream->frames);
          }
          if (out.empty()) out.push_back(": keep-alive\n\n");
          for (const auto& frame : out)
            if (!sink.write(frame.data(), frame.size())) return false;
          return true;
        },
        [this, stream](bool) {
          {
            std::lock_guard lock(mutex);
            streams.remove(stream);
          }
          changed.notify_all();
        });
  }

  void push(std::optional<std::string_view> label, std::string_view event, std::string_view json) {
    std::string frame = sse_frame(event, json);
    {
      std::lock_guard lock(mutex);
      for (auto& s : streams) {
        if (label && s->label != *label) continue;
        if (s->frames.size() >= kMaxQueuedFrames) {
          s->overflowed = true;
          continue;
        }
        s->frames.push_back(frame);
      }
    }
    changed.notify_all();
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    server.stop();
    if (thread.joinable()) thread.join();
  }
};

PageServer::PageServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PageServer::~PageServer() { impl_->stop(); }

base::Result<std::unique_ptr<PageServer>, std::string> PageServer::start(PageServerOptions options) {
  auto impl = std::make_unique<Impl>();
  if (options.secret.empty()) options.secret = base::hex_encode(base::random_bytes(32));
  impl->options = std::move(options);
  Impl* s = impl.get();

  // Each event stream holds a worker while it is open.
  s->server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  s->server.set_payload_max_length(s->options.max_body_bytes);
  // An idle kept-alive connection holds a worker until this passes, also when the server stops.
  s->server.set_keep_alive_timeout(1);
  s->server.set_pre_routing_handler([s](const httplib::Request& req, httplib::Response& res) { return s->check(req, res); });
  s->server.Get(std::string(kInitScriptPath), [s](const httplib::Request&, httplib::Response& res) { s->serve_init_script(res); });
  s->server.Get(std::string(kEventsPath), [s](const httplib::Request& req, httplib::Response& res) { s->serve_events(req, res); });
  s->server.Post(std::string(kInvokePrefix) + ".*",
                 [s](const httplib::Request& req, httplib::Response& res) { s->serve_invoke(req, res); });
  s->server.Get(".*", [s](const httplib::Request& req, httplib::Response& res) { s->serve_asset(req, res); });

  const int port = s->server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return base::err(std::string("cannot bind a port on 127.0.0.1"));
  s->port = static_cast<std::uint16_t>(port);
  // Cookies are shared between the ports of one host: the name keeps each run's apart.
  s->cookie_name = fmt::format("kvisla-secret-{}", port);
  s->thread = std::thread([s] {
    s->server.listen_after_bind();
    s->listen_returned.store(true);
  });
  // stop() only reaches a server that is already listening; the wait is a few microseconds.
  while (!s->server.is_running() && !s->listen_returned.load()) std::this_thread::yield();
  if (!s->server.is_running()) {
    s->thread.join();
    return base::err(std::string("the page server stopped as it started"));
  }
  return std::unique_ptr<PageServer>(new PageServer(std::move(impl)));
}

std::uint16_t PageServer::port() const { return impl_->port; }
const std::string& PageServer::secret() const { return impl_->options.secret; }
std::string PageServer::origin() const { return fmt::format("http://127.0.0.1:{}", impl_->port); }

std::string PageServer::entry_address(std::string_view label, std::string_view path) const {
  return fmt::format("{}{}?window={}&{}={}", origin(), path.empty() ? "/" : path,
                     httplib::detail::encode_query_param(std::string(label)), kSecretQuery, impl_->options.secret);
}

void PageServer::emit(std::optional<std::string_view> label, std::string_view event, std::string_view json) {
  impl_->push(label, event, json);
}

std::size_t PageServer::streams(std::string_view label) const {
  std::lock_guard lock(impl_->mutex);
  std::size_t n = 0;
  for (const auto& s : impl_->streams) n += s->label == label ? 1 : 0;
  return n;
}

bool PageServer::wait_for_stream(std::string_view label, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] {
    for (const auto& s : impl_->streams)
      if (s->label == label) return true;
    return false;
  });
}

}  // namespace shell
