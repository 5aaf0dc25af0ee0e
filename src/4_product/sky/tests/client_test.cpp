// The cloud client against the loopback cloud fake: the base address and its refusals, endpoint
// addresses, the JSON request's statuses, the raw-body call, the answer checks, the upload's pause
// table and time reserve on a manual clock, the minutes and the meeting parts.
#include <gtest/gtest.h>

#include "fake_cloud.hpp"
#include "2_tools/net_policy/hosts.hpp"
#include "4_product/sky/client.hpp"
#include "base/log.hpp"
#include "base/testing/run_task.hpp"

namespace kvisl::sky {
namespace {

using namespace std::chrono_literals;
using Kind = SkyError::Kind;

// Folds an upload's outcome into one string, so a test can compare success and failure in the same
// column. The answer's text is lost here; a test that cares about the text must look at the result
// itself.
std::string code_of(const base::Result<SkyAnswer, SkyError>& r) { return r ? "ok" : sky_error_code(r.error()); }

TEST(SkyBaseAddress, NormalisesTheSettingAndRefusesWhatCannotBeUsed) {
  struct Row {
    std::optional<std::string> setting;
    bool loopback_http;
    std::optional<std::string> base;  // none: refused
  };
  const Row rows[] = {
      {"http://example.com", true, std::nullopt},
      {"ftp://127.0.0.1/", true, std::nullopt},
      {"https://user@127.0.0.1/", true, std::nullopt},
      {"https://user:pw@cloud.example/", true, std::nullopt},
      {"http://127.0.0.1:8080", true, "http://127.0.0.1:8080/v1/diktat"},
      {"http://LOCALHOST:9", true, "http://localhost:9/v1/diktat"},
      {"http://[::1]:9/", true, "http://[::1]:9/v1/diktat"},
      // Plain http to loopback outside a test build and debug mode: the token would travel in clear.
      {"http://127.0.0.1:8080", false, std::nullopt},
      {"https://127.0.0.1:8443/", false, "https://127.0.0.1:8443/v1/diktat"},
      {" https://cloud.example/base/?a=1#frag ", false, "https://cloud.example/base/v1/diktat"},
      {"https://cloud.example///", false, "https://cloud.example/v1/diktat"},
      {"not an address", false, std::nullopt},
  };
  for (const auto& row : rows) {
    auto base = sky_base_address(row.setting, row.loopback_http);
    if (row.base) {
      // An ASSERT and not an EXPECT, because the next line dereferences the result and a refused
      // address has no value to read.
      ASSERT_TRUE(base) << *row.setting;
      EXPECT_EQ(*base, *row.base);
    } else {
      ASSERT_FALSE(base) << *row.setting;
      EXPECT_EQ(base.error(), SkyError::of(Kind::Adresse));
    }
  }
  // Blank means the built-in address: "https://" and the build's cloud host.
  const std::string host(net_host_settings().cloud);
  // Both an absent setting and one of spaces alone must lead to the built-in address. The expected
  // value depends on how the build was configured, so the test reads the host from the same
  // settings and accepts a refusal when it is empty.
  for (const auto& blank : {std::optional<std::string>(), std::optional<std::string>("  ")}) {
    auto base = sky_base_address(blank, false);
    if (host.empty()) {
      EXPECT_FALSE(base);  // a build without a cloud host has no usable default
    } else {
      ASSERT_TRUE(base);
      EXPECT_EQ(*base, "https://" + host + "/v1/diktat");
    }
  }
  EXPECT_TRUE(sky_allows_loopback_http(true));
}

// The first call has a bad address and no token as well, and must report the address. An empty
// token counts as no token. The last lines pin the defaults that the upload tests below calculate
// with: a 300 ms pause and a 3 s reserve.
TEST(SkyClientFor, TheAddressIsTestedBeforeTheToken) {
  EXPECT_EQ(sky_client_for("ftp://x", false, std::nullopt).error(), SkyError::of(Kind::Adresse));
  EXPECT_EQ(sky_client_for("https://127.0.0.1:1", false, std::nullopt).error(), SkyError::of(Kind::IngenKonto));
  EXPECT_EQ(sky_client_for("https://127.0.0.1:1", false, "").error(), SkyError::of(Kind::IngenKonto));
  auto client = sky_client_for("https://127.0.0.1:1", false, "t");
  ASSERT_TRUE(client);
  EXPECT_EQ(client->base, "https://127.0.0.1:1/v1/diktat");
  EXPECT_EQ(client->retry_pause, 300ms);
  EXPECT_EQ(client->time_reserve, 3s);
}

// These strings are what the other tests in this file compare with, through `code_of` or directly.
// An HTTP failure carries its status in the code, so 503 gives "http_503".
TEST(SkyErrorCode, EachKindHasItsCode) {
  EXPECT_EQ(sky_error_code(SkyError::of(Kind::IngenKonto)), "ingen_konto");
  EXPECT_EQ(sky_error_code(SkyError::of(Kind::Adresse)), "adresse");
  EXPECT_EQ(sky_error_code(SkyError::of(Kind::ForLang)), "for_lang");
  EXPECT_EQ(sky_error_code(SkyError::of(Kind::Tidsavbrudd)), "tidsavbrudd");
  EXPECT_EQ(sky_error_code(SkyError::of(Kind::Nett)), "nett");
  EXPECT_EQ(sky_error_code(SkyError::http(503)), "http_503");
  EXPECT_EQ(sky_error_code(SkyError::of(Kind::Format)), "format");
}

TEST(SkyEndpoint, ReplacesTheDiktatPathAndCarriesAQuery) {
  EXPECT_EQ(sky_endpoint("https://h:1/base/v1/diktat", "/v1/referat"), "https://h:1/base/v1/referat");
  EXPECT_EQ(sky_endpoint("https://h/v1/diktat", "/v1/diktat/strom/abc?grunn=reserve"),
            "https://h/v1/diktat/strom/abc?grunn=reserve");
  EXPECT_EQ(sky_endpoint("https://h/other", "/v1/referat"), "https://h/v1/referat");
}

// An empty text is accepted only with the source "tom", and "tom" only with an empty text, both
// judged after trimming. A source with unknown spelling, such as "Horsel", reads as Vanlig instead
// of failing, and a blank or null "horsel" reads as none. Unknown keys are ignored, but a repeated
// or missing key makes the answer unreadable. An array with the fields in order is read like an
// object.
TEST(SkyAnswerReading, TextAndSourceMustAgree) {
  struct Row {
    std::string body;
    std::optional<SkyAnswer> answer;  // none: Format
  };
  const Row rows[] = {
      {R"({"tekst":" hei ","kilde":"vanlig"})", SkyAnswer{"hei", SkyKilde::Vanlig, std::nullopt}},
      {R"({"tekst":"  ","kilde":"tom"})", SkyAnswer{"", SkyKilde::Tom, std::nullopt}},
      {R"({"tekst":"","kilde":"vanlig"})", std::nullopt},
      {R"({"tekst":"hei","kilde":"tom"})", std::nullopt},
      {R"({"tekst":"hei","kilde":"horsel","horsel":" to "})", SkyAnswer{"hei", SkyKilde::Horsel, "to"}},
      {R"({"tekst":"hei","kilde":"vanlig","horsel":"  "})", SkyAnswer{"hei", SkyKilde::Vanlig, std::nullopt}},
      {R"({"tekst":"hei","kilde":"vanlig","horsel":""})", SkyAnswer{"hei", SkyKilde::Vanlig, std::nullopt}},
      {R"({"tekst":"hei","kilde":"vanlig","horsel":null,"annet":1})", SkyAnswer{"hei", SkyKilde::Vanlig, std::nullopt}},
      {R"({"tekst":"hei","kilde":"Horsel"})", SkyAnswer{"hei", SkyKilde::Vanlig, std::nullopt}},
      {R"(["hei","horsel",null])", SkyAnswer{"hei", SkyKilde::Horsel, std::nullopt}},
      {R"({"tekst":"hei","tekst":"to","kilde":"vanlig"})", std::nullopt},
      {R"({"tekst":"hei"})", std::nullopt},
      {R"(<html>)", std::nullopt},
  };
  for (const auto& row : rows) {
    auto read = read_sky_answer(row.body);
    if (row.answer) {
      ASSERT_TRUE(read) << row.body;
      EXPECT_EQ(*read, *row.answer) << row.body;
    } else {
      EXPECT_EQ(read.error(), SkyError::of(Kind::Format)) << row.body;
    }
  }
}

// Spaces and tabs around the number are dropped, then digits alone may remain: a sign, a fraction,
// a control character or the date form gives none. Zero is a value and not none; the upload's
// pause table below shows how it is treated.
TEST(SkyRetryAfter, OnlyWholeSecondsCount) {
  EXPECT_EQ(parse_retry_after("2"), 2u);
  EXPECT_EQ(parse_retry_after(" 11\t"), 11u);
  EXPECT_EQ(parse_retry_after("0"), 0u);
  for (std::string_view bad : {"Wed, 21 Oct 2015 07:28:00 GMT", "-1", "1.5", "", " ", "+3", "3\x01"})
    EXPECT_EQ(parse_retry_after(bad), std::nullopt) << bad;
}

// A client on the fake with a test token.
SkyClient client_of(const fakes::FakeCloud& cloud) {
  // Sets the address and the token alone, so the pause and the reserve keep their defaults. The
  // base must end in "/v1/diktat", since that is the ending other endpoints replace.
  SkyClient c;
  c.base = cloud.base_url() + "/v1/diktat";
  c.token = "test-token";
  return c;
}

// The requests of one test on the system clock.
class SkyRequests : public ::testing::Test {
 protected:
  SkyClient client() const { return client_of(cloud_); }
  template <class T>
  T run(base::Task<T> task) {
    // Blocks the test until the task has ended. These tests use the shared runtime, so their time
    // limits run in real time and should be long enough for a slow machine.
    return base::testing::run(base::shared_runtime(), std::move(task));
  }
  fakes::FakeCloud cloud_;
};

// Success is status 200 and nothing else; even 201 and 204 become errors. A 502 with a JSON body
// comes from the service and keeps its status, while a 502 with an HTML page comes from something
// in between and counts as a network failure, "nett". The 504 row shows that a JSON array is
// enough to count as the service.
TEST_F(SkyRequests, TheJsonRequestAcceptsOnly200AndTellsAGatewayPageFromTheService) {
  struct Row {
    fakes::CloudReply reply;
    std::string result;  // the body, or the error's code
  };
  Row rows[] = {
      {fakes::CloudReply::json(200, "{\"x\":1}"), "{\"x\":1}"},
      {fakes::CloudReply::json(201, "{}"), "http_201"},
      {fakes::CloudReply::json(204, ""), "http_204"},
      {fakes::CloudReply::json(403, "{}"), "http_403"},
      {fakes::CloudReply::json(502, R"({"feil":"opptatt"})"), "http_502"},
      {fakes::CloudReply::json(502, "<html><body>Bad gateway</body></html>"), "nett"},
      {fakes::CloudReply::json(504, R"(["tidsavbrudd"])"), "http_504"},
  };
  for (auto& row : rows) {
    cloud_.script("/v1/referat", {row.reply});
    auto r = run(sky_request(client(), "/v1/referat", SkyMethod::Post, std::string("{}"), std::string("m-0123456789"),
                             10s, NetPurpose::MeetingNotes));
    EXPECT_EQ(r ? *r : sky_error_code(r.error()), row.result);
  }
  // The first row's request stands for them all, since the rows differ in the reply and not in
  // what is sent.
  const auto sent = cloud_.received("/v1/referat").at(0);
  EXPECT_EQ(sent.header("authorization"), "Bearer test-token");
  EXPECT_EQ(sent.header("content-type"), "application/json");
  EXPECT_EQ(sent.header("x-kvisla-mote"), "m-0123456789");
  EXPECT_EQ(sent.request.body, "{}");
}

// No reply is scripted, so the fake answers 404, and the raw call must hand that status back as a
// value where `sky_request` would make it an error. The query has to reach the server unchanged.
TEST_F(SkyRequests, TheRawCallAnswersEveryStatusAndRefusesABadAddress) {
  auto r = run(sky_stream_call(client(), "/v1/diktat/strom/abc?grunn=reserve", SkyMethod::Delete, "", {{"x-a", "1"}}, 5s));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  const auto sent = cloud_.received().at(0).request;
  EXPECT_EQ(sent.method, "DELETE");
  EXPECT_EQ(sent.target, "/v1/diktat/strom/abc?grunn=reserve");
  EXPECT_EQ(sent.body, "");
  EXPECT_EQ(sent.header("x-a"), "1");

  // A user name in the base makes the address unusable. The count below stays at the one request
  // made above, which shows that the refusal came before anything was sent.
  SkyClient refused = client();
  refused.base = "http://user@127.0.0.1:1/v1/diktat";
  auto bad = run(sky_stream_call(refused, "/v1/diktat/strom", SkyMethod::Post, "abc", {}, 5s));
  EXPECT_EQ(bad.error(), SkyError::of(Kind::Adresse));
  EXPECT_EQ(cloud_.count(), 1u);
}

// "referat" must be an object and is handed on as JSON text. Missing counts read as 0 and a
// missing prompt as empty, so the first row gives two zeros and nothing after the last bar. A
// negative count or a repeated key fails the whole answer instead of being skipped.
TEST_F(SkyRequests, TheMinutesAnswerNeedsAnObject) {
  const std::pair<std::string, std::string> rows[] = {
      {R"({"referat":{"punkter":[]},"annet":true})", R"({"punkter":[]}|0|0|)"},
      {R"({"referat":{},"inn":12,"ut":3,"prompt":"p7"})", "{}|12|3|p7"},
      {R"({"referat":[]})", "format"},
      {R"({"referat":"tekst"})", "format"},
      {R"({"referat":null})", "format"},
      {R"({"inn":1})", "format"},
      {R"({"referat":{},"inn":-1})", "format"},
      {R"({"referat":{},"referat":{}})", "format"},
  };
  for (const auto& [body, want] : rows) {
    cloud_.script("/v1/referat", {fakes::CloudReply::json(200, body)});
    auto r = run(sky_minutes_request(client(), "m-0123456789", "Ola: hei"));
    // The four fields are joined with bars so that one string per row covers both a full answer
    // and an error code.
    EXPECT_EQ(r ? fmt::format("{}|{}|{}|{}", r->referat, r->inn, r->ut, r->prompt) : sky_error_code(r.error()), want)
        << body;
  }
  const auto sent = cloud_.received("/v1/referat").at(0);
  EXPECT_EQ(sent.request.body, R"({"tekst":"Ola: hei"})");
  EXPECT_EQ(sent.header("x-kvisla-mote"), "m-0123456789");
}

TEST_F(SkyRequests, AMeetingPartCarriesItsModeAndItsIdWhenGiven) {
  cloud_.script("/v1/diktat", {fakes::CloudReply::text("hei")});
  EXPECT_EQ(code_of(run(sky_meeting_part_request(client(), "RIFF", std::string("WyJhIl0="), 20s, std::string("m-0123456789")))),
            "ok");
  // The script holds one reply and this second call must succeed too, so the test relies on the
  // fake giving its last reply again.
  EXPECT_EQ(code_of(run(sky_meeting_part_request(client(), "RIFF", std::nullopt, 20s, std::nullopt))), "ok");
  const auto sent = cloud_.received("/v1/diktat");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("x-kvisla-modus"), "mote");
  EXPECT_EQ(sent[0].header("x-kvisla-mote"), "m-0123456789");
  EXPECT_EQ(sent[0].header("x-kvisla-ordliste"), "WyJhIl0=");
  EXPECT_EQ(sent[0].header("content-type"), "audio/wav");
  EXPECT_EQ(sent[1].header("x-kvisla-modus"), "mote");
  // A value not given means that the header is absent, not that it is sent empty.
  EXPECT_EQ(sent[1].header("x-kvisla-mote"), std::nullopt);
  EXPECT_EQ(sent[1].header("x-kvisla-ordliste"), std::nullopt);
}

TEST_F(SkyRequests, TheLevelHeaderGoesOnlyWithALevel) {
  cloud_.script("/v1/diktat", {fakes::CloudReply::text("hei")});
  // The results are dropped on purpose: what matters is the headers and the body that the fake
  // received.
  run(sky_transcribe_take(client(), "RIFF", std::nullopt, 20s, std::string("l1")));
  run(sky_transcribe_take(client(), "RIFF", std::nullopt, 20s, std::nullopt));
  const auto sent = cloud_.received("/v1/diktat");
  EXPECT_EQ(sent.at(0).header("x-kvisla-niva"), "l1");
  EXPECT_EQ(sent.at(1).header("x-kvisla-niva"), std::nullopt);
  EXPECT_EQ(sent.at(1).request.body, "RIFF");
}

// The upload on a manual clock: the runtime's pauses, the client's deadlines and the fake's delays
// all read it, so a test moves time exactly.
class SkyUpload : public ::testing::Test {
 protected:
  SkyClient client() const { return client_of(cloud_); }
  // What the test does next: wait for the n-th request or for the upload's pause, then move time.
  struct Step {
    // A Request step waits for arrivals counted from the start of the script, not for one more, so
    // the counts in a list of steps rise: 1, 2, 3.
    enum { Request, Pause } wait;
    std::size_t requests = 0;  // Request: how many must have arrived
    base::Nanos advance{0};
  };
  // Runs the upload through the steps and gives its outcome's code.
  std::string drive(base::JoinHandle<base::Result<SkyAnswer, SkyError>> handle, const std::vector<Step>& steps) {
    // Walks the upload through its steps, then waits for its end. Each step waits for the upload
    // to reach a known point before moving the clock; time moved too early would pass before the
    // pause had begun, and the pause would then wait for time that nobody moves.
    for (const Step& s : steps) {
      if (s.wait == Step::Request) {
        cloud_.wait_requests(s.requests);
      } else {
        runtime_.wait_for_sleeps(1);
        // One millisecond early the pause still waits.
        if (s.advance > 1ms) {
          // Splits the move to pin the pause's exact length. For 2 s the clock goes 1,999 ms, the
          // sleep must still be pending, and the last millisecond ends it.
          clock_.advance(s.advance - 1ms);
          EXPECT_EQ(runtime_.pending_sleeps(), 1u);
          clock_.advance(1ms);
          // The whole advance has been made by now; falling through to the line after the branches
          // would move the clock by it a second time.
          continue;
        }
      }
      clock_.advance(s.advance);
    }
    // The guard runs on the system clock, because the manual clock stands still here and a limit
    // on it would not expire. A stuck upload therefore fails the test after 20 real seconds.
    auto joined = handle.wait_until(base::system_clock(), base::system_clock().monotonic() + 20s);
    if (!joined) {
      ADD_FAILURE() << "the upload did not end";
      handle.abort();
      return "hung";
    }
    // There are two layers: the outer one says whether the task ran to its end, the inner one is
    // the upload's own outcome. An aborted task shows up as the join error's text.
    return joined->has_value() ? code_of(**joined) : std::string(joined->error().text());
  }
  base::JoinHandle<base::Result<SkyAnswer, SkyError>> post(base::Nanos limit = 12s) {
    return runtime_.spawn(sky_post_take(client(), "RIFF....WAVE", std::nullopt, {}, limit));
  }
  // The times between successive arrivals, read on the manual clock and so exact. With one request
  // or none the list is empty, which is how a row without a further attempt is checked.
  std::vector<base::Nanos> gaps() const {
    std::vector<base::Nanos> out;
    const auto got = cloud_.received();
    for (std::size_t i = 1; i < got.size(); ++i) out.push_back(got[i].arrived - got[i - 1].arrived);
    return out;
  }

