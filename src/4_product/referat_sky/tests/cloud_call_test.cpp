// The back-end call against the loopback cloud: what it sends and refuses to send, how a cloud
// failure becomes a code with the cloud error kept, the prompt fingerprint warning; and one
// meeting from its transcript file through the back end to the stored minutes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <tuple>

#include <fmt/format.h>

#include "fake_cloud.hpp"
#include "base/json.hpp"
#include "4_product/mote/jobb/transcript_file.hpp"
#include "2_tools/referat/record.hpp"
#include "4_product/referat_sky/call.hpp"
#include "4_product/referat_sky/prompt.hpp"
#include "4_product/referat_sky/remote_minutes.hpp"
#include "base/log.hpp"
#include "base/runtime.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl::referat::sky {
namespace {

using namespace std::chrono_literals;
using kvisl::sky::SkyError;
using Kind = SkyError::Kind;
using Code = RemoteMinutesError::Code;

// Every list is empty and both summary texts are filled, so an answer built on this has no items
// to clean up. It is the default for tests that care about the transport and not about the
// content.
constexpr std::string_view kMinutes =
    R"({"beslutninger": [], "oppgaver": [], "hovedpunkter": [], "apne_sporsmal": [], "sammendrag": "Kort.", "tldr": "Kort."})";

// `referat` goes in as raw JSON and must already be valid, while `prompt` is quoted here. Doubled
// braces are fmt's escape for one literal brace. The counts 812 and 95 are what the tests expect
// back as input and output tokens, so change them together with those expectations.
std::string reply_body(std::string_view prompt, std::string_view referat = kMinutes) {
  return fmt::format(R"({{"referat": {}, "inn": 812, "ut": 95, "prompt": {}}})", referat, base::json::quote(prompt));
}

// The system prompt and the schema are passed exactly as their accessors return them, because
// `call` refuses a request where either one differs.
RemoteMinutesRequest request_with(std::string_view user_message, std::uint32_t budget = 8000) {
  return RemoteMinutesRequest{remote_minutes_system_prompt(), user_message, remote_minutes_schema(), budget};
}

class CloudCall : public ::testing::Test {
 protected:
  // The base ends in `/v1/diktat`, yet the scripts and the recorded requests are under
  // `/v1/referat`: the minutes call derives its own path from the dictation address.
  kvisl::sky::SkyClient client() const {
    kvisl::sky::SkyClient c;
    c.base = cloud_.base_url() + "/v1/diktat";
    c.token = "test-token";
    return c;
  }
  CloudMinutesCall call_on(base::Runtime& runtime) { return CloudMinutesCall(client(), *slot_, "m-42", runtime); }
  // Copies the kept error out while the handle from `lock()` still lives, so the caller compares a
  // value and holds no lock.
  std::optional<SkyError> slot() { return *slot_->lock(); }

  std::shared_ptr<SkyErrorSlot> slot_ = std::make_shared<SkyErrorSlot>();
  fakes::FakeCloud cloud_;
};

TEST_F(CloudCall, SendsOnlyTheUserMessageWithTheMeetingsId) {
  cloud_.script("/v1/referat", {fakes::CloudReply::json(200, reply_body(short_prompt_fingerprint()))});
  CloudMinutesCall call = call_on(base::shared_runtime());
  // The budget differs between the two rounds while the expected body is the same for both, which
  // shows that the budget does not travel with the request.
  for (std::uint32_t budget : {8000u, 16000u}) {
    auto answer = call.call(request_with("Møte: Styremøte\n\"sitat\"", budget));
    ASSERT_TRUE(answer) << remote_minutes_reason(answer.error());
    EXPECT_EQ(answer->input_tokens, 812u);
    EXPECT_EQ(answer->output_tokens, 95u);
    EXPECT_EQ(answer->answer, *base::json::parse(kMinutes));
  }
  const auto sent = cloud_.received("/v1/referat");
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& r : sent) {
    // An exact comparison, so an added field for the system prompt, the schema or the budget would
    // fail here. In the raw string the newline and the quotes stand in their escaped JSON form,
    // while `ø` stays as plain UTF-8.
    EXPECT_EQ(r.request.body, R"({"tekst":"Møte: Styremøte\n\"sitat\""})");
    EXPECT_EQ(r.header("x-kvisla-mote"), "m-42");
    EXPECT_EQ(r.header("authorization"), "Bearer test-token");
  }
  // Successful calls leave the slot empty, so a value in it means that a call failed.
  EXPECT_EQ(slot(), std::nullopt);
}

