/*
 * Carries out the token traffic with Microsoft and Google and turns its result into the calendar's
 * connection. A form built for a code exchange or a refresh goes through request_tokens, post_form
 * and calendar_request; the answer comes back as Tokens or as a RequestError. Only
 * store_connection touches the shared state, and it does so under the state's lock. The other
 * functions work on their arguments alone, so they can run without that lock.
 */
#include "4_product/kalender/oauth.hpp"

#include <chrono>

#include "base/encoding.hpp"
#include "base/json.hpp"
#include "4_product/kalender/kalender_json.hpp"
#include "2_tools/konto/errors.hpp"
#include "2_tools/konto/store.hpp"
#include "2_tools/net_policy/net.hpp"
#include "base/log.hpp"
#include "1_ground/net/form.hpp"
#include "base/unicode.hpp"

namespace kvisl::kalender {
namespace {
// Both claims are optional, so a token that lacks one still parses. The namespaces close right
// after this type because a specialisation of a base::json template cannot be declared inside
// kvisl::kalender.
struct Claims {
  std::optional<std::string> email;
  std::optional<std::string> preferred_username;
};
}  // namespace
}  // namespace kvisl::kalender

template <>
struct base::json::RecordDesc<kvisl::kalender::Tokens> {
  using T = kvisl::kalender::Tokens;
  static constexpr std::string_view name = "Tokens";
  static constexpr auto fields =
      field_list(field("access_token", &T::access_token), field("refresh_token", &T::refresh_token),
                      field("expires_in", &T::expires_in), field("scope", &T::scope), field("id_token", &T::id_token));
};

template <>
struct base::json::RecordDesc<kvisl::kalender::Claims> {
  using T = kvisl::kalender::Claims;
  static constexpr std::string_view name = "Claims";
  static constexpr auto fields =
      field_list(field("email", &T::email), field("preferred_username", &T::preferred_username));
};

namespace kvisl::kalender {

namespace {

using namespace std::chrono_literals;

// Used for the connect limit and the total limit alike, so a slow connect uses up the same 15
// seconds and adds none.
constexpr auto kRequestLimit = 15s;

// A coroutine already running on a runtime stays on it; the shared one serves only callers that
// have none.
base::Runtime& current_or_shared_runtime() {
  base::Runtime* rt = base::detail::current_runtime();
  return rt != nullptr ? *rt : base::shared_runtime();
}

}  // namespace

// The parameters are values because post_form returns this task while its own locals go away;
// references would dangle once the task is suspended.
base::Task<base::Result<Answer, RequestError>> calendar_request(std::string method, std::string url,
                                                                vimse::net::HeaderFields headers, std::string body) {
  if (!check_address(NetPurpose::Calendar, url)) co_return base::err(RequestError::blocked());
  // The client is chosen from the address here, before the address is moved into the request.
  vimse::net::HttpClient client = net_client(NetPurpose::Calendar, url);
  vimse::net::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.connect_timeout = kRequestLimit;
  request.total_timeout = kRequestLimit;
  request.headers = std::move(headers);
  request.body = std::move(body);
  auto answer = co_await client.fetch_async(current_or_shared_runtime(), std::move(request));
  if (!answer) co_return base::err(RequestError::network());
  co_return Answer{static_cast<std::uint16_t>(answer->status),
                   konto::decode_answer_text(answer->body, answer->header("content-type"))};
}

// The pairs a=1 and b=2 give "a=1&b=2". Names and values are both encoded, so an "&" inside a
// token cannot split a pair. Even an empty pair writes "=", so testing for an empty text is enough
// to place the separators.
std::string encode_form(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += vimse::net::form_encode(name);
    out += '=';
    out += vimse::net::form_encode(value);
  }
  return out;
}

base::Task<base::Result<Answer, RequestError>> post_form(std::string url, FormPairs pairs) {
  vimse::net::HeaderFields headers{{"Content-Type", "application/x-www-form-urlencoded", false},
                                   {"Accept", "application/json", false}};
  return calendar_request("POST", std::move(url), std::move(headers), encode_form(pairs));
}

