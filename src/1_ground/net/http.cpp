/*
 * Runs HTTP requests over libcurl and follows redirects itself, so that scheme, origin and body
 * rules are applied at every hop. send makes one Exchange per address; run_exchange gives it an
 * easy and a multi handle, and perform_transfer drives them while libcurl's callbacks fill the
 * Exchange and call the caller's handlers. fetch is send with handlers that gather a capped body,
 * and the async forms run either one on the blocking pool. Copies of a client share one connection
 * cache. Body streams and cancel tokens may act from other threads and wake the waiting transfer
 * through MultiWaker.
 */
#include "1_ground/net/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include <fmt/core.h>

#include "base/ascii.hpp"
#include "1_ground/net/url.hpp"

namespace vimse::net {

// ---------------------------------------------------------------------------------------------
// Texts

std::string url_for_log(std::string_view url) {
  std::string out;
  const auto scheme_end = url.find("://");
  std::string_view rest = url;
  if (scheme_end != std::string_view::npos) {
    out.append(url.substr(0, scheme_end + 3));
    rest = url.substr(scheme_end + 3);
  }
  const auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  // The last '@' counts: in "user:p@ss@host" the first one would leave "ss@host", a piece of the
  // password, in the log.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  out.append(authority);
  if (authority_end != std::string_view::npos) {
    std::string_view path = rest.substr(authority_end);
    // An authority that ended at '?' or '#' leaves an empty path here; without either sign the
    // path stays whole.
    path = path.substr(0, path.find_first_of("?#"));
    out.append(path);
  }
  return out;
}

// An empty result means that no phrase is known, and status_text then falls back to the bare
// number.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

// 404 gives "404 Not Found", while a status outside the table, such as 299, gives "299".
std::string status_text(int status) {
  const std::string_view phrase = reason_phrase(status);
  return phrase.empty() ? std::to_string(status) : fmt::format("{} {}", status, phrase);
}

// The first field of that name wins. When a server repeats a field, the later values are found
// only by walking headers.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers)
    if (base::ascii_equal_ignoring_case(h.name, name)) return h.value;
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Body streams

struct BodyStream::State {
  // Guards all the fields below: the side that writes and the transfer's on_read and
  // resumed_stream meet here.
  std::mutex mutex;
  std::string pending;
  // Bytes of pending before this index have already been handed to libcurl.
  std::size_t read_at = 0;
  bool finished = false;
  bool aborted = false;
  // Set while a transfer reads the stream: wakes its wait when a piece arrives.
  std::function<void()> wake;

  // Called with the mutex held, so MultiGuard cannot clear wake in the middle of the call. The
  // lock order is therefore the stream's mutex first, then the waker's.
  void poke() {
    if (wake) wake();
  }
};

BodyStream::BodyStream() : state_(std::make_unique<State>()) {}
BodyStream::~BodyStream() = default;

void BodyStream::write(std::string_view bytes) {
  std::lock_guard lock(state_->mutex);
  // Read bytes are dropped only once everything has been read, so nothing has to be moved. After
  // 10 bytes written and 10 read, a write of 4 leaves a size of 4 and read_at 0.
  if (state_->read_at > 0 && state_->read_at == state_->pending.size()) {
    state_->pending.clear();
    state_->read_at = 0;
  }
  state_->pending.append(bytes);
  state_->poke();
}

void BodyStream::finish() {
  std::lock_guard lock(state_->mutex);
  // Bytes still pending are sent first, because on_read looks at pending before it looks at this
  // flag.
  state_->finished = true;
  state_->poke();
}

void BodyStream::abort() {
  std::lock_guard lock(state_->mutex);
  // Unlike finish, this wins over pending bytes: on_read checks it first and the rest is not sent.
  state_->aborted = true;
  state_->poke();
}

// ---------------------------------------------------------------------------------------------
// The client

namespace {

void curl_global() {
  // A function-local static runs its initializer once even when several threads arrive together.
  // Both ways to make a client call this before they set up the share.
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

// How long one wait inside the transfer may last: bounds how late a cancellation, a deadline on a
// manual clock or a stopped receiver is seen.
constexpr int kPollMs = 40;
// A client that follows redirects without a check of its own still stops a loop.
constexpr std::size_t kRedirectBackstop = 20;

// Without the spaces and tabs around a header value.
std::string_view trim_ows(std::string_view s) { return base::ascii_trim(s, " \t"); }

bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string origin_of(const UrlParts& u) {
  // The default port is filled in so that an address with ":443" and the same https address
  // without a port count as one origin. Otherwise credentials would be dropped on a redirect that
  // stays in place.
  const std::uint16_t port = u.port.value_or(u.scheme == "https" ? 443 : 80);
  return fmt::format("{}://{}:{}", u.scheme, u.host, port);
}

// These names count as credentials even when the caller did not mark the field as secret. The name
// is lowered first, so any spelling matches.
bool always_secret(std::string_view name) {
  const std::string lower = base::ascii_lower(name);
  return lower == "authorization" || lower == "x-api-key" || lower == "cookie" || lower == "proxy-authorization";
}

// The target of a Location value, resolved against the address that answered.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::nullopt;
  std::optional<std::string> out;
  // The order matters: setting a second URL on a handle that already holds one makes libcurl
  // resolve a relative value against it. With a base path of "/a/b", the location "c" gives
  // "/a/c", and "/c" gives "/c".
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK && text != nullptr) {
      out = text;
      // The text is libcurl's allocation; it is copied into out before it is freed.
      curl_free(text);
    }
  }
  curl_url_cleanup(u);
  return out;
}

}  // namespace

