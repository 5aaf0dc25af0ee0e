// The sign-in commands without a browser against the fake back end: the local checks, the bodies
// sent, how each answer reads, the step lines, a credential store that refuses the session, and
// the recovery hold on a manual clock.
#include <gtest/gtest.h>

#include <functional>

#include "konto_fixture.hpp"
#include "2_tools/konto/sign_in.hpp"
#include "base/log.hpp"

namespace kvisl::konto {
namespace {

using namespace std::chrono_literals;
using fakes::BackendReply;
using konto_test::run;
using konto_test::refused;
using konto_test::token_reply;

// An address as a user may type it, with spaces around it and capitals. Trimmed and in lower case
// it equals kAddress, which is what requests must carry.
constexpr std::string_view kTyped = "  S3cr-Ada@Example.NO ";
constexpr std::string_view kAddress = "s3cr-ada@example.no";
// Long enough to pass the local length check, so a test that uses it gets as far as the back end
// or the hold.
constexpr std::string_view kPassword = "s3cr-passord-1";

// Commands are judged from three sides: the result they return, the request the back end recorded
// and the lines in the log.
class SignIn : public konto_test::LoggedAccountTest {
 protected:
  // Gives the newest step line, as the log collects the lines of all commands in a test. With no
  // line at all it gives an empty string, because back() on an empty vector is undefined.
  std::string last_step() const {
    const auto lines = log_->messages(kAccountStepTarget);
    return lines.empty() ? std::string() : lines.back();
  }
  // The one request sent to the path, its body parsed.
  base::json::Value body_sent(std::string_view path, std::string_view query = {}) const {
    // The path is compared as a prefix. The query is compared when one is given, which separates
    // the grants that share the token path.
    std::vector<fakes::RecordedRequest> sent;
    for (auto& r : backend_.requests())
      if (r.target.rfind(path, 0) == 0 && (query.empty() || r.query == query)) sent.push_back(r);
    // ASSERT cannot be used in a function that returns a value, so the count is checked with
    // EXPECT and the next line keeps an empty list from being indexed.
    EXPECT_EQ(sent.size(), 1u) << path;
    if (sent.empty()) return {};
    return base::json::parse(sent[0].body).value();
  }
  // Expected bodies are parsed as well, so the comparison is between values and spacing does not
  // matter.
  static base::json::Value json(std::string_view text) { return base::json::parse(text).value(); }