TEST_F(CloudCall, AnotherPromptOrSchemaIsRefusedBeforeAnythingGoesOut) {
  CloudMinutesCall call = call_on(base::shared_runtime());
  std::string prompt(remote_minutes_system_prompt());
  // Replacing the last character keeps the length, so a check of the size alone would not catch
  // this prompt; the schema below is made one character shorter instead.
  prompt.back() = '!';
  std::string schema(remote_minutes_schema());
  schema.pop_back();
  EXPECT_EQ(call.call({prompt, "tekst", remote_minutes_schema(), 8000}).error(), RemoteMinutesError::of(Code::format));
  EXPECT_EQ(call.call({remote_minutes_system_prompt(), "tekst", schema, 8000}).error(),
            RemoteMinutesError::of(Code::format));
  // The format error alone could also come from a bad reply; the count of zero shows that the
  // refusal happened before sending.
  EXPECT_EQ(cloud_.count(), 0u);
}

TEST(CloudMinutesError, EveryCloudKindHasItsCode) {
  const std::pair<SkyError, RemoteMinutesError> rows[] = {
      {SkyError::of(Kind::IngenKonto), RemoteMinutesError::http_status(401)},
      {SkyError::of(Kind::ForLang), RemoteMinutesError::http_status(413)},
      {SkyError::http(403), RemoteMinutesError::http_status(403)},
      {SkyError::http(502), RemoteMinutesError::http_status(502)},
      {SkyError::of(Kind::Tidsavbrudd), RemoteMinutesError::of(Code::tidsavbrudd)},
      {SkyError::of(Kind::Nett), RemoteMinutesError::of(Code::nett)},
      {SkyError::of(Kind::Adresse), RemoteMinutesError::of(Code::nett)},
      {SkyError::of(Kind::Format), RemoteMinutesError::of(Code::format)},
      // A refusal kind this build does not know yet.
      {SkyError{static_cast<Kind>(99), 0}, RemoteMinutesError::http_status(429)},
  };
  // Several kinds share a code: `Nett` and `Adresse` both become `nett`. Kinds without a status of
  // their own get one, such as 413 for `ForLang`, and an unknown kind falls to 429.
  for (const auto& [cloud, code] : rows) EXPECT_EQ(remote_minutes_error_of(cloud), code) << sky_error_code(cloud);
  EXPECT_EQ(remote_minutes_reason(RemoteMinutesError::http_status(413)), "http_413");
  EXPECT_EQ(remote_minutes_reason(RemoteMinutesError::of(Code::ingen_nokkel)), "ingen_nokkel");
  EXPECT_EQ(remote_minutes_reason(RemoteMinutesError::of(Code::for_lang)), "for_lang");
}

TEST_F(CloudCall, ARefusalByTheBackEndIsAStatusWithTheCloudErrorKept) {
  CloudMinutesCall call = call_on(base::shared_runtime());
  for (int status : {401, 403, 413, 500}) {
    cloud_.script("/v1/referat", {fakes::CloudReply::json(status, R"({"feil":"nei"})")});
    EXPECT_EQ(call.call(request_with("tekst")).error(), RemoteMinutesError::http_status(static_cast<std::uint16_t>(status)));
    // The slot is not cleared between rounds, so this also checks that a new failure replaces the
    // one before: after 401 and then 403 it holds 403.
    EXPECT_EQ(slot(), SkyError::http(static_cast<std::uint16_t>(status)));
  }
  // An answer of the wrong form.
  cloud_.script("/v1/referat", {fakes::CloudReply::json(200, R"({"referat": []})")});
  EXPECT_EQ(call.call(request_with("tekst")).error(), RemoteMinutesError::of(Code::format));
  EXPECT_EQ(slot(), SkyError::of(Kind::Format));
}

