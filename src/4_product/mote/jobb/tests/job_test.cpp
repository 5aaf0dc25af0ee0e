// A meeting job turn with scripted minutes engines: the checks of the transcript, the routes, the
// cloud's failures, the saving, and the thread that takes turn after turn.
#include <future>
#include <thread>

#include "base/clock.hpp"
#include "2_tools/dict_store/owner_data.hpp"
#include "4_product/mote/jobb/minutes_step.hpp"
#include "4_product/mote/jobb/tests/job_fixture.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace kvisl::mote {
namespace {

using namespace testing;
using sky::SkyError;

// The part may stand anywhere in a line, so a check can give just the start of a message whose
// tail varies.
bool has_line(const std::vector<std::string>& lines, std::string_view part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// The rows sit on both sides of the limits: 500 words in 59.9 s and 99 words in 60 s are too
// short, while 100 words in 60 s pass, so 60 s and 100 words are themselves enough. No words at
// all in 600 s gives ingen_tale, not for_kort. A meeting that is too short loses its audio; the
// other two failures keep it.
TEST_F(MeetingJob, TheTranscriptChecks) {
  struct Case {
    const char* id;
    std::size_t words;
    double seconds;
    Status status;
    bool audio_kept;
  };
  const Case cases[] = {
      {"chk-kort-5999", 500, 59.9, Feilet{"for_kort"}, false},
      {"chk-ord-00099", 99, 60, Feilet{"for_kort"}, false},
      {"chk-ord-00100", 100, 60, Feilet{"ingen_modell"}, true},  // past the checks: the local route has no model
      {"chk-tom-00000", 0, 600, Feilet{"ingen_tale"}, true},
  };
  for (const Case& c : cases) {
    transcribed(c.id, c.words, c.seconds);
    run_meeting_turn(*app_, c.id);
    EXPECT_EQ(status(c.id), c.status) << c.id;
    EXPECT_EQ(has_audio(c.id), c.audio_kept) << c.id;
  }
  transcribed("chk-tom-retry", 0, 600, R"(,"nytt_forsok":true)");
  run_meeting_turn(*app_, "chk-tom-retry");
  EXPECT_EQ(status("chk-tom-retry"), Status(Feilet{"ingen_tale"}));
  EXPECT_FALSE(has_audio("chk-tom-retry")) << "a retry that hears nothing removes the audio";
}

TEST_F(MeetingJob, ASilentRecordingFailsWithoutTranscription) {
  transcribed("sil-000000001");
  // A stored transcript would be used as it is, so it has to go before the turn looks at the
  // tracks.
  fs::remove(meeting("sil-000000001") / "transkript.txt");
  write_track(meeting("sil-000000001") / "mikrofon.wav", std::vector<std::int16_t>(32000, 3));
  run_meeting_turn(*app_, "sil-000000001");
  EXPECT_EQ(status("sil-000000001"), Status(Feilet{"stille"}));
  EXPECT_FALSE(has_audio("sil-000000001"));
  EXPECT_TRUE(meta("sil-000000001").lyd_slettet);
  EXPECT_TRUE(has_line(log_->take(), "WARN Meeting: the recording is silence from start to end; nothing sent"));
  EXPECT_FALSE(fs::exists(meeting("sil-000000001") / "transkript.txt"));
}

TEST_F(MeetingJob, NoAudioAndNoTranscriptFailsWithIngenLyd) {
  transcribed("lyd-000000001");
  fs::remove(meeting("lyd-000000001") / "transkript.txt");
  fs::remove(meeting("lyd-000000001") / "mikrofon.wav");
  fs::remove(meeting("lyd-000000001") / "system.wav");
  run_meeting_turn(*app_, "lyd-000000001");
  EXPECT_EQ(status("lyd-000000001"), Status(Feilet{"ingen_lyd"}));
}

TEST_F(MeetingJob, TheLocalRouteWithoutAModelFailsBeforeTheMinutesStart) {
  transcribed("lok-000000001");
  // Drains what was sent so far, so that steps() below holds this turn's events and nothing else.
  events();
  run_meeting_turn(*app_, "lok-000000001");
  EXPECT_EQ(status("lok-000000001"), Status(Feilet{"ingen_modell"}));
  EXPECT_EQ(steps(), (std::vector<std::string>{"feilet"}));
  EXPECT_TRUE(has_audio("lok-000000001"));
  EXPECT_EQ(engines_->local_runs, 0);
  // talere.json is written before the model is looked for, so it exists although the turn fails.
  // The owner test below uses its absence to show a turn that stopped earlier.
  EXPECT_TRUE(fs::exists(meeting("lok-000000001") / "talere.json"));
  EXPECT_EQ(meta("lok-000000001").tider, Tider{}) << "the job's copy of the times is saved with the status";
}

TEST_F(MeetingJob, AMarkerOfAnotherOwnerWaitsForTheAccount) {
  transcribed("eier-00000001");
  // The marker names another owner, so the meeting is set waiting instead of failed, and a later
  // turn under the right account can take it up.
  ASSERT_TRUE(write_owner_marker(meeting("eier-00000001"), "someone-else"));
  run_meeting_turn(*app_, "eier-00000001");
  EXPECT_EQ(status("eier-00000001"), Status(Venter{"konto"}));
  EXPECT_TRUE(has_audio("eier-00000001"));
  EXPECT_FALSE(fs::exists(meeting("eier-00000001") / "talere.json"));
}

TEST_F(MeetingJob, ACloudThatWasTurnedOffIsLeftBeforeAnythingIsDone) {
  vimse::update_app_settings([](vimse::AppSettings& s) { s.kvisl.sky.paa = false; });
  // The record asks for sky in both steps. The turn rewrites both routes to lokal first, and then
  // meets the same missing model as other local meetings.
  transcribed("av-0000000001", 150, 1800, R"(,"tale_vei":"sky","referat_vei":"sky")");
  run_meeting_turn(*app_, "av-0000000001");
  const MoteMeta after = meta("av-0000000001");
  EXPECT_EQ(after.tale_vei, Vei::lokal);
  EXPECT_EQ(after.referat_vei, Vei::lokal);
  EXPECT_EQ(after.status, Status(Feilet{"ingen_modell"}));
  const auto lines = log_->take();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "INFO Meeting: Sky turned off; the Mac goes on"), 1);
}

