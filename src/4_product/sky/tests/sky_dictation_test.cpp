// The cloud dictation of a take against the loopback cloud fake, in an application without a
// transcription manager (no local model can write) and with a signed-in account held in memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "2_tools/konto/tests/fresh_session.hpp"
#include "2_tools/konto/tests/memory_credentials.hpp"
#include "shell/application.hpp"
#include "fake_backend.hpp"
#include "fake_cloud.hpp"
#include "1_ground/env/portable.hpp"
#include "2_tools/dict_store/dictionary_terms.hpp"
#include "2_tools/dict_store/store.hpp"
#include "2_tools/konto/mod.hpp"
#include "2_tools/net_policy/net.hpp"
#include "1_ground/product_settings/text_settings.hpp"
#include "4_product/sky/jobs_cloud.hpp"
#include "4_product/sky/sky.hpp"
#include "base/log.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "sky_test_audio.hpp"
#include "shell/testing/app_without_pages.hpp"
#include "base/testing/run_task.hpp"
#include "base/testing/test_files.hpp"
#include "1_ground/settings/tests/scratch_data.hpp"

namespace kvisl::sky {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


// The back end the process's account renews its token at; it lives as long as the process.
fakes::FakeBackend& backend() {
  static auto* backend = new fakes::FakeBackend();
  return *backend;
}

// The process's account, signed in with the token "tok-1", which stays fresh for the whole run;
// a renewal asks backend(), which refuses it unless a test scripts it.
// Another suite of the process may have made the account state first: its store and back end are
// this suite's at each sign-in.
void sign_in() {
  konto::BackendConfig config;
  config.base = backend().base_url();
  config.key = std::string(fakes::FakeBackend::kKey);
  konto::AccountState& state = kvisl::konto::test_support::account_state_with(
      konto::AccountEnv{std::make_unique<kvisl::konto::test_support::MemoryCredentials>(), config, nullptr});
  backend().script_token("refresh_token", {fakes::BackendReply::json(503, "{}")});
  kvisl::konto::test_support::keep_fresh_session(state);
}

using testing_audio::tone;

// A session that stands for the take's first `sendt` samples, opened with this run's word list
// and level.
SkyStreamSession matching_state(std::span<const float> take, std::uint64_t sendt) {
  SkyStreamSession s;
  s.okt = "s1";
  s.niva = current_level_value(vimse::AppKind::Annet);
  s.ordliste = encode_list_header(dictionary_terms_snapshot());
  s.sendt = sendt;
  s.hash = stream_check_value(take.subspan(0, static_cast<std::size_t>(sendt)));
  return s;
}


class SkyDictation : public ::testing::Test {
 protected:
  void SetUp() override {
    sign_in();
    dir_ = base::testing::scratch_test_dir("kv-sky-dikt");
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    auto built = shell::test_support::build_app_without_pages();
    ASSERT_TRUE(built) << built.error();
    app_ = std::move(*built);
    // The word list the start-up loads, here before any session is made from it: a list loaded
    // during a dictation would change the header a session is matched against.
    load_dictionary_at_start(vimse::app_data_dir());
    // The fake's address is plain http on loopback, which the test build's program takes.
    kvisl::set_loopback_http_everywhere(true);
    const std::string address = cloud_.base_url();
    vimse::update_app_settings([&](vimse::AppSettings& s) {
      s.kvisl.sky.paa = true;
      s.kvisl.sky.adresse = address;
    });
    current_sky_stream().lock()->reset();
  }
  void TearDown() override {
    current_sky_stream().lock()->reset();
    app_.reset();
    // The account is the process's: a later suite of the same process expects nobody signed in.
    (void)konto::account_state().forget_session(base::system_clock().wall());
    (void)vimse::testing::remove_scratch_data(dir_);
  }