TEST_F(CloudCall, ARefusedConnectionIsTheNetwork) {
  // The client is built before the cloud stops, so that it holds the address that was just closed.
  // `call_on` would ask for the address after the stop.
  kvisl::sky::SkyClient gone = client();
  cloud_.stop();
  CloudMinutesCall call(gone, *slot_, "m-42", base::shared_runtime());
  EXPECT_EQ(call.call(request_with("tekst")).error(), RemoteMinutesError::of(Code::nett));
  EXPECT_EQ(slot(), SkyError::of(Kind::Nett));
}

TEST(CloudCallTimeLimit, TwoHundredSecondsOnTheRuntimesClock) {
  // Declared first and therefore destroyed last, since the runtime and the cloud both hold a
  // pointer to this clock.
  base::ManualClock clock;
  base::Runtime runtime({.workers = 2, .clock = &clock});
  fakes::FakeCloud cloud(&clock);
  // The reply is due at 300 s and the clock moves to just past 200 s, so the limit is reached with
  // about 100 s left before an answer could come.
  cloud.script("/v1/referat", {fakes::CloudReply::json(200, reply_body(short_prompt_fingerprint())).after(300s)});
  kvisl::sky::SkyClient client;
  client.base = cloud.base_url() + "/v1/diktat";
  client.token = "test-token";
  auto slot = std::make_shared<SkyErrorSlot>();
  CloudMinutesCall call(client, *slot, "m-42", runtime);
  // `call` blocks until it has a result, so it runs on a thread of its own while this one moves
  // the clock.
  auto result = std::async(std::launch::async, [&] { return call.call(request_with("tekst")); });
  // The request must have arrived before the clock moves. If the clock jumped first, the limit
  // would be counted from the later time and would not be reached.
  cloud.wait_requests(1);
  clock.advance(200s + 1ms);
  // These 20 s are real time, a bound on the wait should the call never return; they are unrelated
  // to the manual clock.
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(result.get().error(), RemoteMinutesError::of(Code::tidsavbrudd));
  EXPECT_EQ(*slot->lock(), SkyError::of(Kind::Tidsavbrudd));
}

TEST_F(CloudCall, AnotherFingerprintIsLoggedOnceAndTheMinutesStillCome) {
  CloudMinutesCall call = call_on(base::shared_runtime());
  std::string differing(short_prompt_fingerprint());
  // Picks a character that is sure to differ from the present one, whatever the fingerprint starts
  // with.
  differing[0] = differing[0] == '0' ? '1' : '0';
  const std::string eleven(short_prompt_fingerprint().substr(0, 11));
  // Near misses count as different: a prefix of 11 characters, one changed character, the full
  // fingerprint in place of the short one, and an empty string.
  for (const std::string& prompt : {eleven, differing, std::string(prompt_fingerprint()), std::string()}) {
    cloud_.script("/v1/referat", {fakes::CloudReply::json(200, reply_body(prompt))});
    base::log::ScopedCapture capture;
    EXPECT_TRUE(call.call(request_with("tekst"))) << prompt;
    // Comparing the whole list proves that there was exactly one message; the capture is new in
    // each round, so earlier warnings do not add up.
    EXPECT_EQ(capture.messages(kLeverandorLogTarget), std::vector<std::string>{"referat: prompt_sha ulik"}) << prompt;
  }
  cloud_.script("/v1/referat", {fakes::CloudReply::json(200, reply_body(short_prompt_fingerprint()))});
  base::log::ScopedCapture capture;
  EXPECT_TRUE(call.call(request_with("tekst")));
  EXPECT_TRUE(capture.messages(kLeverandorLogTarget).empty());
}

TEST_F(CloudCall, IsAFaultOnAThreadOfTheRuntime) {
  CloudMinutesCall call = call_on(base::shared_runtime());
  // A second runtime, separate from the shared one the call was given: the call must fail on this
  // runtime's worker too.
  base::Runtime runtime({.workers = 2});
  std::function<bool()> on_worker = [&] { return call.call(request_with("tekst")).has_value(); };
  auto joined = runtime.spawn(std::move(on_worker)).wait();
  ASSERT_FALSE(joined);
  // The fault surfaces as a failed task and not as a `RemoteMinutesError`, so a caller cannot
  // mistake it for a cloud failure.
  EXPECT_EQ(joined.error().kind, base::JoinError::Kind::Failed);
  EXPECT_EQ(cloud_.count(), 0u);
}

