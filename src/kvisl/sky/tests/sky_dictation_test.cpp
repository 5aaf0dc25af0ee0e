// The cloud dictation of a take against the loopback cloud fake, in an application without a
// transcription manager (no local model can write) and with a signed-in account held in memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "application.hpp"
#include "fake_cloud.hpp"
#include "env/portable.hpp"
#include "kvisl/dict_store/dictionary_terms.hpp"
#include "kvisl/dict_store/store.hpp"
#include "kvisl/konto/mod.hpp"
#include "kvisl/sky/jobs_cloud.hpp"
#include "kvisl/sky/sky.hpp"
#include "log.hpp"
#include "settings/settings_store.hpp"
#include "sky_test_audio.hpp"

namespace kvisl::sky {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class MemoryStore final : public konto::CredentialStore {
 public:
  base::Result<std::optional<std::string>, std::string> read_secret() override { return secret_; }
  base::Result<void, std::string> write_secret(std::string_view bytes) override {
    secret_ = std::string(bytes);
    return {};
  }
  base::Result<void, std::string> delete_secret() override {
    secret_.reset();
    return {};
  }

 private:
  std::optional<std::string> secret_;
};

// The process's account, signed in once with a token that stays fresh for the whole run.
void sign_in_once() {
  static const bool done = [] {
    // A back end nobody answers: a renewal fails, which leaves the token as it was.
    konto::BackendConfig backend;
    backend.base = "http://127.0.0.1:9";
    backend.key = "test-key";
    konto::AccountState& state =
        konto::init_account_state(konto::AccountEnv{std::make_unique<MemoryStore>(), backend, nullptr});
    konto::TokenResponse answer;
    answer.access_token = "tok-1";
    answer.expires_in = 100'000;
    answer.refresh_token = "refresh-1";
    konto::User user;
    user.id = "user-1";
    answer.user = user;
    return static_cast<bool>(state.keep_session(konto::AuthProvider::Email, answer, base::system_clock().wall()));
  }();
  ASSERT_TRUE(done);
}

using testing_audio::tone;

// A session that stands for the take's first `sendt` samples, opened with this run's word list
// and level.
SkyStreamSession matching_state(std::span<const float> take, std::uint64_t sendt) {
  SkyStreamSession s;
  s.okt = "s1";
  s.niva = current_level_value();
  s.ordliste = encode_list_header(dictionary_terms_snapshot());
  s.sendt = sendt;
  s.hash = stream_check_value(take.subspan(0, static_cast<std::size_t>(sendt)));
  return s;
}


class SkyDictation : public ::testing::Test {
 protected:
  void SetUp() override {
    sign_in_once();
    dir_ = fs::temp_directory_path() / ("kv-sky-dikt-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    shell::AppBuilder builder;
    shell::AppConfig config;
    config.serve_pages = false;
    auto built = builder.build(std::move(config));
    ASSERT_TRUE(built) << built.error();
    app_ = std::move(*built);
    // The word list the start-up loads, here before any session is made from it: a list loaded
    // during a dictation would change the header a session is matched against.
    load_dictionary_at_start(vimse::app_data_dir());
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
    fs::remove_all(dir_);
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
  std::optional<vimse::TakeTranscript> dictate(std::vector<float> take) {
    auto shared = std::make_shared<const std::vector<float>>(std::move(take));
    return MUST(base::shared_runtime().spawn(sky_dictation(*app_, shared)).wait());
  }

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
  const std::optional<std::string> level = current_level_value();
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

TEST_F(SkyDictation, A401WithoutANewTokenIsAFailure) {
  cloud_.script("/v1/diktat", {fakes::CloudReply::busy(401)});
  base::log::ScopedCapture logs;
  EXPECT_FALSE(dictate(tone(16'000)));
  EXPECT_TRUE(logs.sink().contains("sky: 401, no new token"));
  EXPECT_EQ(cloud_.received("/v1/diktat").size(), 1u);
}

}  // namespace
}  // namespace kvisl::sky