// What the copies of one client have in common, held by shared_ptr. libcurl keeps this object's
// address as the user data of its lock callbacks, so it must stay where it is once setup_share has
// run.
struct HttpClient::Shared {
  ClientConfig config;
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, indexed by the curl_lock_data value, so a DNS lookup
  // does not hold up the connection cache.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Shared() {
    // Done in the destructor's body, while the mutexes still exist: libcurl calls the lock
    // callbacks during this cleanup.
    if (share != nullptr) curl_share_cleanup(share);
  }
  const base::Clock& clock() const { return config.clock ? *config.clock : base::system_clock(); }
};

namespace {

// The requested access kind is ignored: shared readers take the mutex exclusively too, which is
// stricter than libcurl asks for.
void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<HttpClient::Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
}
void share_unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<HttpClient::Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

bool setup_share(HttpClient::Shared& s) {
  s.share = curl_share_init();
  if (s.share == nullptr) return false;
  // The lock callbacks and their user data go in before any kind of data is shared, and the chain
  // stops at the first failure.
  bool ok = curl_share_setopt(s.share, CURLSHOPT_LOCKFUNC, share_lock) == CURLSHE_OK &&
            curl_share_setopt(s.share, CURLSHOPT_UNLOCKFUNC, share_unlock) == CURLSHE_OK &&
            curl_share_setopt(s.share, CURLSHOPT_USERDATA, &s) == CURLSHE_OK &&
            curl_share_setopt(s.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
            curl_share_setopt(s.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
            curl_share_setopt(s.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!ok) {
    curl_share_cleanup(s.share);
    // Null tells set_transfer_options to leave the share out, so a default-built client still
    // works after a failure here.
    s.share = nullptr;
  }
  return ok;
}

// One exchange with one address: no redirect is followed here.
struct Exchange {
  // The references point at the client's state and at variables of send, so an Exchange must not
  // outlive its round of the redirect loop.
  const HttpClient::Shared& shared;
  const HttpRequest& request;
  const ResponseHandlers& handlers;
  const std::string& url;
  const std::string& method;
  const HeaderFields& headers;
  const std::string* body;        // null: none (or the stream)
  BodyStream* stream;             // null: none
  bool follow;                    // the client follows redirects
  bool loopback;                  // the address is this machine: never through a proxy
  base::Instant total_deadline;   // meaningful when request.total_timeout
  const base::CancelToken* cancel;

  // Filled while the answer arrives.
  HttpResponse head;
  // Set by the blank line after a final head, not an interim one. From then on the connect limit
  // no longer applies.
  bool head_done = false;
  bool redirecting = false;  // this answer is a redirect the client follows: its body is dropped
  bool stopped = false;      // a handler said stop
  // Moved on by each header line, each body piece received and each upload piece handed over; the
  // stall limit counts from here.
  base::Instant last_activity;
  // Set by on_read when it has nothing to give and cleared by resumed_stream, both on the
  // transfer's thread, so it needs no lock.
  bool stream_paused = false;
  char errbuf[CURL_ERROR_SIZE] = {0};

  void touch() { last_activity = shared.clock().monotonic(); }

  // libcurl calls this once for each complete header line. Returning anything other than the
  // line's full length makes it fail the transfer.
  static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    const std::size_t len = size * n;
    x.touch();
    std::string_view line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new status line starts over, so the fields of an interim answer do not leak into the
      // final one: after 103 and then 200, only the fields of the 200 remain.
      x.head = HttpResponse{};
      const auto sp = line.find(' ');
      x.head.http_version = std::string(line.substr(0, sp));
      if (sp != std::string_view::npos) {
        // Only the three characters after the first space are read, so a missing phrase does no
        // harm: "HTTP/2 204" builds 2, 20, 204.
        std::string_view code = line.substr(sp + 1, 3);
        int status = 0;
        for (char c : code) status = status * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
        x.head.status = status;
      }
      return len;
    }
    if (line.empty()) {
      // Neither head_done nor on_head is touched for a 1xx answer; the next status line clears
      // what was gathered.
      if (x.head.status >= 100 && x.head.status < 200) return len;  // an interim head
      x.head_done = true;
      x.head.url = x.url;
      // A redirect status without a Location has nowhere to go, so it reaches the caller as an
      // ordinary answer, body included.
      x.redirecting = x.follow && is_redirect_status(x.head.status) && x.head.header("location").has_value();
      char* ip = nullptr;
      long port = 0;
      if (curl_easy_getinfo(x.easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip != nullptr && *ip != '\0') {
        curl_easy_getinfo(x.easy, CURLINFO_PRIMARY_PORT, &port);
        // An IPv6 address is put in brackets, since its own colons would otherwise run into the
        // one before the port.
        const bool v6 = std::strchr(ip, ':') != nullptr;
        x.head.remote_address = v6 ? fmt::format("[{}]:{}", ip, port) : fmt::format("{}:{}", ip, port);
      }
      if (!x.redirecting && x.handlers.on_head && !x.handlers.on_head(x.head)) {
        // The flag is what lets finished_transfer tell a receiver's stop from a real failure, as
        // libcurl reports both as an error of the transfer.
        x.stopped = true;
        return 0;
      }
      return len;
    }
    if (line.front() == ' ' || line.front() == '\t') {  // an obsolete folded line continues the last
      // The fold is joined with one space: "a" followed by a line "   b" gives "a b". A fold
      // before the first field has nothing to continue and is dropped.
      if (!x.head.headers.empty()) x.head.headers.back().value += " " + std::string(trim_ows(line));
      return len;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return len;
    // Only the first colon separates, so a value with colons of its own, such as an address in
    // Location, stays whole.
    x.head.headers.push_back({std::string(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1)))});
    return len;
  }

  static std::size_t on_write(char* data, std::size_t size, std::size_t n, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    const std::size_t len = size * n;
    x.touch();
    // The bytes are accepted and forgotten: returning 0 would fail the transfer before send could
    // go on to the next address.
    if (x.redirecting) return len;
    if (x.handlers.on_body && !x.handlers.on_body(std::string_view(data, len))) {
      x.stopped = true;
      return 0;
    }
    return len;
  }

  static std::size_t on_read(char* buffer, std::size_t size, std::size_t n, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    auto& st = x.stream->state();
    std::lock_guard lock(st.mutex);
    // The order of the checks is the stream's contract: abandoned, then bytes to send, then
    // finished, then wait.
    if (st.aborted) return CURL_READFUNC_ABORT;
    const std::size_t available = st.pending.size() - st.read_at;
    if (available > 0) {
      // A piece larger than libcurl's buffer goes out over several calls: 100 KiB pending and a 64
      // KiB buffer give 64 and then 36.
      const std::size_t take = std::min(available, size * n);
      std::memcpy(buffer, st.pending.data() + st.read_at, take);
      st.read_at += take;
      x.touch();
      return take;
    }
    // Zero means the end of the body to libcurl, so a stream that is merely empty for now must
    // pause instead, or the upload would be cut short.
    if (st.finished) return 0;
    x.stream_paused = true;
    return CURL_READFUNC_PAUSE;
  }

  // Set by run_exchange before the transfer starts, because on_header asks it for the peer's
  // address. EasyGuard owns the handle.
  CURL* easy = nullptr;
};

