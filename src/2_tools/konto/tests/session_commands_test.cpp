// Sign-out, the sign-in state, the first name and the Apple probe against the fake back end: the
// logout's query and bearer, sign-outs without a token or without anyone, a store that refuses,
// the name's normalising, and the probe's answers with its cache on the manual clock.
#include <gtest/gtest.h>

#include "browser_fixture.hpp"
#include "2_tools/konto/session_commands.hpp"
#include "base/log.hpp"
#include "base/testing/await.hpp"

namespace kvisl::konto {
namespace {

using namespace std::chrono_literals;
using fakes::BackendReply;
using konto_test::run;

class AroundSignIn : public konto_test::LoggedAccountTest {
 protected:
  // Signed in with a token, as after a sign-in in this run.
  void sign_in(std::string access = "s3cr-access-old") {
    auto token = parse_token_response(fakes::token_json(
        {.access_token = std::move(access), .refresh_token = "s3cr-refresh", .email = "s3cr-ada@example.no"}));
    ASSERT_TRUE(token);
    ASSERT_TRUE(state_->keep_session(AuthProvider::Google, *token, clock_.wall()));
  }
  std::vector<fakes::RecordedRequest> sent(std::string_view path) const {
    std::vector<fakes::RecordedRequest> out;
    for (auto& r : backend_.requests())
      if (r.target == path) out.push_back(r);
    return out;
  }
  bool stored_session() {
    auto entry = account_credential_store(&system_);
    return load_stored_session(*entry).value().has_value();
  }
  // The detached logout has reached the back end, which records each request as it arrives.
  ::testing::AssertionResult logout_sent() {
    return base::testing::await_state(
        "the detached logout's request", [&] { return backend_.count("/auth/v1/logout") >= 1; },
        [&] {
          std::string seen = "the back end's requests:";
          for (const auto& r : backend_.requests()) seen += " " + r.method + " " + r.target;
          return seen;
        });
  }
};

TEST_F(AroundSignIn, SignOutEndsAWaitingBrowserSignInAndTellsTheBackEnd) {
  backend_.script_logout({BackendReply::json(204, "")});
  sign_in();
  konto_test::BrowserRecord browser;
  auto waiting = rt_.spawn(auth_start(*state_, hooks(), browser.links(), AuthProvider::Google, {.ports = {0}}));
  ASSERT_TRUE(browser.await_opened());

  const auto result = run(rt_, auth_sign_out(*state_, hooks()));
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, AuthStatus{});
  auto ended = std::move(waiting).wait();
  ASSERT_TRUE(ended);
  ASSERT_FALSE(*ended);
  EXPECT_EQ(ended->error(), AuthError::Cancelled);

  ASSERT_TRUE(logout_sent());
  const auto logout = sent("/auth/v1/logout");
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(logout[0].method, "POST");
  EXPECT_EQ(logout[0].query, "scope=local");
  EXPECT_EQ(logout[0].header("authorization"), "Bearer s3cr-access-old");
  EXPECT_EQ(logout[0].body, "");
  EXPECT_EQ(announced(), std::vector<AuthStatus>{AuthStatus{}});
  EXPECT_FALSE(stored_session());
  EXPECT_TRUE(log_->contains("konto: signed out"));
  EXPECT_FALSE(log_->contains("skipped"));
}

TEST_F(AroundSignIn, SignOutWithNobodyOrNoTokenSendsNothing) {
  // Nobody signed in: announced all the same.
  auto nobody = run(rt_, auth_sign_out(*state_, hooks()));
  ASSERT_TRUE(nobody);
  EXPECT_EQ(*nobody, AuthStatus{});
  EXPECT_EQ(announced().size(), 1u);
  EXPECT_TRUE(log_->contains("konto: signed out"));

  // Right after a restart: the stored session goes, no request (no token was ever held).
  store("s3cr-refresh-stored");
  auto fresh_state = std::make_unique<AccountState>(
      AccountEnv{account_credential_store(&system_), konto_test::config_for(backend_), &rt_});
  auto restarted = run(rt_, auth_sign_out(*fresh_state, hooks()));
  ASSERT_TRUE(restarted);
  EXPECT_FALSE(restarted->signed_in);
  EXPECT_FALSE(stored_session());
  // Nothing is to be sent, so there is no event to await: a pause for a request sent wrongly to arrive.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(backend_.requests().empty());
}

TEST_F(AroundSignIn, RefusedLogoutChangesNothingForTheUser) {
  backend_.script_logout({konto_test::refused(401, "session_not_found")});
  sign_in();
  const auto result = run(rt_, auth_sign_out(*state_, hooks()));
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->signed_in);
  // The refusal's line is the detached logout's last step.
  ASSERT_TRUE(lines_->await_line("konto: server sign-out skipped"));
  EXPECT_EQ(log_->messages(kKontoLogTarget).back(),
            "konto: server sign-out skipped (Rejected { status: 401, code: Some(\"session_not_found\") })");
  EXPECT_FALSE(log_->contains(konto_test::kSecretMark));
}