// sky_meeting gives 150 words over 1800 s, above the limits of 100 words and 60 s, so a turn gets
// past the transcript checks to the cloud call. No local model is set, so a failing cloud has
// nothing to fall back on.
class CloudMinutes : public MeetingJob {
 protected:
  void SetUp() override {
    MeetingJob::SetUp();
    sign_in();
    cloud_on();
  }
  std::string sky_meeting(const std::string& id) {
    transcribed(id, 150, 1800, R"(,"referat_vei":"sky")");
    return id;
  }
};

TEST_F(CloudMinutes, SavedMinutesAreTheEnginesInTheWritersForm) {
  base::ManualClock clock;
  // The hook moves the clock from inside the call, so the measured time is exactly 90 s without
  // real waiting. Over a meeting of 1800 s that is 1.5 min per half hour, the 3.0 min per meeting
  // hour in the log line below.
  engines_->during_cloud = [&] { clock.advance(std::chrono::seconds(90)); };
  const std::string id = sky_meeting("sky-ok-000001");
  events();
  run_meeting_turn(*app_, id, {.clock = &clock});
  EXPECT_EQ(status(id), Status(Ferdig{}));
  EXPECT_EQ(steps(), (std::vector<std::string>{"lager_referat", "ferdig"}));
  EXPECT_EQ(testing::slurp(meeting(id) / "referat.json"), referat::minutes_json(scripted_minutes(referat::Motor::claude)));
  EXPECT_FALSE(has_audio(id));
  EXPECT_EQ(meta(id).tider->referat_s, 90.0);
  EXPECT_EQ(engines_->refreshes, 1);
  EXPECT_EQ(engines_->tokens, (std::vector<std::string>{"tok-1"}));
  EXPECT_EQ(engines_->meeting_ids, (std::vector<std::string>{id}));
  EXPECT_EQ(engines_->seen_context.mote, "Planmøte");
  EXPECT_EQ(engines_->seen_context.deltakere, (std::vector<referat::Deltaker>{{"Ada Berg", "leder"}}));
  EXPECT_EQ(engines_->seen_segments.size(), 5u);
  EXPECT_TRUE(has_line(log_->take(),
                       "INFO Meeting notes (Claude): 0 decisions, 0 tasks, 1 points, 3 calls (0 failed), 3.0 min per "
                       "meeting hour"));
}