// Stands between other threads and the multi handle. The pointer is cleared under the mutex before
// the handle is destroyed, so a late wake finds null and does nothing.
struct MultiWaker {
  std::mutex mutex;
  CURLM* multi = nullptr;
  void wake() {
    std::lock_guard lock(mutex);
    if (multi != nullptr) curl_multi_wakeup(multi);
  }
};

HttpError fail(HttpErrorKind kind, std::string message) { return HttpError{kind, std::move(message)}; }

HttpError map_curl_error(CURLcode code, const char* errbuf, const std::string& url) {
  const std::string where = url_for_log(url);
  // The error buffer holds the specific reason when libcurl wrote one; otherwise the general text
  // of the code is used.
  const std::string detail = errbuf != nullptr && *errbuf != '\0' ? std::string(errbuf) : curl_easy_strerror(code);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return fail(HttpErrorKind::Connect, fmt::format("could not connect to {}: {}", where, detail));
    case CURLE_OPERATION_TIMEDOUT:
      return fail(HttpErrorKind::Timeout, fmt::format("request to {} timed out: {}", where, detail));
    case CURLE_URL_MALFORMAT:
      return fail(HttpErrorKind::InvalidRequest, fmt::format("invalid address: {}", where));
    // The server closed the connection without sending a byte. It has a kind of its own, so
    // callers can tell it from other transport failures.
    case CURLE_GOT_NOTHING:
      return fail(HttpErrorKind::Closed, fmt::format("request to {} failed: {}", where, detail));
    default:
      return fail(HttpErrorKind::Transport, fmt::format("request to {} failed: {}", where, detail));
  }
}