  // Password, sign-up and e-mail code sign-ins all report Email as the provider, so one expected
  // status serves them.
  AuthStatus signed_in_status() const { return AuthStatus{true, std::string(kAddress), AuthProvider::Email}; }
};

// ---- local checks

TEST_F(SignIn, InputThatFailsTheLocalChecksSendsNothing) {
  // The wide password has 37 characters, more than enough for the lower limit, but 74 bytes. It is
  // refused because the upper limit counts bytes.
  const std::string nine(9, 'x'), wide = [] {
    std::string s;
    for (int i = 0; i < 37; ++i) s += "ø";  // 37 characters, 74 bytes
    return s;
  }();
  struct Case {
    std::string_view what;
    // Held as a function so that the command runs in the loop, next to its checks, and not while
    // the table is being built.
    std::function<base::Result<void, AuthError>()> call;
    AuthError error;
    std::string_view step;
  };
  // The commands return different result types. Keeping just the error lets them share one table.
  const auto drop = [](auto r) -> base::Result<void, AuthError> {
    if (!r) return base::err(r.error());
    return {};
  };
  // Some rows fail two checks and so fix their order. The address without a dot comes with a
  // nine-character password and gives InvalidEmail, so the address is checked first. The 74-byte
  // password is tried without a hold and gives WeakPassword, so the password is checked before the
  // hold.
  const Case cases[] = {
      {"two at signs", [&] { return drop(run(rt_, auth_signup(*state_, hooks(), "s3cr@a@b.no", std::string(kPassword)))); },
       AuthError::InvalidEmail, "sign-up"},
      {"no dot after the at sign", [&] { return drop(run(rt_, auth_signup(*state_, hooks(), "s3cr@localhost", nine))); },
       AuthError::InvalidEmail, "sign-up"},
      {"nine characters", [&] { return drop(run(rt_, auth_signup(*state_, hooks(), std::string(kTyped), nine))); },
       AuthError::WeakPassword, "sign-up"},
      {"five digits", [&] { return drop(run(rt_, auth_signup_verify(*state_, hooks(), std::string(kTyped), "12345"))); },
       AuthError::WrongCode, "sign-up code check"},
      {"eleven digits",
       [&] { return drop(run(rt_, auth_signup_verify(*state_, hooks(), std::string(kTyped), "12345678901"))); },
       AuthError::WrongCode, "sign-up code check"},
      {"a letter", [&] { return drop(run(rt_, auth_email_verify(*state_, hooks(), std::string(kTyped), "12a456"))); },
       AuthError::WrongCode, "e-mail code check"},
      {"resend, bad address", [&] { return run(rt_, auth_signup_resend(*state_, "s3cr")); }, AuthError::InvalidEmail,
       "sign-up code again"},
      {"empty password", [&] { return drop(run(rt_, auth_password_sign_in(*state_, hooks(), std::string(kTyped), ""))); },
       AuthError::WrongPassword, "password sign-in"},
      {"code to a bad address", [&] { return run(rt_, auth_email_send(*state_, "s3cr@@x.no")); },
       AuthError::InvalidEmail, "e-mail code"},
      {"recovery, bad address", [&] { return run(rt_, auth_recover_send(*state_, "s3cr")); }, AuthError::InvalidEmail,
       "reset code"},
      {"recovery code, letter", [&] { return run(rt_, auth_recover_verify(*state_, std::string(kTyped), "x23456")); },
       AuthError::WrongCode, "reset code check"},
      {"new password, 74 bytes", [&] { return drop(run(rt_, auth_new_password(*state_, hooks(), wide))); },
       AuthError::WeakPassword, "new password"},
      {"new password without a hold",
       [&] { return drop(run(rt_, auth_new_password(*state_, hooks(), std::string(kPassword)))); },
       AuthError::WrongCode, "new password"},
  };
  for (const Case& c : cases) {
    const auto outcome = c.call();
    ASSERT_FALSE(outcome) << c.what;
    EXPECT_EQ(outcome.error(), c.error) << c.what;
    // A command that is turned down locally still writes its step line, so the log shows the
    // attempt although no request was made.
    EXPECT_EQ(last_step(), fmt::format("konto: {}: {}", c.step, auth_error_log_name(c.error))) << c.what;
  }
  // Checked once after the loop, since a request from any of the rows would still be in the
  // record.
  EXPECT_TRUE(backend_.requests().empty());
  EXPECT_TRUE(announced().empty());
}

// ---- sign-up

TEST_F(SignIn, TheSignUpAnswerReadsAsCodeSentAlreadyRegisteredOrAFault) {
  struct Case {
    BackendReply reply;
    std::optional<AuthError> error;  // none: code sent
  };
  // Status 200 alone does not mean that a code was mailed. An empty identities array, at the top
  // or inside user, means the address is taken; a missing one or one that is no array counts as
  // code sent. An access token with an empty refresh token is a fault, as is an answer without an
  // id in text form.
  const Case cases[] = {
      {BackendReply::json(200, R"({"id":"u1","identities":[]})"), AuthError::AlreadyRegistered},
      {BackendReply::json(200, R"({"user":{"id":"u1","identities":[]}})"), AuthError::AlreadyRegistered},
      {BackendReply::json(200, R"({"id":"u1","identities":[{"id":"i"}]})"), std::nullopt},
      {BackendReply::json(200, R"({"id":"u1"})"), std::nullopt},
      {BackendReply::json(200, R"({"id":"u1","identities":"none"})"), std::nullopt},
      {BackendReply::json(200, R"({"access_token":"s3cr-A","refresh_token":"","user":{"id":"u1"}})"), AuthError::Server},
      {BackendReply::json(200, "{}"), AuthError::Server},
      {BackendReply::json(200, "[]"), AuthError::Server},
      {BackendReply::json(200, R"({"id":7})"), AuthError::Server},
      {BackendReply::json(200, "not json"), AuthError::Server},
      {refused(422, "user_already_exists"), AuthError::AlreadyRegistered},
      {refused(422, "weak_password"), AuthError::WeakPassword},
      {refused(429, "over_request_rate_limit"), AuthError::RateLimited},
  };
  for (const Case& c : cases) {
    // One answer is queued right before the command that reads it, so each row is matched with its
    // own reply.
    backend_.script_signup({c.reply});
    const auto outcome = run(rt_, auth_signup(*state_, hooks(), std::string(kTyped), std::string(kPassword)));
    if (c.error) {
      ASSERT_FALSE(outcome) << c.reply.body;
      EXPECT_EQ(outcome.error(), *c.error) << c.reply.body;
      EXPECT_EQ(last_step(), fmt::format("konto: sign-up: {}", auth_error_log_name(*c.error)));
    } else {
      ASSERT_TRUE(outcome) << c.reply.body;
      // true says that a code has to be confirmed first, so the status that goes with it is signed
      // out.
      EXPECT_EQ(*outcome, (SignupResult{true, AuthStatus{}}));
      // Fixes the JSON form: the empty fields are written as null and not left out.
      EXPECT_EQ(base::json::to_string(*outcome),
                R"({"confirm":true,"status":{"signed_in":false,"email":null,"provider":null}})");
      EXPECT_EQ(last_step(), "konto: sign-up: ok");
    }
  }
  // This covers the row with an access token too: a session that lacks its refresh token must not
  // be kept in part.
  EXPECT_FALSE(state_->current_account());
  EXPECT_TRUE(announced().empty());
  const auto sent = backend_.requests();
  ASSERT_FALSE(sent.empty());
  // The address is normalised before it is sent, while the password goes out unchanged.
  EXPECT_EQ(json(sent[0].body), json(R"({"email":"s3cr-ada@example.no","password":"s3cr-passord-1"})"));
}

TEST_F(SignIn, ASignUpAnsweredWithASessionSignsInAtOnce) {
  backend_.script_signup({token_reply("s3cr-A", "s3cr-refresh-1")});
  const auto outcome = run(rt_, auth_signup(*state_, hooks(), std::string(kTyped), std::string(kPassword)));
  ASSERT_TRUE(outcome);
  // false says that nothing is left to confirm. The session in the answer is adopted at once, with
  // the same announcement and refresher as any other sign-in.
  EXPECT_EQ(*outcome, (SignupResult{false, signed_in_status()}));
  EXPECT_EQ(announced(), std::vector<AuthStatus>{signed_in_status()});
  EXPECT_EQ(refreshers_, std::vector<std::uint64_t>{state_->generation()});
  EXPECT_TRUE(log_->contains("konto: signed up (no confirmation)"));

  // Signed in, a sign-up that mails a code still answers signed out and announces nothing.
  backend_.script_signup({BackendReply::json(200, R"({"id":"u2"})")});
  const auto second = run(rt_, auth_signup(*state_, hooks(), "s3cr-other@example.no", std::string(kPassword)));
  ASSERT_TRUE(second);
  // The status belongs to the sign-up and not to the account in use, so it reads signed out
  // although user-1 is still signed in.
  EXPECT_EQ(second->status, AuthStatus{});
  EXPECT_EQ(state_->current_account()->user_id, "user-1");
  // Still the one announcement from the first sign-up, because the second changed nothing for the
  // signed-in user.
  EXPECT_EQ(announced().size(), 1u);
}

// ---- codes, resend, password sign-in

TEST_F(SignIn, EachCommandSendsTheNormalisedAddressAndCode) {
  backend_.script_verify({token_reply("s3cr-A", "s3cr-refresh-1")});
  // A code may be typed in groups. The space is removed before the digits are checked and sent.
  ASSERT_TRUE(run(rt_, auth_signup_verify(*state_, hooks(), std::string(kTyped), "123 456")));
  EXPECT_EQ(body_sent("/auth/v1/verify"), json(R"({"type":"signup","email":"s3cr-ada@example.no","token":"123456"})"));
  EXPECT_EQ(last_step(), "konto: sign-up code check: ok");
  EXPECT_TRUE(log_->contains("konto: signed in (new account)"));

  // The body is not JSON, and the command still succeeds: for a resend the status decides.
  backend_.script_resend({BackendReply::json(200, "whatever")});
  EXPECT_TRUE(run(rt_, auth_signup_resend(*state_, std::string(kTyped))));
  EXPECT_EQ(body_sent("/auth/v1/resend"), json(R"({"type":"signup","email":"s3cr-ada@example.no"})"));
  EXPECT_EQ(last_step(), "konto: sign-up code again: ok");

  backend_.script_token("password", {token_reply("s3cr-B", "s3cr-refresh-2")});
  // Three spaces are a valid password here. The local check refuses an empty one, and passwords
  // are not trimmed, since that would change what the user chose.
  ASSERT_EQ(run(rt_, auth_password_sign_in(*state_, hooks(), std::string(kTyped), "   ")), signed_in_status());
  EXPECT_EQ(body_sent("/auth/v1/token", "grant_type=password"), json(R"({"email":"s3cr-ada@example.no","password":"   "})"));
  EXPECT_EQ(last_step(), "konto: password sign-in: ok");

  backend_.script_otp({BackendReply::json(200, "")});
  EXPECT_TRUE(run(rt_, auth_email_send(*state_, std::string(kTyped))));
  // create_user lets an address without an account sign in by code as well, so this command also
  // serves new users.
  EXPECT_EQ(body_sent("/auth/v1/otp"), json(R"({"email":"s3cr-ada@example.no","create_user":true})"));
  EXPECT_TRUE(log_->contains("konto: e-mail code sent"));

  backend_.script_recover({BackendReply::json(200, "{}")});
  EXPECT_TRUE(run(rt_, auth_recover_send(*state_, std::string(kTyped))));
  EXPECT_EQ(body_sent("/auth/v1/recover"), json(R"({"email":"s3cr-ada@example.no"})"));
  EXPECT_EQ(last_step(), "konto: reset code: ok");
}

TEST_F(SignIn, FailedAnswersMapToTheCommandsErrors) {
  struct Case {
    std::string_view what;
    // Picks the endpoint that gets the reply. Script, call and reply are separate fields, so rows
    // can combine them freely.
    std::function<void(const BackendReply&)> script;
    std::function<base::Result<void, AuthError>()> call;
    BackendReply reply;
    AuthError error;
    std::string_view line;  // the info line before the step line
  };
  const auto drop = [](auto r) -> base::Result<void, AuthError> {
    if (!r) return base::err(r.error());
    return {};
  };
  // Each of these queues a single answer for its endpoint, used up by the one call that follows.
  const auto verify = [&](const BackendReply& r) { backend_.script_verify({r}); };
  const auto otp = [&](const BackendReply& r) { backend_.script_otp({r}); };
  const auto signin = [&](const BackendReply& r) { backend_.script_token("password", {r}); };
  const auto resend = [&](const BackendReply& r) { backend_.script_resend({r}); };
  const auto signup_verify = [&] { return drop(run(rt_, auth_signup_verify(*state_, hooks(), std::string(kTyped), "123456"))); };
  // The rows with this call expect the back end's errors, so a code with a hyphen has to pass the
  // local check.
  const auto email_verify = [&] { return drop(run(rt_, auth_email_verify(*state_, hooks(), std::string(kTyped), "123-456"))); };
  const auto email_send = [&] { return run(rt_, auth_email_send(*state_, std::string(kTyped))); };
  const auto password = [&] {
    return drop(run(rt_, auth_password_sign_in(*state_, hooks(), std::string(kTyped), std::string(kPassword))));
  };
  // The code in the answer can outweigh the status: 403 reads as WrongCode with otp_expired but as
  // RateLimited with over_request_rate_limit. Status 429 is logged as Unavailable and still gives
  // RateLimited, with or without a code. An answer of 200 that lacks the refresh token is a
  // BadResponse and gives Server.
  const Case cases[] = {
      {"code used", verify, signup_verify, refused(403, "otp_expired"), AuthError::WrongCode,
       "konto: sign-up code refused (Rejected { status: 403, code: Some(\"otp_expired\") })"},
      {"server down", verify, signup_verify, BackendReply::json(500, "{}"), AuthError::Server,
       "konto: sign-up code refused (Unavailable { status: 500 })"},
      {"too many checks", verify, email_verify, refused(403, "over_request_rate_limit"), AuthError::RateLimited,
       "konto: e-mail code refused (Rejected { status: 403, code: Some(\"over_request_rate_limit\") })"},
      {"bad gateway", verify, email_verify, BackendReply::json(502, "{}"), AuthError::Server,
       "konto: e-mail code refused (Unavailable { status: 502 })"},
      {"incomplete token", verify, email_verify, BackendReply::json(200, R"({"access_token":"s3cr-A"})"),
       AuthError::Server, "konto: e-mail code refused (BadResponse)"},
      {"mail limit", otp, email_send, BackendReply::json(429, "{}"), AuthError::RateLimited,
       "konto: e-mail code not sent (Unavailable { status: 429 })"},
      {"mailer refuses", otp, email_send, refused(422, "email_address_not_authorized"), AuthError::EmailNotSetUp,
       "konto: e-mail code not sent (Rejected { status: 422, code: Some(\"email_address_not_authorized\") })"},
      {"codes off", otp, email_send, refused(422, "otp_disabled"), AuthError::Denied,
       "konto: e-mail code not sent (Rejected { status: 422, code: Some(\"otp_disabled\") })"},
      {"address refused", otp, email_send, refused(400, "validation_failed"), AuthError::InvalidEmail,
       "konto: e-mail code not sent (Rejected { status: 400, code: Some(\"validation_failed\") })"},
      {"wrong password", signin, password, refused(400, "invalid_credentials"), AuthError::WrongPassword,
       "konto: password sign-in refused (Rejected { status: 400, code: Some(\"invalid_credentials\") })"},
      {"unconfirmed", signin, password, refused(400, "email_not_confirmed"), AuthError::EmailNotConfirmed,
       "konto: password sign-in refused (Rejected { status: 400, code: Some(\"email_not_confirmed\") })"},
      {"resend limit", resend, [&] { return run(rt_, auth_signup_resend(*state_, std::string(kTyped))); },
       BackendReply::json(429, "{}"), AuthError::RateLimited, "konto: sign-up code not resent (Unavailable { status: 429 })"},
  };
  for (const Case& c : cases) {
    c.script(c.reply);
    // Without this a line left by an earlier row could satisfy the check below.
    log_->clear();
    const auto outcome = c.call();
    ASSERT_FALSE(outcome) << c.what;
    EXPECT_EQ(outcome.error(), c.error) << c.what;
    EXPECT_TRUE(log_->contains(c.line)) << c.what << ": " << testing::PrintToString(log_->messages());
    // The step's name differs from row to row, so just the part after the last colon is compared:
    // "konto: e-mail code check: WrongCode" gives "WrongCode".
    EXPECT_EQ(last_step().substr(last_step().rfind(": ") + 2), auth_error_log_name(c.error)) << c.what;
  }
  EXPECT_TRUE(announced().empty());
  EXPECT_FALSE(state_->current_account());
}

TEST_F(SignIn, TheEmailCodeSignsInAndReplacesTheSessionBefore) {
  backend_.script_token("password", {token_reply("s3cr-A", "s3cr-refresh-1")});
  ASSERT_TRUE(run(rt_, auth_password_sign_in(*state_, hooks(), std::string(kTyped), std::string(kPassword))));
  // Another user's id and address, so the check below can tell a replaced session from one that
  // was merely renewed.
  backend_.script_verify({BackendReply::json(200, fakes::token_json({.access_token = "s3cr-B",
                                                                     .refresh_token = "s3cr-refresh-2",
                                                                     .user_id = "user-2",
                                                                     .email = "s3cr-bea@example.no"}))});
  const auto outcome = run(rt_, auth_email_verify(*state_, hooks(), "s3cr-bea@example.no", "123456"));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, (AuthStatus{true, "s3cr-bea@example.no", AuthProvider::Email}));
  // The provider is written in lower case for the JSON, while the log line below uses the
  // capitalised name.
  EXPECT_EQ(base::json::to_string(*outcome), R"({"signed_in":true,"email":"s3cr-bea@example.no","provider":"email"})");
  EXPECT_EQ(state_->current_account()->user_id, "user-2");
  // One announcement for each sign-in: replacing a session does not announce a signed-out state in
  // between.
  EXPECT_EQ(announced().size(), 2u);
  EXPECT_EQ(refreshers_.size(), 2u);
  // The newest refresher has to carry the present generation, or it would be working for a session
  // that is gone.
  EXPECT_EQ(refreshers_.back(), state_->generation());
  EXPECT_TRUE(log_->contains("konto: signed in (Email)"));
  EXPECT_EQ(body_sent("/auth/v1/verify"), json(R"({"type":"email","email":"s3cr-bea@example.no","token":"123456"})"));
  EXPECT_EQ(last_step(), "konto: e-mail code check: ok");
}

TEST_F(SignIn, ACredentialStoreThatRefusesTheSessionGivesKeychainAndAnnouncesNothing) {
  // Set once for both sign-ins below, so the password and the code path meet the same refusal.
  system_.fail(platform::SimulatedCredentialStore::Op::Write, 1312);
  backend_.script_token("password", {token_reply("s3cr-A", "s3cr-refresh-1")});
  const auto password = run(rt_, auth_password_sign_in(*state_, hooks(), std::string(kTyped), std::string(kPassword)));
  ASSERT_FALSE(password);
  // The server accepted the password, but a session that cannot be stored would be lost at the
  // next start, so the whole sign-in fails.
  EXPECT_EQ(password.error(), AuthError::Keychain);
  EXPECT_EQ(last_step(), "konto: password sign-in: Keychain");

  backend_.script_verify({token_reply("s3cr-A", "s3cr-refresh-1")});
  const auto code = run(rt_, auth_email_verify(*state_, hooks(), std::string(kTyped), "123456"));
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error(), AuthError::Keychain);
  EXPECT_EQ(last_step(), "konto: e-mail code check: Keychain");
  // The success line may not be written before the store has taken the session.
  EXPECT_FALSE(log_->contains("konto: signed in (Email)"));
  EXPECT_TRUE(announced().empty());
  // A refresher started here would try to renew a session that nobody holds.
  EXPECT_TRUE(refreshers_.empty());
  EXPECT_FALSE(state_->current_account());
}

