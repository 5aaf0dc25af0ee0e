// The cloud meeting parts against the cloud fake: where the audio is cut, what each request
// carries, the stored parts and the resume from them, the failures and the waits they leave, and
// the transcript built from the answers.
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "base/encoding.hpp"
#include "fake_cloud.hpp"
#include "2_tools/dict_store/dictionary_terms.hpp"
#include "2_tools/dict_store/owner_data.hpp"
#include "2_tools/konto/mod.hpp"
#include "4_product/mote/jobb/deler.hpp"
#include "4_product/mote/jobb/queue.hpp"
#include "4_product/mote/jobb/tests/job_fixture.hpp"
#include "4_product/sky/mod.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace kvisl::mote {
namespace {

using namespace testing;
using fakes::CloudReply;

constexpr std::size_t kRate = 16000;
// Frame 3005 of 480 samples: the middle of the ten-frame window that starts at 90 s (3000 * 480 +
// 2400). Audio that is equally quiet everywhere is cut here, which lets the tests below foresee
// the part sizes.
constexpr std::size_t kFlatPart = 1'442'400;

// Audio whose 30 ms frames differ in loudness, never silent.
std::vector<std::int16_t> talk(std::size_t samples) {
  std::vector<std::int16_t> out(samples);
  // A fixed start value makes the samples the same on every run; the unsigned product wraps round
  // by definition.
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < samples; ++i) {
    x = x * 1664525u + 1013904223u;
    // The integer division holds the loudness still for a whole 30 ms frame. It swings between 500
    // and 3500, so every sample fits in 16 bits.
    const double loud = 2000.0 + 1500.0 * std::sin(static_cast<double>(i / 480) * 0.7);
    out[i] = static_cast<std::int16_t>(loud * (static_cast<double>(x >> 16) / 32768.0 - 1.0));
  }
  return out;
}

std::vector<float> as_floats(const std::vector<std::int16_t>& samples) {
  std::vector<float> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) out[i] = static_cast<float>(samples[i]) / 32767.0f;
  return out;
}

