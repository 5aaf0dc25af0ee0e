/*
 * Turns a failed back-end request into one of the account failures a page can show, and gives each
 * failure its wire name and its log name. The general, mail and code-check tables work in two
 * steps: by_kind settles what the kind of failure decides alone, and a refusal goes on to the code
 * the back end sent or to its status. request_error_kind stands apart and looks at the kind alone.
 * The password rule is a local check that needs no answer from the back end. The functions share
 * constant tables and keep no state.
 */
#include "2_tools/konto/errors.hpp"

#include <array>

#include "base/unicode.hpp"

namespace kvisl::konto {

namespace {

// The log names; the wire names are the JSON declaration's.
struct Names {
  AuthError value;
  std::string_view log;
};

// The rows must stand in the order AuthError declares its values: auth_error_log_name uses the
// enum value as the index and never reads `value`, so a row out of place would log another
// failure's name.
constexpr std::array<Names, 21> kNames{{
    {AuthError::Cancelled, "Cancelled"},
    {AuthError::TimedOut, "TimedOut"},
    {AuthError::PortsBusy, "PortsBusy"},
    {AuthError::Browser, "Browser"},
    {AuthError::Denied, "Denied"},
    {AuthError::Network, "Network"},
    {AuthError::Server, "Server"},
    {AuthError::Keychain, "Keychain"},
    {AuthError::Unsupported, "Unsupported"},
    {AuthError::Internal, "Internal"},
    {AuthError::InvalidEmail, "InvalidEmail"},
    {AuthError::WrongCode, "WrongCode"},
    {AuthError::RateLimited, "RateLimited"},
    {AuthError::EmailNotSetUp, "EmailNotSetUp"},
    {AuthError::WrongPassword, "WrongPassword"},
    {AuthError::EmailNotConfirmed, "EmailNotConfirmed"},
    {AuthError::WeakPassword, "WeakPassword"},
    {AuthError::SamePassword, "SamePassword"},
    {AuthError::AlreadyRegistered, "AlreadyRegistered"},
    {AuthError::NotConfigured, "NotConfigured"},
    {AuthError::MissingScope, "MissingScope"},
}};

// The back end's codes as the three tables read them; none in a column means "by the table's
// default" (server, or the status rule of the code check).
struct CodeRow {
  std::string_view code;
  AuthError general;
  std::optional<AuthError> send;
};

// In a column, S gives the same answer as a code without a row; such a row is there for its other
// column. "otp_disabled", for one, is Denied when mail is asked for and Server in the general
// table.
constexpr AuthError S = AuthError::Server;
constexpr std::array<CodeRow, 18> kCodes{{
    {"over_request_rate_limit", AuthError::RateLimited, AuthError::RateLimited},
    {"over_email_send_rate_limit", AuthError::RateLimited, AuthError::RateLimited},
    {"email_address_invalid", AuthError::InvalidEmail, AuthError::InvalidEmail},
    {"email_address_not_authorized", AuthError::EmailNotSetUp, AuthError::EmailNotSetUp},
    {"email_provider_disabled", AuthError::Denied, AuthError::Denied},
    {"signup_disabled", AuthError::Denied, AuthError::Denied},
    {"otp_disabled", S, AuthError::Denied},
    {"validation_failed", S, AuthError::InvalidEmail},
    {"invalid_credentials", AuthError::WrongPassword, S},
    {"invalid_grant", AuthError::WrongPassword, S},
    {"email_not_confirmed", AuthError::EmailNotConfirmed, S},
    {"user_already_exists", AuthError::AlreadyRegistered, S},
    {"email_exists", AuthError::AlreadyRegistered, S},
    {"weak_password", AuthError::WeakPassword, S},
    {"same_password", AuthError::SamePassword, S},
    {"bad_jwt", AuthError::WrongCode, S},
    {"session_expired", AuthError::WrongCode, S},
    {"session_not_found", AuthError::WrongCode, S},
}};

// Null both for a refusal without a code and for a code that has no row, so a caller needs one
// default for the two.
const CodeRow* row_of(const std::optional<std::string>& code) {
  if (!code) return nullptr;
  for (const auto& row : kCodes)
    if (row.code == *code) return &row;  // exact: a code in other letter case is unknown
  return nullptr;
}

// The kinds every table shares; none for a Rejected.
std::optional<AuthError> by_kind(const BackendError& e) {
  switch (e.kind) {
    case BackendError::Kind::Network: return AuthError::Network;
    // A 429 can come as Unavailable too, and is then told apart from the other unavailable
    // answers.
    case BackendError::Kind::Unavailable: return e.status == 429 ? AuthError::RateLimited : AuthError::Server;
    case BackendError::Kind::BadResponse: return AuthError::Server;
    case BackendError::Kind::Blocked: return AuthError::Internal;
    case BackendError::Kind::Rejected: return std::nullopt;
  }
  return AuthError::Server;
}

}  // namespace

std::string_view auth_error_wire(AuthError e) { return base::json::enum_name(e); }
std::string_view auth_error_log_name(AuthError e) { return kNames[static_cast<std::size_t>(e)].log; }

std::optional<AuthError> auth_error_from_wire(std::string_view wire) {
  for (const auto& v : base::json::EnumDesc<AuthError>::variants)
    if (v.name == wire) return v.value;
  return std::nullopt;
}

AuthError auth_error_from_backend(const BackendError& e) {
  if (auto kind = by_kind(e)) return *kind;
  const CodeRow* row = row_of(e.code);
  return row ? row->general : AuthError::Server;
}

AuthError verify_error_kind(const BackendError& e) {
  if (auto kind = by_kind(e)) return *kind;
  // Must stand before the status rule, which would turn a rate limit sent with a 4xx status into
  // WrongCode.
  if (e.code && *e.code == "over_request_rate_limit") return AuthError::RateLimited;
  // Without a known code the status decides: 422 gives WrongCode, 500 gives Server.
  return e.status >= 400 && e.status <= 499 ? AuthError::WrongCode : AuthError::Server;
}

AuthError send_error_kind(const BackendError& e) {
  if (auto kind = by_kind(e)) return *kind;
  const CodeRow* row = row_of(e.code);
  return row && row->send ? *row->send : AuthError::Server;
}

// Does not go through by_kind, so a 429 that came as Unavailable ends as Server here, not as
// RateLimited.
AuthError request_error_kind(const BackendError& e) {
  switch (e.kind) {
    case BackendError::Kind::Network: return AuthError::Network;
    case BackendError::Kind::Rejected:
    case BackendError::Kind::Unavailable:
    case BackendError::Kind::BadResponse: return AuthError::Server;
    case BackendError::Kind::Blocked: return AuthError::Internal;
  }
  return AuthError::Internal;
}

std::optional<AuthError> password_rule(std::string_view password) {
  // The upper limit counts bytes and the lower one characters: ten "å" are 20 bytes and pass, 25
  // characters of three bytes each are 75 bytes and fail.
  if (password.size() > 72 || base::unicode::char_count(password) < 10) return AuthError::WeakPassword;
  if (base::unicode::has_control(password)) return AuthError::WeakPassword;
  return std::nullopt;
}

// Success and failure are both logged at info level, and the line holds no more than the step and
// the failure's log name.
void log_account_step_line(std::string_view step, std::optional<AuthError> failure) {
  if (failure)
    base::log::info(kAccountStepTarget, "konto: {}: {}", step, auth_error_log_name(*failure));
  else
    base::log::info(kAccountStepTarget, "konto: {}: ok", step);
}

}  // namespace kvisl::konto
