/*
 * Builds requests to the hosted back end, sends them under the Account network purpose and turns
 * the answers into records or a BackendError. The public request functions are plain functions
 * that copy or serialise their reference arguments at once and pass them by value to the
 * coroutines here, so a task does not depend on its caller's objects. An answer goes through
 * charset decoding, then the status check, then a strict JSON reader. The one piece of shared
 * state is the base address slot, which has to be filled before the default configuration is first
 * read.
 */
#include "2_tools/konto/backend.hpp"
#include "kv_settings/backend_key.hpp"  // the build settings this file reads

#include <memory>
#include <mutex>
#include <optional>

#include <fmt/core.h>
#include <unicode/ucnv.h>

#include "base/ascii.hpp"
#include "base/debug_fmt.hpp"
#include "base/json.hpp"
#include "2_tools/net_policy/hosts.hpp"
#include "2_tools/net_policy/net.hpp"
#include "1_ground/net/form.hpp"
#include "1_ground/net/http.hpp"
#include "1_ground/net/url.hpp"
#include "base/thread.hpp"
#include "base/unicode.hpp"

// Set by the build (src/2_tools/konto/backend.cmake).
#ifndef KVISLA_BACKEND_KEY
#define KVISLA_BACKEND_KEY ""
#endif

namespace kvisl::konto {
namespace {
// The error answer of the back end.
struct ErrorBody {
  // backend_error asks error_code first and falls back to this member when error_code is absent.
  std::optional<std::string> error;
  std::optional<std::string> error_code;
};
}  // namespace
}  // namespace kvisl::konto

namespace base::json {

template <>
struct RecordDesc<kvisl::konto::UserMetadata> {
  using T = kvisl::konto::UserMetadata;
  static constexpr std::string_view name = "UserMetadata";
  static constexpr auto fields =
      field_list(field("kvisla_notat_synk", &T::kvisla_notat_synk), field("fornavn", &T::fornavn),
                      field("given_name", &T::given_name), field("name", &T::name), field("full_name", &T::full_name));
};

template <>
struct RecordDesc<kvisl::konto::User> {
  using T = kvisl::konto::User;
  static constexpr std::string_view name = "User";
  static constexpr auto fields = field_list(field("id", &T::id), field("email", &T::email),
                                                 field("user_metadata", &T::user_metadata, Presence::Default));
};

template <>
struct RecordDesc<kvisl::konto::TokenResponse> {
  using T = kvisl::konto::TokenResponse;
  static constexpr std::string_view name = "TokenResponse";
  static constexpr auto fields =
      field_list(field("access_token", &T::access_token), field("expires_in", &T::expires_in),
                      field("expires_at", &T::expires_at), field("refresh_token", &T::refresh_token),
                      field("user", &T::user));
};

// This specialisation has to come before from_str<ErrorBody> is used further down, which is why
// the struct is declared ahead of the json namespace block and apart from the other helpers.
template <>
struct RecordDesc<kvisl::konto::ErrorBody> {
  using T = kvisl::konto::ErrorBody;
  static constexpr std::string_view name = "Body";
  static constexpr auto fields = field_list(field("error", &T::error), field("error_code", &T::error_code));
};

}  // namespace base::json

