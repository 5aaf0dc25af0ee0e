// A meeting's recording through its start, status, stop, stop at exit and delete, on the
// recorder's scripted microphones and the simulated output, in a scratch data folder; and the
// pure rules beside them: the id, the default title, the calendar's choice, the meters, the keys.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <future>
#include <latch>
#include <map>
#include <thread>

#include <fmt/ranges.h>

#include "base/testing/await.hpp"
#include "1_ground/settings/tests/scratch_data.hpp"
#include "platform/credentials.hpp"
#include "platform/free_disk.hpp"
#include "2_tools/konto/account.hpp"
#include "2_tools/konto/store.hpp"
#include "4_product/mote/capture/mute.hpp"
#include "4_product/mote/capture/tests/capture_env.hpp"
#include "4_product/mote/demp.hpp"
#include "4_product/mote/detail.hpp"
#include "4_product/mote/jobb/queue.hpp"
#include "4_product/mote/jobb/retry.hpp"
#include "4_product/mote/recording.hpp"
#include "4_product/mote/opptak/start.hpp"
#include "4_product/mote/status.hpp"
#include "7_commands/commands/command_table.hpp"
#include "4_product/mote/opptak/stop.hpp"
#include "loopback/sim_loopback.hpp"
#include "loopback/sim_output.hpp"
#include "4_product/mote/jobb/tests/job_fixture.hpp"
#include "meetings_fixture.hpp"
#include "testing/scripted_backend.hpp"

