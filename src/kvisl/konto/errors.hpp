#pragma once
// The closed set of account failures the pages see, the three tables that turn a back-end failure
// into one, the local password rule and the one-line outcome log of every account command.
#include <cstdint>
#include <optional>
#include <string_view>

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