namespace kvisl::konto {

namespace {

using namespace std::chrono_literals;

// Serves as both the connect limit and the total limit, so a slow connect uses up the time of the
// whole request rather than adding to it.
constexpr auto kRequestLimit = 15s;
// A build without a key of its own: of the real key's shape, known to no back end.
constexpr std::string_view kTestKey = "kvisla_publishable_test_key_000000000000000000";
// Fixes the length at compile time: an edit that adds or drops a character fails the build.
static_assert(kTestKey.size() == 46);

void check_base(const std::string& base) {
  auto parts = vimse::net::parse_url(base);
  if (!parts || parts->host.empty() || !(parts->path.empty() || parts->path == "/"))
    base::fatal_startup("PROJECT_URL is a valid URL");
}

// The charset parameter of a Content-Type, without quotes; none when it names none.
std::optional<std::string> charset_of(std::string_view content_type) {
  // `at` stands just past the last ";" seen, so the media type before the first one is skipped.
  // For `text/plain; charset="latin1"` the parameter is `charset="latin1"` and the result is
  // latin1. A charset with an empty value does not end the search.
  std::size_t at = 0;
  while ((at = content_type.find(';', at)) != std::string_view::npos) {
    ++at;
    // With no further ";" the count wraps to a huge number, which substr cuts to the end of the
    // text.
    std::string_view param = base::ascii_trim(content_type.substr(at, content_type.find(';', at) - at));
    const auto eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (!base::ascii_equal_ignoring_case(base::ascii_trim(param.substr(0, eq)), "charset")) continue;
    std::string_view value = base::ascii_trim(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

// Each way the conversion can fail ends in the lossy UTF-8 reading, so the caller gets text for
// any input and no error to handle.
std::string decode_answer_text(const std::string& bytes, const std::optional<std::string>& content_type) {
  const auto charset = content_type ? charset_of(*content_type) : std::nullopt;
  // The two common spellings of UTF-8 skip the ICU converter, as does an answer that names no
  // charset.
  if (!charset || base::ascii_equal_ignoring_case(*charset, "utf-8") || base::ascii_equal_ignoring_case(*charset, "utf8"))
    return base::unicode::from_utf8_lossy(bytes);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(charset->c_str(), &status);
  if (U_FAILURE(status) || converter == nullptr) return base::unicode::from_utf8_lossy(bytes);
  std::unique_ptr<UConverter, decltype(&ucnv_close)> owned(converter, &ucnv_close);
  // Room for two UTF-16 units per byte and 16 more: 100 bytes get 216 units. Should a charset need
  // more, ICU reports the overflow as a failure and the UTF-8 reading is used.
  std::u16string units(bytes.size() * 2 + 16, u'\0');
  // Drops a warning that ucnv_open may have left; ICU functions take the status as input as well
  // as output.
  status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                                  static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return base::unicode::from_utf8_lossy(bytes);
  // Cuts the buffer to the units written, or the text would end in NULs.
  units.resize(static_cast<std::size_t>(n));
  return base::unicode::from_utf16_lossy(units);
}

namespace {

// Lets a request run outside a runtime's task too, where no current runtime is set.
base::Runtime& current_or_shared_runtime() {
  base::Runtime* rt = base::detail::current_runtime();
  return rt != nullptr ? *rt : base::shared_runtime();
}

// All parameters are values: they live in the coroutine's frame and stay valid across the
// suspension at the fetch.
base::Task<base::Result<BackendAnswer, BackendError>> send_request(BackendConfig config, std::string url,
                                                                   std::string method,
                                                                   std::optional<std::string> body,
                                                                   std::optional<std::string> bearer) {
  // Stands before the client is made, so a refused address causes no traffic.
  if (!check_address(NetPurpose::Account, url)) co_return base::err(BackendError::blocked());
  // Reads `url` before it is moved into the request below; the order matters.
  vimse::net::HttpClient client = net_client(NetPurpose::Account, url, config.clock);
  vimse::net::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.connect_timeout = kRequestLimit;
  request.total_timeout = kRequestLimit;
  request.headers.push_back({"apikey", config.key, false});
  request.headers.push_back({"Accept", "application/json", false});
  if (bearer) request.headers.push_back({"Authorization", "Bearer " + *bearer, true});
  if (body) {
    request.body = std::move(*body);
    request.headers.push_back({"Content-Type", "application/json", false});
  } else {
    // A POST or PUT without a body still states its empty length.
    request.headers.push_back({"Content-Length", "0", false});
  }
  auto answer = co_await client.fetch_async(current_or_shared_runtime(), std::move(request));
  // Reached when no HTTP answer came at all, and the transport's reason is dropped. A 404 or 500
  // is an answer and goes on to the return below.
  if (!answer) co_return base::err(BackendError::network());
  const vimse::net::HttpResponse& response = *answer;
  co_return BackendAnswer{static_cast<std::uint16_t>(response.status),
                          decode_answer_text(response.body, response.header("content-type"))};
}

// Sends no bearer: the refresh token in the body is what identifies the session, and the access
// token may have run out by now.
base::Task<base::Result<TokenResponse, BackendError>> send_refresh(BackendConfig config, std::string refresh_token) {
  base::json::Value body = base::json::Value::object();
  body.set("refresh_token", std::move(refresh_token));
  co_return token_answer(
      co_await backend_request(config, token_url(config, "refresh_token"), "POST", &body, std::nullopt));
}

base::Task<base::Result<std::string, BackendError>> send_rpc(BackendConfig config, std::string url,
                                                             base::json::Value body,
                                                             std::optional<std::string> bearer) {
  // `body` belongs to this frame and is serialised during the call, so the pointer to it is not
  // needed afterwards.
  auto answer = co_await backend_request(config, std::move(url), "POST", &body, std::move(bearer));
  if (!answer) co_return base::err(std::move(answer).error());
  if (!is_success(answer->status)) co_return base::err(backend_error(answer->status, answer->text));
  co_return std::move(answer->text);
}

}  // namespace

std::string_view publishable_key() {
  constexpr std::string_view built = KVISLA_BACKEND_KEY;
  return built.empty() ? kTestKey : built;
}

namespace {
// An empty `base` means that no address was given and the build's host setting applies. The mutex
// covers a setter and a first reader on different threads.
struct BaseSlot {
  std::mutex mutex;
  std::optional<std::string> base;
};
BaseSlot& default_base_slot() {
  static BaseSlot slot;
  return slot;
}
}  // namespace

void set_default_backend_base(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  BaseSlot& slot = default_base_slot();
  std::lock_guard lock(slot.mutex);
  slot.base = std::move(base);
}

const BackendConfig& default_backend_config() {
  // The initialiser of a static local runs once, even when several threads arrive together. An
  // address set afterwards therefore has no effect, and the returned reference stays valid for
  // later callers.
  static const BackendConfig config = [] {
    BackendConfig c;
    c.key = std::string(publishable_key());
    {
      BaseSlot& slot = default_base_slot();
      std::lock_guard lock(slot.mutex);
      if (slot.base) {
        c.base = *slot.base;
        check_base(c.base);
        return c;
      }
    }
    // One setting names the project's host and puts it on the Account list.
    std::string_view hosts = net_host_settings().backend;
    std::string_view host = hosts.substr(0, hosts.find(','));
    // The .invalid domain is reserved and does not resolve, so a build that names no host still
    // has a well-formed address.
    c.base = host.empty() ? std::string("https://backend.invalid") : "https://" + std::string(host);
    check_base(c.base);
    return c;
  }();
  return config;
}

std::string BackendError::debug_text() const {
  switch (kind) {
    case Kind::Network: return "Network";
    // Doubled braces are fmt's way to print a single one.
    case Kind::Rejected: return fmt::format("Rejected {{ status: {}, code: {} }}", status, base::debug_option(code));
    case Kind::Unavailable: return fmt::format("Unavailable {{ status: {} }}", status);
    case Kind::BadResponse: return "BadResponse";
    case Kind::Blocked: return "Blocked";
  }
  // Reached by none of the enumerators; it gives the function a value after the switch.
  return "Network";
}

// The joined address is parsed as a whole, so a path that spoils it is caught as well as a bad
// base. Being fatal, it must not be given a path built from outside input.
std::string project_url(const BackendConfig& config, std::string_view path) {
  std::string url = config.base + std::string(path);
  if (path.empty() || path.front() != '/' || !vimse::net::parse_url(url)) base::fatal_startup("PROJECT_URL is a valid URL");
  return url;
}

std::string project_url(std::string_view path) { return project_url(default_backend_config(), path); }

// The query is added after project_url has done its check; "pkce" gives a URL ending in
// "/auth/v1/token?grant_type=pkce".
std::string token_url(const BackendConfig& config, std::string_view grant_type) {
  return project_url(config, "/auth/v1/token") + "?grant_type=" + vimse::net::form_encode(grant_type);
}

// Not a coroutine itself: `config` is copied into send_request's frame during this call, so the
// caller's object may go before the task runs.
base::Task<base::Result<BackendAnswer, BackendError>> backend_request(const BackendConfig& config, std::string url,
                                                                      std::string method,
                                                                      const base::json::Value* body,
                                                                      std::optional<std::string> bearer) {
  // Serialised now: the task may start after the caller's value is gone.
  std::optional<std::string> text;
  if (body != nullptr) text = base::json::to_string(*body);
  return send_request(config, std::move(url), std::move(method), std::move(text), std::move(bearer));
}

BackendError backend_error(std::uint16_t status, std::string_view text) {
  // Timeout, rate limit and server failures say nothing about the request itself, so they are kept
  // apart from a refusal. 503 gives Unavailable, 400 gives Rejected.
  if (status == 408 || status == 429 || status >= 500) return BackendError::unavailable(status);
  std::optional<std::string> code;
  // A body that does not parse, such as a proxy's HTML page, leaves the code empty; the status is
  // still reported.
  if (auto body = base::json::from_str<ErrorBody>(text)) {
    // A present but empty code stands for none; the other member is then not asked.
    if (body->error_code) {
      if (!body->error_code->empty()) code = std::move(body->error_code);
    } else if (body->error && !body->error->empty()) {
      code = std::move(body->error);
    }
  }
  return BackendError::rejected(status, std::move(code));
}

base::Result<TokenResponse, BackendError> parse_token_response(std::string_view text) {
  auto parsed = base::json::from_str<TokenResponse>(text);
  // An empty token counts as unreadable, since a session could not be used or renewed with it. The
  // expiry members and the user may be absent.
  if (!parsed || parsed->access_token.empty() || parsed->refresh_token.empty())
    return base::err(BackendError::bad_response());
  return std::move(*parsed);
}

// The common end of the refresh here and of the code exchange in the browser sign-in, so both
// report failures alike.
base::Result<TokenResponse, BackendError> token_answer(base::Result<BackendAnswer, BackendError> answer) {
  if (!answer) return base::err(std::move(answer).error());
  if (!is_success(answer->status)) return base::err(backend_error(answer->status, answer->text));
  return parse_token_response(answer->text);
}

base::Result<User, BackendError> parse_user(std::string_view text) {
  auto parsed = base::json::from_str<User>(text);
  if (!parsed) return base::err(BackendError::bad_response());
  return std::move(*parsed);
}

// Reads a text that is the metadata record itself, where parse_user finds the same record nested
// in the user.
base::Result<UserMetadata, BackendError> parse_user_metadata(std::string_view text) {
  auto parsed = base::json::from_str<UserMetadata>(text);
  if (!parsed) return base::err(BackendError::bad_response());
  return std::move(*parsed);
}

base::Task<base::Result<TokenResponse, BackendError>> refresh_session(const BackendConfig& config,
                                                                      std::string refresh_token) {
  return send_refresh(config, std::move(refresh_token));
}

// `body` is copied into the coroutine's parameter during this call, so a temporary is fine as the
// argument.
base::Task<base::Result<std::string, BackendError>> backend_rpc(const BackendConfig& config, std::string url,
                                                                const base::json::Value& body,
                                                                std::optional<std::string> bearer) {
  return send_rpc(config, std::move(url), body, std::move(bearer));
}

}  // namespace kvisl::konto