// A 503 is Unavailable whatever its body says. A 400 with {"error":"invalid_grant"} is Rejected
// with that code. For {"error":{"code":401,"status":"UNAUTHENTICATED"}} the code is a number, so
// the status text is taken instead. A body that is not a JSON object still gives Rejected, with no
// code.
RequestError reply_error(std::uint16_t status, std::string_view body) {
  if (status == 408 || status == 429 || status >= 500) return RequestError::unavailable(status);
  std::optional<std::string> code;
  if (auto tree = base::json::parse(body); tree && tree->is_object()) {
    if (const base::json::Value* error = tree->find("error")) {
      if (error->is_string()) {
        code = error->as_string();
      } else if (error->is_object()) {
        const base::json::Value* c = error->find("code");
        if (c == nullptr || !c->is_string()) c = error->find("status");
        if (c != nullptr && c->is_string()) code = c->as_string();
      }
    }
  }
  return RequestError::rejected(status, std::move(code));
}

base::Result<Tokens, RequestError> parse_tokens(std::string_view text) {
  auto tokens = base::json::from_str<Tokens>(text);
  if (!tokens) return base::err(RequestError::bad_response());
  return std::move(*tokens);
}

std::string token_endpoint(const CalendarConfig& config, Leverandor leverandor) {
  // The "common" path accepts work, school and personal Microsoft accounts.
  return leverandor == Leverandor::Microsoft ? config.endpoints.microsoft_login + "/common/oauth2/v2.0/token"
                                             : config.endpoints.google_oauth + "/token";
}

std::string revoke_endpoint(const CalendarConfig& config) { return config.endpoints.google_oauth + "/revoke"; }

// The configuration is held by reference, so the caller keeps it alive until the task is done. A
// successful status is not enough: the body must also parse.
base::Task<base::Result<Tokens, RequestError>> request_tokens(const CalendarConfig& config, Leverandor leverandor,
                                                              FormPairs pairs) {
  auto answer = co_await post_form(token_endpoint(config, leverandor), std::move(pairs));
  if (!answer) co_return base::err(std::move(answer).error());
  if (!konto::is_success(answer->status)) co_return base::err(reply_error(answer->status, answer->body));
  co_return parse_tokens(answer->body);
}

// The redirect address must be the one the authorization request named, and the verifier must
// match the challenge sent there, or the provider refuses the code.
FormPairs exchange_form(const ClientConfig& client, std::string_view code, std::string_view verifier,
                        std::string_view redirect_uri) {
  FormPairs pairs{{"client_id", client.client_id},
                  {"grant_type", "authorization_code"},
                  {"code", std::string(code)},
                  {"redirect_uri", std::string(redirect_uri)},
                  {"code_verifier", std::string(verifier)}};
  // A secret set on a Microsoft client is never sent; a Google client without one simply leaves
  // the field out.
  if (client.leverandor == Leverandor::Microsoft) pairs.emplace_back("scope", std::string(kMicrosoftScopes));
  else if (client.client_secret) pairs.emplace_back("client_secret", *client.client_secret);
  return pairs;
}

FormPairs refresh_form(const ClientConfig& client, std::string_view refresh_token) {
  FormPairs pairs{{"client_id", client.client_id},
                  {"grant_type", "refresh_token"},
                  {"refresh_token", std::string(refresh_token)}};
  // The scopes are repeated on a refresh; they include offline_access, which Microsoft requires
  // for issuing a refresh token.
  if (client.leverandor == Leverandor::Microsoft) pairs.emplace_back("scope", std::string(kMicrosoftScopes));
  else if (client.client_secret) pairs.emplace_back("client_secret", *client.client_secret);
  return pairs;
}

base::Task<base::Result<Tokens, RequestError>> refresh_tokens(const CalendarConfig& config, Leverandor leverandor,
                                                              std::string refresh_token) {
  const ClientConfig* client = client_config(config, leverandor);
  if (client == nullptr) co_return base::err(RequestError::rejected(400, std::string("unauthorized_client")));
  co_return co_await request_tokens(config, leverandor, refresh_form(*client, refresh_token));
}

