// The pill's commands through the bridge, on the pill window's stand-in: the state it reports, the
// forms its menu and hint give the window, the edge, the hide, the clickable area, the meeting
// start and the «Starter møte …» notice. Posted window work is counted as the main thread runs it.
#include <cmath>
#include <condition_variable>

#include "commands_fixture.hpp"
#include "base/log.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "5_desktop/overlay/pill_window.hpp"
#include "5_desktop/overlay/placement.hpp"
#include "5_desktop/overlay/rest_pill.hpp"
#include "5_desktop/tray/tray_services.hpp"
#include "platform/window_manager.hpp"

namespace vimse::commands {
namespace {

using platform::ScreenRect;

class FakeMeetings final : public tray::TrayMeetings {
 public:
  bool start_in_progress() const override { return starting; }
  std::optional<tray::MeetingRecording> recording_state() const override {
    if (!recording) return std::nullopt;
    return tray::MeetingRecording{"20260101-100000", std::nullopt};
  }
  base::Result<std::vector<tray::MeetingFolder>, std::string> read_folders() const override {
    return std::vector<tray::MeetingFolder>{};
  }
  base::Result<void, std::string> move_to_folder(shell::App&, const std::string&, const std::string&) override {
    return {};
  }
  void start_meeting_from_tray(shell::App&) override {
    // The count changes and is announced under the mutex, so a waiter that checks it with the same
    // mutex held cannot miss the start between its check and its sleep.
    std::lock_guard lock(mutex);
    ++starts;
    changed.notify_all();
  }
  void stop_meeting_from_tray(shell::App&) override {}

  std::atomic<bool> starting{false};
  std::atomic<bool> recording{false};
  std::mutex mutex;
  std::condition_variable changed;
  int starts = 0;
};

class PillCommands : public testing::CommandsFixture {
 protected:
  void SetUp() override {
    CommandsFixture::SetUp();
    // Overlay state and the window table are shared by the whole process, so both are cleared
    // before the pill window is made. The monitor is put in place first because the rectangles
    // expected below are positions on it.
    overlay::reset_overlay_state();
    vimse::set_overlay_in_use(true);
    platform::window_table().reset();
    platform::window_table().set_monitors({platform::default_desktop_monitor()});
    ASSERT_TRUE(overlay::make_pill_window(*app_));
    // The fixture keeps its own pointer to the same object, so a flag changed later in a test is
    // what the commands see.
    app_->manage(std::shared_ptr<tray::TrayMeetings>(meetings_));
    app_->listen("kvisl-pille-alltid", [this](std::string_view json) {
      std::lock_guard lock(mutex_);
      alltid_events_.emplace_back(json);
    });
    // Runs what the set-up itself posted, so that the first count in a test holds nothing but that
    // test's work.
    drain();
  }
  void TearDown() override {
    // Waiting comes before draining, so that work posted by a timer that is just finishing still
    // runs while the application exists. The shared state is cleared last, for the next test.
    overlay::wait_for_overlay_timers();
    drain();
    CommandsFixture::TearDown();
    overlay::reset_overlay_state();
    platform::window_table().reset();
  }
  // The tasks posted so far, run and counted; what they post in turn runs too, uncounted.
  std::size_t posted() {
    // The count comes from the first pass. The drain after it leaves the queue empty, so the next
    // call starts from zero.
    const std::size_t n = app_->run_pending();
    drain();
    return n;
  }
  std::size_t drain() {
    // Stops at the first pass that runs nothing, so a task that kept posting itself again would
    // hang the test here.
    std::size_t n = 0;
    while (std::size_t ran = app_->run_pending()) n += ran;
    return n;
  }
  platform::WindowHandle handle() { return app_->window(vimse::kOverlayLabel)->native_handle().value(); }
  // A window without bounds gives a default rectangle, so the comparison in the test fails with
  // both values printed instead of throwing.
  ScreenRect bounds() { return platform::window_table().window(handle())->bounds.value_or(ScreenRect{}); }
  std::optional<ScreenRect> region() { return platform::window_table().window(handle())->region; }
  void rest() {
    overlay::set_overlay_state(*app_, "rest");
    drain();
  }
  std::vector<std::string> alltid_events() {
    std::lock_guard lock(mutex_);
    // Takes the events and leaves the list empty, so each call returns those that arrived since
    // the last one.
    return std::exchange(alltid_events_, {});
  }

  std::shared_ptr<FakeMeetings> meetings_ = std::make_shared<FakeMeetings>();
  std::mutex mutex_;
  std::vector<std::string> alltid_events_;
};

}  // namespace
}  // namespace vimse::commands

namespace platform {
// Declared in the namespace of ScreenRect so that argument-dependent lookup finds it when
// GoogleTest prints a failed comparison.
inline std::ostream& operator<<(std::ostream& os, const ScreenRect& r) {
  return os << r.x << "," << r.y << " " << r.width << "x" << r.height;
}
}  // namespace platform