namespace kvisl::mote {
namespace {

namespace lb = vimse_capture::loopback;
namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;
using vimse_recorder::testing::ScriptedBackend;

// Local time in Oslo for the tests that read the clock's hours.
struct OsloTime {
  OsloTime() {
    ::setenv("TZ", "Europe/Oslo", 1);
    ::tzset();
  }
  ~OsloTime() {
    ::unsetenv("TZ");
    ::tzset();
  }
};

// Under an OsloTime.
base::WallTime oslo(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST(MeetingStartRules, TheIdIsTheLocalSecondAndFourHexDigits) {
  OsloTime tz;
  const auto at = oslo(2025, 3, 14, 9, 30, 5);
  EXPECT_EQ(meeting_id_at(at, 0x0a, 0x7f), "20250314-093005-0a7f");
  EXPECT_EQ(meeting_id_at(at, 0, 0xff), "20250314-093005-00ff");
  EXPECT_TRUE(is_meeting_id(meeting_id_at(at, 1, 2)));
}

TEST(MeetingStartRules, TheTitleIsTheTrimmedOneOrTheTimeInTheLanguage) {
  OsloTime tz;
  const auto at = oslo(2025, 6, 2, 14, 5, 0);
  struct Case {
    std::string given, language, title;
  };
  const std::string long_title(150, 'a');
  const std::vector<Case> cases = {
      {"", "nb", "Møte kl. 14.05"},       {"  \t", "nn-NO", "Møte kl. 14.05"}, {"", "NO", "Møte kl. 14.05"},
      {"", "en", "Meeting at 14:05"},     {" ", "de", "Meeting at 14:05"}, {"", "", "Meeting at 14:05"},
      {"  Plan  ", "en", "Plan"},         {long_title, "nb", std::string(120, 'a')},
      {std::string(121, 'x') + "ø", "nb", std::string(120, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(meeting_title(c.given, c.language, at), c.title) << c.given << "/" << c.language;
}

TEST(MeetingStartRules, TheCalendarNamesAMeetingByTheEventRunningAtItsStart) {
  const std::int64_t ten = 36'000'000, eleven = 39'600'000, minute = 60'000;
  auto event = [](std::string id, std::int64_t start, std::int64_t end, std::uint32_t people) {
    kalender::Hendelse e;
    e.id = std::move(id);
    e.start = start;
    e.slutt = end;
    e.antall_deltakere = people;
    return e;
  };
  struct Case {
    const char* what;
    std::vector<kalender::Hendelse> events;
    std::int64_t now;
    std::optional<std::string> chosen;
  };
  const std::vector<Case> cases = {
      {"five minutes before", {event("a", ten, eleven, 0)}, ten - 5 * minute, "a"},
      {"a second earlier", {event("a", ten, eleven, 0)}, ten - 5 * minute - 1000, std::nullopt},
      {"at its end", {event("a", ten, eleven, 0)}, eleven, std::nullopt},
      {"the later start wins", {event("b", ten + minute, eleven, 0), event("a", ten, eleven, 3)}, ten + 2 * minute, "b"},
      {"a tie goes to attendees", {event("a", ten, eleven, 2), event("b", ten, eleven, 0)}, ten, "a"},
      {"a tie goes to the later in the list", {event("a", ten, eleven, 0), event("b", ten, eleven, 0)}, ten, "b"},
      {"a tie of two with attendees", {event("a", ten, eleven, 1), event("b", ten, eleven, 4)}, ten, "b"},
  };
  for (const auto& c : cases) {
    auto chosen = choose_calendar_event(c.events, c.now);
    EXPECT_EQ(chosen ? std::optional<std::string>(chosen->id) : std::nullopt, c.chosen) << c.what;
  }
}

TEST(MeetingStartRules, AShortcutsKeysAreTheSameWhateverTheOrderCaseOrAlias) {
  const auto mute = shortcut_key_set(kMuteShortcut);
  EXPECT_EQ(mute, (std::set<std::string>{"ctrl", "m", "option", "shift"}));
  for (const char* same : {"Shift+Control+Alt+M", "m + shift + ctrl + option", "ALT+ctrl+SHIFT+m+m", "ctrl++alt+shift+m"})
    EXPECT_EQ(shortcut_key_set(same), mute) << same;
  for (const char* other : {"ctrl+alt+m", "ctrl+alt+shift+n", "win+alt+shift+m"})
    EXPECT_NE(shortcut_key_set(other), mute) << other;
  EXPECT_EQ(shortcut_key_set("Super+Windows+cmd+meta"), (std::set<std::string>{"command"}));
}

TEST(MeetingMeters, APeakOrTheLastLevelHalvedEvery180Ms) {
  EXPECT_FLOAT_EQ(meter_level(0.3f, std::nullopt, 0), 0.3f);
  EXPECT_FLOAT_EQ(meter_level(0.05f, std::nullopt, 0), 0.05f);
  EXPECT_NEAR(meter_level(0.0f, 0.3f, 0.18), 0.15f, 1e-6);
  EXPECT_NEAR(meter_level(0.0f, 0.05f, 0.18), 0.025f, 1e-6);
  EXPECT_FLOAT_EQ(meter_level(0.2f, 0.3f, 0.18), 0.2f);  // the peak beats the decayed level
  EXPECT_FLOAT_EQ(meter_level(NAN, 0.3f, 0.0), 0.3f);
  EXPECT_FLOAT_EQ(meter_level(0.4f, NAN, 0.0), 0.4f);
  // A first read is clamped as every later one is.
  EXPECT_FLOAT_EQ(meter_level(1.7f, std::nullopt, 0), 1.0f);
  EXPECT_FLOAT_EQ(meter_level(1.7f, 0.1f, 0.5), 1.0f);
  EXPECT_FLOAT_EQ(meter_level(NAN, std::nullopt, 0), 0.0f);
}

TEST(MeetingMeters, AMicrophoneThatIsAwayHasNoLevel) {
  base::ManualClock clock;
  auto capture = std::make_unique<MeetingCapture>();
  capture->teller = std::make_shared<OpptakTeller>();
  OpptakTeller& t = *capture->teller;
  RecordingMeeting recording(std::move(capture), MoteMeta{});
  *recording_meeting().lock() = std::move(recording);
  forget_meter_poll();
  const auto level = [&] {
    auto status = meeting_status(clock);
    return status ? status->mikrofon : -1.0f;
  };
  raise_peak(t.mikrofon_topp, 0.5f);
  EXPECT_FLOAT_EQ(level(), 0.5f);
  // It went away with a peak of its last blocks still unread.
  raise_peak(t.mikrofon_topp, 0.5f);
  t.mikrofon_stille.store(true);
  clock.advance(std::chrono::milliseconds(50));
  EXPECT_FLOAT_EQ(level(), 0.0f);
  clock.advance(std::chrono::milliseconds(50));
  EXPECT_FLOAT_EQ(level(), 0.0f);
  // Back, and quiet: nothing of the level before it went is left to decay.
  t.mikrofon_stille.store(false);
  clock.advance(std::chrono::milliseconds(50));
  EXPECT_FLOAT_EQ(level(), 0.0f);
  raise_peak(t.mikrofon_topp, 0.25f);
  EXPECT_FLOAT_EQ(level(), 0.25f);
  (void)take_recording_meeting();
}

class MeetingRecording : public testing::MeetingsApp {
 protected:
  void SetUp() override {
    MeetingsApp::SetUp();
    InputDevice();
    spec_.id = "out";
    spec_.config = {2, 48000, lb::SampleFormat::f32()};
    out_ = lb::add_only_output(*host_, spec_);
  }
  void TearDown() override {
    (void)take_recording_meeting();
    platform::set_free_disk_source_for_tests(nullptr);
    set_pill_meeting_hooks({});
    // Whatever is still written into the scratch folder at the end is named, not thrown.
    const std::error_code ec = vimse::testing::remove_scratch_data(dir_);
    if (ec) for (auto& e : fs::recursive_directory_iterator(dir_)) ADD_FAILURE() << "left: " << e.path();
    MeetingsApp::TearDown();
  }
  void InputDevice() {
    vimse_recorder::InputDeviceInfo info;
    info.id = "builtin";
    info.name = "Built-in";
    mics_->add_device(info, vimse_recorder::DeviceFormat{48000, 1, vimse_recorder::SampleKind::F32});
  }
  CaptureEnv env() const { return testing::unmuted_capture_env(mics_, host_); }
  base::Result<MoteMeta, std::string> start(std::string tittel = "", std::string deltakere = "") {
    auto started = start_meeting(*app_, std::move(tittel), std::move(deltakere), env());
    if (started) testing::pace_microphone(*mics_);
    return started;
  }
  // The recording began `seconds` ago as its stop measures it.
  void backdate(double seconds) {
    auto slot = recording_meeting().lock();
    ASSERT_TRUE(slot->has_value());
    (*slot)->capture->started =
        (*slot)->capture->started - std::chrono::duration_cast<base::Nanos>(std::chrono::duration<double>(seconds));
  }
  std::vector<std::string> meeting_folders() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data_ / "moter")) names.push_back(e.path().filename().string());
    return names;
  }
  std::vector<std::string> pill_calls() {
    std::lock_guard lock(pill_mutex_);
    return std::exchange(pill_, {});
  }
  void hear_pill() {
    set_pill_meeting_hooks({[this](shell::App&, bool on, PillNotice notice) {
                              std::lock_guard lock(pill_mutex_);
                              pill_.push_back(fmt::format("{}{}", on ? "on" : "off",
                                                          notice == PillNotice::saved       ? " saved"
                                                          : notice == PillNotice::not_saved ? " not saved"
                                                                                            : ""));
                            },
                            {}});
  }

  std::shared_ptr<ScriptedBackend> mics_ = std::make_shared<ScriptedBackend>();
  std::shared_ptr<lb::SimLoopbackHost> host_ = std::make_shared<lb::SimLoopbackHost>();
  lb::SimEndpointSetup spec_;
  std::shared_ptr<lb::SimEndpoint> out_;
  std::mutex pill_mutex_;
  std::vector<std::string> pill_;
};

TEST_F(MeetingRecording, AStartRecordsAndAStopKeepsAndQueuesTheMeeting) {
  hear_pill();
  meeting_mute_flag.store(true);
  auto started = start("  Planning  ", std::string(5000, 'p'));
  ASSERT_TRUE(started) << started.error();
  EXPECT_FALSE(meeting_mute_flag.load());  // every meeting starts unmuted
  EXPECT_FALSE(meeting_start_in_progress.load());
  EXPECT_EQ(started->tittel, "Planning");
  EXPECT_EQ(started->deltakere.size(), 4000u);
  EXPECT_TRUE(started->systemlyd);
  EXPECT_EQ(started->status, Status{TarOpp{}});
  EXPECT_EQ(pill_calls(), std::vector<std::string>{"on"});
  const fs::path dir = meeting(started->id);
  auto stored = read_meeting_meta(dir);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, *started);

  // One meeting at a time.
  auto second = start_meeting(*app_, "", "", env());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "tar_opp_allerede");