// The owner signs out and another account signs in while the cloud call runs, which then answers
// 401: the turn waits for the owner, renews nobody's session and sends nothing under the other
// account's. With the owner signed in again the call goes out with the owner's token.
TEST_F(CloudMinutes, EveryCallUsesTheMeetingOwnersSession) {
  const std::string id = sky_meeting("sky-eier-00001");  // user-1's
  const CloudAnswer http401{std::nullopt, {3, 401}, SkyError::http(401)};
  // Two refusals are scripted although one call is expected: if the turn renewed the session and
  // tried again, tokens and forced_refreshes would show it.
  engines_->cloud = {http401, http401};
  engines_->during_cloud = [] { sign_in_as("user-2"); };
  run_meeting_turn(*app_, id);
  EXPECT_EQ(status(id), Status(Venter{"konto"}));
  EXPECT_EQ(engines_->tokens, (std::vector<std::string>{"tok-1"}));
  EXPECT_EQ(engines_->forced_refreshes, 0);

  engines_->during_cloud = nullptr;
  // The first turn left one 401 unused. With the list empty the engine answers with good minutes,
  // so from here on just the account can hold the meeting back.
  engines_->cloud.clear();
  run_meeting_turn(*app_, id);
  EXPECT_EQ(status(id), Status(Venter{"konto"})) << "another account's turn does not start";
  EXPECT_EQ(engines_->tokens.size(), 1u);
  sign_in_as("user-1");
  run_meeting_turn(*app_, id);
  EXPECT_EQ(status(id), Status(Ferdig{}));
  // tok-1 came from the fixture's sign-in and tok-user-1 from the new one, so the session is
  // looked up again for the new turn and not carried over.
  EXPECT_EQ(engines_->tokens, (std::vector<std::string>{"tok-1", "tok-user-1"}));
}

// A 500, or no minutes and no error, fails the meeting. A lost network and a 503 make it wait for
// nett. A 401 gets one forced refresh and one more call: good minutes then finish the meeting, and
// a second 401 makes it wait for konto.
TEST_F(CloudMinutes, FailuresOfTheCloud) {
  struct Case {
    const char* id;
    std::vector<CloudAnswer> answers;
    Status status;
    int forced;
    // Null means that the row does not check for a warning, not that none is written.
    const char* warning;
  };
  const CloudAnswer http500{std::nullopt, {3, 500}, SkyError::http(500)};
  const CloudAnswer http401{std::nullopt, {3, 401}, SkyError::http(401)};
  const CloudAnswer net{std::nullopt, {2, 0}, SkyError::of(SkyError::Kind::Nett)};
  const CloudAnswer busy{std::nullopt, {3, 503}, SkyError::http(503)};
  const CloudAnswer ok{scripted_minutes(referat::Motor::claude), {}, {}};
  const Case cases[] = {
      {"sky-500-00001", {http500}, Feilet{"referat_feil"}, 0, "WARN Meeting notes: Sky not used (http_500)"},
      {"sky-401-00001", {http401, ok}, Ferdig{}, 1, "WARN Meeting notes: Sky not used (http_401)"},
      {"sky-401-00002", {http401, http401}, Venter{"konto"}, 1, nullptr},
      {"sky-nett-0001", {net}, Venter{"nett"}, 0, "WARN Meeting notes: Sky not used (nett)"},
      {"sky-503-00001", {busy}, Venter{"nett"}, 0, nullptr},
      {"sky-kode-0001", {CloudAnswer{std::nullopt, {7, 0}, std::nullopt}}, Feilet{"referat_feil"}, 0,
       "WARN Meeting notes: Sky not used (skjema)"},
  };
  for (const Case& c : cases) {
    // The engines live through the whole table, so the script and the counter are set anew for
    // each row; otherwise the forced refresh of one 401 row would count in the next.
    engines_->cloud.assign(c.answers.begin(), c.answers.end());
    engines_->forced_refreshes = 0;
    sky_meeting(c.id);
    run_meeting_turn(*app_, c.id);
    EXPECT_EQ(status(c.id), c.status) << c.id;
    EXPECT_EQ(engines_->forced_refreshes, c.forced) << c.id;
    const bool done = std::holds_alternative<Ferdig>(c.status);
    EXPECT_EQ(has_audio(c.id), !done) << c.id;
    EXPECT_TRUE(fs::exists(meeting(c.id) / "transkript.txt")) << c.id;
    const auto lines = log_->take();
    if (c.warning) {
      EXPECT_TRUE(std::find(lines.begin(), lines.end(), c.warning) != lines.end()) << c.id;
    }
    EXPECT_FALSE(has_line(lines, "local notes instead")) << c.id;
  }
}

