/*
 * Follows a tray request from sync_tray to the icon: the request collects a snapshot, stores it as
 * the desired state and queues one apply, which run_pending then carries out on the test's thread.
 * The apply compares the snapshot with the fields applied before and calls the icon for what
 * differs. The tests read the icon's call counters, the log lines and the locked tray state to
 * cover repeated, overtaken, refused and failing requests. Phase changes and folder choices enter
 * the same path.
 */
#include <future>

#include "1_ground/context/updater_guard.hpp"
#include "base/thread.hpp"
#include "5_desktop/tray/tray_menu.hpp"
#include "5_desktop/tray/tray_state.hpp"
#include "tray_fixture.hpp"

namespace vimse::tray::testing {
namespace {

using shell::TrayOp;

// Counts whole messages that equal the text; a message that merely contains it is not counted.
std::size_t count(const std::vector<std::string>& messages, std::string_view text) {
  return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), text));
}

class TraySyncTest : public TrayTest {
 protected:
  void SetUp() override {
    TrayTest::SetUp();
    make_tray();
    // Lets the low-level lines through to the capture, as several tests count them. The capture is
    // a member and so already exists when make_tray runs above.
    base::log::set_max_level(base::log::Level::Trace);
  }
  std::vector<std::string> logged() const { return capture_.messages("vimse_app_lib::tray"); }
  base::log::ScopedCapture capture_;
};

TEST_F(TraySyncTest, TheFirstSyncSetsIconMenuAndTooltipAndARepeatChangesNothing) {
  sync_tray(*app_);
  EXPECT_EQ(app_->run_pending(), 1u);
  EXPECT_EQ(icon_->calls(TrayOp::SetIcon), 1);
  EXPECT_EQ(icon_->calls(TrayOp::SetMenu), 1);
  EXPECT_EQ(icon_->tooltip(), "Kvisla 0.3.14");
  ASSERT_TRUE(icon_->icon());
  EXPECT_EQ(icon_->icon()->width, 16u);
  EXPECT_EQ(lock_tray_state(state())->applied_icon, "resources/kvisla_idle_white_16.png");

  // The second apply finds the same icon path, menu and tooltip, so the three counters stay at 1
  // and the log records an apply without changes.
  sync_and_apply();
  EXPECT_EQ(icon_->calls(TrayOp::SetIcon), 1);
  EXPECT_EQ(icon_->calls(TrayOp::SetMenu), 1);
  EXPECT_EQ(icon_->calls(TrayOp::SetTooltip), 1);
  EXPECT_EQ(count(logged(), "tray apply: nothing changed"), 1u);
  EXPECT_EQ(lock_tray_state(state())->icon_cache.size(), 1u) << "each file is decoded once";
}

TEST_F(TraySyncTest, ManyRequestsQueueOneApplyThatShowsTheNewest) {
  sync_tray(*app_);
  // The language changes after the first request has queued its apply. The later requests replace
  // the stored snapshot instead of queueing more, so the single task has to show the Norwegian
  // menu.
  set_language("nb");
  sync_tray(*app_);
  sync_tray(*app_);
  EXPECT_EQ(count(logged(), "tray sync: apply already pending"), 2u);
  EXPECT_EQ(app_->run_pending(), 1u);
  EXPECT_EQ(icon_->calls(TrayOp::SetMenu), 1);
  EXPECT_NE(menu_dump().find("Avslutt"), std::string::npos) << menu_dump();
}

TEST_F(TraySyncTest, TwoCollectionsFinishingInReverseOrderKeepTheLater) {
  std::promise<void> entered, release;
  std::shared_future<void> go = release.get_future().share();
  std::atomic<bool> first{true};
  meetings_->on_collect = [&] {
    // exchange lets only the first collection block. The second runs on the test's own thread
    // before release is set, so blocking there too would hang the test.
    if (first.exchange(false)) {
      entered.set_value();
      go.wait();
    }
  };
  auto earlier = base::spawn_thread("earlier-sync", 0, [this] { sync_tray(*app_); });
  ASSERT_TRUE(earlier);
  // Waiting here makes sure the thread's request has number 1 and is already collecting when the
  // recording request takes number 2.
  entered.get_future().wait();
  set_dictation_recording(*app_, TrayPhase::Recording);  // the later request, collected at once
  release.set_value();
  // The join ends the thread's use of the promises and the lambda captured by reference, and makes
  // sure its log line exists before it is counted.
  earlier->join();
  EXPECT_EQ(count(logged(), "tray sync: request 1 superseded by 2"), 1u);
  app_->run_pending();
  EXPECT_NE(menu_dump().find("[cancel]"), std::string::npos) << "the recording request's menu:\n" << menu_dump();
  EXPECT_EQ(lock_tray_state(state())->applied_icon, "resources/kvisla_recording_white_16.png");
}