bool logged(const std::vector<std::string>& lines, std::string_view part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// Takes off a 44-byte WAV header and counts two bytes per sample; a body shorter than the header
// would wrap round.
std::size_t wav_samples(const fakes::CloudRequest& r) { return (r.request.body.size() - 44) / 2; }

// The flat input is one sample longer than 120 s, so that there is something to cut.
TEST(CloudParts, TheQuietestCut) {
  // Equally quiet everywhere: the first window, 90.15 s.
  EXPECT_EQ(quiet_cut(std::vector<float>(1'920'001, 0.25f)), kFlatPart);
  // A 300 ms silence on frames 3400 to 3409: the cut in its middle.
  std::vector<float> pause = as_floats(talk(1'930'000));
  std::fill(pause.begin() + 3400 * 480, pause.begin() + 3410 * 480, 0.0f);
  EXPECT_EQ(quiet_cut(pause), 3400u * 480 + 2400);
  // Talk alone: somewhere between 90.15 s and 119.85 s, on a frame.
  const std::size_t cut = quiet_cut(as_floats(talk(1'936'000)));
  EXPECT_GE(cut, kFlatPart);
  EXPECT_LE(cut, kFlatPart + 990 * 480);
  EXPECT_EQ((cut - kFlatPart) % 480, 0u);
}

// The expected values are 12 s plus a fifth of the audio's length: 100 s gives 12 + 20 = 32.
TEST(CloudParts, TheTimeLimit) {
  EXPECT_DOUBLE_EQ(part_time_limit_s(100), 32.0);
  EXPECT_DOUBLE_EQ(part_time_limit_s(120), 36.0);
  EXPECT_DOUBLE_EQ(part_time_limit_s(1000), 212.0);
  EXPECT_DOUBLE_EQ(part_time_limit_s(0), 12.0);
}

TEST(CloudParts, TheFailureTable) {
  using sky::SkyError;
  // `true` pairs with the reason of a wait, `false` with the code of a failure. A 401 waits for
  // the account, but a 403 fails the meeting, and every 5xx in the table waits for the network.
  const struct {
    SkyError error;
    CloudOutcome outcome;
  } cases[] = {
      {SkyError::of(SkyError::Kind::IngenKonto), {true, "konto"}}, {SkyError::http(401), {true, "konto"}},
      {SkyError::of(SkyError::Kind::Nett), {true, "nett"}},        {SkyError::of(SkyError::Kind::Tidsavbrudd), {true, "nett"}},
      {SkyError::http(429), {true, "nett"}},                       {SkyError::http(500), {true, "nett"}},
      {SkyError::http(502), {true, "nett"}},                       {SkyError::http(503), {true, "nett"}},
      {SkyError::http(504), {true, "nett"}},                       {SkyError::http(400), {false, "tale_feil"}},
      {SkyError::http(403), {false, "tale_feil"}},                 {SkyError::of(SkyError::Kind::Adresse), {false, "tale_feil"}},
      {SkyError::of(SkyError::Kind::ForLang), {false, "tale_feil"}}, {SkyError::of(SkyError::Kind::Format), {false, "tale_feil"}},
  };
  for (const auto& c : cases) EXPECT_EQ(part_outcome(c.error), c.outcome) << sky::sky_error_code(c.error);
}

TEST(CloudParts, TheFileOfParts) {
  const std::vector<DelTekst> parts = {{0.0, 90.15, "hei \"du\""}, {90.15, 100.0, ""}};
  const std::string text = parts_json(parts);
  EXPECT_EQ(text, R"([{"start_s":0.0,"slutt_s":90.15,"tekst":"hei \"du\""},{"start_s":90.15,"slutt_s":100.0,"tekst":""}])");
  EXPECT_EQ(read_parts_json(text), parts);
  // The reader takes the keys in any order, skips one it does not know and accepts whole numbers
  // as seconds.
  EXPECT_EQ(read_parts_json(R"( [ {"tekst":"a", "x":[1], "slutt_s":2, "start_s":1.5} ] )"),
            (std::vector<DelTekst>{{1.5, 2.0, "a"}}));
  // An empty list is a valid file without parts, which is not the same as the missing value the
  // texts below give.
  EXPECT_EQ(read_parts_json("[]"), std::vector<DelTekst>{});
  // In turn: a missing key, a key given twice, a number written as a string, an object instead of
  // a list, no JSON, a list item that is no object, and an empty text.
  for (const char* bad : {R"([{"start_s":0.0,"slutt_s":1.0}])", R"([{"start_s":0.0,"start_s":0.0,"slutt_s":1.0,"tekst":""}])",
                          R"([{"start_s":"0","slutt_s":1.0,"tekst":""}])", R"({"start_s":0.0})", "garbage", "[1]", ""})
    EXPECT_FALSE(read_parts_json(bad)) << bad;
}

TEST(CloudParts, ALongDictionaryIsCutToTheHeaderLimit) {
  std::vector<std::string> terms;
  for (int i = 0; i < 4000; ++i) terms.push_back(fmt::format("Fagterm{:04}-{}", i, std::string(30, 'x')));
  const TermHeader header = meeting_term_header(terms);
  ASSERT_TRUE(header.header);
  EXPECT_TRUE(header.cut);
  EXPECT_LE(header.header->size(), kMostTermHeaderBytes);
  // One more term would break the limit, so the cut keeps as many terms from the front as fit.
  EXPECT_GT(sky::encode_list_header(std::span<const std::string>(terms.data(), header.sent + 1))->size(),
            kMostTermHeaderBytes);
  // The header is a JSON list in base64. Decoding it shows that the cut fell between terms and
  // that the list still starts with the first.
  const auto decoded = base::json::parse(*base::base64_decode(*header.header));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), header.sent);
  EXPECT_EQ(decoded->as_array().front().as_string(), terms.front());
  const TermHeader short_list = meeting_term_header({"Kvisla", "Brattelid"});
  EXPECT_FALSE(short_list.cut);
  EXPECT_EQ(short_list.sent, 2u);
  EXPECT_FALSE(meeting_term_header({}).header);
}

