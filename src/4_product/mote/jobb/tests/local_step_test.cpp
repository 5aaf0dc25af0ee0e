// The local transcription step around the transcription itself: the progress the status shows,
// the speed figure, and the stops before any model runs.
#include "4_product/mote/jobb/local_step.hpp"
#include "4_product/mote/jobb/tests/job_fixture.hpp"

namespace kvisl::mote {
namespace {

using namespace testing;

TEST_F(MeetingJob, ProgressRisesByTwoPointsAndStopsAt99) {
  write_meeting("prog-00000001", R"({"steg":"venter","grunn":"nett"})", 1);
  MeetingJobProgress progress(*app_, meta("prog-00000001"));
  events();
  struct Report {
    double done, total;
  };
  for (Report r : {Report{10, 100}, Report{11, 100}, Report{12, 100}, Report{12.5, 100}, Report{50, 100},
                   Report{40, 100}, Report{0, 100}, Report{100, 100}, Report{100, 100}, Report{5, 0}})
    progress.report_progress(r.done, r.total);
  EXPECT_EQ(steps(), (std::vector<std::string>{"skriver 10", "skriver 12", "skriver 50", "skriver 0", "skriver 99",
                                               "skriver 0"}))
      << "the waiting reason is dropped at the first report";
  EXPECT_EQ(progress.take().status, Status(Skriver{0}));
  EXPECT_EQ(status("prog-00000001"), Status(Skriver{0}));

  EXPECT_EQ(progress_percent(1, 0), 0);
  EXPECT_EQ(progress_percent(-1, 10), 0);
  EXPECT_EQ(progress_percent(200, 100), 99);
  EXPECT_DOUBLE_EQ(minutes_per_meeting_hour(90, 1800), 3.0);
  EXPECT_EQ(minutes_per_meeting_hour(90, 0), 0.0);
}

TEST_F(MeetingJob, TheLocalStepStopsBeforeAnyModelWithoutAudioOrManager) {
  transcribed("lokal-lyd-001", 150, 1800, R"(,"nytt_forsok":true)");
  MoteMeta retry = meta("lokal-lyd-001");
  Tider tider;
  // Without a transcription manager nothing changes.
  EXPECT_EQ(transcribe_meeting_locally(*app_, retry.id, meeting(retry.id), retry, {}, tider).kind,
            TranscriptStep::Kind::stopped);
  EXPECT_EQ(status(retry.id), Status(IKo{}));
  EXPECT_FALSE(meeting_services(*app_));

  // A retry of a meeting whose tracks do not open removes what is left and says so.
  write_track(meeting(retry.id) / "mikrofon.wav", std::vector<std::int16_t>(10, 1), 48000);
  fs::remove(meeting(retry.id) / "system.wav");
  EXPECT_EQ(transcribe_meeting_locally(*app_, retry.id, meeting(retry.id), retry, {}, tider).kind,
            TranscriptStep::Kind::stopped);
  const MoteMeta stored = meta(retry.id);
  EXPECT_EQ(stored.status, Status(Feilet{"ingen_lyd"}));
  EXPECT_TRUE(stored.lyd_slettet);
  EXPECT_FALSE(has_audio(retry.id));
}

}  // namespace
}  // namespace kvisl::mote