// ---- recovery

TEST_F(SignIn, TheRecoveryHoldLastsTenMinutesOrUntilTheTokenExpires) {
  // Puts a new hold in place whose token lives for the given number of seconds. A failed ASSERT
  // leaves just this lambda, not the test.
  const auto check_code = [&](std::int64_t expires_in) {
    backend_.script_verify({token_reply("s3cr-R", "s3cr-refresh-R", expires_in)});
    ASSERT_TRUE(run(rt_, auth_recover_verify(*state_, std::string(kTyped), "123456")));
    EXPECT_EQ(last_step(), "konto: reset code check: ok");
    EXPECT_FALSE(state_->current_account()) << "nobody is signed in by the code";
  };
  const auto new_password = [&] { return run(rt_, auth_new_password(*state_, hooks(), std::string(kPassword))); };

  check_code(3600);
  // The hold ends at the earlier of ten minutes and the token's expiry: 600 s against 3600 s gives
  // 600 s. The lock is released at the end of the statement, so the next command can take it.
  EXPECT_EQ(state_->recovery_hold().lock()->value().until, clock_.wall() + 600s);
  clock_.advance(601s);
  // An expired hold gives the same error as a wrong code, since in both cases the user has to ask
  // for a new one.
  EXPECT_EQ(new_password().error(), AuthError::WrongCode);
  EXPECT_FALSE(*state_->recovery_hold().lock()) << "the expired hold is dropped";

  check_code(300);
  // Here the token is the shorter one: 300 s against 600 s gives 300 s.
  EXPECT_EQ(state_->recovery_hold().lock()->value().until, clock_.wall() + 300s);
  // Stops exactly at the hold's end. The refusal that follows shows that the last moment is not
  // included.
  clock_.advance(300s);
  EXPECT_EQ(new_password().error(), AuthError::WrongCode);
}