// Runs the cloud transcription against a fake service, signed in and with a two-word dictionary. A
// test sets the replies with answer(), stores a meeting with recorded(), starts the step with
// run() and then looks at the requests, the files and the status. The request counter and the
// reply function are shared with the service's handler and guarded by `mutex_`.
class CloudMeeting : public MeetingJob {
 protected:
  void SetUp() override {
    MeetingJob::SetUp();
    sign_in_to_cloud_at(cloud_.base_url());
    replace_dictionary_terms({"Kvisla", "Brattelid"});
    serve();
  }
  // The recorded requests and the handler forgotten, the handler put back.
  void forget_requests() {
    cloud_.clear();
    serve();
  }
  void serve() {
    cloud_.answer_with("/v1/diktat", [this](const fakes::CloudRequest&) {
      std::function<CloudReply(std::size_t)> reply;
      std::size_t n = 0;
      {
        std::lock_guard lock(mutex_);
        // Counted up before use, so the first request is number 1. The reply function is copied
        // under the lock and called after it is released, so a reply may take its time or change
        // other state.
        n = ++requests_;
        reply = reply_;
      }
      return reply ? reply(n) : CloudReply::text(fmt::format("del {}", n));
    });
  }
  void TearDown() override {
    // The service stops before the state its handler uses is taken down. The dictionary and the
    // set of deleted meetings outlive the fixture, so they are emptied for the next test.
    cloud_.stop();
    replace_dictionary_terms({});
    meeting_deleted_set().lock()->clear();
    MeetingJob::TearDown();
  }
  // The reply to the n-th request from now on, counted from 1.
  void answer(std::function<CloudReply(std::size_t)> reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
    // Starting the count again lets a second run in the same test speak of request 1 once more.
    requests_ = 0;
  }
  // A meeting routed to the cloud with a microphone track of these samples and no system track.
  fs::path recorded(const std::string& id, const std::vector<std::int16_t>& samples) {
    fs::create_directories(meeting(id));
    spit(meeting(id) / "meta.json",
         fmt::format(R"({{"id":"{}","tittel":"Planmøte","startet":1,"varighet_s":{},"status":{{"steg":"i_ko"}},)"
                     R"("tale_vei":"sky","referat_vei":"sky"}})",
                     id, static_cast<double>(samples.size()) / kRate));
    write_track(meeting(id) / "mikrofon.wav", samples);
    // The meeting gets the account signed in at this moment as its owner, so a test has to sign in
    // before it calls recorded().
    mark_for_signed_in(id);
    return meeting(id);
  }
  TranscriptStep run(const std::string& id, MoteMeta& record) {
    record = meta(id);
    // The times come from the stored record, and the step then writes into `tider_`, where the
    // tests read them.
    tider_ = record.tider.value_or(Tider{});
    return transcribe_meeting_in_cloud_parts(*app_, id, meeting(id), record, {"Brattelid"}, tider_);
  }
  TranscriptStep run(const std::string& id) {
    MoteMeta record;
    return run(id, record);
  }
  std::vector<std::size_t> sizes() {
    std::vector<std::size_t> out;
    for (const auto& r : cloud_.received("/v1/diktat")) out.push_back(wav_samples(r));
    return out;
  }
  std::vector<DelTekst> stored(const std::string& id) {
    // A file that does not parse gives an empty list, so a test that expects parts fails on it
    // just as on a file without any.
    return read_parts_json(slurp(meeting(id) / "deler.json")).value_or(std::vector<DelTekst>{});
  }

  fakes::FakeCloud cloud_;
  Tider tider_;
  std::mutex mutex_;
  std::size_t requests_ = 0;
  std::function<CloudReply(std::size_t)> reply_;
};

