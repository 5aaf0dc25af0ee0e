// The retry of a stored meeting: which meetings may be processed again, what a retried
// no-speech failure clears, the routes decided anew, the single queue entry and a full disk.
#include <future>

#include <fmt/ranges.h>

#include "base/testing/await.hpp"
#include "2_tools/dict_store/owner_data.hpp"
#include "4_product/mote/jobb/queue.hpp"
#include "4_product/mote/jobb/retry.hpp"
#include "4_product/mote/jobb/tests/job_fixture.hpp"
#include "4_product/mote/recording.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace kvisl::mote {
namespace {

using namespace testing;

class MeetingRetry : public MeetingJob {
 protected:
  void SetUp() override {
    MeetingJob::SetUp();
    clear_queue();
  }
  void TearDown() override {
    clear_queue();
    MeetingJob::TearDown();
  }
  static void clear_queue() {
    MeetingJobQueue& q = meeting_job_queue();
    std::lock_guard lock(q.mutex);
    q.pending.clear();
    q.current.reset();
  }
  // A meeting with both tracks, a transcript and stored cloud parts, in the given status.
  fs::path stored(const std::string& id, const std::string& status, const std::string& more = "") {
    const fs::path dir = transcribed(id);
    spit(dir / "meta.json",
         fmt::format(R"({{"id":"{}","tittel":"Planmøte","startet":1,"varighet_s":1800,"status":{}{}}})", id, status,
                     more));
    spit(dir / "deler.json", R"([{"start_s":0.0,"slutt_s":90.0,"tekst":"hei"}])");
    return dir;
  }
  std::size_t queued(const std::string& id) {
    const auto ids = queued_meeting_jobs();
    return static_cast<std::size_t>(std::count(ids.begin(), ids.end(), id));
  }
};

TEST_F(MeetingRetry, AcceptedMeetingsAreQueuedWithTheirRoutesDecidedAgain) {
  struct Case {
    const char* id;
    const char* status;
    bool cleared;  // transkript.txt and deler.json deleted, nytt_forsok set
  };
  const Case cases[] = {
      {"retry-ferdig-01", R"({"steg":"ferdig"})", false},
      {"retry-venter-01", R"({"steg":"venter","grunn":"konto"})", false},
      {"retry-feil-0001", R"({"steg":"feilet","feil":"tale_feil"})", false},
      {"retry-skriv-001", R"({"steg":"skriver","prosent":40})", false},
      {"retry-tale-0001", R"({"steg":"feilet","feil":"ingen_tale"})", true},
      {"retry-lyd-00001", R"({"steg":"feilet","feil":"ingen_lyd"})", true},
  };
  vimse::update_app_settings([](vimse::AppSettings& s) { s.kvisl.sky.paa = false; });
  for (const Case& c : cases) {
    const fs::path dir = stored(c.id, c.status, R"(,"tale_vei":"sky","referat_vei":"sky","mappe":"m_1")");
    events();
    ASSERT_TRUE(retry_meeting(*app_, c.id)) << c.id;
    const MoteMeta after = meta(c.id);
    EXPECT_EQ(after.status, Status(IKo{})) << c.id;
    // The cloud is off: both steps go to this computer.
    EXPECT_EQ(after.tale_vei, Vei::lokal) << c.id;
    EXPECT_EQ(after.referat_vei, Vei::lokal) << c.id;
    EXPECT_EQ(after.mappe, "m_1") << c.id;
    EXPECT_EQ(after.nytt_forsok, c.cleared) << c.id;
    EXPECT_EQ(fs::exists(dir / "transkript.txt"), !c.cleared) << c.id;
    EXPECT_EQ(fs::exists(dir / "deler.json"), !c.cleared) << c.id;
    EXPECT_TRUE(has_audio(c.id)) << c.id;
    EXPECT_EQ(steps(), (std::vector<std::string>{"i_ko"})) << c.id;
    EXPECT_EQ(queued(c.id), 1u) << c.id;
  }
}

TEST_F(MeetingRetry, TheRoutesFollowTheCloudAndTheAccountOfNow) {
  sign_in();
  cloud_on();
  // The account's own meeting: a page reaches no other by its id.
  ASSERT_TRUE(write_owner_marker(stored("retry-sky-00001", R"({"steg":"venter","grunn":"nett"})"), "user-1"));
  ASSERT_TRUE(retry_meeting(*app_, "retry-sky-00001"));
  EXPECT_EQ(meta("retry-sky-00001").tale_vei, Vei::sky);
  EXPECT_EQ(meta("retry-sky-00001").referat_vei, Vei::sky);
}

TEST_F(MeetingRetry, AMissingTranscriptIsNoError) {
  const fs::path dir = stored("retry-tale-0002", R"({"steg":"feilet","feil":"ingen_tale"})");
  fs::remove(dir / "transkript.txt");
  fs::remove(dir / "deler.json");
  ASSERT_TRUE(retry_meeting(*app_, "retry-tale-0002"));
  EXPECT_TRUE(meta("retry-tale-0002").nytt_forsok);
}

TEST_F(MeetingRetry, RefusalsLeaveEverythingAsItWas) {
  stored("retry-gone-0001", R"({"steg":"feilet","feil":"ingen_lyd"})", R"(,"lyd_slettet":true)");
  stored("retry-tar-00001", R"({"steg":"tar_opp"})");
  RecordingMeeting recording;  // the one that records now
  recording.meta = meta("retry-tar-00001");
  *recording_meeting().lock() = std::move(recording);
  fs::create_directories(meeting("retry-bad-00001"));
  spit(meeting("retry-bad-00001") / "meta.json", "{not json");
  struct Case {
    std::string id;
    const char* code;
  };
  const Case cases[] = {
      {"retry-gone-0001", "ingen_lyd"},
      {"retry-tar-00001", "tar_opp"},
      {"123456789", "ugyldig"},
      {std::string(41, 'a'), "ugyldig"},
      {"retry/../x-000", "ugyldig"},
      {"retry-none-0001", "ugyldig"},
      {"retry-bad-00001", "ugyldig"},
  };
  for (const Case& c : cases) {
    const std::string before = fs::exists(meeting(c.id) / "meta.json") ? slurp(meeting(c.id) / "meta.json") : "";
    events();
    auto result = retry_meeting(*app_, c.id);
    ASSERT_FALSE(result) << c.id;
    EXPECT_EQ(result.error(), c.code) << c.id;
    if (!before.empty()) {
      EXPECT_EQ(slurp(meeting(c.id) / "meta.json"), before) << c.id;
    }
    EXPECT_TRUE(events().empty()) << c.id;
    EXPECT_EQ(queued(c.id), 0u) << c.id;
  }
  EXPECT_TRUE(fs::exists(meeting("retry-gone-0001") / "deler.json"));
  recording_meeting().lock()->reset();
}

TEST_F(MeetingRetry, ARecordTheDiskRefusedAtTheStopIsBroughtUpToDateFromItsTracks) {
  // Stopped on a full disk: the record still says it records, with no length.
  stored("retry-tar-00002", R"({"steg":"tar_opp"})");
  spit(meeting("retry-tar-00002") / "meta.json",
       R"({"id":"retry-tar-00002","tittel":"Planmøte","startet":1,"varighet_s":0.0,"status":{"steg":"tar_opp"}})");
  ASSERT_TRUE(retry_meeting(*app_, "retry-tar-00002"));
  EXPECT_EQ(queued("retry-tar-00002"), 1u);
  clear_queue();
  run_meeting_turn(*app_, "retry-tar-00002");
  const MoteMeta after = meta("retry-tar-00002");
  EXPECT_FALSE(std::holds_alternative<TarOpp>(after.status));
  EXPECT_NEAR(after.varighet_s, 0.3, 1e-9);  // the tracks' 4,800 samples
}

TEST_F(MeetingRetry, ARetryTheDiskStillRefusesAnswersLagringAndLeavesTheMeetingAsItWas) {
  struct Case {
    const char* id;
    const char* status;
    const char* shown;  // the status the page hears again
  };
  const Case cases[] = {
      {"retry-full-0001", R"({"steg":"tar_opp"})", R"({"steg":"feilet","feil":"lagring"})"},
      {"retry-full-0002", R"({"steg":"feilet","feil":"ingen_tale"})", R"({"steg":"feilet","feil":"ingen_tale"})"},
  };
  for (const Case& c : cases) {
    const fs::path dir = stored(c.id, c.status);
    const std::string before = slurp(dir / "meta.json");
    events();
    base::Result<void, std::string> result;
    {
      testing::FullDisk full;
      result = retry_meeting(*app_, c.id);
    }
    ASSERT_FALSE(result) << c.id;
    EXPECT_EQ(result.error(), "lagring") << c.id;
    EXPECT_EQ(slurp(dir / "meta.json"), before) << c.id;
    EXPECT_TRUE(fs::exists(dir / "transkript.txt")) << c.id;
    EXPECT_TRUE(fs::exists(dir / "deler.json")) << c.id;
    EXPECT_EQ(queued(c.id), 0u) << c.id;
    const auto heard = events();
    ASSERT_FALSE(heard.empty()) << c.id;
    EXPECT_NE(heard.back().find(std::string(R"("status":)") + c.shown), std::string::npos) << heard.back();
  }
}

TEST_F(MeetingRetry, TheJobLeavesAnUnsavedStopTheDiskStillRefusesToTheRetry) {
  const fs::path dir = stored("retry-full-0003", R"({"steg":"tar_opp"})");
  const std::string before = slurp(dir / "meta.json");
  events();
  {
    testing::FullDisk full;
    run_meeting_turn(*app_, "retry-full-0003");
  }
  EXPECT_EQ(slurp(dir / "meta.json"), before);
  EXPECT_FALSE(fs::exists(dir / "referat.json"));
  // The page heard the attempt and then the meeting as it stands: nothing after it.
  const auto heard = events();
  ASSERT_EQ(heard.size(), 2u) << fmt::format("{}", fmt::join(heard, "\n"));
  EXPECT_NE(heard.back().find(R"("status":{"steg":"feilet","feil":"lagring"})"), std::string::npos) << heard.back();
}

TEST_F(MeetingRetry, AMeetingBeingStoppedStillRecordsForTheRetryAndTheJobWaitsForItsStop) {
  // The stop has taken it out of the slot and is finishing its tracks: its record still says it
  // records, and nothing may take it up before the stop has written its record. The stop queues it
  // before it lets it go, so the job that meets it waits, and then settles what the disk refused.
  const std::string before =
      R"({"id":"retry-tar-00003","tittel":"Planmøte","startet":1,"varighet_s":0.0,"status":{"steg":"tar_opp"}})";
  stored("retry-tar-00003", R"({"steg":"tar_opp"})");
  spit(meeting("retry-tar-00003") / "meta.json", before);
  RecordingMeeting recording;
  recording.meta = meta("retry-tar-00003");
  *recording_meeting().lock() = std::move(recording);
  std::optional<RecordingMeeting> taken = take_recording_meeting();
  ASSERT_TRUE(taken && taken->stopping);
  auto stopping = taken->stopping;
  taken.reset();
  EXPECT_TRUE(meeting_records("retry-tar-00003"));
  auto refused = retry_meeting(*app_, "retry-tar-00003");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "tar_opp");
  EXPECT_EQ(queued("retry-tar-00003"), 0u);
  auto turn = std::async(std::launch::async, [&] { run_meeting_turn(*app_, "retry-tar-00003"); });
  std::vector<std::string> lines;
  ASSERT_TRUE(base::testing::await_state(
      "the job's turn done or waiting for the stop",
      [&] {
        for (std::string& line : log_->take()) lines.push_back(std::move(line));
        return turn.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
               std::count(lines.begin(), lines.end(), "INFO Meeting job: waits for the meeting's stop") != 0;
      },
      [&] { return fmt::format("{}", fmt::join(lines, "\n")); }));
  EXPECT_EQ(slurp(meeting("retry-tar-00003") / "meta.json"), before);
  // Once the stop is done with it, the job that waited takes it up, and after it the retry.
  stopping.reset();
  turn.get();
  const MoteMeta after = meta("retry-tar-00003");
  EXPECT_FALSE(std::holds_alternative<TarOpp>(after.status)) << "the job left the refused stop unsettled";
  EXPECT_NEAR(after.varighet_s, 0.3, 1e-9);  // the tracks' 4,800 samples
  EXPECT_FALSE(meeting_records("retry-tar-00003"));
  ASSERT_TRUE(retry_meeting(*app_, "retry-tar-00003"));
  EXPECT_EQ(queued("retry-tar-00003"), 1u);
}

TEST_F(MeetingRetry, AMeetingInWorkOrQueuedIsNotQueuedTwice) {
  stored("retry-work-0001", R"({"steg":"skriver","prosent":10})");
  {
    MeetingJobQueue& q = meeting_job_queue();
    std::lock_guard lock(q.mutex);
    q.current = "retry-work-0001";
  }
  ASSERT_TRUE(retry_meeting(*app_, "retry-work-0001"));
  EXPECT_EQ(meta("retry-work-0001").status, Status(IKo{}));
  EXPECT_EQ(queued("retry-work-0001"), 0u);

  stored("retry-twice-001", R"({"steg":"ferdig"})");
  ASSERT_TRUE(retry_meeting(*app_, "retry-twice-001"));
  ASSERT_TRUE(retry_meeting(*app_, "retry-twice-001"));
  EXPECT_EQ(queued("retry-twice-001"), 1u);
}

}  // namespace
}  // namespace kvisl::mote
