// The calendar's records and the stored connection: the status's bytes, the stored form and its
// strict reader over the simulated credential store, the one load per process.
#include <gtest/gtest.h>

#include "kalender_fixture.hpp"
#include "4_product/kalender/kalender_json.hpp"

namespace kalender_test {
namespace {

using Op = platform::SimulatedCredentialStore::Op;

// A provider is offered only when the build has a client id for it. With neither, the list is
// empty but still written, as are the null fields, so the page finds all the keys. With both,
// Microsoft comes before Google.
TEST_F(Calendar, TheEmptyStatusOfABuildWithoutClientIds) {
  auto& state = make_state(false, false);
  ensure_connection_loaded(state);
  EXPECT_EQ(kal::status_json(kal::build_kalender_status(state)),
            R"({"tilkoblet":false,"leverandor":null,"epost":null,"tilgjengelig":[],"utlopt":false,"hentet":null})");
  auto& both = make_state();
  EXPECT_EQ(kal::build_kalender_status(both).tilgjengelig,
            (std::vector<kal::Leverandor>{kal::Leverandor::Microsoft, kal::Leverandor::Google}));
}

TEST_F(Calendar, RecordsWriteTheirKeysInOrder) {
  kal::Hendelse e{"id-1", "Standup", 1, 2, {"Ada"}, 2};
  EXPECT_EQ(kal::events_json({e}),
            R"([{"id":"id-1","tittel":"Standup","start":1,"slutt":2,"deltakere":["Ada"],"antall_deltakere":2}])");
  // A missing address is written as null and not left out, though the reader below also accepts a
  // record without the key.
  EXPECT_EQ(kal::stored_form({1, kal::Leverandor::Google, "t", std::nullopt}),
            R"({"v":1,"leverandor":"google","refresh_token":"t","epost":null})");
}

TEST_F(Calendar, AStoredRecordIsAcceptedOnlyInItsStrictForm) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // Each refused record breaks one rule: another version, an empty or missing token, a provider
  // name in the wrong case, text after the object, a version given as a string, or no JSON at all.
  const Case cases[] = {
      {R"({"v":1,"leverandor":"microsoft","refresh_token":"s3cr-r","epost":"me@example.no"})", true},
      {R"({"v":1,"leverandor":"google","refresh_token":"s3cr-r"})", true},          // no epost
      {R"({"v":1,"leverandor":"google","refresh_token":"s3cr-r","extra":[1]})", true},  // unknown key
      {"{\"v\":1,\"leverandor\":\"google\",\"refresh_token\":\"s3cr-r\"} \n\t", true},  // white space after
      {R"({"v":2,"leverandor":"google","refresh_token":"s3cr-r"})", false},
      {R"({"v":1,"leverandor":"google","refresh_token":""})", false},
      {R"({"v":1,"leverandor":"Google","refresh_token":"s3cr-r"})", false},
      {R"({"v":1,"leverandor":"google","refresh_token":"s3cr-r"}x)", false},
      {R"({"v":1,"leverandor":"google"})", false},
      {R"({"v":"1","leverandor":"google","refresh_token":"s3cr-r"})", false},
      {"not json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The log is emptied for each case, since a line left by an earlier dropped record would make
    // the check for an accepted one fail.
    system_.clear_calls();
    log_->clear();
    store_record(c.text);
    // Each case needs a new state, because a state that has tried its load once does not read the
    // store again.
    auto& state = make_state();
    ensure_connection_loaded(state);
    const bool connected = kal::build_kalender_status(state).tilkoblet;
    EXPECT_EQ(connected, c.accepted);
    EXPECT_EQ(system_.peek(kTarget).has_value(), c.accepted) << "a dropped record is deleted";
    EXPECT_EQ(log_->contains("kalender: the stored connection could not be read; dropped"), !c.accepted);
    if (c.accepted) {
      EXPECT_EQ(state.lock()->lagret->refresh_token, "s3cr-r");
    }
    (void)system_.remove(kTarget);
  }
}

TEST_F(Calendar, ALongRefreshTokenRoundTripsAndTheLoadHappensOnce) {
  auto& state = make_state();
  // The token is 4 + 5996 = 6000 bytes. With the JSON around it the record is longer than two
  // pieces (5,120) and shorter than three (7,680), hence the three targets below.
  const std::string token = "s3cr" + std::string(5996, 'x');
  {
    auto fields = state.lock();
    ASSERT_TRUE(state.entry().write_secret(kal::stored_form({1, kal::Leverandor::Microsoft, token, "me@example.no"})));
  }
  EXPECT_EQ(system_.targets().size(), 3u);  // cut into pieces of 2,560 bytes
  // A second state has nothing in memory, so the token it shows must have been joined again from
  // the stored pieces.
  auto& again = make_state();
  system_.clear_calls();
  ensure_connection_loaded(again);
  EXPECT_EQ(again.lock()->lagret->refresh_token, token);
  EXPECT_FALSE(system_.calls().empty());
  system_.clear_calls();
  ensure_connection_loaded(again);
  EXPECT_TRUE(system_.calls().empty());

  // A failed read is logged and not tried again in the process.
  system_.fail(Op::Read, 5, 1);
  // A read that fails differs from a record that cannot be understood: the state counts as not
  // connected, but the credential is left where it is, since the failure may pass.
  auto& failing = make_state();
  ensure_connection_loaded(failing);
  EXPECT_FALSE(kal::build_kalender_status(failing).tilkoblet);
  EXPECT_TRUE(log_->contains("kalender: credential read failed (-2147024891)"));
  system_.clear_calls();
  ensure_connection_loaded(failing);
  EXPECT_TRUE(system_.calls().empty());
  EXPECT_TRUE(system_.peek(kTarget).has_value()) << "the credential stays for the next start";
}

}  // namespace
}  // namespace kalender_test