// The icon changes with each phase, but the menu depends on busy alone here: Recording and
// Transcribing are both busy, so only the step to Idle rebuilds it. The end time of a dictation is
// taken when Recording ends, not when Transcribing does.
TEST_F(TraySyncTest, PhaseChangesSetTheIconAndRebuildTheMenuOnlyWhenBusyChanges) {
  set_dictation_recording(*app_, TrayPhase::Recording);
  app_->run_pending();
  const int menus = icon_->calls(TrayOp::SetMenu);
  EXPECT_TRUE(dictation_active.load());

  set_dictation_recording(*app_, TrayPhase::Transcribing);
  app_->run_pending();
  EXPECT_EQ(icon_->calls(TrayOp::SetIcon), 2);
  EXPECT_EQ(icon_->calls(TrayOp::SetMenu), menus) << "busy stays true";
  EXPECT_FALSE(dictation_active.load());
  const std::uint64_t stopped = dictation_stopped_at.load();
  EXPECT_GT(stopped, 0u);

  set_dictation_recording(*app_, TrayPhase::Idle);
  app_->run_pending();
  EXPECT_EQ(icon_->calls(TrayOp::SetIcon), 3);
  EXPECT_EQ(icon_->calls(TrayOp::SetMenu), menus + 1);
  EXPECT_EQ(menu_dump().find("[cancel]"), std::string::npos);
  EXPECT_EQ(dictation_stopped_at.load(), stopped) << "idle after transcribing is no new end of a recording";
  // The search stops at "took=" because the duration after it varies from run to run.
  EXPECT_NE(logged().back().find("tray apply: icon=resources/kvisla_idle_white_16.png menu=rebuilt busy=false took="),
            std::string::npos)
      << logged().back();
}

TEST_F(TraySyncTest, AFolderChoiceForcesARebuildAndTheMenuListsTheEightNewest) {
  {
    std::lock_guard lock(meetings_->mutex);
    meetings_->recording = MeetingRecording{"m1", "f3"};
    // The folders go in unsorted, with the loop number as both id and time. Of the twelve, the
    // list keeps times 11, 10, 9, 9, 8, 7, 6 and 5, with f9 before twin as in the store. The
    // meeting's folder f3 falls outside the eight, so no row is checked.
    for (int i : {5, 1, 9, 11, 2, 7, 3, 10, 4, 8, 6})
      meetings_->folders.push_back({"f" + std::to_string(i), "Mappe " + std::to_string(i), i});
    meetings_->folders.push_back({"twin", "Tvilling", 9});  // equal times keep the store's order
  }
  sync_and_apply();
  const std::string dump = menu_dump();
  EXPECT_NE(dump.find(R"(  [ ] [mote_mappe:] "No folder"
  ---
  [ ] [mote_mappe:f11] "Mappe 11"
  [ ] [mote_mappe:f10] "Mappe 10"
  [ ] [mote_mappe:f9] "Mappe 9"
  [ ] [mote_mappe:twin] "Tvilling"
  [ ] [mote_mappe:f8] "Mappe 8"
  [ ] [mote_mappe:f7] "Mappe 7"
  [ ] [mote_mappe:f6] "Mappe 6"
  [ ] [mote_mappe:f5] "Mappe 5"
---)"),
            std::string::npos)
      << dump;
  EXPECT_EQ(lock_tray_state(state())->applied_icon, "resources/kvisla_recording_white_16.png") << "a meeting records";

  const int menus = icon_->calls(TrayOp::SetMenu);
  apply_tray_folder_choice(*app_, "m1", "f5");
  app_->run_pending();
  EXPECT_EQ(meetings_->wait_calls(1), std::vector<std::string>{"move m1 to 'f5'"});
  EXPECT_EQ(icon_->calls(TrayOp::SetMenu), menus + 1) << "rebuilt though nothing changed";
}

TEST_F(TraySyncTest, APoisonedLockWarnsAtEveryLockAndTheTrayStillFollows) {
  // The exception leaves the block while the guard is held, which marks the lock as poisoned. The
  // mark stays, so each later lock warns again; the checks below avoid lock_tray_state, which
  // would log one more.
  try {
    auto guard = state().lock();
    throw std::runtime_error("a thread failed while holding the tray lock");
  } catch (const std::runtime_error&) {
  }
  sync_and_apply();
  // The request's three locks and the apply's two.
  EXPECT_EQ(count(logged(), "Tray state mutex was poisoned, recovering"), 5u);
  EXPECT_EQ(icon_->calls(TrayOp::SetMenu), 1);
}

TEST_F(TraySyncTest, ARefusedHandOverResetsThePendingApply) {
  // If apply_pending stayed set after the refusal, the second request would take an apply for
  // queued and log no dispatch of its own.
  app_->request_exit(0);  // the loop refuses new tasks from here on
  sync_tray(*app_);
  sync_tray(*app_);
  EXPECT_EQ(count(logged(), "Failed to dispatch tray update to the main thread: the event loop has ended"), 2u)
      << "each request dispatches again";
  EXPECT_FALSE(lock_tray_state(state())->apply_pending);
}