  auto status = meeting_status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->id, started->id);
  EXPECT_EQ(status->tittel, "Planning");
  EXPECT_TRUE(status->systemlyd);
  EXPECT_FALSE(status->system_stille);

  // The user renamed it meanwhile; the stop keeps the name on disk.
  auto renamed = *stored;
  renamed.tittel = "Renamed";
  ASSERT_TRUE(write_meeting_meta(dir, renamed));
  (void)events();
  backdate(10.0);
  auto stopped = stop_meeting(*app_);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(stopped->status, Status{IKo{}});
  EXPECT_FALSE(meeting_status());
  EXPECT_EQ(pill_calls(), std::vector<std::string>{"off saved"});
  auto after = read_meeting_meta(dir);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, Status{IKo{}});
  EXPECT_EQ(after->tittel, "Renamed");
  EXPECT_GT(after->varighet_s, 0.0);
  EXPECT_TRUE(fs::exists(dir / "mikrofon.wav"));
  EXPECT_TRUE(fs::exists(dir / "system.wav"));
  const auto queued = queued_meeting_jobs();
  EXPECT_NE(std::find(queued.begin(), queued.end(), started->id), queued.end());
  {
    std::lock_guard lock(meeting_job_queue().mutex);
    std::erase(meeting_job_queue().pending, started->id);
  }

  auto again = stop_meeting(*app_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "tar_ikke_opp");
}

