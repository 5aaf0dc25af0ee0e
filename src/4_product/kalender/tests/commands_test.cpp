// The calendar commands' bodies: the coming events, the status and the disconnect.
#include <gtest/gtest.h>

#include "kalender_fixture.hpp"
#include "4_product/kalender/commands.hpp"
#include "2_tools/konto/errors.hpp"

namespace kalender_test {
namespace {

using Op = platform::SimulatedCredentialStore::Op;

TEST_F(Calendar, TheComingEventsAreTheFirstThatHaveNotEnded) {
  auto& state = make_state();
  const std::int64_t t = kStartMs;
  {
    // The three ends, t - 1, t and t + 1, surround the limit: an event that ends exactly now has
    // ended. The block releases the lock before the events are read.
    auto fields = state.lock();
    fields->hendelser = {{"ended", "", t - 100, t - 1, {}, 0}, {"ends-now", "", t - 100, t, {}, 0},
                         {"under-way", "", t - 100, t + 1, {}, 0}};
    for (int i = 0; i < 20; ++i) fields->hendelser.push_back({"n" + std::to_string(i), "", t + i, t + 1000, {}, 0});
  }
  const auto ids = [&](std::uint32_t antall) {
    std::vector<std::string> out;
    for (const auto& e : kal::coming_events(state, antall, t)) out.push_back(e.id);
    return out;
  };
  EXPECT_EQ(ids(3), (std::vector<std::string>{"under-way", "n0", "n1"}));
  // There are 21 events that have not ended, so 10 is the function's own cap and not a shortage of
  // events.
  EXPECT_EQ(ids(25).size(), 10u);
  EXPECT_EQ(ids(50).size(), 10u);
  EXPECT_TRUE(ids(0).empty());
}

TEST_F(Calendar, TheStatusLoadsTheStoredConnectionAndOffersOnlyConfiguredProviders) {
  store_record(R"({"v":1,"leverandor":"google","refresh_token":"s3cr-r","epost":"me@example.no"})");
  // No provider is configured here, yet the stored Google connection still shows as connected: the
  // offered providers and the connection are independent.
  auto& state = make_state(false, false);
  const auto status = run(rt_, kal::calendar_status(state));
  EXPECT_TRUE(status.tilkoblet);
  EXPECT_EQ(status.leverandor, kal::Leverandor::Google);
  EXPECT_EQ(status.epost, "me@example.no");
  EXPECT_TRUE(status.tilgjengelig.empty());
  EXPECT_TRUE(kal::coming_events(state, 10, kStartMs).empty()) << "nothing read yet";
}

TEST_F(Calendar, ADisconnectForgetsTheConnectionAndRevokesOnlyGoogle) {
  struct Case {
    std::optional<std::string> record;
    std::size_t revocations;
  };
  const Case cases[] = {
      {R"({"v":1,"leverandor":"google","refresh_token":"s3cr-g","epost":null})", 1},
      {R"({"v":1,"leverandor":"microsoft","refresh_token":"s3cr-m","epost":null})", 0},
      {std::nullopt, 0},
  };
  // The fake keeps its requests across the cases, so the expected count is a running total: 1
  // after Google, and still 1 after Microsoft and after the case with no record.
  std::size_t revoked = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record.value_or("none"));
    if (c.record) store_record(*c.record);
    auto& state = make_state();
    emitted_.clear();
    log_->clear();
    // Set by hand so that the false in the expected status proves that the disconnect clears it.
    state.lock()->utlopt = true;
    const auto connect_generation = state.connect_generation.load();
    auto answer = run(rt_, kal::disconnect_calendar(state, links()));
    ASSERT_TRUE(answer);
    EXPECT_EQ(kal::status_json(*answer),
              R"({"tilkoblet":false,"leverandor":null,"epost":null,"tilgjengelig":["microsoft","google"],"utlopt":false,"hentet":null})");
    EXPECT_FALSE(system_.peek(kTarget));
    EXPECT_GT(state.connect_generation.load(), connect_generation);
    EXPECT_EQ(emitted().size(), 1u);
    EXPECT_TRUE(log_->contains("kalender: disconnected"));
    revoked += c.revocations;
    // The revocation may reach the fake after the disconnect has answered, so the test waits for
    // it before counting.
    if (c.revocations) cal_.wait_requests(revoked);
    EXPECT_EQ(cal_.count("/revoke"), revoked);
  }
  // The token sent is the stored refresh token.
  EXPECT_EQ(fakes::decode_form(cal_.requests().at(0).body).at("token"), "s3cr-g");

  // A delete the store refuses: the promise is rejected, the pages still hear of it.
  store_record(R"({"v":1,"leverandor":"microsoft","refresh_token":"s3cr-m","epost":null})");
  auto& state = make_state();
  // Loaded before the fault is set, so the state starts out connected and the later false can only
  // come from the disconnect.
  ensure_connection_loaded(state);
  system_.fail(Op::Remove, 5, 1);
  emitted_.clear();
  // The refused delete is reported, but the connection is gone from memory all the same, and the
  // one status sent already says so.
  EXPECT_EQ(run(rt_, kal::disconnect_calendar(state, links())).error(), kvisl::konto::AuthError::Keychain);
  ASSERT_EQ(emitted().size(), 1u);
  EXPECT_NE(emitted()[0].find(R"("tilkoblet":false)"), std::string::npos);
  EXPECT_FALSE(kal::build_kalender_status(state).tilkoblet);
}

}  // namespace
}  // namespace kalender_test