TEST_F(AroundSignIn, StoreThatKeepsTheSessionIsKeychainButSignedOutInMemory) {
  backend_.script_logout({BackendReply::json(204, "")});
  sign_in();
  system_.fail(platform::SimulatedCredentialStore::Op::Remove, 5);
  const auto result = run(rt_, auth_sign_out(*state_, hooks()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AuthError::Keychain);
  EXPECT_FALSE(state_->auth_status().signed_in);
  EXPECT_EQ(announced(), std::vector<AuthStatus>{AuthStatus{}});
  ASSERT_TRUE(logout_sent());
  system_.clear_failures();
}

TEST_F(AroundSignIn, StatusLoadsTheStoredSessionWithoutNetwork) {
  store("s3cr-refresh-stored");
  const AuthStatus status = run(rt_, auth_status_loaded(*state_));
  EXPECT_EQ(status, (AuthStatus{true, "s3cr-ada@example.no", AuthProvider::Email}));
  EXPECT_TRUE(backend_.requests().empty());
  EXPECT_TRUE(announced().empty());
}

TEST_F(AroundSignIn, FirstNameIsNormalisedAndSavedWithTheAccount) {
  EXPECT_EQ(normalize_first_name(" \t Ada \t\t  Marie  "), "Ada Marie");
  EXPECT_EQ(normalize_first_name(std::string(50, 'a')), std::string(40, 'a'));
  EXPECT_EQ(normalize_first_name(std::string(45, 'x') + " y"), std::string(40, 'x'));
  EXPECT_EQ(normalize_first_name(" \t\u00a0 "), std::nullopt);
  EXPECT_EQ(normalize_first_name("ada@example.no"), std::nullopt);
  EXPECT_EQ(normalize_first_name("Ada@"), std::nullopt);
  // The check reads the name as it would be stored: an at sign past the cut is gone with it.
  EXPECT_EQ(normalize_first_name(std::string(45, 'x') + "@"), std::string(40, 'x'));

  // Signed out: false, nothing sent.
  EXPECT_FALSE(run(rt_, auth_lagre_fornavn(*state_, "Ada")));
  EXPECT_TRUE(backend_.requests().empty());

  backend_.add_user("s3cr-access-old", "user-1");
  backend_.add_auth_user_endpoint();
  sign_in();
  EXPECT_FALSE(run(rt_, auth_lagre_fornavn(*state_, "  \t ")));
  EXPECT_FALSE(run(rt_, auth_lagre_fornavn(*state_, "Ada @ home")));
  EXPECT_TRUE(backend_.requests().empty());
  EXPECT_TRUE(run(rt_, auth_lagre_fornavn(*state_, "  Ada\t\t Marie ")));
  const auto put = sent("/auth/v1/user");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].method, "PUT");
  EXPECT_EQ(put[0].body, R"({"data":{"fornavn":"Ada Marie"}})");
  EXPECT_EQ(put[0].header("authorization"), "Bearer s3cr-access-old");
  EXPECT_EQ(auth_fornavn(*state_), "Ada Marie");
  EXPECT_EQ(backend_.user_metadata("user-1"), R"({"fornavn":"Ada Marie"})");

  // A refusal (the token is not known) is false and keeps the name in memory as it was.
  sign_in("s3cr-access-unknown");
  EXPECT_FALSE(run(rt_, auth_lagre_fornavn(*state_, "Kari")));
  EXPECT_NE(auth_fornavn(*state_), "Kari");
}

TEST_F(AroundSignIn, AppleProbeAnswersAndItsCache) {
  const std::string apple = apple_sign_in_prefix();
  ASSERT_EQ(apple.size(), 26u);
  struct Row {
    BackendReply reply;
    bool yes;
  };
  std::vector<Row> rows = {
      {BackendReply::redirect(302, apple + "auth/authorize?client_id=x"), true},
      {BackendReply::json(303, "").with_header("Location", apple + "x"), true},
      {BackendReply::json(400, R"({"error_code":"validation_failed"})"), false},
      {BackendReply::json(302, "").with_header("Location", "https://evil.example/auth/authorize"), false},
      {BackendReply::json(302, "").with_header("Location", apple.substr(0, 25)), false},
      {BackendReply::json(302, ""), false},
      {BackendReply::json(200, "{}").with_header("Location", apple + "x"), false},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    backend_.script_authorize({rows[i].reply});
    AppleProbeCache cache;
    EXPECT_EQ(run(rt_, auth_apple_klar(*state_, cache)), rows[i].yes) << i;
  }
  const auto probes = sent("/auth/v1/authorize");
  ASSERT_EQ(probes.size(), rows.size());
  EXPECT_EQ(probes[0].query, "provider=apple&redirect_to=http%3A%2F%2F127.0.0.1%2Fcallback%2Fprobe&code_challenge="
                             "probeprobeprobeprobeprobeprobeprobeprobepro&code_challenge_method=s256&scopes=name+email");
  EXPECT_EQ(probes[0].header("apikey"), std::string(fakes::FakeBackend::kKey));
  EXPECT_FALSE(probes[0].header("authorization"));

  // A yes holds for the process; a no for ten minutes on the monotonic clock.
  AppleProbeCache yes_cache;
  backend_.script_authorize({rows[0].reply});
  EXPECT_TRUE(run(rt_, auth_apple_klar(*state_, yes_cache)));
  clock_.advance(24h);
  EXPECT_TRUE(run(rt_, auth_apple_klar(*state_, yes_cache)));
  AppleProbeCache no_cache;
  backend_.script_authorize({rows[2].reply, rows[0].reply});
  EXPECT_FALSE(run(rt_, auth_apple_klar(*state_, no_cache)));
  clock_.advance(599s);
  EXPECT_FALSE(run(rt_, auth_apple_klar(*state_, no_cache)));
  EXPECT_EQ(sent("/auth/v1/authorize").size(), rows.size() + 2);
  clock_.advance(1s);
  EXPECT_TRUE(run(rt_, auth_apple_klar(*state_, no_cache)));
  EXPECT_EQ(sent("/auth/v1/authorize").size(), rows.size() + 3);

  // Unreachable: no.
  backend_.stop();
  AppleProbeCache offline;
  EXPECT_FALSE(run(rt_, auth_apple_klar(*state_, offline)));
}

}  // namespace
}  // namespace kvisl::konto