TEST_F(MeetingRecording, AStopWhileTheStartOpensTheMicrophoneEndsWhatTheStartBegan) {
  hear_pill();
  base::log::ScopedCapture log;
  const auto waits = [&] {
    int n = 0;
    for (const auto& m : log.messages())
      if (m.find("Meeting: a stop waits for the start under way") != std::string::npos) ++n;
    return n;
  };
  struct Case {
    const char* what;
    bool mic_opens;
    const char* answer;
    const char* line;
  };
  const std::vector<Case> cases = {
      // A meeting of no length is thrown away: the answer says the stop ended it.
      {"the start records", true, "forkastet", "Meeting: the start under the stop recorded; it ends now"},
      {"the start fails", false, "tar_ikke_opp", "Meeting: the start under the stop did not record"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const auto gate = mics_->hold_next_open();
    if (!c.mic_opens) mics_->fail_next_open({"the device is busy", vimse_recorder::BackendErrorKind::DeviceInUse});
    base::Result<MoteMeta, std::string> started = base::err(std::string());
    base::Result<MoteMeta, std::string> stopped = base::err(std::string());
    std::atomic<bool> answered{false};
    std::atomic<bool> start_ended{false};
    std::thread starter([&] {
      started = start_meeting(*app_, "", "", env());
      start_ended.store(true);
    });
    // A start that never reaches the microphone (a meeting an earlier case left recording) ends
    // the case instead of holding it.
    while (gate->reached() == 0 && !start_ended.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool held = gate->reached() > 0;
    std::thread stopper([&] {
      stopped = stop_meeting(*app_);
      answered.store(true);
    });
    // The gate holds the start as long as the stop needs to reach it.
    if (held)
      ASSERT_TRUE(base::testing::await_state(
          "the stop to wait for the start, or to answer",
          [&] { return waits() > static_cast<int>(i) || answered.load(); },
          [&] { return std::to_string(waits()) + " waits"; }, std::chrono::milliseconds(1)))
          << c.what;
    EXPECT_FALSE(answered.load()) << c.what << ": the stop answered while the start still opened the microphone";
    gate->open();
    if (held && c.mic_opens) {
      (void)mics_->wait_for_stream();
      testing::pace_microphone(*mics_);
    }
    starter.join();
    stopper.join();
    ASSERT_TRUE(held) << c.what << ": the start did not reach the microphone";
    EXPECT_EQ(bool(started), c.mic_opens) << c.what;
    ASSERT_FALSE(stopped) << c.what;
    EXPECT_EQ(stopped.error(), c.answer) << c.what;
    EXPECT_TRUE(log.contains(c.line)) << c.what;
    // A meeting left recording would refuse the next case's start.
    ASSERT_FALSE(recording_meeting().lock()->has_value()) << c.what;
    EXPECT_TRUE(meeting_folders().empty()) << c.what;
    EXPECT_EQ(pill_calls(), (c.mic_opens ? std::vector<std::string>{"on", "off"} : std::vector<std::string>{})) << c.what;
  }
}

TEST_F(MeetingRecording, TheStopAtExitWhileTheStartOpensTheMicrophoneEndsWhatTheStartBegan) {
  hear_pill();
  base::log::ScopedCapture log;
  const auto gate = mics_->hold_next_open();
  base::Result<MoteMeta, std::string> started = base::err(std::string());
  std::atomic<bool> ended{false};
  std::thread starter([&] { started = start_meeting(*app_, "", "", env()); });
  gate->wait_until_reached();
  std::thread stopper([&] {
    stop_meeting_on_exit();
    ended.store(true);
  });
  // The gate holds the start as long as the stop needs to reach it.
  ASSERT_TRUE(base::testing::await_state(
      "the stop at exit to wait for the start, or to end",
      [&] { return log.contains("Meeting: the stop at exit waits for the start under way") || ended.load(); },
      [&] { return ::testing::PrintToString(log.messages()); }, std::chrono::milliseconds(1)));
  EXPECT_FALSE(ended.load()) << "the stop at exit ended while the start still opened the microphone";
  gate->open();
  (void)mics_->wait_for_stream();
  testing::pace_microphone(*mics_);
  starter.join();
  stopper.join();
  ASSERT_TRUE(started) << started.error();
  // Of no length, it is thrown away; nothing records on, and no start is left barred.
  EXPECT_FALSE(recording_meeting().lock()->has_value());
  EXPECT_FALSE(meeting_records(started->id));
  EXPECT_TRUE(meeting_folders().empty());
  EXPECT_FALSE(meeting_start_in_progress.load());
}

TEST_F(MeetingRecording, AShortMeetingWithoutNotesIsDiscardedAndOneWithNotesKept) {
  hear_pill();
  struct Case {
    const char* what;
    double elapsed;
    std::string notes;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"9.9 s, no notes", 9.9, "", false},
      {"9.9 s, blank notes", 9.9, " \n\t", false},
      {"9.9 s with notes", 9.9, "agenda", true},
      {"10 s of time", 10.0, "", true},
  };
  for (const auto& c : cases) {
    auto started = start();
    ASSERT_TRUE(started) << c.what << ": " << started.error();
    if (!c.notes.empty()) spit(meeting(started->id) / "notater.txt", c.notes);
    backdate(c.elapsed);
    (void)events();
    (void)pill_calls();
    auto stopped = stop_meeting(*app_);
    EXPECT_EQ(bool(stopped), c.kept) << c.what;
    EXPECT_EQ(fs::exists(meeting(started->id)), c.kept) << c.what;
    if (!c.kept) {
      EXPECT_EQ(stopped.error(), "forkastet") << c.what;
      EXPECT_EQ(pill_calls(), std::vector<std::string>{"off"}) << c.what;
      const auto heard = events();
      ASSERT_FALSE(heard.empty()) << c.what;
      EXPECT_NE(heard.back().find(R"("status":{"steg":"feilet","feil":"forkastet"})"), std::string::npos)
          << heard.back();
    } else {
      fs::remove_all(meeting(started->id));
      std::lock_guard lock(meeting_job_queue().mutex);
      std::erase(meeting_job_queue().pending, started->id);
    }
  }
}

TEST_F(MeetingRecording, AStopTheDiskRefusedIsShownAsAFailedSaveOnceTheStopHasFinished) {
  hear_pill();
  auto started = start("Planning");
  ASSERT_TRUE(started) << started.error();
  const fs::path dir = meeting(started->id);
  const std::string before = slurp(dir / "meta.json");
  backdate(10.0);
  (void)events();
  (void)pill_calls();
  base::Result<MoteMeta, std::string> stopped = base::err(std::string());
  {
    testing::FullDisk full;
    stopped = stop_meeting(*app_);
  }
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "lagring");
  EXPECT_EQ(pill_calls(), std::vector<std::string>{"off not saved"});
  EXPECT_EQ(slurp(dir / "meta.json"), before);
  // The page hears last what its list and the meeting's page show from now on.
  std::vector<std::string> heard = events();
  std::erase_if(heard, [](const std::string& e) { return !e.starts_with("kvisl-mote "); });
  ASSERT_FALSE(heard.empty());
  EXPECT_NE(heard.back().find(R"("status":{"steg":"feilet","feil":"lagring"})"), std::string::npos) << heard.back();
  auto detail = build_meeting_detail(data_, started->id);
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->meta.status, Status{Feilet{"lagring"}});
  std::lock_guard lock(meeting_job_queue().mutex);
  std::erase(meeting_job_queue().pending, started->id);
}