TEST_F(SignIn, ARefusedPasswordKeepsTheHoldForTheNextTry) {
  backend_.script_verify({token_reply("s3cr-R", "s3cr-refresh-R")});
  ASSERT_TRUE(run(rt_, auth_recover_verify(*state_, std::string(kTyped), "123 456")));
  EXPECT_EQ(body_sent("/auth/v1/verify"), json(R"({"type":"recovery","email":"s3cr-ada@example.no","token":"123456"})"));

  // The answers are used in order: the first try is refused, the second accepted.
  backend_.script_user_update({refused(422, "weak_password"), BackendReply::json(200, R"({"id":"user-1"})")});
  // This password passes the local length check, so the refusal comes from the server and the hold
  // has really been used for a request.
  const auto weak = run(rt_, auth_new_password(*state_, hooks(), "s3cr-passord"));
  ASSERT_FALSE(weak);
  EXPECT_EQ(weak.error(), AuthError::WeakPassword);
  EXPECT_TRUE(log_->contains("konto: new password refused (Rejected { status: 422, code: Some(\"weak_password\") })"));
  // If the hold went with the first refusal, the user would need a new code just to choose a
  // better password.
  EXPECT_TRUE(*state_->recovery_hold().lock());

  const auto changed = run(rt_, auth_new_password(*state_, hooks(), std::string(kPassword)));
  ASSERT_TRUE(changed);
  // The token from the code check becomes the session once the password is changed, so the user
  // does not have to sign in again.
  EXPECT_EQ(*changed, signed_in_status());
  // The hold has done its work and must not allow another password change.
  EXPECT_FALSE(*state_->recovery_hold().lock());
  EXPECT_EQ(announced(), std::vector<AuthStatus>{signed_in_status()});
  EXPECT_TRUE(log_->contains("konto: password changed; signed in"));
  EXPECT_EQ(last_step(), "konto: new password: ok");
  // Both tries are collected, the refused one included, so the second request is at index 1.
  std::vector<fakes::RecordedRequest> puts;
  for (auto& r : backend_.requests())
    if (r.method == "PUT") puts.push_back(r);
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(json(puts[1].body), json(R"({"password":"s3cr-passord-1"})"));
  // Nobody is signed in at this point. The request is authorised by the token from the hold.
  EXPECT_EQ(puts[1].header("authorization"), "Bearer s3cr-R");
  EXPECT_EQ(backend_.count("/auth/v1/verify"), 1u) << "no new code";
}

// Asking for a new code gives up the old one. The hold must therefore go whatever the server
// answers, or the earlier code could still set a password.
TEST_F(SignIn, AskingForANewCodeDropsTheHoldEvenWhenTheRequestFails) {
  backend_.script_verify({token_reply("s3cr-R", "s3cr-refresh-R")});
  // Puts a valid hold in place first; without it the check at the end would pass for no reason.
  ASSERT_TRUE(run(rt_, auth_recover_verify(*state_, std::string(kTyped), "123456")));
  backend_.script_recover({BackendReply::json(500, "{}")});
  const auto sent = run(rt_, auth_recover_send(*state_, std::string(kTyped)));
  ASSERT_FALSE(sent);
  // The failure is still reported to the caller, although the hold has been dropped.
  EXPECT_EQ(sent.error(), AuthError::Server);
  EXPECT_FALSE(*state_->recovery_hold().lock());
  EXPECT_TRUE(log_->contains("konto: recovery code not sent (Unavailable { status: 500 })"));
}

}  // namespace
}  // namespace kvisl::konto