// Everything of the transfer but its method, body and header lines.
void set_transfer_options(Exchange& x, CURL* easy) {
  const HttpClient::Shared& shared = x.shared;
  curl_easy_setopt(easy, CURLOPT_URL, x.url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, x.errbuf);
  // Transfers run on pool threads as well, where libcurl must not use signals for its timeouts.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // send follows redirects itself; if libcurl did it, the https rule, redirect_check and the
  // removal of credentials would be passed over.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, shared.config.allow_plain_http ? "http,https" : "https");
  // Without this, the head of a proxy's answer to CONNECT would reach on_header and be taken for
  // the server's answer.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // libcurl would hand a loopback request to a proxy from the environment, and with it the
  // request's credentials; traffic meant for this machine stays on it.
  if (x.loopback) curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  if (!shared.config.trust_roots_file.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, shared.config.trust_roots_file.c_str());
    // The default directory of certificates is switched off too, so that it adds no roots to those
    // of the given file.
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  if (shared.share != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, shared.share);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Exchange::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Exchange::on_write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &x);
  // The connect limit runs on our clock below; libcurl's own stays as a backstop in real time.
  const auto connect_ms = std::chrono::duration_cast<std::chrono::milliseconds>(x.request.connect_timeout).count();
  // At least 1, because libcurl reads 0 as its own default limit and not as no time at all.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<long long>(connect_ms, 1)));
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
}

void set_method_and_body(Exchange& x, CURL* easy) {
  // The comparisons below are exact; send has already put the method in upper case.
  const std::string& method = x.method;
  if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    return;
  }
  if (method == "HEAD") {
    // Naming HEAD as a custom method would not do: libcurl would wait for the body that
    // content-length announces.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    return;
  }
  if (method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
  } else {
    if (x.body != nullptr || x.stream != nullptr) curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // This changes only the word on the request line; how the body is sent still follows from the
    // POST mode. A PUT with a body is a POST transfer that says PUT.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (x.stream != nullptr) {
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Exchange::on_read);
    curl_easy_setopt(easy, CURLOPT_READDATA, &x);
    // A size of -1 means unknown, and over HTTP/1.1 libcurl then sends the body in chunks.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     x.request.body_size ? static_cast<curl_off_t>(*x.request.body_size) : curl_off_t{-1});
  } else {
    // libcurl reads the body from this buffer during the transfer: it must be the caller's
    // string itself, never a temporary that ends with this function.
    static const std::string kNoBody;
    const std::string& bytes = x.body != nullptr ? *x.body : kNoBody;
    // The explicit size keeps zero bytes in the body from ending it early; without it libcurl
    // would measure the body as a C string.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, bytes.data());
  }
}

// The request's header lines as libcurl takes them; the caller frees the list.
curl_slist* header_lines(const Exchange& x) {
  curl_slist* list = nullptr;
  for (const auto& h : x.headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    // "Name:" takes the library's own header of that name away.
    const std::string line = h.suppress ? h.name + ":" : h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    // libcurl copies the line, so the local string may end with this round.
    list = curl_slist_append(list, line.c_str());
  }
  // No 100-continue round trip before a body.
  list = curl_slist_append(list, "Expect:");
  // libcurl labels any request it sends fields for as a form; a request without a body has no
  // content type unless the caller gives one.
  const std::string& method = x.method;
  if (method != "GET" && method != "HEAD" && (x.body == nullptr || x.body->empty()) && x.stream == nullptr &&
      std::none_of(x.headers.begin(), x.headers.end(),
                   [](const auto& h) { return base::ascii_equal_ignoring_case(h.name, "content-type"); })) {
    list = curl_slist_append(list, "Content-Type:");
  }
  return list;
}