TEST_F(MeetingRecording, ARetryDuringARealStopIsRefusedUntilTheStopHasWrittenItsRecord) {
  // The stop held while it releases the microphone: its tracks are still open, and its record
  // still says it records. A retry taking it up now would give it the length of open tracks.
  const auto release = mics_->hold_next_release();
  auto started = start();
  ASSERT_TRUE(started) << started.error();
  backdate(20.0);
  const fs::path dir = meeting(started->id);
  base::Result<MoteMeta, std::string> stopped = base::err(std::string());
  std::thread stopper([&] { stopped = stop_meeting(*app_); });
  release->wait_until_reached();
  auto retried = retry_meeting(*app_, started->id);
  release->open();
  stopper.join();
  ASSERT_FALSE(retried);
  EXPECT_EQ(retried.error(), "tar_opp");
  ASSERT_TRUE(stopped) << stopped.error();
  auto stored = read_meeting_meta(dir);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, Status{IKo{}});
  EXPECT_GT(stopped->varighet_s, 0.0);
  EXPECT_EQ(stored->varighet_s, stopped->varighet_s);
  EXPECT_EQ(queued_meeting_jobs(), std::vector<std::string>{started->id});
  std::lock_guard lock(meeting_job_queue().mutex);
  meeting_job_queue().pending.clear();
}

TEST_F(MeetingRecording, ARecordSaysItRecordsToThePageOnlyWhileItsMeetingRecords) {
  MoteMeta stored;
  stored.id = "20250601-101500-ab12";
  stored.status = TarOpp{};
  const auto shown = [&] { return as_shown(stored).status; };
  EXPECT_EQ(shown(), Status{Feilet{"lagring"}});
  {
    RecordingMeeting recording;
    recording.meta = stored;
    *recording_meeting().lock() = std::move(recording);
  }
  EXPECT_EQ(shown(), Status{TarOpp{}});  // in the slot
  std::optional<RecordingMeeting> taken = take_recording_meeting();
  EXPECT_EQ(shown(), Status{TarOpp{}});  // being stopped
  taken.reset();
  EXPECT_EQ(shown(), Status{Feilet{"lagring"}});
  // A start writes its record just before its meeting enters the slot.
  meeting_start_in_progress.store(true);
  EXPECT_EQ(shown(), Status{TarOpp{}});
  meeting_start_in_progress.store(false);
  stored.status = IKo{};
  EXPECT_EQ(shown(), Status{IKo{}});
}

