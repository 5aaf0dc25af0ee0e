// The account errors: their wire and log names, the three tables whole, the password rule and
// the outcome line of a command.
#include "2_tools/konto/errors.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"

namespace kvisl::konto {
namespace {

using E = AuthError;

TEST(AuthErrors, EveryValueHasItsWireAndLogNameAndReadsBack) {
  // The loop checks just the rows listed here, so a new AuthError value needs a row of its own to
  // be covered.
  const std::pair<E, std::pair<std::string_view, std::string_view>> rows[] = {
      {E::Cancelled, {"cancelled", "Cancelled"}},
      {E::TimedOut, {"timed_out", "TimedOut"}},
      {E::PortsBusy, {"ports_busy", "PortsBusy"}},
      {E::Browser, {"browser", "Browser"}},
      {E::Denied, {"denied", "Denied"}},
      {E::Network, {"network", "Network"}},
      {E::Server, {"server", "Server"}},
      {E::Keychain, {"keychain", "Keychain"}},
      {E::Unsupported, {"unsupported", "Unsupported"}},
      {E::Internal, {"internal", "Internal"}},
      {E::InvalidEmail, {"invalid_email", "InvalidEmail"}},
      {E::WrongCode, {"wrong_code", "WrongCode"}},
      {E::RateLimited, {"rate_limited", "RateLimited"}},
      {E::EmailNotSetUp, {"email_not_set_up", "EmailNotSetUp"}},
      {E::WrongPassword, {"wrong_password", "WrongPassword"}},
      {E::EmailNotConfirmed, {"email_not_confirmed", "EmailNotConfirmed"}},
      {E::WeakPassword, {"weak_password", "WeakPassword"}},
      {E::SamePassword, {"same_password", "SamePassword"}},
      {E::AlreadyRegistered, {"already_registered", "AlreadyRegistered"}},
      {E::NotConfigured, {"not_configured", "NotConfigured"}},
      {E::MissingScope, {"missing_scope", "MissingScope"}},
  };
  for (const auto& [value, names] : rows) {
    EXPECT_EQ(auth_error_wire(value), names.first);
    EXPECT_EQ(auth_error_log_name(value), names.second);
    // The way back starts from the wire name, so two values sharing one wire name would fail here
    // for at least one of them.
    EXPECT_EQ(auth_error_from_wire(names.first), value);
  }
  // "Server" is the log name of a value whose wire name is "server": log names are not accepted as
  // wire names, and letter case counts.
  EXPECT_FALSE(auth_error_from_wire("Server"));
}

TEST(AuthErrors, TheThreeTablesWhole) {
  // One back-end error with the value expected from each mapping: general from
  // auth_error_from_backend, verify from verify_error_kind, send from send_error_kind.
  struct Row {
    BackendError error;
    E general, verify, send;
  };
  // Takes the code first so that the status can default to 400; BackendError::rejected wants them
  // the other way round.
  const auto rej = [](std::string code, std::uint16_t status = 400) { return BackendError::rejected(status, code); };
  // The general table reads the code before the status: invalid_credentials is WrongPassword even
  // with 302. The verify table turns 4xx refusals into WrongCode, known code or not, except
  // over_request_rate_limit, which stays RateLimited whatever its status; a 302 gives Server
  // there. The send table keeps the codes about addresses, sending and limits, and gives Server
  // for those about passwords and sessions. Two codes differ between general and send:
  // otp_disabled is Server against Denied, and validation_failed is Server against InvalidEmail.
  const Row rows[] = {
      {BackendError::network(), E::Network, E::Network, E::Network},
      {BackendError::unavailable(429), E::RateLimited, E::RateLimited, E::RateLimited},
      {BackendError::unavailable(503), E::Server, E::Server, E::Server},
      {BackendError::bad_response(), E::Server, E::Server, E::Server},
      {BackendError::blocked(), E::Internal, E::Internal, E::Internal},
      {rej("over_request_rate_limit"), E::RateLimited, E::RateLimited, E::RateLimited},
      {rej("over_request_rate_limit", 500), E::RateLimited, E::RateLimited, E::RateLimited},
      {rej("over_email_send_rate_limit"), E::RateLimited, E::WrongCode, E::RateLimited},
      {rej("email_address_invalid"), E::InvalidEmail, E::WrongCode, E::InvalidEmail},
      {rej("email_address_not_authorized"), E::EmailNotSetUp, E::WrongCode, E::EmailNotSetUp},
      {rej("email_provider_disabled"), E::Denied, E::WrongCode, E::Denied},
      {rej("signup_disabled"), E::Denied, E::WrongCode, E::Denied},
      {rej("otp_disabled"), E::Server, E::WrongCode, E::Denied},
      {rej("validation_failed", 422), E::Server, E::WrongCode, E::InvalidEmail},
      {rej("invalid_credentials"), E::WrongPassword, E::WrongCode, E::Server},
      {rej("invalid_grant"), E::WrongPassword, E::WrongCode, E::Server},
      {rej("email_not_confirmed"), E::EmailNotConfirmed, E::WrongCode, E::Server},
      {rej("user_already_exists", 422), E::AlreadyRegistered, E::WrongCode, E::Server},
      {rej("email_exists", 422), E::AlreadyRegistered, E::WrongCode, E::Server},
      {rej("weak_password", 422), E::WeakPassword, E::WrongCode, E::Server},
      {rej("same_password", 422), E::SamePassword, E::WrongCode, E::Server},
      {rej("bad_jwt", 403), E::WrongCode, E::WrongCode, E::Server},
      {rej("session_expired", 403), E::WrongCode, E::WrongCode, E::Server},
      {rej("session_not_found", 404), E::WrongCode, E::WrongCode, E::Server},
      {rej("something_new"), E::Server, E::WrongCode, E::Server},
      // Codes are exact texts: another letter case is unknown.
      {rej("Invalid_Credentials"), E::Server, E::WrongCode, E::Server},
      {BackendError::rejected(401, std::nullopt), E::Server, E::WrongCode, E::Server},
      {BackendError::rejected(409, std::nullopt), E::Server, E::WrongCode, E::Server},
      {BackendError::rejected(302, std::nullopt), E::Server, E::Server, E::Server},
      {rej("invalid_credentials", 302), E::WrongPassword, E::Server, E::Server},
  };
  for (const auto& r : rows) {
    // The same row feeds three checks, so the trace names the error that a failure belongs to.
    SCOPED_TRACE(r.error.debug_text());
    EXPECT_EQ(auth_error_from_backend(r.error), r.general);
    EXPECT_EQ(verify_error_kind(r.error), r.verify);
    EXPECT_EQ(send_error_kind(r.error), r.send);
  }
}

TEST(AuthErrors, ThePasswordRule) {
  const std::pair<std::string, bool> rows[] = {
      {"s3cr-12345", true},                 // 10 characters
      {"s3cr-1234", false},                 // 9
      {"\u00e6\u00f8\u00e5\u00e6\u00f8\u00e5\u00e6\u00f8\u00e5\u00e6", true},  // 10 characters, 20 bytes
      {std::string(72, 'a'), true},
      {std::string(73, 'a'), false},
      {"\u00e6" + std::string(71, 'a'), false},                    // 72 characters, 73 bytes
      {"s3cr-pass\tword", false},
      {"s3cr-pass\nword", false},
      {"s3cr-pass\u0085word", false},
      {"s3cr-pass\x7fword", false},
      {std::string(10, ' '), true},
  };
  for (const auto& [password, passes] : rows) {
    // The trace shows the length in bytes, not the password: the row of ten two-byte letters
    // appears as 20, and two different rows appear as 73.
    SCOPED_TRACE(password.size());
    // No value means the password is accepted. The optional is spelled out because nullopt and a
    // bare E have no common type for the conditional.
    EXPECT_EQ(password_rule(password), passes ? std::nullopt : std::optional<E>(E::WeakPassword));
  }
}

TEST(AuthErrors, TheStepLineNamesTheOutcomeByItsLogName) {
  // The capture has to exist before the first step is logged, or that step's line would be missing
  // from the comparison at the end.
  base::log::ScopedCapture capture;
  // The template argument is given because an error alone does not tell the type of the value. The
  // step hands its result back, so a caller can log and return in one expression.
  auto failed = log_account_step<int>("reset code", base::err(E::RateLimited));
  auto done = log_account_step<int>("new password", 7);
  EXPECT_EQ(failed.error(), E::RateLimited);
  EXPECT_EQ(done.value(), 7);
  // The lines come in the order of the calls. A failure shows the log name "RateLimited", not the
  // wire name "rate_limited", and a success shows "ok" without its value 7. The outer parentheses
  // keep the commas of the braced list from splitting the macro's arguments.
  EXPECT_EQ(capture.messages(kAccountStepTarget),
            (std::vector<std::string>{"konto: reset code: RateLimited", "konto: new password: ok"}));
}

}  // namespace
}  // namespace kvisl::konto