namespace vimse::commands {
namespace {

TEST_F(PillCommands, TheStateIsReportedOnlyWhenItRests) {
  EXPECT_EQ(call("kvisl_pille_tilstand"), resolved("null"));
  // Rest, meeting and saved answer with their own name as JSON, while recording and transcribing
  // answer null. The two working states come before and between the others, so an answer left over
  // from the row above would fail.
  for (const auto& [state, answer] : std::vector<std::pair<std::string, std::string>>{
           {"recording", "null"}, {"rest", R"("rest")"}, {"transcribing", "null"},
           {"meeting", R"("meeting")"}, {"saved", R"("saved")"}}) {
    overlay::set_overlay_state(*app_, state);
    EXPECT_EQ(call("kvisl_pille_tilstand"), resolved(answer)) << state;
  }
}

TEST_F(PillCommands, MenuAndHintGiveTheirFormsKeepingBottomAndCentre) {
  // Not resting: the flag stays off and nothing is resized.
  overlay::set_overlay_state(*app_, "recording");
  drain();
  EXPECT_EQ(call("kvisl_pille_meny", R"({"open":true})"), resolved("null"));
  EXPECT_FALSE(overlay::pill_menu_open().load());
  EXPECT_EQ(posted(), 0u);

  rest();
  // All three forms share the bottom 1038 and the centre 960. Plain gives 994 + 44 and 860 + 100,
  // the menu 862 + 176 and 860 + 100, the hint 942 + 96 and 820 + 140.
  const ScreenRect plain{860, 994, 200, 44};
  EXPECT_EQ(bounds(), plain);
  EXPECT_EQ(call("kvisl_pille_meny", R"({"open":true})"), resolved("null"));
  EXPECT_EQ(call("kvisl_pille_meny", R"({"open":true})"), resolved("null"));
  EXPECT_EQ(posted(), 1u) << "one resize for two opens";
  EXPECT_EQ(bounds(), (ScreenRect{860, 862, 200, 176}));
  // The hint's flag is stored although the menu's form stays. That is why closing the menu further
  // down gives the hint's 280x96 and not the plain pill.
  EXPECT_EQ(call("kvisl_pille_hint", R"({"open":true})"), resolved("null"));
  drain();
  EXPECT_EQ(bounds(), (ScreenRect{860, 862, 200, 176})) << "the menu wins over the hint";
  EXPECT_EQ(call("kvisl_pille_meny", R"({"open":false})"), resolved("null"));
  drain();
  EXPECT_EQ(bounds(), (ScreenRect{820, 942, 280, 96}));
  EXPECT_EQ(call("kvisl_pille_hint", R"({"open":false})"), resolved("null"));
  drain();
  EXPECT_EQ(bounds(), plain);

  // A state change turns both flags off.
  EXPECT_EQ(call("kvisl_pille_hint", R"({"open":true})"), resolved("null"));
  drain();
  overlay::set_overlay_state(*app_, "recording");
  // Read without a drain: the flag must be off when the state call returns, not after the posted
  // window work has run.
  EXPECT_FALSE(overlay::pill_hint_open().load());
  EXPECT_EQ(call("kvisl_pille_hint", "{}"), rejected(missing("open", "kvisl_pille_hint")));
}

TEST_F(PillCommands, TheEdgeIsStoredOnceAndThePillMovesThere) {
  rest();
  EXPECT_EQ(call("kvisl_pille_kant", R"({"hoyre":true})"), resolved("null"));
  EXPECT_EQ(settings_->read().kvisl.pille.hoyre, true);
  EXPECT_EQ(posted(), 2u) << "the re-show and the raise it asks for";
  // Only x differs from the centred pill: the right end is now 1718 + 200 = 1918, while top, width
  // and height stay as they were.
  EXPECT_EQ(bounds(), (ScreenRect{1718, 994, 200, 44}));
  const std::string before = file_bytes();
  EXPECT_EQ(call("kvisl_pille_kant", R"({"hoyre":true})"), resolved("null"));
  EXPECT_EQ(file_bytes(), before) << "the stored value is not written again";
  EXPECT_EQ(posted(), 2u) << "a resting pill is still shown again";

  // While «Starter møte …» shows, the pill waits at the bottom centre.
  EXPECT_EQ(call("kvisl_pille_starter", R"({"on":true})"), resolved("null"));
  EXPECT_EQ(posted(), 1u);
  EXPECT_EQ(call("kvisl_pille_starter", R"({"on":true})"), resolved("null"));
  EXPECT_EQ(posted(), 0u) << "no change, no resize";
  // The right edge is still the stored choice here, so x = 860 shows that the notice overrides it
  // without changing the setting.
  rest();
  EXPECT_EQ(bounds(), (ScreenRect{860, 994, 200, 44}));
  // Set before the notice is turned off, because with a recording under way that call must leave
  // the window alone. It is cleared again for the part below.
  meetings_->recording = true;
  EXPECT_EQ(call("kvisl_pille_starter", R"({"on":false})"), resolved("null"));
  EXPECT_EQ(posted(), 0u) << "the meeting pill takes over";
  meetings_->recording = false;

  // Not resting: stored, nothing shown again.
  overlay::set_overlay_state(*app_, "recording");
  drain();
  EXPECT_EQ(call("kvisl_pille_kant", R"({"hoyre":false})"), resolved("null"));
  EXPECT_EQ(settings_->read().kvisl.pille.hoyre, false);
  EXPECT_EQ(posted(), 0u);
}

TEST_F(PillCommands, HidingWritesOnceAndAlwaysTellsThePages) {
  rest();
  const std::string before = file_bytes();
  EXPECT_EQ(call("kvisl_pille_skjul"), resolved("null"));
  const auto pille = settings_->read().kvisl.pille;
  EXPECT_FALSE(pille.alltid);
  EXPECT_TRUE(pille.valgt);
  const std::string after = file_bytes();
  EXPECT_NE(after, before);
  EXPECT_EQ(posted(), 1u) << "the hide";
  EXPECT_EQ(call("kvisl_pille_skjul"), resolved("null"));
  EXPECT_EQ(file_bytes(), after);
  EXPECT_EQ(posted(), 1u);
  // One event for each call, the second included, although that one left the file as it was.
  EXPECT_EQ(alltid_events(), (std::vector<std::string>{"false", "false"}));
}

TEST_F(PillCommands, TheClickableAreaMustBeFiniteAndNotEmpty) {
  rest();
  EXPECT_EQ(call("kvisl_pille_flate", R"({"x":20,"y":4,"w":160,"h":36})"), resolved("null"));
  drain();
  // Sideways the area grows by 10 at each end: 20 - 10 = 10, and 160 + 20 = 180. Vertically 4 to
  // 40 grows to the full height of the window, 0 to 44.
  EXPECT_EQ(region(), (ScreenRect{10, 0, 180, 44}));
  EXPECT_EQ(call("kvisl_pille_flate", R"({"x":20,"y":4,"w":0,"h":36})"), resolved("null"));
  drain();
  EXPECT_EQ(region(), std::nullopt) << "every click passes through";
  // A valid area is set again first. Otherwise the empty region after the NaN could be left over
  // from the call with zero width.
  EXPECT_EQ(call("kvisl_pille_flate", R"({"x":20,"y":4,"w":160,"h":36})"), resolved("null"));
  drain();
  ASSERT_TRUE(region());
  overlay::set_pill_hit_area(*app_, std::nan(""), 4, 160, 36);  // JSON carries no NaN
  drain();
  EXPECT_EQ(region(), std::nullopt);
  EXPECT_FALSE(call("kvisl_pille_flate", R"({"x":20,"y":4,"w":160})").ok);
}

TEST_F(PillCommands, AMeetingStartsOnlyWhenNoneRecordsOrStarts) {
  rest();
  ASSERT_EQ(call("kvisl_pille_meny", R"({"open":true})"), resolved("null"));
  drain();
  // One flag is set at a time, so each must prevent the start by itself. The command still
  // resolves, so the page cannot tell from the answer that nothing was started.
  meetings_->recording = true;
  EXPECT_EQ(call("kvisl_pille_start_mote"), resolved("null"));
  EXPECT_FALSE(overlay::pill_menu_open().load()) << "the menu closes";
  meetings_->recording = false;
  meetings_->starting = true;
  EXPECT_EQ(call("kvisl_pille_start_mote"), resolved("null"));
  meetings_->starting = false;
  {
    std::lock_guard lock(meetings_->mutex);
    EXPECT_EQ(meetings_->starts, 0);
  }
  EXPECT_EQ(call("kvisl_pille_start_mote"), resolved("null"));
  std::unique_lock lock(meetings_->mutex);
  // The start may arrive on another thread, before or after this wait begins, and the predicate
  // covers both. The 20 seconds are an upper limit, not a delay.
  EXPECT_TRUE(meetings_->changed.wait_for(lock, std::chrono::seconds(20), [&] { return meetings_->starts == 1; }));
}

TEST_F(PillCommands, TheMicrophoneButtonTogglesADictation) {
  base::log::ScopedCapture capture;
  EXPECT_EQ(call("kvisl_pille_dikter"), resolved("null"));
  bool warned = false;
  // Without a coordinator the command still resolves, so the log entry is the one trace of the
  // failure. Target and text must both match, as other entries may have been captured too.
  for (const auto& e : capture.sink().entries())
    warned |= e.target == "vimse_app_lib::signal_handle" && e.message == "TranscriptionCoordinator not initialized";
  EXPECT_TRUE(warned);
  auto [sender, receiver] = base::make_channel<StampedCommand>();
  app_->manage(TranscriptionCoordinator{sender});
  EXPECT_EQ(call("kvisl_pille_dikter"), resolved("null"));
  // Does not wait, so the command must already be in the channel when the call has returned.
  auto sent = receiver.try_recv();
  ASSERT_TRUE(sent);
  // The command is a variant, and get_if gives null for another alternative. The assertion
  // therefore has to come before the fields are read.
  const auto* input = std::get_if<CoordinatorInput>(&sent->command);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->binding_id, "transcribe");
  EXPECT_EQ(input->shortcut, "pille");
}

}  // namespace
}  // namespace vimse::commands