TEST_F(CloudMeeting, AHundredSecondsAreOnePart) {
  recorded("sky-100-00001", std::vector<std::int16_t>(100 * kRate, 900));
  events();
  const TranscriptStep step = run("sky-100-00001");
  ASSERT_EQ(step.kind, TranscriptStep::Kind::done);
  EXPECT_EQ(sizes(), (std::vector<std::size_t>{1'600'000}));
  // Progress ends at 99: the step itself does not set the final status, which a whole turn does
  // later.
  EXPECT_EQ(steps(), (std::vector<std::string>{"skriver 0", "skriver 99"}));
  ASSERT_EQ(step.segments.size(), 1u);
  EXPECT_EQ(slurp(meeting("sky-100-00001") / "transkript.txt"), step.segments[0].line + "\n");
  // The stored parts only serve a resume, so they are gone once the transcript is written.
  EXPECT_FALSE(fs::exists(meeting("sky-100-00001") / "deler.json"));
  EXPECT_EQ(tider_.modell, "sky");
  EXPECT_TRUE(logged(log_->take(), "INFO Meeting: 1 Sky parts, 1 segments, 0 names fixed"));
}

TEST_F(CloudMeeting, EveryRequestCarriesTheModeTheTokenTheTermsAndAWav) {
  // 121 s of audio, just too long for a single part, with varied loudness so that the cut has to
  // be searched for.
  const std::vector<std::int16_t> samples = talk(1'936'000);
  recorded("sky-121-00001", samples);
  ASSERT_EQ(run("sky-121-00001").kind, TranscriptStep::Kind::done);
  const auto requests = cloud_.received("/v1/diktat");
  ASSERT_EQ(requests.size(), 2u);
  const std::size_t first = wav_samples(requests[0]);
  EXPECT_EQ(first, quiet_cut(as_floats(samples)));
  EXPECT_GE(first, 90.15 * kRate);
  EXPECT_LE(first, 119.85 * kRate);
  // The two parts add up to the whole recording: no sample is dropped or sent twice at the cut.
  EXPECT_EQ(wav_samples(requests[1]), samples.size() - first);
  const std::string header = *sky::encode_list_header(std::vector<std::string>{"Kvisla", "Brattelid"});
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    EXPECT_EQ(r.header("x-kvisla-modus"), "mote");
    EXPECT_EQ(r.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(r.header("x-kvisla-ordliste"), header);
    EXPECT_EQ(r.header("content-type"), "audio/wav");
    const fs::path wav = dir_ / fmt::format("part-{}.wav", i);
    spit(wav, r.request.body);
    // Needs the `soxi` tool on the path; without it the command returns non-zero and the check
    // fails. Asking a separate program for rate, channels, bits and sample count tests the WAV
    // header without the code that wrote it.
    const auto soxi = [&](const char* flag) {
      const std::string out_path = (dir_ / "soxi.txt").string();
      EXPECT_EQ(std::system(fmt::format("soxi {} '{}' > '{}'", flag, wav.string(), out_path).c_str()), 0);
      return std::string(base::unicode::trim(slurp(out_path)));
    };
    EXPECT_EQ(soxi("-r"), "16000");
    EXPECT_EQ(soxi("-c"), "1");
    EXPECT_EQ(soxi("-b"), "16");
    EXPECT_EQ(soxi("-s"), std::to_string(wav_samples(r)));
  }
}

TEST_F(CloudMeeting, TheShortestLastPart) {
  // Quiet only in the last window of the search: the cut lands at 119.85 s, the rest is the last part.
  const std::size_t cut = kFlatPart + 990 * 480;
  for (const std::size_t rest : {std::size_t{3200}, std::size_t{4800}}) {
    std::vector<std::int16_t> samples = talk(cut + rest);
    // Frames 3990 to 3999 are made silent, the last window of the search. Its middle is frame
    // 3995, or sample 1,917,600, which is `cut`.
    std::fill(samples.begin() + 3990 * 480, samples.begin() + 4000 * 480, 0);
    const std::string id = fmt::format("sky-last-{:05}", rest);
    recorded(id, samples);
    // Without this the second round would also count the requests of the first.
    forget_requests();
    answer([](std::size_t) { return CloudReply::text("hei"); });
    ASSERT_EQ(run(id).kind, TranscriptStep::Kind::done);
    if (rest < 4800) EXPECT_EQ(sizes(), (std::vector<std::size_t>{cut})) << "0.2 s is not sent";
    else EXPECT_EQ(sizes(), (std::vector<std::size_t>{cut, rest})) << "0.3 s is";
  }
}

