#pragma once
// The thin client of the hosted back end: the project address, one request primitive that adds
// the publishable key and an optional bearer, the decoding of error answers, the token endpoint
// with its answer record, the refresh of a session and the call of a server function. It keeps no
// state and logs nothing; sessions are mod.hpp's business.
//
//   auto answer = co_await backend_request(cfg, project_url(cfg, "/auth/v1/user"), "GET", nullptr, token);
//   if (!answer) ...;                                   // Blocked or Network
//   if (!is_success(answer->status)) co_return err(backend_error(answer->status, answer->text));
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace base::json {
class Value;
}

namespace kvisl::konto {

// The hosted back end as one build (or one test) reaches it.
struct BackendConfig {
  // Scheme and host (and a port), no path: "https://project.example".
  std::string base;
  std::string key;  // the publishable key, sent as "apikey"
  // Deadlines of the requests read this clock; null: the system's.
  const base::Clock* clock = nullptr;
};

// The build's project address ("https://" and the back end's host, "https://backend.invalid" when
// the build names none) and key, or the address set_default_backend_base gave.
const BackendConfig& default_backend_config();
// The project address in place of the build's (the test build's start-up gives its loopback fake,
// an http address), trailing slashes dropped. Only before the first default_backend_config(),
// which reads it once.
void set_default_backend_base(std::string base);
// The build's publishable key.
std::string_view publishable_key();

struct BackendError {
  enum class Kind : std::uint8_t { Network, Rejected, Unavailable, BadResponse, Blocked };
  Kind kind = Kind::Network;
  std::uint16_t status = 0;         // Rejected, Unavailable
  std::optional<std::string> code;  // Rejected: the back end's machine-readable code

  static BackendError network() { return {Kind::Network, 0, std::nullopt}; }
  static BackendError rejected(std::uint16_t status, std::optional<std::string> code) {
    return {Kind::Rejected, status, std::move(code)};
  }
  static BackendError unavailable(std::uint16_t status) { return {Kind::Unavailable, status, std::nullopt}; }
  static BackendError bad_response() { return {Kind::BadResponse, 0, std::nullopt}; }
  static BackendError blocked() { return {Kind::Blocked, 0, std::nullopt}; }

  // For logs only: "Network", "Rejected { status: 400, code: Some(\"x\") }", "Unavailable { status: 503 }".
  std::string debug_text() const;
  friend bool operator==(const BackendError&, const BackendError&) = default;
};

struct UserMetadata {
  std::optional<bool> kvisla_notat_synk;
  std::optional<std::string> fornavn;
  std::optional<std::string> given_name;
  std::optional<std::string> name;
  std::optional<std::string> full_name;
  friend bool operator==(const UserMetadata&, const UserMetadata&) = default;
};

struct User {
  std::string id;
  std::optional<std::string> email;
  UserMetadata user_metadata;
  friend bool operator==(const User&, const User&) = default;
};

struct TokenResponse {
  std::string access_token;
  std::optional<std::int64_t> expires_in;
  std::optional<std::int64_t> expires_at;
  std::string refresh_token;
  std::optional<User> user;
};

// What the back end answered, success or not.
struct BackendAnswer {
  std::uint16_t status = 0;
  std::string text;
};

// An answer's body as text in the charset its Content-Type names; what does not decode becomes
// U+FFFD. No charset, or an unknown one, reads as UTF-8.
std::string decode_answer_text(const std::string& bytes, const std::optional<std::string>& content_type);

inline bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// The project address followed by the absolute path (a fixed text of the program). An address
// that is not valid stops the process: it can only be a fault of the build.
std::string project_url(const BackendConfig& config, std::string_view path);
std::string project_url(std::string_view path);
// project_url of "/auth/v1/token" with "grant_type" set to the grant type (form-encoded).
std::string token_url(const BackendConfig& config, std::string_view grant_type);

// One request with a total limit of 15 s. Only Blocked (the network policy refused the address;
// nothing was sent) or Network fail it; any status is handed back with the body decoded by the
// answer's charset. Inside a task of a runtime.
base::Task<base::Result<BackendAnswer, BackendError>> backend_request(const BackendConfig& config, std::string url,
                                                                      std::string method,
                                                                      const base::json::Value* body,
                                                                      std::optional<std::string> bearer);

// A non-success answer: Unavailable for 408, 429 and 500 up (the body unread), else Rejected with
// the body's "error_code", or its "error" (an empty one counts as none).
BackendError backend_error(std::uint16_t status, std::string_view text);

// Strict: BadResponse for anything but a readable record with non-empty tokens.
base::Result<TokenResponse, BackendError> parse_token_response(std::string_view text);
// The session a token request answered: the request's own failure, a non-success status as
// backend_error, else the answer read by parse_token_response.
base::Result<TokenResponse, BackendError> token_answer(base::Result<BackendAnswer, BackendError> answer);
// The readers of the user record (the notes read "/auth/v1/user" with them).
base::Result<User, BackendError> parse_user(std::string_view text);
base::Result<UserMetadata, BackendError> parse_user_metadata(std::string_view text);

// Trades a refresh token for a new session.
base::Task<base::Result<TokenResponse, BackendError>> refresh_session(const BackendConfig& config,
                                                                      std::string refresh_token);
// Calls one server function at `url` (project_url of "/rest/v1/rpc/" and its name); the answer
// text unparsed.
base::Task<base::Result<std::string, BackendError>> backend_rpc(const BackendConfig& config, std::string url,
                                                                const base::json::Value& body,
                                                                std::optional<std::string> bearer);

}  // namespace kvisl::konto