  // Must stay the first of the three members: the runtime and the fake hold its address, and
  // members are destroyed in reverse order, so the clock outlives both.
  base::ManualClock clock_;
  base::Runtime runtime_{{.workers = 2, .clock = &clock_}};
  fakes::FakeCloud cloud_{&clock_};
};

// 500, 502, 503 and 504 are tried again after 300 ms. A readable retry time replaces that pause
// for 503 and 429, but 0 still gives 300 ms, 11 s ends the upload, and a 500 ignores its 30 s. A
// 429 without a retry time is not repeated, nor are 400, 401, 403, 404 and 501. Two pauses in one
// upload are possible, as the row with 502 and then 504 shows.
TEST_F(SkyUpload, PausesByStatusAndRetryTime) {
  using fakes::CloudReply;
  // A text answer of exactly `total` bytes; and a refusal whose page is longer than any answer.
  const std::size_t framing = CloudReply::text("a").body.size() - 1;
  // Subtracts the JSON around the text, so the whole body, not the text, has the given size.
  // 1,048,576 bytes must be read and 1,048,577 must not.
  const auto answer_of = [&](std::size_t total) { return CloudReply::text(std::string(total - framing, 'a')); };
  // 2 MiB of spaces. A refusal is judged by its status, so an oversized page must not turn the
  // retry into a "format" failure as an oversized 200 does.
  const CloudReply long_refusal = CloudReply::json(503, std::string(2u << 20, ' '));
  struct Row {
    std::vector<CloudReply> replies;
    std::vector<base::Nanos> pauses;  // between the attempts
    std::string result;
    std::string log;  // a line that must be logged, or "" for none about the retry time
  };
  const Row rows[] = {
      {{CloudReply::busy(503, "2"), CloudReply::text("hei")}, {2s}, "ok", ""},
      {{CloudReply::busy(503, "0"), CloudReply::text("hei")}, {300ms}, "ok", ""},
      {{CloudReply::busy(503, "11")}, {}, "http_503", "sky: http_503, retry-after 11 s, no retry"},
      {{CloudReply::busy(503), CloudReply::text("hei")}, {300ms}, "ok", ""},
      {{CloudReply::busy(429)}, {}, "http_429", ""},
      {{CloudReply::busy(429, "5"), CloudReply::text("hei")}, {5s}, "ok", ""},
      {{CloudReply::busy(500, "30"), CloudReply::text("hei")}, {300ms}, "ok", ""},
      {{CloudReply::busy(502), CloudReply::busy(504), CloudReply::text("hei")}, {300ms, 300ms}, "ok", ""},
      {{CloudReply::busy(501)}, {}, "http_501", ""},
      {{CloudReply::busy(400)}, {}, "http_400", ""},
      {{CloudReply::busy(401)}, {}, "http_401", ""},
      {{CloudReply::busy(403, "1")}, {}, "http_403", ""},
      {{CloudReply::busy(404, "1")}, {}, "http_404", "sky: http_404, retry-after 1 s, no retry"},
      {{CloudReply::busy(503, "Wed, 21 Oct 2015 07:28:00 GMT"), CloudReply::text("hei")}, {300ms}, "ok", ""},
      {{CloudReply::busy(503, "-1"), CloudReply::text("hei")}, {300ms}, "ok", ""},
      {{CloudReply::busy(503, "1.5"), CloudReply::text("hei")}, {300ms}, "ok", ""},
      {{CloudReply::json(200, R"({"tekst":"","kilde":"vanlig"})")}, {}, "format", ""},
      // A text answer is read up to 1 MiB; past it the answer is unreadable and not asked for again.
      {{answer_of(1u << 20)}, {}, "ok", ""},
      {{answer_of((1u << 20) + 1), CloudReply::text("hei")}, {}, "format", ""},
      {{long_refusal, CloudReply::text("hei")}, {300ms}, "ok", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.result + " after " + std::to_string(row.pauses.size()) + " pauses");
    // `gaps` reads every request the fake remembers, so those of the row before must go first. The
    // clock is not set back, which is harmless because differences alone are compared.
    cloud_.clear();
    cloud_.script("/v1/diktat", row.replies);
    base::log::ScopedCapture logs;
    std::vector<Step> steps{{Step::Request, 1, {}}};
    for (std::size_t i = 0; i < row.pauses.size(); ++i) {
      steps.push_back({Step::Pause, 0, row.pauses[i]});
      // The first attempt is request 1, so the one after pause i is number i + 2. Two pauses of
      // 300 ms give the steps request 1, pause, request 2, pause, request 3.
      steps.push_back({Step::Request, i + 2, {}});
    }
    EXPECT_EQ(drive(post(), steps), row.result);
    // Checks the number of attempts as well as the pauses, since one attempt too many would add a
    // gap.
    EXPECT_EQ(gaps(), row.pauses);
    if (row.log.empty()) EXPECT_FALSE(logs.contains("retry-after"));
    else EXPECT_TRUE(logs.contains(row.log));
  }
}

TEST_F(SkyUpload, ATransportFailureIsRepeatedOnlyWhileTheReserveIsLeft) {
  using fakes::CloudReply;
  // At 4 s of 12 s: another attempt after 300 ms, with the 7.7 s that are left as its limit.
  cloud_.script("/v1/diktat", {CloudReply::dropped().after(4s), CloudReply::text("sent").after(20s)});
  // The connection drops at 4 s and the second attempt starts at 4.3 s, leaving 12 - 4.3 = 7.7 s.
  // Its reply would take 20 s, so one millisecond past 7.7 s the upload must have timed out. The
  // single gap below shows that no third attempt follows.
  EXPECT_EQ(drive(post(), {{Step::Request, 1, 4s}, {Step::Pause, 0, 300ms}, {Step::Request, 2, 7700ms + 1ms}}),
            "tidsavbrudd");
  EXPECT_EQ(gaps(), std::vector<base::Nanos>{4300ms});

  // At 8.8 s: 8.8 + 0.3 + 3 is past 12, so no further attempt.
  cloud_.clear();
  cloud_.script("/v1/diktat", {CloudReply::dropped().after(8800ms), CloudReply::text("hei")});
  // There is no Pause step here: an upload that paused after all would wait on a clock that stands
  // still, and `drive` would report "hung".
  EXPECT_EQ(drive(post(), {{Step::Request, 1, 8800ms}}), "nett");
  EXPECT_EQ(cloud_.count(), 1u);
}

TEST_F(SkyUpload, ARefusedAddressSendsNothing) {
  SkyClient refused = client();
  // Keeps the fake's real port, so a request sent in spite of the refusal would arrive there and
  // show up in the count.
  refused.base = "http://user@127.0.0.1:" + cloud_.base_url().substr(cloud_.base_url().rfind(':') + 1) + "/v1/diktat";
  auto handle = runtime_.spawn(sky_post_take(refused, "RIFF", std::nullopt, {}, 12s));
  EXPECT_EQ(drive(std::move(handle), {}), "adresse");
  EXPECT_EQ(cloud_.count(), 0u);
}

TEST_F(SkyUpload, DroppingTheUploadInItsPauseEndsIt) {
  cloud_.script("/v1/diktat", {fakes::CloudReply::busy(503, "2"), fakes::CloudReply::text("hei")});
  auto handle = post();
  cloud_.wait_requests(1);
  // Makes sure that the abort strikes during the pause and not while the first reply is still
  // being handled.
  runtime_.wait_for_sleeps(1);
  handle.abort();
  auto joined = std::move(handle).wait();
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().kind, base::JoinError::Kind::Aborted);
  // Moves well past the 2 s pause. An upload still alive would wake and fetch the second scripted
  // reply; no pending sleep and a count of one show that nothing was left behind.
  clock_.advance(5s);
  EXPECT_EQ(runtime_.pending_sleeps(), 0u);
  EXPECT_EQ(cloud_.count(), 1u);
}