// run_exchange declares its guards in the order easy, list, multi, and they run in reverse: the
// transfer leaves the multi handle first, then its header list is freed, then the easy handle.
struct EasyGuard {
  CURL* e;
  ~EasyGuard() { curl_easy_cleanup(e); }
};

struct ListGuard {
  curl_slist*& l;
  ~ListGuard() { curl_slist_free_all(l); }
};

// Takes the transfer off the multi handle and leaves the stream and the token nothing to wake.
struct MultiGuard {
  CURLM* m;
  CURL* e;
  std::shared_ptr<MultiWaker> w;
  BodyStream* s;
  ~MultiGuard() {
    // The sources of a wake are cut off before the handles are destroyed. The two locks are taken
    // one after the other, not nested, so this cannot deadlock with a write that holds the
    // stream's mutex and wants the waker's.
    if (s != nullptr) {
      std::lock_guard lock(s->state().mutex);
      s->state().wake = nullptr;
    }
    {
      std::lock_guard lock(w->mutex);
      w->multi = nullptr;
    }
    curl_multi_remove_handle(m, e);
    curl_multi_cleanup(m);
  }
};

using ExchangeResult = base::Result<void, HttpError>;

// How the transfer ended, once libcurl says it has.
std::optional<ExchangeResult> finished_transfer(const Exchange& x, CURLM* multi, int running,
                                                const std::string& where) {
  // Nothing returned means that the transfer still runs. libcurl insists on the count of messages
  // left, which is not used here.
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    const CURLcode code = msg->data.result;
    if (code == CURLE_OK) {
      // Success from libcurl is not enough: without the end of a final head, on_head was not
      // called and the gathered head is incomplete.
      if (!x.head_done)
        return base::err(fail(HttpErrorKind::Transport, fmt::format("answer from {} ended inside its head", where)));
      return ExchangeResult{};
    }
    // Asked before the code is mapped, since libcurl knows a handler's stop only as a failed
    // write.
    if (x.stopped)
      return base::err(fail(HttpErrorKind::Stopped, fmt::format("transfer from {} stopped by its receiver", where)));
    if (x.stream != nullptr && code == CURLE_ABORTED_BY_CALLBACK)
      return base::err(fail(HttpErrorKind::Transport, fmt::format("request body for {} was abandoned", where)));
    return base::err(map_curl_error(code, x.errbuf, x.url));
  }
  // No message and no running transfer: without this the loop in perform_transfer would wait for
  // ever.
  if (running == 0)
    return base::err(fail(HttpErrorKind::Transport, fmt::format("request to {} ended without an answer", where)));
  return std::nullopt;
}

// The cancel token, or a limit of the request that has passed.
std::optional<HttpError> limit_passed(const Exchange& x, CURL* easy, base::Instant connect_deadline,
                                      const std::string& where) {
  // The first match names the error: a cancellation wins over the limits, and the total limit over
  // a stall.
  if (x.cancel != nullptr && x.cancel->is_triggered())
    return fail(HttpErrorKind::Cancelled, fmt::format("request to {} cancelled", where));
  const base::Instant now = x.shared.clock().monotonic();
  // The deadline was fixed once in send, so all hops draw on one budget: with a limit of 10 s, a
  // first hop of 7 s leaves 3 s for the rest.
  if (x.request.total_timeout && now >= x.total_deadline) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*x.request.total_timeout).count();
    return fail(HttpErrorKind::Timeout, fmt::format("request to {} timed out after {} ms", where, ms));
  }
  // The count starts with the transfer, so a slow connect, a server that is long in answering and
  // a paused upload can all end as a stall.
  if (x.request.stall_timeout && now >= x.last_activity + *x.request.stall_timeout) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(*x.request.stall_timeout).count();
    return fail(HttpErrorKind::Stalled, fmt::format("transfer from {} stalled: no data for {} s", where, s));
  }
  if (!x.head_done && now >= connect_deadline) {
    curl_off_t connected_us = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected_us);
    char* ip = nullptr;
    const bool has_ip = curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip != nullptr && *ip != '\0';
    // Both signs are needed: a reused connection can report a connect time of 0 but already has a
    // peer address. Once connected, a server slow to answer is left to the other limits.
    if (connected_us == 0 && !has_ip)
      return fail(HttpErrorKind::Connect, fmt::format("could not connect to {}: connect limit passed", where));
  }
  return std::nullopt;
}

