// Account deletion against the fake back end: nothing to delete, the order of the request, the
// purge and the forgetting, the failures that keep everything (and tell the pages so), the one
// renewal after a 401 (also when another task renewed first, or the back end ended the session),
// the token asked for right after a start, and a store that keeps the session twice.
#include <gtest/gtest.h>

#include <thread>

#include "gate.hpp"
#include "konto_fixture.hpp"
#include "2_tools/konto/slett.hpp"
#include "base/log.hpp"

namespace kvisl::konto {
namespace {

using namespace std::chrono_literals;
using fakes::BackendReply;
using konto_test::refused;
using konto_test::run;
using konto_test::token_reply;

constexpr std::string_view kDeletePath = "/rest/v1/rpc/kvisla_slett_konto";

class Deletion : public konto_test::LoggedAccountTest {
 protected:
  std::vector<std::string> events_;  // the order of what happened, as the hooks and the fake saw it
  std::mutex events_mutex_;

  AccountHooks deletion_hooks() {
    AccountHooks h = hooks();
    h.purge_owner_data = [this](const std::string& user) {
      std::lock_guard lock(events_mutex_);
      events_.push_back(fmt::format("purge {} (signed in {}, deleting {}, stored {})", user,
                                    state_->auth_status().signed_in, state_->deleting(), stored()));
    };
    return h;
  }
  void sign_in(std::string access = "s3cr-access-1") {
    auto token = parse_token_response(fakes::token_json(
        {.access_token = std::move(access), .refresh_token = "s3cr-refresh-1", .email = "s3cr-ada@example.no"}));
    ASSERT_TRUE(token);
    ASSERT_TRUE(state_->keep_session(AuthProvider::Google, *token, clock_.wall()));
  }
  bool stored() {
    auto entry = account_credential_store(&system_);
    auto loaded = load_stored_session(*entry);
    return loaded && loaded->has_value();
  }
  std::vector<std::string> bearers(std::string_view path) const {
    std::vector<std::string> out;
    for (auto& r : backend_.requests())
      if (r.target == path) out.push_back(r.header("authorization").value_or(""));
    return out;
  }
  base::Result<AuthStatus, AuthError> slett() { return run(rt_, konto_slett(*state_, deletion_hooks())); }
  AuthStatus signed_in_status() const { return AuthStatus{true, "s3cr-ada@example.no", AuthProvider::Google}; }
};

TEST_F(Deletion, NobodySignedInDeletesNothing) {
  const auto result = slett();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, AuthStatus{});
  EXPECT_TRUE(backend_.requests().empty());
  EXPECT_TRUE(announced().empty());
  EXPECT_TRUE(events_.empty());
}

TEST_F(Deletion, TheBackEndFirstThenThePurgeThenTheSession) {
  backend_.script_delete_account({BackendReply::json(204, "")});
  sign_in();
  *state_->recovery_hold().lock() = RecoveryHold{{"s3cr-A", {}, {}, "s3cr-r", std::nullopt}, clock_.wall()};
  *state_->waiting_sign_in_link().lock() = SignInLink{state_->sign_in_generation(), "https://x.example/s3cr"};
  const auto attempts = state_->sign_in_generation();

  const auto result = slett();
  ASSERT_TRUE(result) << auth_error_wire(result.error());
  EXPECT_EQ(*result, AuthStatus{});
  const auto sent = backend_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].target, kDeletePath);
  EXPECT_EQ(sent[0].body, "{}");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer s3cr-access-1");
  // The purge ran with the session still here and the mark set; then the session went.
  EXPECT_EQ(events_, std::vector<std::string>{"purge user-1 (signed in true, deleting true, stored true)"});
  EXPECT_FALSE(stored());
  EXPECT_FALSE(state_->deleting());
  EXPECT_EQ(announced(), std::vector<AuthStatus>{AuthStatus{}});
  EXPECT_FALSE(*state_->recovery_hold().lock());
  EXPECT_GT(state_->sign_in_generation(), attempts);
  EXPECT_TRUE(log_->contains("konto: account deleted on the server"));
  EXPECT_FALSE(log_->contains(konto_test::kSecretMark));
  EXPECT_FALSE(log_->contains("user-1"));
}

