#pragma once
// The sign-in commands without a browser: sign-up and sign-in with e-mail and password, the
// mailed one-time code, and password recovery. Each checks its input first, sends at most one
// request, turns every failure into one AuthError and writes its outcome as one step line. A
// session they get is kept through adopt_session like any other sign-in.
//
// The forms taking the account state and hooks are the commands' bodies; the page commands run
// them over the process's state.
#include <optional>
#include <string>
#include <string_view>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "2_tools/konto/mod.hpp"

namespace kvisl::konto {

// The success of a sign-up: `confirm` true when the back end mailed a confirmation code (nobody
// signed in yet, `status` signed out), false when the new account is signed in already.
struct SignupResult {
  bool confirm = false;
  AuthStatus status;
  friend bool operator==(const SignupResult&, const SignupResult&) = default;
};

// How a success answer of "/auth/v1/signup" reads.
struct SignupAnswer {
  enum class Kind : std::uint8_t { Session, CodeSent, AlreadyRegistered };
  Kind kind = Kind::CodeSent;
  std::optional<TokenResponse> token;  // Session only
};
// BadResponse for text that is not a non-empty object, or a user record without a string "id".
base::Result<SignupAnswer, BackendError> read_signup_answer(std::string_view text);

// The step names of the step lines.
inline constexpr std::string_view kStepSignup = "sign-up";
inline constexpr std::string_view kStepSignupVerify = "sign-up code check";
inline constexpr std::string_view kStepSignupResend = "sign-up code again";
inline constexpr std::string_view kStepPasswordSignIn = "password sign-in";
inline constexpr std::string_view kStepEmailSend = "e-mail code";
inline constexpr std::string_view kStepEmailVerify = "e-mail code check";
inline constexpr std::string_view kStepRecoverSend = "reset code";
inline constexpr std::string_view kStepRecoverVerify = "reset code check";
inline constexpr std::string_view kStepNewPassword = "new password";

// A recovery hold lasts at most this long.
inline constexpr std::int64_t kRecoveryHoldSeconds = 600;

base::Task<base::Result<SignupResult, AuthError>> auth_signup(AccountState& state, AccountHooks hooks,
                                                              std::string email, std::string password);
base::Task<base::Result<AuthStatus, AuthError>> auth_signup_verify(AccountState& state, AccountHooks hooks,
                                                                   std::string email, std::string code);
base::Task<base::Result<void, AuthError>> auth_signup_resend(AccountState& state, std::string email);
base::Task<base::Result<AuthStatus, AuthError>> auth_password_sign_in(AccountState& state, AccountHooks hooks,
                                                                      std::string email, std::string password);
base::Task<base::Result<void, AuthError>> auth_email_send(AccountState& state, std::string email);
base::Task<base::Result<AuthStatus, AuthError>> auth_email_verify(AccountState& state, AccountHooks hooks,
                                                                  std::string email, std::string code);
base::Task<base::Result<void, AuthError>> auth_recover_send(AccountState& state, std::string email);
base::Task<base::Result<void, AuthError>> auth_recover_verify(AccountState& state, std::string email,
                                                              std::string code);
base::Task<base::Result<AuthStatus, AuthError>> auth_new_password(AccountState& state, AccountHooks hooks,
                                                                  std::string password);

// The page commands.
base::Task<base::Result<SignupResult, AuthError>> kvisl_auth_signup(shell::App& app, std::string email,
                                                                    std::string password);
base::Task<base::Result<AuthStatus, AuthError>> kvisl_auth_signup_verify(shell::App& app, std::string email,
                                                                         std::string code);
base::Task<base::Result<void, AuthError>> kvisl_auth_signup_resend(std::string email);
base::Task<base::Result<AuthStatus, AuthError>> kvisl_auth_password_sign_in(shell::App& app, std::string email,
                                                                            std::string password);
base::Task<base::Result<void, AuthError>> kvisl_auth_email_send(std::string email);
base::Task<base::Result<AuthStatus, AuthError>> kvisl_auth_email_verify(shell::App& app, std::string email,
                                                                        std::string code);
base::Task<base::Result<void, AuthError>> kvisl_auth_recover_send(std::string email);
base::Task<base::Result<void, AuthError>> kvisl_auth_recover_verify(std::string email, std::string code);
base::Task<base::Result<AuthStatus, AuthError>> kvisl_auth_new_password(shell::App& app, std::string password);

}  // namespace kvisl::konto

template <>
struct base::json::RecordDesc<kvisl::konto::SignupResult> {
  using T = kvisl::konto::SignupResult;
  static constexpr std::string_view name = "SignupResult";
  static constexpr std::string_view location = "src/kvisl/konto/mod:202:50";
  static constexpr std::string_view doc =
      " The answer of `kvisl_auth_signup`: `confirm` true means that the user must\n"
      " type the code from the confirmation mail; otherwise `status` is the new\n"
      " session (the back end's e-mail confirmation is off).";
  static constexpr auto fields = field_list(field("confirm", &T::confirm), field("status", &T::status));
};