// A paused upload goes on once its stream has more to give, has finished or was abandoned.
bool resumed_stream(Exchange& x, CURL* easy) {
  if (x.stream == nullptr || !x.stream_paused) return false;
  bool ready = false;
  {
    // The lock ends with this block, before curl_easy_pause: that call may run on_read at once,
    // which takes the same mutex and would deadlock.
    auto& st = x.stream->state();
    std::lock_guard lock(st.mutex);
    ready = st.read_at < st.pending.size() || st.finished || st.aborted;
  }
  if (!ready) return false;
  // Cleared before the upload goes on, because on_read may pause again inside the next call and
  // that new mark must survive.
  x.stream_paused = false;
  curl_easy_pause(easy, CURLPAUSE_CONT);
  return true;
}

ExchangeResult perform_transfer(Exchange& x, CURLM* multi, CURL* easy) {
  const base::Instant started = x.shared.clock().monotonic();
  x.last_activity = started;
  const base::Instant connect_deadline = started + x.request.connect_timeout;
  const std::string where = url_for_log(x.url);

  for (;;) {
    int running = 0;
    const CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK)
      return base::err(fail(HttpErrorKind::Transport, fmt::format("request to {} failed: {}", where, curl_multi_strerror(mc))));
    // Looked at before the limits, so an answer that completed just as its deadline passed still
    // counts as a success.
    if (auto finished = finished_transfer(x, multi, running, where)) return std::move(*finished);
    if (auto passed = limit_passed(x, easy, connect_deadline, where)) return base::err(std::move(*passed));
    // Asked in every round, with or without data, so a receiver can stop a silent transfer within
    // about one poll interval.
    if (x.handlers.on_wake && !x.handlers.on_wake()) {
      x.stopped = true;
      return base::err(fail(HttpErrorKind::Stopped, fmt::format("transfer from {} stopped by its receiver", where)));
    }
    // Goes straight back to curl_multi_perform, as there are bytes to send and no reason to wait.
    if (resumed_stream(x, easy)) continue;
    // Returns early on socket activity or a wakeup. A wakeup sent between the perform call and
    // this one is not lost: it makes this wait return at once.
    curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
  }
}

ExchangeResult run_exchange(Exchange& x) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return base::err(fail(HttpErrorKind::Transport, "the HTTP library could not start a transfer"));
  x.easy = easy;
  EasyGuard easy_guard{easy};
  set_transfer_options(x, easy);
  set_method_and_body(x, easy);
  curl_slist* list = header_lines(x);
  ListGuard list_guard{list};
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return base::err(fail(HttpErrorKind::Transport, "the HTTP library could not start a transfer"));
  // Shared, because the stream's wake function keeps a reference of its own, while the cancel
  // token holds only a weak one.
  auto waker = std::make_shared<MultiWaker>();
  waker->multi = multi;
  if (x.stream != nullptr) {
    std::lock_guard lock(x.stream->state().mutex);
    // Installed before the transfer starts. Pieces written earlier need no wake, since on_read
    // finds them in pending.
    x.stream->state().wake = [waker] { waker->wake(); };
  }
  MultiGuard multi_guard{multi, easy, waker, x.stream};
  curl_multi_add_handle(multi, easy);
  // The token wakes the wait at once; after the transfer the waker is gone or holds no handle.
  if (x.cancel != nullptr)
    x.cancel->on_trigger([weak = std::weak_ptr<MultiWaker>(waker)] {
      if (auto w = weak.lock()) w->wake();
    });
  return perform_transfer(x, multi, easy);
}

}  // namespace

// Stricter than the default constructor: a failed connection cache is an error here, where the
// other goes on without one.
base::Result<HttpClient, std::string> HttpClient::build(ClientConfig config) {
  curl_global();
  auto shared = std::make_shared<Shared>();
  shared->config = std::move(config);
  if (!setup_share(*shared)) return base::err(std::string("the HTTP library could not set up its connection cache"));
  return HttpClient(std::move(shared));
}

HttpClient::HttpClient() : shared_(std::make_shared<Shared>()) {
  curl_global();
  setup_share(*shared_);  // without a cache each request opens its own connection
}

const ClientConfig& HttpClient::config() const { return shared_->config; }

// True for copies of one client, as they hold the same Shared; equal settings alone do not make it
// so.
bool HttpClient::shares_connections_with(const HttpClient& other) const { return shared_ == other.shared_; }