// Flat audio of four full parts and a fifth of 1,000,000 samples.
constexpr std::size_t kFiveParts = 4 * kFlatPart + 1'000'000;
// The length of a flat part in seconds, 90.15, as the stored parts give their times.
constexpr double kPart = static_cast<double>(kFlatPart) / kRate;

TEST_F(CloudMeeting, ARestartSendsFromTheFirstPartNotStored) {
  const fs::path dir = recorded("sky-res-00001", std::vector<std::int16_t>(kFiveParts, 700));
  // Three of five parts are already stored and join without a gap, so only the fourth and the
  // fifth are left to send.
  spit(dir / "deler.json", parts_json({{0, kPart, "en"}, {kPart, 2 * kPart, "to"}, {2 * kPart, 3 * kPart, "tre"}}));
  events();
  ASSERT_EQ(run("sky-res-00001").kind, TranscriptStep::Kind::done);
  EXPECT_EQ(sizes(), (std::vector<std::size_t>{kFlatPart, 1'000'000}));
  const auto shown = steps();
  ASSERT_FALSE(shown.empty());
  // The first progress shown already counts the stored parts: 4,327,200 of 6,769,600 samples is
  // 63.9 percent, cut down to 63.
  EXPECT_EQ(shown.front(), fmt::format("skriver {}", static_cast<int>(3 * kPart * kRate / kFiveParts * 100)));
  EXPECT_EQ(shown.back(), "skriver 99");
  EXPECT_TRUE(logged(log_->take(), "INFO Meeting: 5 Sky parts, "));
}

TEST_F(CloudMeeting, AStoredPartThatNoLongerFitsIsSentAgainWithTheRest) {
  const fs::path dir = recorded("sky-off-00001", std::vector<std::int16_t>(kFiveParts, 700));
  // The second part starts 5 s after the first one ends. The first is kept, but the third is
  // thrown away with the second although its own times are right, so four requests go out.
  spit(dir / "deler.json", parts_json({{0, kPart, "en"}, {kPart + 5, 2 * kPart, "to"}, {2 * kPart, 3 * kPart, "tre"}}));
  ASSERT_EQ(run("sky-off-00001").kind, TranscriptStep::Kind::done);
  EXPECT_EQ(sizes(), (std::vector<std::size_t>{kFlatPart, kFlatPart, kFlatPart, 1'000'000}));
}

