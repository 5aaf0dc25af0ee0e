// The meeting job's queue, the walks that put waiting meetings back into it, and the route rule.
#include "4_product/mote/jobb/queue.hpp"
#include "4_product/mote/jobb/routes.hpp"
#include "2_tools/dict_store/owner_data.hpp"
#include "4_product/mote/jobb/tests/job_fixture.hpp"
#include "4_product/mote/tests/meetings_fixture.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace kvisl::mote {
namespace {

namespace fs = std::filesystem;
using testing::MeetingsApp;

// Counts one id instead of the queue's length, because the queue is shared by the whole process
// and tests leave entries in it.
std::size_t count_of(const std::string& id) {
  const auto queued = queued_meeting_jobs();
  return static_cast<std::size_t>(std::count(queued.begin(), queued.end(), id));
}

TEST(MeetingJobQueue, AnIdWaitsOnceAndNeverWhileInWork) {
  enqueue_meeting_job("queue-first-01");
  enqueue_meeting_job("queue-second-1");
  // Asked for a second time, the id keeps its first place and is not moved behind queue-second-1.
  enqueue_meeting_job("queue-first-01");
  EXPECT_EQ(count_of("queue-first-01"), 1u);
  auto queued = queued_meeting_jobs();
  EXPECT_LT(std::find(queued.begin(), queued.end(), "queue-first-01"),
            std::find(queued.begin(), queued.end(), "queue-second-1"));
  MeetingJobQueue& q = meeting_job_queue();
  {
    // The job takes the first one into work.
    std::lock_guard lock(q.mutex);
    // Plays the job's part by hand: the id leaves pending and becomes current under one lock, so
    // nobody sees it in neither place. The erase needs the id to be there, since erasing the end
    // iterator is undefined.
    q.pending.erase(std::find(q.pending.begin(), q.pending.end(), "queue-first-01"));
    q.current = "queue-first-01";
  }
  enqueue_meeting_job("queue-first-01");
  EXPECT_EQ(count_of("queue-first-01"), 0u) << "in work";
  {
    // Clearing current is what ends a turn for the queue; after that the same id may wait again.
    std::lock_guard lock(q.mutex);
    q.current.reset();
  }
  enqueue_meeting_job("queue-first-01");
  EXPECT_EQ(count_of("queue-first-01"), 1u) << "its turn ended";

  EXPECT_FALSE(meeting_deleted("queue-gone-001"));
  meeting_deleted_set().lock()->insert("queue-gone-001");
  EXPECT_TRUE(meeting_deleted("queue-gone-001"));
}

// Just the first meeting is taken up: konto is another reason, Nett differs in case and so does
// not match, and a failed meeting does not wait at all.
TEST_F(MeetingsApp, WaitingMeetingsOfTheReasonGoBackToTheQueue) {
  const std::string nett = "sky-nett-0001", konto = "sky-konto-0001", stor = "sky-stor-00001", feilet = "sky-feil-00001";
  write_meeting(nett, R"({"steg":"venter","grunn":"nett"})", 4);
  write_meeting(konto, R"({"steg":"venter","grunn":"konto"})", 3);
  write_meeting(stor, R"({"steg":"venter","grunn":"Nett"})", 2);
  write_meeting(feilet, R"({"steg":"feilet","feil":"ingen_tale"})", 1);

  requeue_waiting_meetings(*app_, "nett");
  const auto status = [&](const std::string& id) { return read_meeting_meta(meeting(id)).value().status; };
  EXPECT_EQ(status(nett), Status(IKo{}));
  // The walk rewrites the stored record, and tittel and mappe have to survive the change of
  // status.
  EXPECT_EQ(read_meeting_meta(meeting(nett)).value().tittel, "Møte " + nett);
  EXPECT_EQ(read_meeting_meta(meeting(nett)).value().mappe, "m_00000001");
  EXPECT_EQ(status(konto), Status(Venter{"konto"}));
  EXPECT_EQ(status(stor), Status(Venter{"Nett"}));
  EXPECT_EQ(status(feilet), Status(Feilet{"ingen_tale"}));
  EXPECT_EQ(count_of(nett), 1u);
  EXPECT_EQ(count_of(konto), 0u);
  // The first walk left the record at i_ko, so this one finds nothing that waits. The single event
  // below covers both calls.
  requeue_waiting_meetings(*app_, "nett");
  EXPECT_EQ(count_of(nett), 1u) << "queued already";
  const auto heard = events();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_NE(heard[0].find(R"("status":{"steg":"i_ko"})"), std::string::npos);
}

// At a sign-in only the account's waiting meetings go back to the queue; another owner's stay as
// they are on disk, are not queued, and no page hears of them.
TEST_F(MeetingsApp, ASignInTakesUpOnlyTheAccountsWaitingMeetings) {
  const std::string own = "sky-konto-egen", theirs = "sky-konto-andr";
  write_meeting(own, R"({"steg":"venter","grunn":"konto"})", 2);
  write_meeting(theirs, R"({"steg":"venter","grunn":"konto"})", 1);
  ASSERT_TRUE(write_owner_marker(meeting(own), "user-1"));
  ASSERT_TRUE(write_owner_marker(meeting(theirs), "user-2"));
  const std::string before = testing::slurp(meeting(theirs) / "meta.json");
  testing::sign_in();
  // Both walks are run, since either could reach another owner's meeting. The account's own is
  // already i_ko after the first, so the second adds no entry.
  requeue_waiting_meetings(*app_, "konto");
  resume_cloud_waiting_meetings(*app_);
  testing::sign_out_if_signed_in_by_test();
  EXPECT_EQ(read_meeting_meta(meeting(own)).value().status, Status(IKo{}));
  EXPECT_EQ(count_of(own), 1u);
  // Compared as bytes, so even a rewrite of the same content in another form would show.
  EXPECT_EQ(testing::slurp(meeting(theirs) / "meta.json"), before);
  EXPECT_EQ(count_of(theirs), 0u);
  for (const std::string& e : events()) EXPECT_EQ(e.find(theirs), std::string::npos) << e;
}

// One route set to sky is enough, whichever of the two it is and whether the meeting waits for
// konto or nett. A waiting meeting without a sky route stays as it is, and so does a finished one
// that has one.
TEST_F(MeetingsApp, MeetingsWaitingOnTheCloudAreTakenUpAgain) {
  write_meeting("sky-tale-0001", R"({"steg":"venter","grunn":"konto"})", 3, R"(,"tale_vei":"sky")");
  write_meeting("sky-ref-00001", R"({"steg":"venter","grunn":"nett"})", 2, R"(,"referat_vei":"sky")");
  write_meeting("sky-lokal-001", R"({"steg":"venter","grunn":"nett"})", 1, "");
  write_meeting("sky-ferdig-01", R"({"steg":"ferdig"})", 1, R"(,"tale_vei":"sky")");
  resume_cloud_waiting_meetings(*app_);
  EXPECT_EQ(read_meeting_meta(meeting("sky-tale-0001")).value().status, Status(IKo{}));
  EXPECT_EQ(read_meeting_meta(meeting("sky-ref-00001")).value().status, Status(IKo{}));
  EXPECT_EQ(read_meeting_meta(meeting("sky-lokal-001")).value().status, Status(Venter{"nett"}));
  EXPECT_EQ(read_meeting_meta(meeting("sky-ferdig-01")).value().status, Status(Ferdig{}));
  EXPECT_EQ(count_of("sky-tale-0001") + count_of("sky-ref-00001"), 2u);
  EXPECT_EQ(count_of("sky-lokal-001"), 0u);
}

// A step goes to the cloud when the cloud can be used and the step has no local model. With true,
// false, true the first route is sky and the second lokal, because just the minutes model is
// there. Without the cloud both are lokal, even with no model.
TEST(MeetingRoutes, TheRule) {
  struct Case {
    bool sky, meeting_model, minutes_model;
    MeetingPaths paths;
  };
  const Case cases[] = {
      {true, false, false, {Vei::sky, Vei::sky}},
      {true, false, true, {Vei::sky, Vei::lokal}},
      {true, true, false, {Vei::lokal, Vei::sky}},
      {true, true, true, {Vei::lokal, Vei::lokal}},
      {false, false, false, {Vei::lokal, Vei::lokal}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(meeting_paths_for(c.sky, c.meeting_model, c.minutes_model), c.paths)
        << c.sky << c.meeting_model << c.minutes_model;
}

TEST_F(MeetingsApp, SignedOutEveryStepStaysHereWhateverTheCloudChoice) {
  // Unset, on and off: nobody is signed in here, and that alone keeps both routes local.
  for (std::optional<bool> paa : {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)}) {
    vimse::update_app_settings([&](vimse::AppSettings& s) { s.kvisl.sky.paa = paa; });
    EXPECT_FALSE(sky_in_use_and_signed_in(*app_));
    EXPECT_EQ(decide_meeting_paths(*app_), (MeetingPaths{Vei::lokal, Vei::lokal}));
  }
  EXPECT_FALSE(local_meeting_model_available(*app_)) << "no model manager";
}

}  // namespace
}  // namespace kvisl::mote