  // A stream of the take that ended: its task over, its state as given.
  void stream_state(SkyStreamSession s) {
    SkyStream stream;
    stream.stream_id = 3;
    stream.task = base::shared_runtime().spawn([] {});
    s.adresse = cloud_.base_url() + "/v1/diktat";
    s.token = "tok-1";
    // The start carried this run's level and word list (none in a fresh data folder).
    stream.session = std::make_shared<base::PoisonMutex<SkyStreamSession>>(std::move(s));
    *current_sky_stream().lock() = std::move(stream);
  }
  ::kvisl::sky::SkyDictation dictation(std::vector<float> take) {
    auto shared = std::make_shared<const std::vector<float>>(std::move(take));
    return base::testing::run(base::shared_runtime(), sky_dictation(*app_, shared, vimse::AppKind::Annet));
  }
  std::optional<vimse::TakeTranscript> dictate(std::vector<float> take) { return dictation(std::move(take)).transcript; }

  fakes::FakeCloud cloud_;
  fs::path dir_;
  std::unique_ptr<shell::App> app_;
};

TEST_F(SkyDictation, AWholeTakeIsPostedWithoutAStream) {
  cloud_.script("/v1/diktat", {fakes::CloudReply::text("hei")});
  auto t = dictate(tone(16'000));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->raw_text, "hei");
  EXPECT_EQ(t->language, "no");
  const auto sent = cloud_.received("/v1/diktat");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-1");
}

TEST_F(SkyDictation, AMatchingStreamSendsOnlyTheTail) {
  const auto take = tone(250'000);
  const SkyStreamSession s = matching_state(take, 240'000);
  stream_state(s);
  cloud_.script("/v1/diktat/strom/s1/slutt", {fakes::CloudReply::text("hele teksten")});
  base::log::ScopedCapture logs;
  auto t = dictate(take);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->raw_text, "hele teksten");
  const auto end = cloud_.received("/v1/diktat/strom/s1/slutt");
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0].header("x-kvisla-fra"), "240000");
  EXPECT_EQ(end[0].header("x-kvisla-prover"), "250000");
  EXPECT_EQ(end[0].request.body.size(), 20'000u);
  EXPECT_TRUE(cloud_.received("/v1/diktat").empty());
  EXPECT_TRUE(logs.sink().contains("sky strom: ok, 15.0 of 15.6 s sent before key-up"));
  EXPECT_FALSE(current_sky_stream().lock()->has_value());
}

TEST_F(SkyDictation, AStreamThatDoesNotMatchIsGivenUpForTheWholeTake) {
  const auto take = tone(200'000);
  const std::uint64_t good = stream_check_value(std::span<const float>(take).subspan(0, 160'000));
  SkyStreamSession more_than_take;
  more_than_take.sendt = 240'000;
  // The start carried this run's word list and level; each row changes one thing.
  const std::optional<std::string> list = encode_list_header(dictionary_terms_snapshot());
  const std::optional<std::string> level = current_level_value(vimse::AppKind::Annet);
  SkyStreamSession other_list;
  other_list.sendt = 160'000;
  other_list.hash = good;
  other_list.ordliste = list ? std::optional<std::string>() : std::optional<std::string>("WyJhIl0=");
  other_list.niva = level;
  SkyStreamSession other_level = other_list;
  other_level.ordliste = list;
  other_level.niva = level == std::optional<std::string>("l1") ? std::optional<std::string>() : std::optional<std::string>("l1");
  SkyStreamSession broken = other_level;
  broken.niva = level;
  broken.brutt = true;
  SkyStreamSession wrong_hash = broken;
  wrong_hash.brutt = false;
  wrong_hash.hash = good + 1;
  for (SkyStreamSession s : {more_than_take, other_list, other_level, broken, wrong_hash}) {
    cloud_.clear();
    cloud_.script("/v1/diktat", {fakes::CloudReply::text("hei")});
    s.okt = "s1";
    stream_state(s);
    auto t = dictate(take);
    ASSERT_TRUE(t);
    cloud_.wait_requests(2);
    bool deleted = false;
    for (const auto& r : cloud_.received())
      if (r.request.method == "DELETE") {
        deleted = true;
        EXPECT_EQ(r.request.target, "/v1/diktat/strom/s1?grunn=reserve");
      }
    EXPECT_TRUE(deleted);
    EXPECT_EQ(cloud_.received("/v1/diktat").size(), 1u);
    EXPECT_TRUE(cloud_.received("/v1/diktat/strom/s1/slutt").empty());
  }
}

TEST_F(SkyDictation, AFailedEndPostsTheWholeTakeUnlessItTimedOut) {
  const auto take = tone(100'000);
  const SkyStreamSession s = matching_state(take, 80'000);
  stream_state(s);
  cloud_.script("/v1/diktat/strom/s1/slutt", {fakes::CloudReply::busy(503)});
  cloud_.script("/v1/diktat", {fakes::CloudReply::text("hei")});
  base::log::ScopedCapture logs;
  auto t = dictate(take);
  ASSERT_TRUE(t);
  EXPECT_TRUE(logs.sink().contains("sky strom: slutt http_503, whole take"));
  EXPECT_EQ(cloud_.received("/v1/diktat").size(), 1u);

  // A 504 is not sent again: the service may still be writing it.
  cloud_.clear();
  stream_state(s);
  cloud_.script("/v1/diktat/strom/s1/slutt", {fakes::CloudReply::busy(504)});
  cloud_.script("/v1/diktat", {fakes::CloudReply::text("hei")});
  EXPECT_FALSE(dictate(take));
  EXPECT_TRUE(cloud_.received("/v1/diktat").empty());
  for (const auto& r : cloud_.received()) EXPECT_NE(r.request.method, "DELETE");
}

TEST_F(SkyDictation, ATakeTheCloudDoesNotTakeDeletesItsStreamWithoutAReason) {
  vimse::update_app_settings([](vimse::AppSettings& s) { s.kvisl.sky.paa = false; });
  SkyStreamSession s;
  s.okt = "s1";
  stream_state(s);
  EXPECT_FALSE(dictate(tone(16'000)));
  cloud_.wait_requests(1);
  EXPECT_EQ(cloud_.received().at(0).request.method, "DELETE");
  EXPECT_EQ(cloud_.received().at(0).request.target, "/v1/diktat/strom/s1");
}

TEST_F(SkyDictation, ShortTakesAndEmptyAnswers) {
  // Without a local model a take under 0.3 s gives the empty transcript, and nothing is sent.
  auto short_take = dictate(tone(4'799));
  ASSERT_TRUE(short_take);
  EXPECT_EQ(short_take->text, "");
  EXPECT_EQ(cloud_.count(), 0u);
  for (const auto& reply : {fakes::CloudReply::text("", "tom"), fakes::CloudReply::text("Takk for at du så på videoen.")}) {
    cloud_.clear();
    cloud_.script("/v1/diktat", {reply});
    auto t = dictate(tone(4'800));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text, "");
    EXPECT_EQ(cloud_.received("/v1/diktat").size(), 1u);
  }
}

// The 401 rule on a runtime of the test's clock, where the cloud fake's delays run too: a take of
// 1 s has 12.2 s for its piece.
TEST_F(SkyDictation, A401IsTriedOnceMoreOnlyWithANewTokenAndTwoSecondsLeft) {
  using fakes::CloudReply;
  const std::string renewed = fakes::token_json({.access_token = "tok-2", .refresh_token = "refresh-2"});
  const std::string same = fakes::token_json({.access_token = "tok-1", .refresh_token = "refresh-2"});
  struct Row {
    std::string name;
    std::vector<CloudReply> replies;
    std::optional<std::string> renewal;  // the back end's answer to the refresh; none: 503
    base::Nanos first_answer;            // when the first 401 comes
    std::optional<std::string> text;     // the result
    std::size_t posts;
    std::size_t refreshes;
    std::string line;                    // logged, or "" for neither of the rule's lines
  };
  const Row rows[] = {
      {"1.9 s left", {CloudReply::busy(401).after(10'300ms)}, renewed, 10'300ms, std::nullopt, 1, 0, ""},
      {"the same token", {CloudReply::busy(401)}, same, 0s, std::nullopt, 1, 1, "sky: 401, no new token"},
      {"no token", {CloudReply::busy(401)}, std::nullopt, 0s, std::nullopt, 1, 1, "sky: 401, no new token"},
      {"a second try", {CloudReply::busy(401), CloudReply::text("hei")}, renewed, 0s, "hei", 2, 1,
       "sky: 401, token refreshed, one more try"},
      {"a second 401", {CloudReply::busy(401)}, renewed, 0s, std::nullopt, 2, 1,
       "sky: 401, token refreshed, one more try"},
  };
  base::ManualClock clock;
  fakes::FakeCloud cloud(&clock);
  vimse::update_app_settings([&](vimse::AppSettings& s) { s.kvisl.sky.adresse = cloud.base_url(); });
  base::Runtime runtime({.workers = 2, .clock = &clock});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sign_in();
    if (row.renewal) backend().script_token("refresh_token", {fakes::BackendReply::json(200, *row.renewal)});
    const std::size_t refreshes_before = backend().count("/auth/v1/token", "refresh_token");
    cloud.clear();
    cloud.script("/v1/diktat", row.replies);
    base::log::ScopedCapture logs;
    auto handle = runtime.spawn(sky_dictation(*app_, std::make_shared<const std::vector<float>>(tone(16'000)), vimse::AppKind::Annet));
    cloud.wait_requests(1);
    clock.advance(row.first_answer);
    auto t = MUST(std::move(handle).wait()).transcript;
    EXPECT_EQ(t ? std::optional<std::string>(t->raw_text) : std::nullopt, row.text);
    const auto posts = cloud.received("/v1/diktat");
    ASSERT_EQ(posts.size(), row.posts);
    EXPECT_EQ(posts[0].header("authorization"), "Bearer tok-1");
    if (row.posts == 2) EXPECT_EQ(posts[1].header("authorization"), "Bearer tok-2");
    EXPECT_EQ(backend().count("/auth/v1/token", "refresh_token") - refreshes_before, row.refreshes);
    for (const char* line : {"sky: 401, no new token", "sky: 401, token refreshed, one more try"})
      EXPECT_EQ(logs.sink().contains(line), row.line == line) << line;
    if (!row.text) EXPECT_TRUE(logs.sink().contains("sky: http_401 after"));
  }
  cloud.stop();
}

// The stream may stand only for a take of one piece: 9,600,000 samples at most.
TEST_F(SkyDictation, AStreamStandsForATakeOfAtMost600Seconds) {
  for (const std::size_t n : {std::size_t{9'600'000}, std::size_t{9'600'001}}) {
    SCOPED_TRACE(n);
    cloud_.clear();
    cloud_.script("/v1/diktat/strom/s1/slutt", {fakes::CloudReply::text("hele")});
    cloud_.script("/v1/diktat", {fakes::CloudReply::text("del")});
    const auto take = tone(n);
    stream_state(matching_state(take, 9'520'000));
    base::log::ScopedCapture logs;
    auto t = dictate(take);
    ASSERT_TRUE(t);
    const bool streamed = n == 9'600'000;
    EXPECT_EQ(t->raw_text, streamed ? "hele" : "del del");
    EXPECT_EQ(cloud_.received("/v1/diktat/strom/s1/slutt").size(), streamed ? 1u : 0u);
    EXPECT_EQ(cloud_.received("/v1/diktat").size(), streamed ? 0u : 2u);
    if (streamed) {
      EXPECT_EQ(cloud_.received("/v1/diktat/strom/s1/slutt").at(0).request.body.size(), 160'000u);
    } else {
      // Given up for the whole take, which is not a mismatch.
      EXPECT_FALSE(logs.sink().contains("does not match"));
      cloud_.wait_requests(3);
      const auto deletes = cloud_.received("/v1/diktat/strom/s1");
      ASSERT_EQ(deletes.size(), 1u);
      EXPECT_EQ(deletes[0].request.target, "/v1/diktat/strom/s1?grunn=reserve");
    }
  }
}

TEST_F(SkyDictation, ALevelHeaderGoesOnlyWithL1AndL2AndMustMatchTheSessions) {
  struct Row {
    kvisl::TextLevel level;
    std::optional<std::string> header;  // on a posted take
    std::optional<std::string> opened;  // the session's level
    bool streamed;
  };
  const Row rows[] = {
      {kvisl::TextLevel::L1, "l1", "l1", true},  {kvisl::TextLevel::L1, "l1", std::nullopt, false},
      {kvisl::TextLevel::L2, "l2", "l1", false}, {kvisl::TextLevel::L3, std::nullopt, std::nullopt, true},
      {kvisl::TextLevel::L3, std::nullopt, "l1", false}, {kvisl::TextLevel::L4, std::nullopt, std::nullopt, true},
      {kvisl::TextLevel::L4, std::nullopt, "l2", false},
  };
  const auto take = tone(100'000);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(kvisl::text_level_name(row.level)) + " " + row.opened.value_or("-"));
    vimse::update_app_settings([&](vimse::AppSettings& s) { s.kvisl.text.default_level = row.level; });
    ASSERT_EQ(current_level_value(vimse::AppKind::Annet), row.header);
    cloud_.clear();
    cloud_.script("/v1/diktat/strom/s1/slutt", {fakes::CloudReply::text("hele")});
    cloud_.script("/v1/diktat", {fakes::CloudReply::text("hei")});
    SkyStreamSession s = matching_state(take, 80'000);
    s.niva = row.opened;
    stream_state(s);
    ASSERT_TRUE(dictate(take));
    EXPECT_EQ(cloud_.received("/v1/diktat/strom/s1/slutt").size(), row.streamed ? 1u : 0u);
    const auto posts = cloud_.received("/v1/diktat");
    ASSERT_EQ(posts.size(), row.streamed ? 0u : 1u);
    if (!row.streamed) EXPECT_EQ(posts[0].header("x-kvisla-niva"), row.header);
  }
}

TEST_F(SkyDictation, AFailureInTheSecondOfThreePiecesGivesNoText) {
  // 1,200 s: cut twice.
  const auto take = tone(19'200'000);
  ASSERT_EQ(split_take_for_upload(take).size(), 3u);
  cloud_.script("/v1/diktat", {fakes::CloudReply::text("en"), fakes::CloudReply::busy(400), fakes::CloudReply::text("tre")});
  base::log::ScopedCapture logs;
  // Without a local model the take comes back with the reason of the card the failure raised.
  const ::kvisl::sky::SkyDictation got = dictation(take);
  EXPECT_FALSE(got.transcript);
  EXPECT_EQ(got.card, vimse::SkyKortReason::nett);
  EXPECT_EQ(cloud_.received("/v1/diktat").size(), 2u);
  EXPECT_TRUE(logs.sink().contains("sky: http_400 after"));
  EXPECT_FALSE(logs.sink().contains("sky: ok"));
}

// A second hearing's text runs the full chain, whose counters stand only for a take of one piece.
TEST_F(SkyDictation, TheTextStepsCountersStandOnlyForAOnePieceTake) {
  for (const std::size_t n : {std::size_t{16'000}, std::size_t{9'600'001}}) {
    SCOPED_TRACE(n);
    cloud_.clear();
    cloud_.script("/v1/diktat", {fakes::CloudReply::text("hei", "horsel", "hei eh der")});
    auto t = dictate(tone(n));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->counts.has_value(), n == 16'000);
  }
  cloud_.clear();
  cloud_.script("/v1/diktat", {fakes::CloudReply::text("hei")});
  auto light = dictate(tone(16'000));
  ASSERT_TRUE(light);
  EXPECT_FALSE(light->counts) << "the light pass counts nothing";
}

TEST_F(SkyDictation, AStreamCancelledBeforeKeyUpLeavesNothingToFinish) {
  SkyStreamSession s;
  s.okt = "s1";
  stream_state(s);
  cancel_current_sky_stream(app_.get());
  cloud_.wait_requests(1);
  EXPECT_EQ(cloud_.received().at(0).request.target, "/v1/diktat/strom/s1");
  EXPECT_FALSE(base::testing::run(base::shared_runtime(), finish_sky_stream(*app_)));
  // The take then goes whole.
  cloud_.script("/v1/diktat", {fakes::CloudReply::text("hei")});
  ASSERT_TRUE(dictate(tone(16'000)));
  EXPECT_EQ(cloud_.received("/v1/diktat").size(), 1u);
  EXPECT_EQ(cloud_.count(), 2u);
}

}  // namespace
}  // namespace kvisl::sky