base::Result<HttpResponse, HttpError> HttpClient::send(HttpRequest request, ResponseHandlers handlers) const {
  const Shared& shared = *shared_;
  const base::Clock& clock = shared.clock();
  const base::Instant started = clock.monotonic();
  // Without a limit this value is only a filler; limit_passed looks at total_timeout before it
  // uses the deadline.
  const base::Instant total_deadline = request.total_timeout ? started + *request.total_timeout : started;

  std::string url = request.url;
  std::string method = base::ascii_upper(request.method);
  // A copy of its own, since redirects take fields away as the chain goes on.
  HeaderFields headers = request.headers;
  std::optional<std::string> body;
  // A POST or PUT without content still gets an empty body, and so announces a length of 0; a GET
  // or HEAD without content gets none.
  if (!request.body_stream && (!request.body.empty() || (method != "GET" && method != "HEAD"))) body = request.body;
  std::vector<std::string> chain;

  for (;;) {
    const auto parts = parse_url(url);
    if (!parts) return base::err(fail(HttpErrorKind::InvalidRequest, fmt::format("invalid address: {}", url_for_log(url))));
    if (parts->scheme != "https" && !(parts->scheme == "http" && shared.config.allow_plain_http))
      return base::err(fail(HttpErrorKind::NotAllowed, fmt::format("only https is allowed: {}", url_for_log(url))));
    if (request.cancel && request.cancel->is_triggered())
      return base::err(fail(HttpErrorKind::Cancelled, fmt::format("request to {} cancelled", url_for_log(url))));
    // Holds every address asked so far, the current one last; redirect_check receives it in this
    // form.
    chain.push_back(url);

    const bool follow = shared.config.redirects == Redirects::Follow;
    Exchange x{shared,
               request,
               handlers,
               url,
               method,
               headers,
               body ? &*body : nullptr,
               request.body_stream.get(),
               follow,
               is_loopback_host(parts->host_as_written),
               total_deadline,
               request.cancel ? &*request.cancel : nullptr};
    TRY_VOID(run_exchange(x));
    if (!x.redirecting) return std::move(x.head);

    // Safe to dereference: redirecting is set only when the head has a Location.
    const std::string location = *x.head.header("location");
    const auto target = resolve_location(url, location);
    if (!target)
      return base::err(fail(HttpErrorKind::Redirect, fmt::format("redirect from {} to an invalid address", url_for_log(url))));
    const auto next = parse_url(*target);
    if (!next || (next->scheme != "https" && !(next->scheme == "http" && shared.config.allow_plain_http)))
      return base::err(fail(HttpErrorKind::Redirect,
                            fmt::format("redirect from {} refused: only https is allowed: {}", url_for_log(url), url_for_log(*target))));
    // The chain counts requests, not redirects: 19 redirects are followed, and the one that the
    // 20th address answers with is refused.
    if (chain.size() >= kRedirectBackstop)
      return base::err(fail(HttpErrorKind::Redirect, fmt::format("redirect from {} refused: too many redirects", url_for_log(url))));
    if (shared.config.redirect_check) {
      if (auto refusal = shared.config.redirect_check(chain, *target))
        return base::err(fail(HttpErrorKind::Redirect, fmt::format("redirect from {} refused: {}", url_for_log(url), *refusal)));
    }
    // The stream's bytes are gone once read and cannot be sent twice. Only 303 is exempt, as it
    // drops the body whatever the method was; a 301 or 302 after a streamed POST is refused as
    // well.
    if (request.body_stream && x.head.status != 303)
      return base::err(fail(HttpErrorKind::Redirect, fmt::format("redirect from {} would resend a streamed body", url_for_log(url))));
    // 303 always, and 301/302 after a POST, continue as GET without the body (as browsers do).
    if (x.head.status == 303 || ((x.head.status == 301 || x.head.status == 302) && method == "POST")) {
      // A HEAD stays a HEAD, so the caller does not get a body it did not ask for. A 307 or 308
      // does not come here and keeps method and body.
      if (method != "HEAD") method = "GET";
      body.reset();
      request.body_stream.reset();
      // The fields that describe the body go with it; a GET that still had its content-length
      // would announce bytes that never come.
      std::erase_if(headers, [](const HeaderField& h) {
        const std::string lower = base::ascii_lower(h.name);
        return lower == "content-type" || lower == "content-length" || lower == "transfer-encoding";
      });
    }
    // Credentials never travel to another origin.
    if (origin_of(*parts) != origin_of(*next))
      std::erase_if(headers, [](const HeaderField& h) { return h.secret || always_secret(h.name); });
    // Fields removed above stay removed: a chain that goes to another origin and back does not get
    // its credentials again.
    url = *target;
  }
}