bool scope_granted(const Tokens& tokens, Leverandor leverandor) {
  // OAuth lets a provider leave the scope out when it granted exactly what was asked for.
  if (!tokens.scope) return true;
  for (std::string_view piece : base::unicode::words(*tokens.scope)) {
    if (leverandor == Leverandor::Google) {
      if (piece == kGoogleCalendarScope) return true;
      continue;
    }
    std::string lower(piece);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower.ends_with("calendars.readbasic") || lower.ends_with("calendars.read")) return true;
  }
  return false;
}

std::optional<std::string> email_from_id_token(std::string_view token) {
  const std::size_t first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view payload = token.substr(first + 1);
  // The payload is the part between the first two dots. Without a second dot, find gives npos and
  // the whole rest is taken.
  payload = payload.substr(0, payload.find('.'));
  while (!payload.empty() && payload.back() == '=') payload.remove_suffix(1);
  auto bytes = base::base64url_decode(payload);
  if (!bytes) return std::nullopt;
  auto claims = base::json::from_str<Claims>(*bytes);
  if (!claims) return std::nullopt;
  // The choice goes by presence: an "email" without "@" gives no address, even when
  // "preferred_username" has one.
  const std::optional<std::string>& chosen = claims->email ? claims->email : claims->preferred_username;
  if (!chosen) return std::nullopt;
  std::string address = base::unicode::to_lower(base::unicode::trim(*chosen));
  if (address.find('@') == std::string::npos) return std::nullopt;
  return address;
}

std::optional<base::WallTime> token_expiry(base::WallTime now, std::optional<std::int64_t> expires_in) {
  const std::int64_t seconds = expires_in && *expires_in > 0 ? *expires_in : 3600;
  // The room left is compared in whole seconds before anything is added, because the sum could
  // overflow the clock's finer ticks. With an absent, zero or negative lifetime, 3600 is used.
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(base::WallTime::max() - now).count();
  if (seconds >= room) return std::nullopt;
  return now + std::chrono::seconds(seconds);
}

base::Result<void, konto::AuthError> store_connection(KalenderTilstand& state, const Tokens& tokens,
                                                  Leverandor leverandor) {
  // Read before the blocking load, so time spent in the credential store shortens the remembered
  // lifetime and never lengthens it.
  const base::WallTime now = state.now();
  // Loading takes the state's lock itself, so it must come before the lock below.
  ensure_connection_loaded(state);
  if (!tokens.refresh_token || tokens.refresh_token->empty()) return base::err(konto::AuthError::Server);
  std::optional<std::string> epost = tokens.id_token ? email_from_id_token(*tokens.id_token) : std::nullopt;
  const std::optional<base::WallTime> expiry = token_expiry(now, tokens.expires_in);
  if (!expiry) return base::err(konto::AuthError::Internal);
  auto fields = state.lock();
  Lagret lagret{1, leverandor, *tokens.refresh_token, std::move(epost)};
  // The store is written first: if it refuses, memory still holds the old connection. The lock
  // stays held so that the record and the fields change together.
  if (auto written = state.entry().write_secret(stored_form(lagret)); !written) {
    base::log::warn(kLogTarget, "kalender: {}", written.error());
    return base::err(konto::AuthError::Keychain);
  }
  // Advanced under the lock, so work that noted the earlier number can tell that its connection
  // has been replaced.
  state.generation.fetch_add(1);
  // The read time and the events belong to the previous connection and must not show under the new
  // one.
  fields->hentet.reset();
  fields->hendelser.clear();
  fields->lagret = std::move(lagret);
  fields->access_token = tokens.access_token;
  fields->access_expiry = *expiry;
  fields->failures = 0;
  fields->loaded = true;
  fields->utlopt = false;
  return {};
}

// Both parameters are copies, so the request can go on after the disconnect has cleared the state.
base::Task<void> revoke_google_token(CalendarConfig config, std::string refresh_token) {
  FormPairs pairs;
  pairs.emplace_back("token", std::move(refresh_token));
  auto answer = co_await post_form(revoke_endpoint(config), std::move(pairs));
  if (!answer) base::log::info(kLogTarget, "kalender: revoke skipped ({})", answer.error().debug_text());
}

}  // namespace kvisl::kalender