TEST_F(MeetingRecording, TheStartsGuardsAnswerWithTheirCodesAndLeaveNoFolder) {
  base::log::ScopedCapture log;
  platform::set_free_disk_source_for_tests([](const fs::path&) { return std::optional<std::uint64_t>(1'073'741'823); });
  auto refused = start();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "lagring");
  EXPECT_TRUE(log.contains("Meeting: not started, under 1 GB free on the disk"));
  EXPECT_TRUE(meeting_folders().empty());

  platform::set_free_disk_source_for_tests([](const fs::path&) { return std::optional<std::uint64_t>(1'073'741'824); });
  auto enough = start();
  ASSERT_TRUE(enough) << enough.error();
  (void)take_recording_meeting();
  fs::remove_all(meeting(enough->id));

  mics_->fail_next_open({"the device is busy", vimse_recorder::BackendErrorKind::DeviceInUse});
  auto no_mic = start_meeting(*app_, "", "", env());
  ASSERT_FALSE(no_mic);
  EXPECT_EQ(no_mic.error(), "mikrofon");
  EXPECT_TRUE(meeting_folders().empty());
  EXPECT_FALSE(meeting_start_in_progress.load());
  EXPECT_FALSE(recording_meeting().lock()->has_value());

  // The meetings folder is a file: no meeting folder can be made.
  fs::remove_all(data_ / "moter");
  spit(data_ / "moter", "not a folder");
  auto no_folder = start_meeting(*app_, "", "", env());
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "lagring");
  fs::remove(data_ / "moter");
  fs::create_directories(data_ / "moter");

  meeting_start_in_progress.store(true);
  auto busy = start_meeting(*app_, "", "", env());
  EXPECT_TRUE(meeting_start_in_progress.load());  // the flag stays with the start that owns it
  meeting_start_in_progress.store(false);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "tar_opp_allerede");
}

TEST_F(MeetingRecording, TheCalendarNamesAMeetingTheCallerLeftBlank) {
  // The process's calendar outlives the test: its store too.
  static platform::SimulatedCredentialStore calendar_store;
  kalender::CalendarEnv calendar;
  calendar.store = kvisl::konto::calendar_credential_store(&calendar_store);
  auto& state = kalender::init_calendar_state(std::move(calendar));
  kalender::Hendelse e;
  e.id = "ev";
  e.tittel = "Weekly\n\u202Eplan";  // kept on one line, the override gone
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  e.start = now - 60'000;
  e.slutt = now + 3'600'000;
  e.deltakere = {"Ada\u2028Lovelace", "Bo\u202E"};  // attendees keep the one-line rule too
  e.antall_deltakere = 2;
  state.lock()->hendelser.push_back(e);
  auto started = start("", "  ");
  state.lock()->hendelser.clear();
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->tittel, "Weekly plan");
  EXPECT_EQ(started->deltakere, "Ada Lovelace\nBo");
  EXPECT_NE(slurp(meeting(started->id) / "meta.json").find(R"("deltakere": "Ada Lovelace\nBo")"), std::string::npos);
}

TEST_F(MeetingRecording, AStopAndADeleteTogetherFindTheMeetingExactlyOnce) {
  hear_pill();
  for (int round = 0; round < 3; ++round) {
    auto started = start();
    ASSERT_TRUE(started) << started.error();
    backdate(20.0);
    (void)pill_calls();
    base::Result<MoteMeta, std::string> stopped = base::err(std::string());
    base::Result<void, std::string> deleted;
    std::thread stopper([&] { stopped = stop_meeting(*app_); });
    std::thread deleter([&] { deleted = delete_meeting(*app_, started->id); });
    stopper.join();
    deleter.join();
    EXPECT_TRUE(deleted) << deleted.error();
    EXPECT_FALSE(fs::exists(meeting(started->id)));
    // The one that found it told the pill once; the other found nothing to end.
    const auto calls = pill_calls();
    ASSERT_EQ(calls.size(), 1u) << fmt::format("{}", fmt::join(calls, ","));
    EXPECT_EQ(calls[0], stopped ? "off saved" : "off");
    if (!stopped) {
      EXPECT_EQ(stopped.error(), "tar_ikke_opp");
    }
    EXPECT_FALSE(recording_meeting().lock()->has_value());
    EXPECT_TRUE(meeting_deleted(started->id));
    const auto queued = queued_meeting_jobs();
    // The stop queued it before or after the delete took it out; a meeting the delete saw queued is gone.
    std::lock_guard lock(meeting_job_queue().mutex);
    std::erase(meeting_job_queue().pending, started->id);
  }
}

// A delete that comes while the stop is still ending the meeting's tracks waits for the stop:
// the stop saves it and tells the pill so, and the delete then takes the saved meeting away, out
// of the queue too, instead of pulling the folder from under the stop, which then answered that
// the disk refused it ("lagring") for a meeting the user had deleted.
TEST_F(MeetingRecording, ADeleteWhileTheStopEndsTheTracksWaitsForIt) {
  hear_pill();
  const std::shared_ptr<vimse_recorder::testing::Gate> release = mics_->hold_next_release();
  auto started = start();
  ASSERT_TRUE(started) << started.error();
  backdate(20.0);
  (void)pill_calls();
  auto stopped = std::async(std::launch::async, [&] { return stop_meeting(*app_); });
  release->wait_until_reached();
  auto deleted = std::async(std::launch::async, [&] { return delete_meeting(*app_, started->id); });
  // A delete that does not wait is done well within this; one that waits is still waiting.
  (void)deleted.wait_for(std::chrono::milliseconds(300));
  {
    // With the job queue held, the stop saves its record and then cannot queue it: it must still
    // hold the meeting, or the delete that waits for it would take it out of the queue before it
    // is put there, and a deleted meeting would stay queued.
    std::unique_lock queue(meeting_job_queue().mutex);
    release->open();
    const auto saved = [&] {
      const auto meta = read_meeting_meta(meeting(started->id));
      return meta && std::holds_alternative<IKo>(meta->status);
    };
    ASSERT_TRUE(base::testing::await_state("the stop's record saved", saved,
                                           [&] { return "the record not finished"; }));
    // The stop now waits for the queue the test holds: for a while, a stop that let go of the
    // meeting too early would show it (a pace of the test, nothing to await).
    for (int i = 0; i < 20; ++i) {
      EXPECT_TRUE(meeting_records(started->id)) << "the stop let go of the meeting before it was queued";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  const auto stop = stopped.get();
  const auto removal = deleted.get();
  ASSERT_TRUE(stop) << stop.error();
  EXPECT_TRUE(removal) << removal.error();
  EXPECT_EQ(pill_calls(), std::vector<std::string>{"off saved"});
  EXPECT_FALSE(fs::exists(meeting(started->id)));
  EXPECT_TRUE(meeting_deleted(started->id));
  EXPECT_EQ(queued_meeting_jobs(), std::vector<std::string>{});
}

// A delete that comes as a stop the disk refused tells the page so waits until the stop has also
// queued the meeting: a stop that let go before, left the delete to take the meeting away first,
// and then queued the deleted meeting for the job.
TEST_F(MeetingRecording, ADeleteBesideAStopTheDiskRefusedLeavesNothingOfTheDeletedMeeting) {
  hear_pill();
  auto started = start();
  ASSERT_TRUE(started) << started.error();
  const std::string id = started->id;
  backdate(20.0);
  auto log = std::make_shared<base::testing::AwaitedLog>();
  base::log::add_sink(log);
  std::future<base::Result<void, std::string>> deleted;
  bool heard_after_delete = false;
  // Called on the stop's thread as it tells the page: the delete comes now, and runs until it is
  // done or waits for the stop.
  const auto listener = app_->listen("kvisl-mote", [&](std::string_view json) {
    if (json.find(id) == std::string_view::npos) return;
    if (deleted.valid()) {
      heard_after_delete = heard_after_delete || deleted.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
      return;
    }
    if (json.find(R"("feil":"lagring")") == std::string_view::npos) return;
    deleted = std::async(std::launch::async, [&] { return delete_meeting(*app_, id); });
    EXPECT_TRUE(base::testing::await_state(
        "the delete done or waiting for the stop",
        [&] {
          return deleted.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
                 log->contains("Meeting: a delete waits for the meeting's stop");
        },
        [] { return "the delete still on its way"; }));
  });
  base::Result<MoteMeta, std::string> stopped = base::err(std::string());
  {
    testing::FullDisk full;
    stopped = stop_meeting(*app_);
  }
  ASSERT_TRUE(deleted.valid()) << "the stop did not tell the page of its refused save";
  const auto removal = deleted.get();
  app_->unlisten(listener);
  base::log::remove_sink(log);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "lagring");
  EXPECT_TRUE(removal) << removal.error();
  EXPECT_FALSE(fs::exists(meeting(id)));
  EXPECT_TRUE(meeting_deleted(id));
  EXPECT_FALSE(heard_after_delete) << "the page heard of the meeting after it was deleted";
  EXPECT_EQ(queued_meeting_jobs(), std::vector<std::string>{}) << "a deleted meeting queued for the job";
  std::lock_guard lock(meeting_job_queue().mutex);
  std::erase(meeting_job_queue().pending, id);
}

// The meeting recorder's application with the real command table as its pages' handler: two
// pages of the main window call the commands side by side.
class MeetingPages : public MeetingRecording {
 protected:
  void SetUp() override {
    MeetingRecording::SetUp();
    if (HasFatalFailure()) return;
    runtime_ = std::make_unique<base::Runtime>(base::RuntimeOptions{.workers = 2});
    table_ = vimse::commands::build_command_table(*runtime_);
    shell::AppBuilder builder;
    builder.invoke_handler(
        [table = table_](shell::App& app, shell::InvokeRecord record) { return table->handle(app, std::move(record)); });
    shell::AppConfig config;
    config.serve_pages = false;
    auto built = builder.build(std::move(config));
    ASSERT_TRUE(built) << built.error();
    app_ = std::move(*built);
    app_->listen(std::string(shell::kAnswerEvent), [this](std::string_view json) {
      auto tree = MUST(base::json::parse(json));
      const base::json::Value* ok = tree.find("ok");
      std::lock_guard lock(answers_mutex_);
      answers_[tree.find("id")->as_u64()] = ok ? shell::CommandReply{true, base::json::to_string(*ok)}
                                               : shell::CommandReply{false, base::json::to_string(*tree.find("err"))};
      answered_.notify_all();
    });
  }
  void TearDown() override {
    // Tasks hold the application: they end first.
    runtime_->shutdown();
    MeetingRecording::TearDown();
  }
  // One call from the page `page`, its answer awaited as the page awaits it.
  shell::CommandReply call_from(std::string page, std::string name, std::string payload = "{}") {
    shell::InvokeMessage message{std::move(name), {shell::InvokeBody::Kind::Json, std::move(payload)}, "main", {}};
    message.page = std::move(page);
    shell::InvokeOutcome out = app_->invoke(std::move(message));
    if (out.reply) return *out.reply;
    std::unique_lock lock(answers_mutex_);
    const bool arrived =
        answered_.wait_for(lock, std::chrono::seconds(20), [&] { return answers_.count(out.pending) != 0; });
    return arrived ? answers_[out.pending] : shell::CommandReply{false, "\"<no answer>\""};
  }

  std::unique_ptr<base::Runtime> runtime_;
  std::shared_ptr<vimse::commands::CommandTable> table_;
  std::mutex answers_mutex_;
  std::condition_variable answered_;
  std::map<std::uint64_t, shell::CommandReply> answers_;
};

// Page A stops the meeting while page B signs its account out, through the command table: the
// stop answers with the saved meeting whichever ends first, and the meeting stays the account's it
// was started under, out of reach signed out and back once the account signs in again.
TEST_F(MeetingPages, AStopOnOnePageBesideASignOutOnAnotherKeepsTheMeetingItsOwners) {
  for (int round = 0; round < 20; ++round) {
    testing::sign_in_as("user-a");
    auto started = start();
    ASSERT_TRUE(started) << started.error();
    backdate(20.0);
    std::latch go(2);
    auto stop = std::async(std::launch::async, [&] {
      go.arrive_and_wait();
      return call_from("side-a", "kvisl_mote_stop");
    });
    auto out = std::async(std::launch::async, [&] {
      go.arrive_and_wait();
      return call_from("side-b", "kvisl_auth_sign_out");
    });
    const shell::CommandReply stopped = stop.get();
    ASSERT_TRUE(out.get().ok) << "round " << round;
    ASSERT_TRUE(stopped.ok) << "round " << round << ": " << stopped.json;
    EXPECT_NE(stopped.json.find(fmt::format(R"("id":"{}")", started->id)), std::string::npos) << stopped.json;
    EXPECT_EQ(read_meeting_meta(meeting(started->id))->status, Status{IKo{}}) << "round " << round;
    EXPECT_EQ(read_owner_marker(meeting(started->id)), std::optional<std::string>("user-a")) << "round " << round;
    EXPECT_FALSE(::kvisl::current_account()) << "round " << round;
    EXPECT_FALSE(owned_meeting_dir(data_, started->id)) << "round " << round << ": signed out, out of reach";
    testing::sign_in_as("user-a");
    EXPECT_TRUE(owned_meeting_dir(data_, started->id)) << "round " << round;
    testing::sign_out_if_signed_in_by_test();
    std::lock_guard lock(meeting_job_queue().mutex);
    std::erase(meeting_job_queue().pending, started->id);
  }
}

TEST_F(MeetingRecording, DeletingAnotherMeetingLeavesTheRecordingAlone) {
  auto started = start();
  ASSERT_TRUE(started);
  write_meeting("20250101-101010-abcd", R"({"steg":"i_ko"})", 1);
  {
    std::lock_guard lock(meeting_job_queue().mutex);
    meeting_job_queue().pending = {"20250101-000000-0001", "20250101-101010-abcd", "20250101-000000-0002"};
  }
  EXPECT_TRUE(delete_meeting(*app_, "20250101-101010-abcd"));
  EXPECT_EQ(queued_meeting_jobs(), (std::vector<std::string>{"20250101-000000-0001", "20250101-000000-0002"}));
  EXPECT_FALSE(fs::exists(meeting("20250101-101010-abcd")));
  EXPECT_TRUE(recording_meeting().lock()->has_value());
  EXPECT_TRUE(delete_meeting(*app_, "20250101-999999-none"));  // no folder: removed already
  for (const char* bad : {"../x", "a.b.c.d.e.f", "short"}) {
    auto refused = delete_meeting(*app_, bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "ugyldig") << bad;
  }
  std::lock_guard lock(meeting_job_queue().mutex);
  meeting_job_queue().pending.clear();
}

TEST_F(MeetingRecording, TheStopAtExitKeepsAMeetingAsQueuedOrRemovesAShortOne) {
  auto shortone = start();
  ASSERT_TRUE(shortone);
  backdate(3.0);
  stop_meeting_on_exit();
  EXPECT_FALSE(fs::exists(meeting(shortone->id)));
  EXPECT_FALSE(meeting_start_in_progress.load());

  auto kept = start();
  ASSERT_TRUE(kept);
  backdate(12.0);
  // The exit saves through the product layer's handle, which stays for the process: an
  // application of its own, that no listener of a test's fixture (gone with its test) outlives.
  static shell::App* const process_app = [] {
    auto built = shell::test_support::build_app_without_pages();
    return built ? built->release() : nullptr;
  }();
  const bool ours =
      process_app != nullptr && (store_meeting_shutdown_handle(*process_app) || meeting_shutdown_handle() == process_app);
  stop_meeting_on_exit();
  EXPECT_FALSE(recording_meeting().lock()->has_value());
  EXPECT_TRUE(fs::exists(meeting(kept->id) / "mikrofon.wav"));
  if (ours) {
    auto meta = read_meeting_meta(meeting(kept->id));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->status, Status{IKo{}});
    EXPECT_GT(meta->varighet_s, 0.0);
    EXPECT_LT(meta->varighet_s, 12.0);  // the audio's length, not the time since the start
  }
}

}  // namespace
}  // namespace kvisl::mote