base::Result<HttpResponse, HttpError> HttpClient::fetch(HttpRequest request) const {
  // The cap and the loggable address are taken now, because the request is moved into send below.
  const std::uint64_t cap = request.max_body;
  const std::string where = url_for_log(request.url);
  std::string body;
  bool over = false;
  ResponseHandlers handlers;
  handlers.on_head = [&](const HttpResponse& head) {
    // An announced length above the cap is refused before any of the body is read. A missing or
    // non-numeric length passes, and on_body then does the counting.
    if (auto length = head.header("content-length")) {
      std::uint64_t n = 0;
      bool digits = !length->empty();
      for (char c : *length) {
        if (c < '0' || c > '9') digits = false;
        else n = n * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (digits && n > cap) {
        over = true;
        return false;
      }
    }
    return true;
  };
  handlers.on_body = [&](std::string_view piece) {
    // Checked before the append, so the body held never exceeds the cap: with a cap of 10 and 8
    // bytes held, a piece of 2 fits and a piece of 3 stops the transfer.
    if (body.size() + piece.size() > cap) {
      over = true;
      return false;
    }
    body.append(piece);
    return true;
  };
  auto result = send(std::move(request), std::move(handlers));
  if (!result) {
    // Both handlers can only say stop, so this flag is what turns Stopped into TooLarge.
    if (over && result.error().kind == HttpErrorKind::Stopped)
      return base::err(fail(HttpErrorKind::TooLarge, fmt::format("answer from {} is larger than {} bytes", where, cap)));
    return result;
  }
  result->body = std::move(body);
  return result;
}

namespace {

// Cancels the transfer when the awaiting task unwinds (an abort) before the transfer ended.
struct CancelOnUnwind {
  base::CancelToken token;
  bool finished = false;
  // A coroutine frame destroyed while it waits runs this destructor. The pool job cannot be
  // interrupted from outside, so the token is its signal to end.
  ~CancelOnUnwind() {
    if (!finished) token.trigger();
  }
};

// The job runs `call` on the blocking pool with a token of its own, so an abort of the awaiting
// task stops the transfer without triggering the caller's token.
base::Task<base::Result<HttpResponse, HttpError>> run_on_pool(
    base::Runtime& runtime, std::string where, base::CancelToken token,
    std::function<base::Result<HttpResponse, HttpError>()> call) {
  CancelOnUnwind guard{token};
  auto joined = co_await runtime.spawn_blocking(std::move(call));
  // Set as soon as the job is over, so that the normal way out does not trigger the token.
  guard.finished = true;
  // Two layers of failure: this one means the job itself did not complete, while an HTTP error of
  // the call travels inside the joined value.
  if (!joined)
    co_return base::err(fail(HttpErrorKind::Cancelled, fmt::format("request to {} ended: {}", where, joined.error().text())));
  co_return std::move(*joined);
}

}  // namespace

// Plain functions in front of the coroutine: g++ 12 destroys a prvalue argument of a coroutine's
// by-value parameter twice, so the request reaches the coroutine only inside a callable.
base::Task<base::Result<HttpResponse, HttpError>> HttpClient::send_async(base::Runtime& runtime, HttpRequest request,
                                                                         ResponseHandlers handlers) const {
  // Without a token from the caller a fresh one is made, so an abort of the task always has
  // something to trigger.
  base::CancelToken token = request.cancel ? request.cancel->child() : base::CancelToken();
  request.cancel = token;
  std::string where = url_for_log(request.url);
  // The copy of the client keeps its Shared alive even if the caller's client goes first. The
  // request and handlers sit behind shared_ptr, so copying the callable, as std::function
  // requires, does not copy them.
  auto call = [client = *this, request = std::make_shared<HttpRequest>(std::move(request)),
               handlers = std::make_shared<ResponseHandlers>(std::move(handlers))] {
    // Moves the contents out, so this callable is good for one run only.
    return client.send(std::move(*request), std::move(*handlers));
  };
  std::function<base::Result<HttpResponse, HttpError>()> fn = std::move(call);
  return run_on_pool(runtime, std::move(where), std::move(token), std::move(fn));
}

base::Task<base::Result<HttpResponse, HttpError>> HttpClient::fetch_async(base::Runtime& runtime,
                                                                          HttpRequest request) const {
  base::CancelToken token = request.cancel ? request.cancel->child() : base::CancelToken();
  request.cancel = token;
  std::string where = url_for_log(request.url);
  // No handlers are carried here, as fetch installs its own; the size cap travels inside the
  // request.
  auto call = [client = *this, request = std::make_shared<HttpRequest>(std::move(request))] {
    return client.fetch(std::move(*request));
  };
  std::function<base::Result<HttpResponse, HttpError>()> fn = std::move(call);
  return run_on_pool(runtime, std::move(where), std::move(token), std::move(fn));
}

}  // namespace vimse::net