TEST_F(Deletion, FailuresKeepEverythingAndAnnounceTheUnchangedState) {
  struct Case {
    std::vector<BackendReply> replies;
    AuthError error;
    std::string logged;
  };
  const Case cases[] = {
      {{BackendReply::json(429, "{}")}, AuthError::Server, "konto: account not deleted (Unavailable { status: 429 })"},
      {{BackendReply::json(503, "{}")}, AuthError::Server, "konto: account not deleted (Unavailable { status: 503 })"},
      {{refused(403, "not_admin")}, AuthError::Server,
       "konto: account not deleted (Rejected { status: 403, code: Some(\"not_admin\") })"},
  };
  sign_in();
  for (const Case& c : cases) {
    backend_.script_delete_account(c.replies);
    const std::size_t before = announced().size();
    const auto result = slett();
    ASSERT_FALSE(result) << c.logged;
    EXPECT_EQ(result.error(), c.error) << c.logged;
    EXPECT_EQ(log_->messages(kKontoLogTarget).back(), c.logged);
    EXPECT_EQ(announced().size(), before + 1);
    EXPECT_EQ(announced().back(), signed_in_status());
    EXPECT_TRUE(stored());
    EXPECT_FALSE(state_->deleting());
  }
  EXPECT_TRUE(events_.empty());

  // Unreachable: network, and nothing local changes either.
  backend_.stop();
  const auto offline = slett();
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), AuthError::Network);
  EXPECT_EQ(log_->messages(kKontoLogTarget).back(), "konto: account not deleted (Network)");
  EXPECT_EQ(announced().back(), signed_in_status());
  EXPECT_TRUE(state_->auth_status().signed_in);
  EXPECT_TRUE(events_.empty());
}

TEST_F(Deletion, A401IsRenewedOnceAndRetriedOnce) {
  backend_.script_delete_account({refused(401, "bad_jwt"), BackendReply::json(200, "null")});
  backend_.script_token("refresh_token", {token_reply("s3cr-access-2", "s3cr-refresh-2")});
  sign_in();
  const auto result = slett();
  ASSERT_TRUE(result) << auth_error_wire(result.error());
  EXPECT_EQ(bearers(kDeletePath), (std::vector<std::string>{"Bearer s3cr-access-1", "Bearer s3cr-access-2"}));
  EXPECT_EQ(backend_.count("/auth/v1/token", "refresh_token"), 1u);
  EXPECT_EQ(events_.size(), 1u);

  // A second 401 is not retried again: server, nothing deleted here.
  sign_in();
  backend_.script_delete_account({refused(401, "bad_jwt")});
  backend_.script_token("refresh_token", {token_reply("s3cr-access-3", "s3cr-refresh-3")});
  const auto twice = slett();
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), AuthError::Server);
  EXPECT_EQ(bearers(kDeletePath).size(), 4u);
  EXPECT_EQ(events_.size(), 1u);
  EXPECT_TRUE(stored());
}

TEST_F(Deletion, ATokenRenewedMeanwhileByAnotherTaskIsUsedWithoutASecondRenewal) {
  auto gate = std::make_shared<fakes::Gate>();
  backend_.script_delete_account({refused(401, "bad_jwt").with_head_held(gate), BackendReply::json(204, "")});
  sign_in();
  auto deleting = rt_.spawn(konto_slett(*state_, deletion_hooks()));
  backend_.wait_requests(1);
  // Another task renews while the refused answer is on its way.
  auto renewed = parse_token_response(fakes::token_json({.access_token = "s3cr-access-newer", .refresh_token = "s3cr-r9"}));
  ASSERT_EQ(state_->apply_refresh_result(state_->generation(), renewed, clock_.wall()), RefreshOutcome::Refreshed);
  gate->open();
  auto result = std::move(deleting).wait();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ(bearers(kDeletePath), (std::vector<std::string>{"Bearer s3cr-access-1", "Bearer s3cr-access-newer"}));
  EXPECT_EQ(backend_.count("/auth/v1/token"), 0u);
}

TEST_F(Deletion, TheBackEndEndingTheSessionDuringTheRenewalSignsOutAndKeepsTheData) {
  backend_.script_delete_account({refused(401, "bad_jwt")});
  backend_.script_token("refresh_token", {refused(400, "refresh_token_not_found")});
  sign_in();
  const auto result = slett();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, AuthStatus{});
  EXPECT_EQ(announced(), std::vector<AuthStatus>{AuthStatus{}});
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(bearers(kDeletePath).size(), 1u);
  EXPECT_FALSE(state_->deleting());

  // A renewal that fails otherwise: network, the state announced unchanged.
  sign_in();
  backend_.script_token("refresh_token", {BackendReply::json(503, "{}")});
  const auto failed = slett();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), AuthError::Network);
  EXPECT_EQ(announced().back(), signed_in_status());
}

