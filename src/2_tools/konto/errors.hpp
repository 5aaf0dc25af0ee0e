#pragma once
// The closed set of account failures the pages see, the three tables that turn a back-end failure
// into one, the local password rule and the one-line outcome log of every account command.
#include <cstdint>
#include <optional>
#include <string_view>

#include <array>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "2_tools/konto/backend.hpp"
#include "base/log.hpp"
#include "base/result.hpp"

namespace kvisl::konto {

// Why an account or a calendar command failed (both sign in through the browser and keep what
// they get in the credential store); the calendar's own are last.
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
  NotConfigured,
  MissingScope,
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
// A request whose refusal carries no code the user could act on (the sign-in's code exchange, the
// account's deletion): every refusal and every unavailable answer is the server's.
AuthError request_error_kind(const BackendError& e);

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
  static constexpr std::string_view location = "src/kvisl/konto/mod:141:56";
  static constexpr std::string_view doc = " Why a command failed. The frontend maps each to a Norwegian line.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("cancelled", " A new sign-in, «Avbryt» or «Logg ut» ended this one."),
      vimse::bindings::member_doc("timed_out", " Nobody came back from the browser in five minutes."),
      vimse::bindings::member_doc("ports_busy", " All three loopback ports were taken."),
      vimse::bindings::member_doc("browser", " The system browser could not be opened."),
      vimse::bindings::member_doc("denied", " The user said no, or the provider is not set up in Supabase yet."),
      vimse::bindings::member_doc("network", " No connection to Supabase."),
      vimse::bindings::member_doc("server", " Supabase refused or failed the exchange."),
      vimse::bindings::member_doc("keychain", " The Keychain refused to store or delete the session."),
      vimse::bindings::member_doc("unsupported", " No secure store on this platform yet (Windows, Linux)."),
      vimse::bindings::member_doc("invalid_email", " T41: the address does not look like one (checked before any request)."),
      vimse::bindings::member_doc("wrong_code", " T41: the code was wrong, used or too old."),
      vimse::bindings::member_doc("rate_limited", " T41: too many codes; wait a minute (Supabase's per-address and\n per-hour limits)."),
      vimse::bindings::member_doc("email_not_set_up", " T41: Supabase refused to mail this address: the project still uses\n the built-in mailer, which only mails the team (custom SMTP needed)."),
      vimse::bindings::member_doc("wrong_password", " T91: the e-mail or the password is wrong (Supabase never says which)."),
      vimse::bindings::member_doc("email_not_confirmed", " T91: the account exists but its e-mail is not confirmed yet."),
      vimse::bindings::member_doc("weak_password", " T91: too short, too long, or refused by Supabase's password rules."),
      vimse::bindings::member_doc("same_password", " T91: the new password is the one the account already has."),
      vimse::bindings::member_doc("already_registered", " T91: sign-up for an address that already has an account."),
      vimse::bindings::member_doc("not_configured", " The calendar: this build has no client id for the provider."),
      vimse::bindings::member_doc("missing_scope", " The calendar: the user unticked the calendar on the consent page.")};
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
      variant(E::NotConfigured, "not_configured"),
      variant(E::MissingScope, "missing_scope"),
  };
};