// A meeting's transcript file, written by the meeting job's writer, through the back end to the
// stored minutes file.
TEST_F(CloudCall, AMeetingFromItsTranscriptToItsMinutesFile) {
  namespace fs = std::filesystem;
  const fs::path folder = base::testing::scratch_test_dir("min4-sky");
  std::vector<TranscriptSegment> spoken;
  for (const auto& [n, at, said] : {std::tuple{1, 4.0, "Velkommen til styremøtet."},
                                    std::tuple{2, 70.0, "Kari, kan du sende tilbudet til leverandøren?"},
                                    std::tuple{3, 90.0, "Ja, det gjør jeg innen fredag."},
                                    std::tuple{4, 180.0, "Da er vi enige om prisen på 45 kroner."}})
    spoken.push_back(*parse_transcript_line(segment_line(n, at, said)));
  ASSERT_TRUE(kvisl::mote::write_transcript_file(folder, spoken));
  const std::string text = base::testing::slurp(folder / kvisl::mote::kTranscriptFile);
  // The segments are read back from the written file and not taken from `spoken`, so the writer
  // and the parser must agree on the line format.
  const std::vector<TranscriptSegment> segments = parse_transcript_lines(text);
  ASSERT_EQ(segments.size(), 4u);

  // The items are chosen so that the cleanup keeps them: 45 and `fredag` stand in the cited lines.
  // S0003 does not name Kari, but the line before it addresses her, and that bears out the owner.
  const std::string referat =
      R"({"beslutninger": [{"tekst": "Prisen settes til 45 kroner", "hvem": "", "tidligere": "", "linjer": ["S0004"]}],
          "oppgaver": [{"tekst": "Kari sender tilbudet", "hvem": "Kari", "frist": "fredag", "linjer": ["S0003"]}],
          "hovedpunkter": [{"tekst": "Tilbudet går til leverandøren", "linjer": ["S0002"], "tema": "Tilbud", "under": []}],
          "apne_sporsmal": [], "sammendrag": "Styret satte prisen til 45 kroner.", "tldr": "Prisen ble 45 kroner."})";
  cloud_.script("/v1/referat", {fakes::CloudReply::json(200, reply_body(short_prompt_fingerprint(), referat))});
  const Navneliste names{"Styremøte", {{"Kari Nordmann", "leder"}}, {}, {}, {}, {}};
  auto record = make_minutes_through_back_end(client(), *slot_, "m-42", segments, names);
  ASSERT_TRUE(record) << remote_minutes_reason(record.error());
  EXPECT_EQ(record->motor, Motor::claude);
  EXPECT_EQ(record->logg.sky_inn_tokens, 812u);
  ASSERT_EQ(record->oppgaver.size(), 1u);
  EXPECT_EQ(record->oppgaver[0].hvem, "Kari");
  const auto sent = cloud_.received("/v1/referat");
  ASSERT_EQ(sent.size(), 1u);
  // The second segment starts at 70 s, which is written as 01:10. The searched piece has no
  // characters that JSON escapes, so it can be looked up directly in the body.
  EXPECT_NE(sent[0].request.body.find("[S0002 ~01:10] Kari, kan du sende"), std::string::npos);
  EXPECT_EQ(sent[0].header("x-kvisla-mote"), "m-42");

  ASSERT_TRUE(write_minutes(folder, *record));
  auto read = read_minutes(folder);
  ASSERT_TRUE(read);
  // The source segment is kept in memory only.
  Referat stored = *record;
  // The loop goes over pointers so that the lists inside `stored` are changed; a list of `Punkt`
  // vectors by value would reset copies and leave the comparison below failing.
  for (auto* list : {&stored.beslutninger, &stored.oppgaver, &stored.poeng})
    for (Punkt& p : *list) p.source_segment.reset();
  EXPECT_EQ(*read, stored);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kvisl::referat::sky
