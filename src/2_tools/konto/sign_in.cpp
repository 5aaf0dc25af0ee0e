/*
 * Carries out the e-mail side of the account: sign-up, password sign-in, sign-in by mailed code,
 * and password recovery. Each auth_ function wraps a steps coroutine in logged; the steps check
 * the typed input locally, send the request, turn a BackendError into an AuthError through a
 * table, and hand any new session to adopt_session. Recovery is the exception, spread over three
 * commands that share the state's recovery_hold: sending a code clears it, verifying the code
 * fills it, and setting the new password uses it up. The kvisl_ functions supply the process-wide
 * state and, where a session may be adopted, the app's hooks.
 */
#include "2_tools/konto/sign_in.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "base/log.hpp"

namespace kvisl::konto {

namespace {

// What a command returns. Helpers closer to the request use BackendError instead, which keeps the
// detail needed for the log line until mapped reduces it to an AuthError.
template <class T>
using Outcome = base::Result<T, AuthError>;

// A request's answer as a BackendError unless its status is a success.
base::Result<BackendAnswer, BackendError> succeeded(base::Result<BackendAnswer, BackendError> answer) {
  // A request that got no answer keeps its own error; only a received answer with a non-success
  // status is turned into one here.
  if (!answer) return answer;
  if (!is_success(answer->status)) return base::err(backend_error(answer->status, answer->text));
  return answer;
}

base::Task<base::Result<BackendAnswer, BackendError>> post(const AccountState& state, std::string url,
                                                           base::json::Value body) {
  // The body is passed by pointer, so this has to be a coroutine that awaits: its frame keeps the
  // body alive until the request is done. Handing back the inner task directly would leave the
  // pointer dangling. No access token is sent, as these requests come before a session exists.
  co_return co_await backend_request(state.backend(), std::move(url), "POST", &body, std::nullopt);
}

// A back-end failure as the command's error: the refusal's info line (a fixed text with the
// error's debug description in it), then the command's table.
template <class T>
Outcome<T> mapped(base::Result<T, BackendError> result, std::string_view refused_line,
                  AuthError (*table)(const BackendError&)) {
  if (result) return std::move(*result);
  // The refused line is a run-time format string, so its placeholder is not checked at compile
  // time; it should hold a single {} for the debug text. The finished text is logged as an
  // argument, so braces inside the back end's message are not read as placeholders.
  base::log::info(kKontoLogTarget, "{}", fmt::format(fmt::runtime(refused_line), result.error().debug_text()));
  return base::err(table(result.error()));
}

// Callers pass an address that normalize_email has already accepted, then add the fields their own
// endpoint needs.
base::json::Value email_body(std::string email) {
  base::json::Value body = base::json::Value::object();
  body.set("email", std::move(email));
  return body;
}

// A request whose success needs nothing from the answer: the line and the table after a failure.
base::Task<Outcome<void>> send_only(const AccountState& state, std::string path, base::json::Value body,
                                    std::string_view refused_line) {
  // The answer's text is never parsed, so an empty body with a success status is enough. The
  // refused line is only a view and must stay valid until the task ends; the callers pass string
  // literals.
  auto answer = mapped(succeeded(co_await post(state, project_url(state.backend(), path), std::move(body))),
                       refused_line, send_error_kind);
  if (!answer) co_return base::err(answer.error());
  co_return Outcome<void>{};
}

base::Task<Outcome<SignupResult>> signup_steps(AccountState& state, AccountHooks hooks, std::string email,
                                               std::string password) {
  // The address and the password rule are checked before anything is sent, so bad input costs no
  // request. With both wrong, the address error is the one returned.
  const auto address = normalize_email(email);
  if (!address) co_return base::err(AuthError::InvalidEmail);
  if (auto weak = password_rule(password)) co_return base::err(*weak);
  base::json::Value body = email_body(*address);
  body.set("password", std::move(password));
  auto answer = succeeded(co_await post(state, project_url(state.backend(), "/auth/v1/signup"), std::move(body)));
  // The network error is only a starting value; both branches below replace it. Collecting a
  // refusal and an unreadable answer in one result lets a single mapped call log and translate
  // either.
  base::Result<SignupAnswer, BackendError> answered = base::err(BackendError::network());
  if (answer) answered = read_signup_answer(answer->text);
  else answered = base::err(answer.error());
  auto read = mapped(std::move(answered), "konto: sign-up refused ({})", auth_error_from_backend);
  if (!read) co_return base::err(read.error());
  switch (read->kind) {
    case SignupAnswer::Kind::AlreadyRegistered: co_return base::err(AuthError::AlreadyRegistered);
    case SignupAnswer::Kind::CodeSent:
      base::log::info(kKontoLogTarget, "konto: sign-up code sent");
      // The true says a code must still be entered. Nobody is signed in yet, so the status is a
      // default one and the hooks are not used.
      co_return SignupResult{true, AuthStatus{}};
    // Only this kind carries a token, which is what makes the dereference of read->token below
    // valid.
    case SignupAnswer::Kind::Session: break;
  }
  auto adopted = co_await adopt_session(state, std::move(hooks), AuthProvider::Email, std::move(*read->token));
  if (!adopted) co_return base::err(adopted.error());
  base::log::info(kKontoLogTarget, "konto: signed up (no confirmation)");
  co_return SignupResult{false, std::move(*adopted)};
}

// The checks of an address and a code before a code check.
base::Result<std::pair<std::string, std::string>, AuthError> address_and_code(std::string_view email,
                                                                              std::string_view code) {
  auto address = normalize_email(email);
  if (!address) return base::err(AuthError::InvalidEmail);
  auto digits = normalize_code(code);
  // A code that cannot be normalized gives the WrongCode error at once, without using up an
  // attempt at the back end.
  if (!digits) return base::err(AuthError::WrongCode);
  return std::make_pair(std::move(*address), std::move(*digits));
}

// The typed address and code checked here, then at the back end; the session it hands out.
base::Task<Outcome<TokenResponse>> code_check(const AccountState& state, std::string email, std::string code,
                                              CodeKind kind, std::string_view refused_line) {
  // The two strings belong to this coroutine, and the check returns normalized copies, so the
  // request never sees the raw input.
  auto checked = address_and_code(email, code);
  if (!checked) co_return base::err(checked.error());
  co_return mapped(co_await verify_code(state.backend(), std::move(checked->first), std::move(checked->second), kind),
                   refused_line, verify_error_kind);
}

base::Task<Outcome<AuthStatus>> signup_verify_steps(AccountState& state, AccountHooks hooks, std::string email,
                                                    std::string code) {
  auto token = co_await code_check(state, std::move(email), std::move(code), CodeKind::Signup,
                                    "konto: sign-up code refused ({})");
  if (!token) co_return base::err(token.error());
  auto adopted = co_await adopt_session(state, std::move(hooks), AuthProvider::Email, std::move(*token));
  // Only success is logged here; a failed adoption goes back to the caller as it is.
  if (adopted) base::log::info(kKontoLogTarget, "konto: signed in (new account)");
  co_return adopted;
}

base::Task<Outcome<void>> signup_resend_steps(AccountState& state, std::string email) {
  const auto address = normalize_email(email);
  if (!address) co_return base::err(AuthError::InvalidEmail);
  base::json::Value body = email_body(*address);
  body.set("type", "signup");
  co_return co_await send_only(state, "/auth/v1/resend", std::move(body), "konto: sign-up code not resent ({})");
}

base::Task<Outcome<AuthStatus>> password_sign_in_steps(AccountState& state, AccountHooks hooks, std::string email,
                                                       std::string password) {
  const auto address = normalize_email(email);
  if (!address) co_return base::err(AuthError::InvalidEmail);
  // Only an empty password is turned away here. The password_rule check for new passwords is not
  // applied, so an existing password that does not meet it can still be tried at the back end.
  if (password.empty()) co_return base::err(AuthError::WrongPassword);
  base::json::Value body = email_body(*address);
  body.set("password", std::move(password));
  auto token = mapped(token_answer(co_await post(state, token_url(state.backend(), "password"), std::move(body))),
                      "konto: password sign-in refused ({})", auth_error_from_backend);
  if (!token) co_return base::err(token.error());
  auto adopted = co_await adopt_session(state, std::move(hooks), AuthProvider::Email, std::move(*token));
  if (adopted) base::log::info(kKontoLogTarget, "konto: signed in (password)");
  co_return adopted;
}

base::Task<Outcome<void>> email_send_steps(AccountState& state, std::string email) {
  const auto address = normalize_email(email);
  if (!address) co_return base::err(AuthError::InvalidEmail);
  base::json::Value body = email_body(*address);
  // Asks the back end to create an account when the address has none, so this one command serves
  // both new and returning users.
  body.set("create_user", true);
  auto sent = co_await send_only(state, "/auth/v1/otp", std::move(body), "konto: e-mail code not sent ({})");
  if (sent) base::log::info(kKontoLogTarget, "konto: e-mail code sent");
  co_return sent;
}

base::Task<Outcome<AuthStatus>> email_verify_steps(AccountState& state, AccountHooks hooks, std::string email,
                                                   std::string code) {
  auto token = co_await code_check(state, std::move(email), std::move(code), CodeKind::Email,
                                    "konto: e-mail code refused ({})");
  if (!token) co_return base::err(token.error());
  co_return co_await adopt_session_logged(state, std::move(hooks), AuthProvider::Email, std::move(*token),
                                          "konto: signed in (Email)");
}

base::Task<Outcome<void>> recover_send_steps(AccountState& state, std::string email) {
  const auto address = normalize_email(email);
  if (!address) co_return base::err(AuthError::InvalidEmail);
  // Before the request, and not undone when it fails.
  state.recovery_hold().lock()->reset();
  // Once the hold is cleared, a recovery code verified earlier no longer allows a password change:
  // new_password_steps answers WrongCode until a new code has been verified. The lock above was a
  // temporary released at the end of its statement, so it is not held during this wait.
  auto sent = co_await send_only(state, "/auth/v1/recover", email_body(*address), "konto: recovery code not sent ({})");
  if (sent) base::log::info(kKontoLogTarget, "konto: recovery code sent");
  co_return sent;
}

base::Task<Outcome<void>> recover_verify_steps(AccountState& state, std::string email, std::string code) {
  auto token = co_await code_check(state, std::move(email), std::move(code), CodeKind::Recovery,
                                    "konto: recovery code refused ({})");
  if (!token) co_return base::err(token.error());
  const base::WallTime now = state.now();
  // The hold ends at the earlier of two times, both counted from the same now: the fixed hold
  // period or the token's own expiry. If the period were 600 seconds and the token had 300 left,
  // the hold would end after 300. It is computed before the token is moved into the hold.
  const base::WallTime until = std::min(add_seconds(now, kRecoveryHoldSeconds), token_expiry(*token, now));
  *state.recovery_hold().lock() = RecoveryHold{std::move(*token), until};
  // The session is only held, not adopted: the user is not signed in until the new password is
  // accepted, so this command takes no hooks.
  co_return Outcome<void>{};
}

// The held recovery session while it is still good; an expired one is dropped.
std::optional<TokenResponse> live_hold(AccountState& state) {
  // The guard covers the expiry test, the reset and the copy, so no other command can change the
  // hold in between. It is released on return, before the caller awaits anything.
  auto hold = state.recovery_hold().lock();
  if (!*hold) return std::nullopt;
  // The end time itself is already too late: a hold until 100 is dropped when the clock reads 100.
  if ((*hold)->until <= state.now()) {
    hold->reset();
    return std::nullopt;
  }
  // A copy is returned and the hold stays in place, which is what allows another try after a
  // refused password.
  return (*hold)->token;
}

base::Task<Outcome<AuthStatus>> new_password_steps(AccountState& state, AccountHooks hooks, std::string password) {
  // Tested before the hold is looked at, so a weak password changes nothing and can simply be
  // retyped.
  if (auto weak = password_rule(password)) co_return base::err(*weak);
  std::optional<TokenResponse> held = live_hold(state);
  // No hold, or an expired one, is reported as WrongCode, because the way forward is to verify a
  // code again.
  if (!held) co_return base::err(AuthError::WrongCode);
  base::json::Value body = base::json::Value::object();
  body.set("password", std::move(password));
  // Authorized by the held recovery session's access token, not by whatever account the state
  // currently has.
  auto changed = mapped(succeeded(co_await backend_request(state.backend(), project_url(state.backend(), "/auth/v1/user"),
                                                           "PUT", &body, held->access_token)),
                        "konto: new password refused ({})", auth_error_from_backend);
  // Refused, the hold stays: another password can be tried with the same code.
  if (!changed) co_return base::err(changed.error());
  // The password has changed at this point, so the hold is spent even if the adoption below fails;
  // another change by this route needs a new code.
  state.recovery_hold().lock()->reset();
  auto adopted = co_await adopt_session(state, std::move(hooks), AuthProvider::Email, std::move(*held));
  if (adopted) base::log::info(kKontoLogTarget, "konto: password changed; signed in");
  co_return adopted;
}

// Awaits the whole steps coroutine and passes its outcome through log_account_step, so early
// returns for bad input are covered as well as back-end refusals.
template <class T>
base::Task<Outcome<T>> logged(std::string_view step, base::Task<Outcome<T>> steps) {
  co_return log_account_step(step, co_await std::move(steps));
}

}  // namespace

base::Result<SignupAnswer, BackendError> read_signup_answer(std::string_view text) {
  auto tree = base::json::parse(text);
  if (!tree || !tree->is_object() || tree->size() == 0) return base::err(BackendError::bad_response());
  // Tested first because an answer with a session may also contain a user, which would otherwise
  // be read as a code sent. If the token cannot be parsed, the result is a bad response, not a
  // fall-through to the user checks.
  if (tree->find("access_token") != nullptr) {
    auto token = parse_token_response(text);
    if (!token) return base::err(BackendError::bad_response());
    return SignupAnswer{SignupAnswer::Kind::Session, std::move(*token)};
  }
  const base::json::Value* inner = tree->find("user");
  // The user may sit under "user" or be the top-level object itself. Both {"user":{"id":"7"}} and
  // {"id":"7"} lead to the same checks. The reference points into tree, which must outlive it.
  const base::json::Value& user = inner != nullptr && inner->is_object() ? *inner : *tree;
  const base::json::Value* id = user.find("id");
  if (user.size() == 0 || id == nullptr || !id->is_string()) return base::err(BackendError::bad_response());
  const base::json::Value* identities = user.find("identities");
  // Only a present but empty identities array means the address is taken:
  // {"id":"7","identities":[]} gives AlreadyRegistered, while a missing or filled array gives
  // CodeSent.
  if (identities != nullptr && identities->is_array() && identities->size() == 0)
    return SignupAnswer{SignupAnswer::Kind::AlreadyRegistered, std::nullopt};
  return SignupAnswer{SignupAnswer::Kind::CodeSent, std::nullopt};
}

base::Task<Outcome<SignupResult>> auth_signup(AccountState& state, AccountHooks hooks, std::string email,
                                              std::string password) {
  // Not a coroutine itself: it builds the steps task, moving the strings into it, and hands that
  // task to logged. The state is passed by reference and must outlive the returned task.
  return logged(kStepSignup, signup_steps(state, std::move(hooks), std::move(email), std::move(password)));
}

base::Task<Outcome<AuthStatus>> auth_signup_verify(AccountState& state, AccountHooks hooks, std::string email,
                                                   std::string code) {
  return logged(kStepSignupVerify, signup_verify_steps(state, std::move(hooks), std::move(email), std::move(code)));
}

base::Task<Outcome<void>> auth_signup_resend(AccountState& state, std::string email) {
  return logged(kStepSignupResend, signup_resend_steps(state, std::move(email)));
}

base::Task<Outcome<AuthStatus>> auth_password_sign_in(AccountState& state, AccountHooks hooks, std::string email,
                                                      std::string password) {
  return logged(kStepPasswordSignIn,
                password_sign_in_steps(state, std::move(hooks), std::move(email), std::move(password)));
}

base::Task<Outcome<void>> auth_email_send(AccountState& state, std::string email) {
  return logged(kStepEmailSend, email_send_steps(state, std::move(email)));
}

base::Task<Outcome<AuthStatus>> auth_email_verify(AccountState& state, AccountHooks hooks, std::string email,
                                                  std::string code) {
  return logged(kStepEmailVerify, email_verify_steps(state, std::move(hooks), std::move(email), std::move(code)));
}

base::Task<Outcome<void>> auth_recover_send(AccountState& state, std::string email) {
  return logged(kStepRecoverSend, recover_send_steps(state, std::move(email)));
}

base::Task<Outcome<void>> auth_recover_verify(AccountState& state, std::string email, std::string code) {
  return logged(kStepRecoverVerify, recover_verify_steps(state, std::move(email), std::move(code)));
}

base::Task<Outcome<AuthStatus>> auth_new_password(AccountState& state, AccountHooks hooks, std::string password) {
  return logged(kStepNewPassword, new_password_steps(state, std::move(hooks), std::move(password)));
}

base::Task<Outcome<SignupResult>> kvisl_auth_signup(shell::App& app, std::string email, std::string password) {
  return auth_signup(account_state(), app_account_hooks(app), std::move(email), std::move(password));
}

base::Task<Outcome<AuthStatus>> kvisl_auth_signup_verify(shell::App& app, std::string email, std::string code) {
  return auth_signup_verify(account_state(), app_account_hooks(app), std::move(email), std::move(code));
}

// Takes no app, since resending a code adopts no session and so has no account change to announce.
base::Task<Outcome<void>> kvisl_auth_signup_resend(std::string email) {
  return auth_signup_resend(account_state(), std::move(email));
}

base::Task<Outcome<AuthStatus>> kvisl_auth_password_sign_in(shell::App& app, std::string email,
                                                            std::string password) {
  return auth_password_sign_in(account_state(), app_account_hooks(app), std::move(email), std::move(password));
}

base::Task<Outcome<void>> kvisl_auth_email_send(std::string email) {
  return auth_email_send(account_state(), std::move(email));
}

base::Task<Outcome<AuthStatus>> kvisl_auth_email_verify(shell::App& app, std::string email, std::string code) {
  return auth_email_verify(account_state(), app_account_hooks(app), std::move(email), std::move(code));
}

base::Task<Outcome<void>> kvisl_auth_recover_send(std::string email) {
  return auth_recover_send(account_state(), std::move(email));
}

base::Task<Outcome<void>> kvisl_auth_recover_verify(std::string email, std::string code) {
  return auth_recover_verify(account_state(), std::move(email), std::move(code));
}

// Needs the app's hooks although it only takes a password: success also signs the user in with the
// held session.
base::Task<Outcome<AuthStatus>> kvisl_auth_new_password(shell::App& app, std::string password) {
  return auth_new_password(account_state(), app_account_hooks(app), std::move(password));
}

}  // namespace kvisl::konto