TEST_F(Deletion, RightAfterAStartTheTokenIsAskedForFirst) {
  store("s3cr-refresh-stored");
  backend_.script_token("refresh_token", {token_reply("s3cr-access-fresh", "s3cr-refresh-2")});
  backend_.script_delete_account({BackendReply::json(204, "")});
  const auto result = slett();
  ASSERT_TRUE(result) << auth_error_wire(result.error());
  EXPECT_EQ(bearers(kDeletePath), std::vector<std::string>{"Bearer s3cr-access-fresh"});

  // With no renewal to be had: network, nothing sent, no mark, no announcement.
  store("s3cr-refresh-stored-2");
  auto restarted = std::make_unique<AccountState>(
      AccountEnv{account_credential_store(&system_), konto_test::config_for(backend_), &rt_});
  backend_.stop();
  const std::size_t before = announced().size();
  const auto offline = run(rt_, konto_slett(*restarted, deletion_hooks()));
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), AuthError::Network);
  EXPECT_EQ(announced().size(), before);
  EXPECT_EQ(bearers(kDeletePath).size(), 1u);
}

TEST_F(Deletion, AStoreThatKeepsTheSessionTwiceIsKeychainAfterTheSignedOutState) {
  backend_.script_delete_account({BackendReply::json(204, "")});
  sign_in();
  // Once: the second attempt clears it.
  system_.fail(platform::SimulatedCredentialStore::Op::Remove, platform::kErrorAccessDenied, 1);
  const auto once = slett();
  ASSERT_TRUE(once) << auth_error_wire(once.error());
  EXPECT_FALSE(stored());

  sign_in();
  system_.fail(platform::SimulatedCredentialStore::Op::Remove, platform::kErrorAccessDenied);
  const auto twice = slett();
  system_.clear_failures();
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), AuthError::Keychain);
  EXPECT_EQ(announced().back(), AuthStatus{});
  EXPECT_FALSE(state_->auth_status().signed_in);
  std::size_t lines = 0;
  for (const auto& m : log_->messages(kKontoLogTarget)) lines += m.starts_with("konto: credential delete failed") ? 1 : 0;
  EXPECT_GE(lines, 2u);
}

// Account B's deletion held at the server while account A signs in: B's data goes, A stays signed
// in here with A's stored session.
TEST_F(Deletion, AnAccountSignedInWhileTheServerAnsweredKeepsItsSession) {
  auto gate = std::make_shared<fakes::Gate>();
  backend_.script_delete_account({BackendReply::json(204, "").with_head_held(gate)});
  sign_in();
  auto deleting = rt_.spawn(konto_slett(*state_, deletion_hooks()));
  backend_.wait_requests(1);
  auto other = parse_token_response(fakes::token_json({.access_token = "s3cr-access-a", .refresh_token = "s3cr-refresh-a",
                                                        .user_id = "user-a", .email = "s3cr-a@example.no"}));
  ASSERT_TRUE(other);
  ASSERT_TRUE(state_->keep_session(AuthProvider::Email, *other, clock_.wall()));
  gate->open();
  auto result = std::move(deleting).wait();
  ASSERT_TRUE(result && *result);
  const AuthStatus a{true, "s3cr-a@example.no", AuthProvider::Email};
  EXPECT_EQ(**result, a);
  EXPECT_EQ(events_, std::vector<std::string>{"purge user-1 (signed in true, deleting true, stored true)"});
  EXPECT_EQ(state_->auth_status(), a);
  auto entry = account_credential_store(&system_);
  auto kept = load_stored_session(*entry);
  ASSERT_TRUE(kept && kept->has_value());
  EXPECT_EQ((*kept)->user_id, "user-a");
  EXPECT_EQ(announced().back(), a);
  EXPECT_FALSE(state_->deleting());
}

// Two deletions at once: one request, and both answer with its outcome.
TEST_F(Deletion, TwoDeletionsAtOnceSendOneRequest) {
  for (const BackendReply& reply : {BackendReply::json(503, "{}"), BackendReply::json(204, "")}) {
    auto gate = std::make_shared<fakes::Gate>();
    BackendReply held = reply;
    backend_.script_delete_account({held.with_head_held(gate)});
    sign_in();
    const std::size_t before = bearers(kDeletePath).size(), seen = backend_.requests().size();
    auto first = rt_.spawn(konto_slett(*state_, deletion_hooks()));
    backend_.wait_requests(seen + 1);
    auto second = rt_.spawn(konto_slett(*state_, deletion_hooks()));
    // The second has joined: it waits behind the first for its outcome.
    auto joined = [&] {
      auto slot = state_->deletion_run().lock();
      return *slot && (*slot)->running.waiting() > 0;
    };
    while (!joined()) std::this_thread::yield();
    gate->open();
    auto one = std::move(first).wait();
    auto two = std::move(second).wait();
    ASSERT_TRUE(one && two);
    EXPECT_EQ(*one, *two) << reply.status;
    EXPECT_EQ(bearers(kDeletePath).size(), before + 1) << reply.status;
    EXPECT_EQ(one->has_value(), reply.status == 204);
    EXPECT_FALSE(*state_->deletion_run().lock());
  }
  EXPECT_EQ(events_.size(), 1u) << "one purge";
}

}  // namespace
}  // namespace kvisl::konto