// A meeting part follows the same retry rule as a take: the 3 s the service asked for replace the
// usual 300 ms.
TEST_F(SkyUpload, AMeetingPartIsRepeatedAfterItsRetryTime) {
  cloud_.script("/v1/diktat", {fakes::CloudReply::busy(503, "3"), fakes::CloudReply::text("hei")});
  auto handle = runtime_.spawn(sky_meeting_part_request(client(), "RIFF", std::nullopt, 20s, std::nullopt));
  EXPECT_EQ(drive(std::move(handle), {{Step::Request, 1, {}}, {Step::Pause, 0, 3s}, {Step::Request, 2, {}}}), "ok");
  EXPECT_EQ(gaps(), std::vector<base::Nanos>{3s});
}

TEST_F(SkyUpload, MinutesThatTakeLongerThan200SecondsTimeOut) {
  cloud_.script("/v1/referat", {fakes::CloudReply::json(200, R"({"referat":{}})").after(300s)});
  auto handle = runtime_.spawn(sky_minutes_request(client(), "m-0123456789", "tekst"));
  // The request must be under way before the clock moves, or the 200 s would be counted from the
  // later time and not run out. The reply is due at 300 s, so the limit is what ends the call.
  cloud_.wait_requests(1);
  clock_.advance(200s + 1ms);
  auto joined = handle.wait_until(base::system_clock(), base::system_clock().monotonic() + 20s);
  // First the wait must have ended and the task have run to its end; the timeout itself is the
  // error inside the task's result.
  ASSERT_TRUE(joined && joined->has_value());
  ASSERT_FALSE(**joined);
  EXPECT_EQ((*joined)->error(), SkyError::of(Kind::Tidsavbrudd));
}

}  // namespace
}  // namespace kvisl::sky