TEST_F(CloudMeeting, GarbageInTheFileSendsEverythingAndReplacesIt) {
  // After the first cut 1,542,400 samples are left, or 96.4 s, which go out as one part. Two
  // requests are therefore the whole meeting.
  const fs::path dir = recorded("sky-garb-0001", std::vector<std::int16_t>(2 * kFlatPart + 100'000, 700));
  spit(dir / "deler.json", "{not parts");
  std::vector<DelTekst> seen_at_second;
  answer([&](std::size_t n) {
    // The file is read while the second request is being answered, since it is removed when the
    // step is done.
    if (n == 2) seen_at_second = read_parts_json(slurp(dir / "deler.json")).value_or(std::vector<DelTekst>{});
    return CloudReply::text(fmt::format("del {}", n));
  });
  ASSERT_EQ(run("sky-garb-0001").kind, TranscriptStep::Kind::done);
  EXPECT_EQ(sizes().size(), 2u);
  ASSERT_EQ(seen_at_second.size(), 1u);
  EXPECT_EQ(seen_at_second[0], (DelTekst{0.0, kPart, "del 1"}));
}

TEST_F(CloudMeeting, ARefusedTokenIsRenewedOnce) {
  recorded("sky-401-00001", std::vector<std::int16_t>(10 * kRate, 700));
  // Only the first request is refused, so one part of audio takes two requests: the refused one
  // and its repeat with the renewed session.
  answer([](std::size_t n) { return n == 1 ? CloudReply::busy(401) : CloudReply::text("hei"); });
  ASSERT_EQ(run("sky-401-00001").kind, TranscriptStep::Kind::done);
  EXPECT_EQ(sizes().size(), 2u);
  EXPECT_EQ(engines_->forced_refreshes, 1);
  EXPECT_EQ(engines_->refreshes, 1) << "the renewal when due, before the first part";

  recorded("sky-401-00002", std::vector<std::int16_t>(10 * kRate, 700));
  answer([](std::size_t) { return CloudReply::busy(401); });
  MoteMeta record;
  EXPECT_EQ(run("sky-401-00002", record).kind, TranscriptStep::Kind::stopped);
  EXPECT_EQ(status("sky-401-00002"), Status(Venter{"konto"}));
  // The count runs on from the first meeting, so the second one added a single forced renewal. A
  // token refused again after that ends the step instead of starting another round.
  EXPECT_EQ(engines_->forced_refreshes, 2);
}

TEST_F(CloudMeeting, ABusyServiceWaitsForTheNetworkWithThePartsKept) {
  recorded("sky-503-00001", std::vector<std::int16_t>(2 * kFlatPart + 100'000, 700));
  // The service's "retry-after" of a minute is longer than the request may wait.
  answer([](std::size_t n) { return n == 1 ? CloudReply::text("hei") : CloudReply::busy(503, "60"); });
  EXPECT_EQ(run("sky-503-00001").kind, TranscriptStep::Kind::stopped);
  EXPECT_EQ(status("sky-503-00001"), Status(Venter{"nett"}));
  // The answer to part 1 was stored before part 2 failed, so a later turn does not have to send it
  // again.
  EXPECT_EQ(stored("sky-503-00001"), (std::vector<DelTekst>{{0.0, kPart, "hei"}}));
  EXPECT_TRUE(logged(log_->take(), "WARN Meeting: Sky part 2 failed (http_503)"));

  // A 400 would come back the same for the same audio, so the meeting fails instead of waiting.
  recorded("sky-400-00001", std::vector<std::int16_t>(10 * kRate, 700));
  answer([](std::size_t) { return CloudReply::busy(400); });
  EXPECT_EQ(run("sky-400-00001").kind, TranscriptStep::Kind::stopped);
  EXPECT_EQ(status("sky-400-00001"), Status(Feilet{"tale_feil"}));
}

TEST_F(CloudMeeting, SignedOutBeforePartFive) {
  recorded("sky-konto-001", std::vector<std::int16_t>(kFiveParts, 700));
  answer([](std::size_t n) {
    // The session ends while part 4 is being answered. That answer still counts and is stored, and
    // the sign-out is noticed before part 5 is sent.
    if (n == 4) (void)konto::account_state().forget_session(base::system_clock().wall());
    return CloudReply::text("hei");
  });
  EXPECT_EQ(run("sky-konto-001").kind, TranscriptStep::Kind::stopped);
  EXPECT_EQ(sizes().size(), 4u);
  EXPECT_EQ(status("sky-konto-001"), Status(Venter{"konto"}));
  EXPECT_EQ(stored("sky-konto-001").size(), 4u);
  EXPECT_TRUE(logged(log_->take(), "INFO Meeting: signed out before part 5; waits for a sign-in"));
}

// The owner's session ends and another account's begins between parts, or while a part is sent
// and then refused: the meeting waits for its owner, nobody's session is renewed, and no part goes
// out under the other account.
TEST_F(CloudMeeting, AnotherAccountSendsNothingOfTheOwnersMeeting) {
  // `switch_at` is the request during which the account changes, `refused` makes the service
  // answer 401, and `sent` is how many requests may go out in all.
  const struct {
    const char* id;
    std::size_t switch_at;
    bool refused;
    std::size_t sent;
  } cases[] = {{"sky-eier-0001", 4, false, 4}, {"sky-eier-0002", 1, true, 1}};
  for (const auto& c : cases) {
    // The round before left user-2 signed in. The owner has to be back before recorded() marks the
    // meeting, or it would belong to the wrong account.
    sign_in();
    recorded(c.id, std::vector<std::int16_t>(kFiveParts, 700));
    // The recorded requests are not cleared between the rounds, so each round counts from here.
    const std::size_t before = cloud_.received("/v1/diktat").size();
    engines_->forced_refreshes = 0;
    answer([&](std::size_t n) {
      if (n == c.switch_at) sign_in_as("user-2");  // another account than the meeting's owner, user-1
      // A 401 normally leads to a forced renewal, as in ARefusedTokenIsRenewedOnce. Here the
      // session belongs to another account by the time the refusal arrives, so none may happen.
      return c.refused ? CloudReply::busy(401) : CloudReply::text("hei");
    });
    EXPECT_EQ(run(c.id).kind, TranscriptStep::Kind::stopped) << c.id;
    EXPECT_EQ(status(c.id), Status(Venter{"konto"})) << c.id;
    EXPECT_EQ(engines_->forced_refreshes, 0) << c.id;
    const auto requests = cloud_.received("/v1/diktat");
    ASSERT_EQ(requests.size(), before + c.sent) << c.id;
    for (const auto& r : requests) EXPECT_EQ(r.header("authorization"), "Bearer tok-1") << c.id;
  }
}

TEST_F(CloudMeeting, AMeetingDeletedWhileAPartIsInFlightKeepsNothingOfIt) {
  recorded("sky-gone-0001", std::vector<std::int16_t>(kFiveParts, 700));
  answer([](std::size_t n) {
    // The meeting is deleted while the third part is out. Its answer is thrown away, which is why
    // three requests leave only two stored parts.
    if (n == 3) meeting_deleted_set().lock()->insert("sky-gone-0001");
    return CloudReply::text("hei");
  });
  EXPECT_EQ(run("sky-gone-0001").kind, TranscriptStep::Kind::stopped);
  EXPECT_EQ(sizes().size(), 3u);
  EXPECT_EQ(stored("sky-gone-0001").size(), 2u);
  // The status stays at the last one saved, after two parts: 2,884,800 of 6,769,600 samples is
  // 42.6 percent, stored as 42.
  EXPECT_EQ(status("sky-gone-0001"), Status(Skriver{static_cast<std::uint8_t>(2 * kPart * kRate / kFiveParts * 100)}));
  EXPECT_FALSE(fs::exists(meeting("sky-gone-0001") / "transkript.txt"));
}

TEST_F(CloudMeeting, EmptyAnswersAddNothing) {
  recorded("sky-tom-00001", std::vector<std::int16_t>(2 * kFlatPart + 100'000, 700));
  // Two ways to say nothing: an answer without text and one made up of hesitation sounds only.
  // Neither gives a segment, yet the step still ends as done, with a transcript of a single line
  // break.
  answer([](std::size_t n) { return n == 1 ? CloudReply::text("", "tom") : CloudReply::text("eh ehm"); });
  const TranscriptStep step = run("sky-tom-00001");
  ASSERT_EQ(step.kind, TranscriptStep::Kind::done);
  EXPECT_TRUE(step.segments.empty());
  EXPECT_EQ(slurp(meeting("sky-tom-00001") / "transkript.txt"), "\n");
  EXPECT_FALSE(fs::exists(meeting("sky-tom-00001") / "deler.json"));

  // One blank part among spoken ones stores an empty text and gives no span.
  const fs::path dir = recorded("sky-tom-00002", std::vector<std::int16_t>(3 * kFlatPart + 100'000, 700));
  std::vector<DelTekst> kept;
  answer([&](std::size_t n) {
    // Read during the third and last request, when the file holds the first two parts, the blank
    // one among them. An empty text has to be stored as well, or a resume would find a gap at that
    // part.
    if (n == 3) kept = read_parts_json(slurp(dir / "deler.json")).value_or(std::vector<DelTekst>{});
    return n == 2 ? CloudReply::text("", "tom") : CloudReply::text("Vi starter nå.");
  });
  const TranscriptStep spoken = run("sky-tom-00002");
  ASSERT_EQ(spoken.kind, TranscriptStep::Kind::done);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].tekst, "");
  EXPECT_FALSE(spoken.segments.empty());
}

TEST_F(CloudMeeting, TheCloudTurnedOffBeforeAPartGoesOnHere) {
  recorded("sky-av-000001", std::vector<std::int16_t>(2 * kFlatPart + 100'000, 700));
  answer([](std::size_t) {
    // The switch goes off while part 1 is being answered, so the step finds it off when it is
    // about to send part 2.
    vimse::update_app_settings([](vimse::AppSettings& s) { s.kvisl.sky.paa = false; });
    return CloudReply::text("hei");
  });
  EXPECT_EQ(run("sky-av-000001").kind, TranscriptStep::Kind::local);
  EXPECT_EQ(sizes().size(), 1u);
  // Read back from the disk: the new route is saved, so a later turn does not return to the cloud
  // for the transcript.
  EXPECT_EQ(meta("sky-av-000001").tale_vei, Vei::lokal);
  EXPECT_TRUE(logged(log_->take(), "INFO Meeting: Sky off before part 2; the Mac goes on"));
}

TEST_F(CloudMeeting, ALongDictionaryIsCutAndSaidOnce) {
  std::vector<std::string> terms;
  for (int i = 0; i < 4000; ++i) terms.push_back(fmt::format("Fagterm{:04}-{}", i, std::string(30, 'x')));
  replace_dictionary_terms(terms);
  recorded("sky-ord-00001", std::vector<std::int16_t>(2 * kFlatPart + 100'000, 700));
  ASSERT_EQ(run("sky-ord-00001").kind, TranscriptStep::Kind::done);
  const TermHeader expected = meeting_term_header(terms);
  for (const auto& r : cloud_.received("/v1/diktat")) {
    ASSERT_TRUE(r.header("x-kvisla-ordliste"));
    EXPECT_LE(r.header("x-kvisla-ordliste")->size(), 4096u);
    EXPECT_EQ(r.header("x-kvisla-ordliste"), expected.header);
  }
  const auto lines = log_->take();
  // Both requests carry the cut list, but the log mentions the cut once per meeting and not once
  // per part.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), fmt::format("INFO Meeting: {} of 4000 dictionary terms sent", expected.sent)),
            1);
}

TEST_F(CloudMeeting, TheJobTranscribesAMeetingRoutedToTheCloud) {
  recorded("sky-jobb-0001", std::vector<std::int16_t>(100 * kRate, 700));
  std::string words;
  for (int i = 0; i < 120; ++i) words += fmt::format("ord{} ", i);
  answer([&](std::size_t) { return CloudReply::text(words); });
  events();
  // Runs the whole turn instead of the transcription step alone, so the segments also have to
  // reach the minutes engine and the status has to end as `ferdig`.
  run_meeting_turn(*app_, "sky-jobb-0001");
  EXPECT_EQ(status("sky-jobb-0001"), Status(Ferdig{}));
  EXPECT_EQ(sizes().size(), 1u);
  EXPECT_EQ(meta("sky-jobb-0001").tider->modell, "sky");
  EXPECT_FALSE(engines_->seen_segments.empty());
  const auto shown = steps();
  EXPECT_EQ(shown.front(), "skriver 0");
  EXPECT_EQ(shown.back(), "ferdig");
}

TEST_F(CloudMeeting, NoTrackFailsWithoutAudio) {
  recorded("sky-lyd-00001", std::vector<std::int16_t>(100, 700));
  // The record stays while its only track is gone. The step has to find that out before it sends
  // anything.
  fs::remove(meeting("sky-lyd-00001") / "mikrofon.wav");
  EXPECT_EQ(run("sky-lyd-00001").kind, TranscriptStep::Kind::stopped);
  EXPECT_EQ(status("sky-lyd-00001"), Status(Feilet{"ingen_lyd"}));
  EXPECT_TRUE(sizes().empty());
}

}  // namespace
}  // namespace kvisl::mote