TEST_F(CloudMinutes, SignedOutTheCloudMinutesWaitForTheAccount) {
  const std::string id = sky_meeting("sky-ute-00001");
  konto::account_state().forget_session(base::system_clock().wall());
  run_meeting_turn(*app_, id);
  EXPECT_EQ(status(id), Status(Venter{"konto"}));
  EXPECT_TRUE(engines_->tokens.empty());
}

TEST_F(CloudMinutes, AMeetingDeletedDuringTheMinutesGetsNothingWritten) {
  const std::string id = sky_meeting("sky-slett-001");
  // The id is marked deleted while the call runs, after LagerReferat was saved. When the answer
  // comes the turn writes nothing more: no minutes, no final status, and no removal of the audio.
  engines_->during_cloud = [&] { meeting_deleted_set().lock()->insert(id); };
  run_meeting_turn(*app_, id);
  EXPECT_EQ(status(id), Status(LagerReferat{}));
  EXPECT_FALSE(fs::exists(meeting(id) / "referat.json"));
  EXPECT_TRUE(has_audio(id));
}

TEST_F(CloudMinutes, MinutesThatCannotBeSavedFailTheMeeting) {
  const std::string id = sky_meeting("sky-skriv-001");
  // A directory with something in it stands where the minutes should go, and a file cannot replace
  // that, so the save fails.
  fs::create_directories(meeting(id) / "referat.json" / "x");
  run_meeting_turn(*app_, id);
  EXPECT_EQ(status(id), Status(Feilet{"referat_feil"}));
  EXPECT_TRUE(has_audio(id));
  EXPECT_TRUE(has_line(log_->take(), "WARN Meeting: notes not saved ("));
}

TEST_F(CloudMinutes, TheThreadTakesTheMeetingsInOrderAndSurvivesABreakdown) {
  for (const char* id : {"ord-a-0000001", "ord-b-0000001", "ord-c-0000001"}) sky_meeting(id);
  std::vector<std::string> order;
  // Called on the job's thread during each call. The first meeting makes order 1 long, the second
  // 2 and so the throw, the third 3, so just ord-b breaks down. The main thread reads order after
  // the join, so it needs no lock.
  engines_->during_cloud = [&] {
    // The meeting in work is the one making its minutes; each is done before the next starts.
    for (const char* id : {"ord-a-0000001", "ord-b-0000001", "ord-c-0000001"})
      if (status(id) == Status(LagerReferat{})) order.push_back(id);
    if (order.size() == 2) throw std::out_of_range("a breakdown");
  };
  std::promise<void> last_done;
  // In place before the thread starts, since a final event sent earlier would be missed and the
  // wait below has no time limit. A promise can be set once, so other meetings and the steps on
  // the way are passed over.
  app_->listen("kvisl-mote", [&](std::string_view json) {
    if (json.find("ord-c-0000001") == std::string_view::npos) return;
    for (const char* final : {R"("steg":"ferdig")", R"("steg":"feilet")", R"("steg":"venter")"})
      if (json.find(final) != std::string_view::npos) return last_done.set_value();
  });
  std::thread job([this] { run_meeting_job(*app_); });
  enqueue_meeting_job("ord-a-0000001");
  enqueue_meeting_job("../escape");      // refused by meeting_dir
  enqueue_meeting_job("ingen-meta-001");  // no folder
  enqueue_meeting_job("ord-b-0000001");
  enqueue_meeting_job("ord-c-0000001");
  last_done.get_future().wait();
  // The stop comes after the last meeting is done, so that it cannot cut the queue short, and
  // before the join, because the job goes on waiting for meetings until it is told to end.
  stop_meeting_job();
  job.join();
  EXPECT_EQ(order, (std::vector<std::string>{"ord-a-0000001", "ord-b-0000001", "ord-c-0000001"}));
  EXPECT_EQ(status("ord-a-0000001"), Status(Ferdig{}));
  EXPECT_EQ(status("ord-b-0000001"), Status(Feilet{"referat_feil"}));
  EXPECT_TRUE(has_line(log_->take(), "WARN Meeting job panicked"));
  EXPECT_FALSE(fs::exists(data_ / "moter" / "ingen-meta-001"));
  EXPECT_TRUE(queued_meeting_jobs().empty());
}

}  // namespace
}  // namespace kvisl::mote
