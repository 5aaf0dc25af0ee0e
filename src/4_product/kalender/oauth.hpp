#pragma once
// The calendar's OAuth requests: one request primitive under the Calendar network purpose, the
// form post to a provider's endpoint and the reading of a refused answer, the token request with
// its answer `Tokens`, the code-exchange and refresh forms, the granted-scope check, the address
// in the ID token, the step that stores a new connection, and the revocation of a Google token.
// A `Tokens` value holds secrets: it is never logged and never reaches a page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "4_product/kalender/kalender.hpp"
#include "2_tools/konto/backend.hpp"
#include "1_ground/net/http.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace kvisl::kalender {

// The request error shared with the account: Network, Rejected, Unavailable, BadResponse, Blocked.
using RequestError = konto::BackendError;

using FormPairs = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kMicrosoftScopes =
    "openid email offline_access https://graph.microsoft.com/Calendars.ReadBasic";
inline constexpr std::string_view kGoogleCalendarScope = "https://www.googleapis.com/auth/calendar.events.readonly";

struct Answer {
  std::uint16_t status = 0;
  std::string body;
};

// One request of the Calendar purpose with 15 s in all: Blocked when the policy refuses the
// address (nothing is sent), Network when no answer or body came; otherwise the status and the
// body in the answer's charset, whatever the status.
base::Task<base::Result<Answer, RequestError>> calendar_request(std::string method, std::string url,
                                                                vimse::net::HeaderFields headers, std::string body);

// The pairs form-encoded in order, as "application/x-www-form-urlencoded".
std::string encode_form(const FormPairs& pairs);
base::Task<base::Result<Answer, RequestError>> post_form(std::string url, FormPairs pairs);

// Unavailable for 408, 429 and 500 up; otherwise Rejected with the body's "error" code (a string,
// or an object's "code", else its "status").
RequestError reply_error(std::uint16_t status, std::string_view body);

struct Tokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::int64_t> expires_in;
  std::optional<std::string> scope;
  std::optional<std::string> id_token;
};
// Strict: BadResponse when `access_token` is missing, a key repeats or a type is wrong.
base::Result<Tokens, RequestError> parse_tokens(std::string_view text);

std::string token_endpoint(const CalendarConfig& config, Leverandor leverandor);
std::string revoke_endpoint(const CalendarConfig& config);

base::Task<base::Result<Tokens, RequestError>> request_tokens(const CalendarConfig& config, Leverandor leverandor,
                                                              FormPairs pairs);
FormPairs exchange_form(const ClientConfig& client, std::string_view code, std::string_view verifier,
                        std::string_view redirect_uri);
FormPairs refresh_form(const ClientConfig& client, std::string_view refresh_token);
// The refresh grant; an unconfigured provider is Rejected 400 "unauthorized_client" without a request.
base::Task<base::Result<Tokens, RequestError>> refresh_tokens(const CalendarConfig& config, Leverandor leverandor,
                                                              std::string refresh_token);

bool scope_granted(const Tokens& tokens, Leverandor leverandor);
// The trimmed, lower-cased `email` (else `preferred_username`) of the payload, when it holds "@".
std::optional<std::string> email_from_id_token(std::string_view token);

// When an access token given `expires_in` at `now` stops being valid: an hour without a positive
// lifetime; none when the time cannot be represented.
std::optional<base::WallTime> token_expiry(base::WallTime now, std::optional<std::int64_t> expires_in);

// Stores the new connection and replaces the state's in one step under the lock. Server without a
// refresh token, Keychain when the store refuses the write, Internal for an expiry that cannot be
// represented; the state is then as it was. Blocking.
base::Result<void, konto::AuthError> store_connection(KalenderTilstand& state, const Tokens& tokens,
                                                  Leverandor leverandor);

// Best effort: a failed request is logged at info level, any answer ends it quietly.
base::Task<void> revoke_google_token(CalendarConfig config, std::string refresh_token);

}  // namespace kvisl::kalender
