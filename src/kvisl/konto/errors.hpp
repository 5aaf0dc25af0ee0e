#pragma once
// The closed set of account failures the pages see, the three tables that turn a back-end failure
// into one, the local password rule and the one-line outcome log of every account command.
#include <cstdint>
#include <optional>
#include <string_view>

#include <array>

#include "json.hpp"
#include "kvisl/konto/backend.hpp"
#include "log.hpp"
#include "result.hpp"

namespace kvisl::konto {

enum class AuthError : std::uint8_t {
  Cancelled,
  TimedOut,
  PortsBusy,
  Browser,
  Denied,
  Network,
  Server,
  Keychain,
  Unsupported,
  Internal,
  InvalidEmail,
  WrongCode,
  RateLimited,
  EmailNotSetUp,
  WrongPassword,
  EmailNotConfirmed,
  WeakPassword,
  SamePassword,
  AlreadyRegistered,
};

// "wrong_password": the value on the wire, as a JSON string's content.
std::string_view auth_error_wire(AuthError e);
// "WrongPassword": the value in log lines.
std::string_view auth_error_log_name(AuthError e);
std::optional<AuthError> auth_error_from_wire(std::string_view wire);

// The general table (sign-up, password sign-in, new password).
AuthError auth_error_from_backend(const BackendError& e);
// Checking a mailed code.
AuthError verify_error_kind(const BackendError& e);
// Asking the back end to mail something.
AuthError send_error_kind(const BackendError& e);

// Before any request: at most 72 UTF-8 bytes, at least 10 characters, no control character.
std::optional<AuthError> password_rule(std::string_view password);

inline constexpr std::string_view kAccountStepTarget = "kvisl_oppsett";

void log_account_step_line(std::string_view step, std::optional<AuthError> failure);

// Logs "konto: {step}: ok" or "konto: {step}: {LogName}" and hands the outcome back unchanged.
template <class T>
base::Result<T, AuthError> log_account_step(std::string_view step, base::Result<T, AuthError> outcome) {
  log_account_step_line(step, outcome ? std::nullopt : std::optional<AuthError>(outcome.error()));
  return outcome;
}

}  // namespace kvisl::konto

// A failure reaches the pages as its wire name, a JSON string.
template <>
struct base::json::EnumDesc<kvisl::konto::AuthError> {
  using E = kvisl::konto::AuthError;
  static constexpr std::string_view name = "AuthError";
  static constexpr std::string_view location = "src/kvisl/konto/errors:14:12";
  static constexpr std::array variants = {
      variant(E::Cancelled, "cancelled"),
      variant(E::TimedOut, "timed_out"),
      variant(E::PortsBusy, "ports_busy"),
      variant(E::Browser, "browser"),
      variant(E::Denied, "denied"),
      variant(E::Network, "network"),
      variant(E::Server, "server"),
      variant(E::Keychain, "keychain"),
      variant(E::Unsupported, "unsupported"),
      variant(E::Internal, "internal"),
      variant(E::InvalidEmail, "invalid_email"),
      variant(E::WrongCode, "wrong_code"),
      variant(E::RateLimited, "rate_limited"),
      variant(E::EmailNotSetUp, "email_not_set_up"),
      variant(E::WrongPassword, "wrong_password"),
      variant(E::EmailNotConfirmed, "email_not_confirmed"),
      variant(E::WeakPassword, "weak_password"),
      variant(E::SamePassword, "same_password"),
      variant(E::AlreadyRegistered, "already_registered"),
  };
};