// The counters leave out failed calls. After the refused menu the tooltip is not set either, and
// since the applied fields kept their old values, the second sync tries menu and icon again
// although the snapshot is the same.
TEST_F(TraySyncTest, FailuresKeepTheAppliedFieldsSoTheNextApplyRetries) {
  icon_->fail(TrayOp::SetMenu, "menu refused");
  icon_->fail(TrayOp::SetIcon, "icon refused");
  sync_and_apply();
  EXPECT_EQ(count(logged(), "Failed to set tray menu: menu refused"), 1u);
  EXPECT_EQ(count(logged(), "Failed to update tray icon 'resources/kvisla_idle_white_16.png': icon refused"), 1u);
  EXPECT_EQ(icon_->calls(TrayOp::SetTooltip), 0);
  icon_->clear_failures();
  sync_and_apply();
  EXPECT_EQ(icon_->calls(TrayOp::SetMenu), 1);
  EXPECT_EQ(icon_->calls(TrayOp::SetIcon), 1);
}

TEST_F(TraySyncTest, AMissingIconFileIsLoggedAndTriedAgain) {
  // The app is rebuilt so that its resolver points into the test's directory, where the icon file
  // does not exist. Resolving succeeds and loading fails. The new app needs a tray icon of its
  // own, hence the second make_tray.
  app_.reset();
  shell::AppBuilder builder;
  builder.manage(TrayResources{[this](std::string_view path) {
    return base::Result<fs::path, std::string>(dir_ / std::string(path));
  }});
  shell::AppConfig config;
  config.serve_pages = false;
  app_ = std::move(*builder.build(std::move(config)));
  app_->run_pending();
  make_tray();
  sync_and_apply();
  sync_and_apply();
  const auto messages = logged();
  const auto failed = std::count_if(messages.begin(), messages.end(), [](const std::string& m) {
    return m.starts_with("Failed to load tray icon 'resources/kvisla_idle_white_16.png': ");
  });
  // One failure for each apply shows that a failed load is not kept in the icon cache.
  EXPECT_EQ(failed, 2);
  EXPECT_EQ(count(messages, "Tray icon 'resources/kvisla_idle_white_16.png' is not loaded"), 2u);
  EXPECT_EQ(icon_->calls(TrayOp::SetMenu), 1) << "the menu is shown all the same";
}

TEST_F(TraySyncTest, TheLastTranscriptEnablesItsItem) {
  auto history = manage_history();
  sync_and_apply();
  EXPECT_NE(menu_dump().find(R"([copy_last_transcript] "Copy Last Transcript" (disabled))"), std::string::npos);
  add_entry(1, "hei", "''");
  sync_and_apply();
  EXPECT_NE(menu_dump().find(R"([copy_last_transcript] "Copy Last Transcript" (disabled))"), std::string::npos)
      << "an empty polished text is the final text";
  add_entry(2, "hei");
  sync_and_apply();
  // The newline right after the label rules out the "(disabled)" suffix, so this matches an
  // enabled item only.
  EXPECT_NE(menu_dump().find("[copy_last_transcript] \"Copy Last Transcript\"\n"), std::string::npos) << menu_dump();
}

TEST_F(TraySyncTest, HidingTheIconIsLoggedAndSyncsGoOn) {
  set_tray_icon_visible(*app_, false);
  EXPECT_FALSE(icon_->visible());
  EXPECT_EQ(count(logged(), "Tray visibility set to: false"), 1u);
  // A refused visibility change is only logged, and the sync afterwards still sets the menu.
  icon_->fail(TrayOp::SetVisible, "no notification area");
  set_tray_icon_visible(*app_, true);
  EXPECT_EQ(count(logged(), "Failed to set tray visibility: no notification area"), 1u);
  sync_and_apply();
  EXPECT_EQ(icon_->calls(TrayOp::SetMenu), 1);
}

// Without a managed icon a request still raises the counter, and the phase change is itself a
// request, which makes two. No snapshot is stored and no apply is queued, so run_pending has
// nothing to run.
TEST(TrayWithoutIcon, SyncsOnlyCountAndRecordThePhase) {
  shell::AppConfig config;
  config.serve_pages = false;
  auto app = std::move(*shell::AppBuilder().build(std::move(config)));
  manage_tray_state(*app);
  set_dictation_recording(*app, TrayPhase::Transcribing);
  sync_tray(*app);
  auto& state = **app->try_state<ManagedTrayState>();
  EXPECT_EQ(lock_tray_state(state)->requests, 2u);
  EXPECT_EQ(lock_tray_state(state)->phase, TrayPhase::Transcribing);
  EXPECT_FALSE(lock_tray_state(state)->desired);
  EXPECT_EQ(app->run_pending(), 0u);
}

}  // namespace
}  // namespace vimse::tray::testing
