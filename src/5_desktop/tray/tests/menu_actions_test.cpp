/*
 * Clicks tray menu items by their ids and checks what follows: exits, dialogs, updates, clipboard
 * text, meeting calls, opened links and window visibility. A click runs the handler and then
 * drains the main loop, so work queued on the main thread is done when it returns. Work on other
 * threads has to be waited for, through the dialogs' settled count or the meetings' recorded
 * calls. Dialog answers are scripted and must be set before the click that asks.
 */
#include "1_ground/clipboard/clipboard_text.hpp"
#include "5_desktop/tray/menu_actions.hpp"

#include "shell/button_dialog.hpp"
#include "5_desktop/tray/build_settings.hpp"
#include "tray_fixture.hpp"

namespace vimse::tray::testing {
namespace {

using shell::DialogAnswer;

class MenuActionsTest : public TrayTest {
 protected:
  void SetUp() override {
    TrayTest::SetUp();
    app_->manage(std::shared_ptr<shell::ButtonDialogService>(dialogs_));
    // Hidden at first, so that a test can tell whether a click showed it.
    main_ = *app_->create_window({.label = "main", .visible = false});
    // Each listener keeps its own copy of the event name, as the loop variable is gone when it
    // runs.
    for (std::string event : {"check-for-updates", "kvisl-send-logg"})
      app_->listen(event, [this, event](std::string_view) {
        std::lock_guard lock(events_mutex_);
        events_.push_back(event);
      });
  }
  // Makes the fake report a recording meeting, the state in which quit and restart ask first and
  // folder choices take effect.
  void record_meeting() {
    std::lock_guard lock(meetings_->mutex);
    meetings_->recording = MeetingRecording{"m1", std::nullopt};
  }
  std::vector<std::string> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }
  void click(std::string_view id) {
    handle_menu_event(*app_, id);
    app_->run_pending();
  }

  std::shared_ptr<shell::ScriptedButtonDialogs> dialogs_ = std::make_shared<shell::ScriptedButtonDialogs>();
  std::shared_ptr<shell::Window> main_;
  std::mutex events_mutex_;
  std::vector<std::string> events_;
  base::log::ScopedCapture capture_;
};

TEST_F(MenuActionsTest, QuitWithoutARecordingMeetingExitsAtOnce) {
  {
    std::lock_guard lock(meetings_->mutex);
    // A meeting that is starting and one that records are separate states in the fake; only the
    // second leads to a question.
    meetings_->starting = true;  // only being started: no question
  }
  click("quit");
  EXPECT_TRUE(app_->exit_requested());
  EXPECT_EQ(app_->exit_code(), 0);
  EXPECT_TRUE(dialogs_->shown().empty());
}

TEST_F(MenuActionsTest, QuitWhileAMeetingRecordsAsksFirst) {
  record_meeting();
  set_language("nb");
  // wait_settled() takes the total of dialogs answered in this test and not the new ones, so the
  // count goes 1, 2, 3 over the three clicks.
  std::size_t asked = 0;
  for (DialogAnswer answer : {DialogAnswer::Second, DialogAnswer::Closed}) {
    dialogs_->set_answer(answer);
    click("quit");
    // The answer is handled on a worker thread; checking the exit flag without this wait could
    // pass before the answer had any effect.
    dialogs_->wait_settled(++asked);
    EXPECT_FALSE(app_->exit_requested()) << "declined or closed";
    EXPECT_TRUE(*main_->is_visible());
  }
  EXPECT_EQ(dialogs_->shown().front(),
            (shell::ButtonDialog{"Kvisla", "Et møte blir tatt opp. Vil du stoppe det og avslutte?", "Stopp og avslutt",
                                 "Avbryt"}));
  // Neither refusal may have stopped the meeting on the way.
  EXPECT_TRUE(meetings_->calls.empty()) << "the meeting goes on";
  dialogs_->set_answer(DialogAnswer::First);
  click("quit");
  dialogs_->wait_settled(++asked);
  EXPECT_TRUE(app_->exit_requested());
  EXPECT_EQ(app_->exit_code(), 0);
}

TEST_F(MenuActionsTest, RestartToUpdateByWhatIsReady) {
  click("restart_to_update");
  EXPECT_TRUE(updates_->taken().empty()) << "nothing is ready";
  updates_->ready = true;
  click("restart_to_update");
  EXPECT_EQ(updates_->taken(), std::vector<std::string>{"restart"}) << "the new version is on disk";
  // Both flags are set now, and the waiting installer wins over a plain restart.
  updates_->installer = true;
  click("restart_to_update");
  EXPECT_EQ(updates_->taken().back(), "installer");

  record_meeting();
  dialogs_->set_answer(DialogAnswer::Closed);
  click("restart_to_update");
  dialogs_->wait_settled(1);
  // Still "restart" and "installer" from before the meeting: closing the dialog counts as a no.
  EXPECT_EQ(updates_->taken().size(), 2u);
  EXPECT_EQ(dialogs_->shown().back().message, "A meeting is recording. Stop it and restart?");
  EXPECT_EQ(dialogs_->shown().back().first_label, "Stop and Restart");
  dialogs_->set_answer(DialogAnswer::First);
  click("restart_to_update");
  dialogs_->wait_settled(2);
  // The confirmed restart makes the same choice as the unasked one, so "installer" is taken a
  // second time.
  EXPECT_EQ(updates_->taken(), (std::vector<std::string>{"restart", "installer", "installer"}));
}

TEST_F(MenuActionsTest, CopyTheLastTranscript) {
  const std::string tray = "vimse_app_lib::tray";
  // No database can be opened where the folder is missing.
  {
    history::HistoryManagerEnv env;
    env.db_path = dir_ / "missing" / "history.db";
    env.owner_key = [] { return std::optional<std::string>(); };
    shell::AppConfig config;
    config.serve_pages = false;
    shell::AppBuilder builder;
    builder.manage(std::make_shared<history::HistoryManager>(std::move(env)));
    // An app of its own with a broken history; app_ has no history until manage_history() below.
    auto broken = std::move(*builder.build(std::move(config)));
    copy_last_transcript(*broken);
    const auto messages = capture_.messages(tray);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("Failed to fetch last completed transcription entry: ")) << messages[0];
    // Cleared after each step, so the next comparison sees only its own messages.
    capture_.sink().clear();
  }
  auto history = manage_history();
  click("copy_last_transcript");
  EXPECT_EQ(capture_.messages(tray),
            std::vector<std::string>{"No completed transcription history entries available for tray copy."});
  capture_.sink().clear();

  // Spaces alone count as empty: the click logs that and leaves the clipboard untouched.
  add_entry(1, "   ");
  click("copy_last_transcript");
  EXPECT_EQ(capture_.messages(tray), std::vector<std::string>{"Last completed transcription is empty; skipping tray copy."});
  EXPECT_EQ(read_clipboard_text(), std::nullopt);
  capture_.sink().clear();

  // Entry 2 has the later timestamp, so it is the last one. Its correction is blank, so the
  // polished text is taken, ahead of the raw "rå tekst".
  add_entry(2, "rå tekst", "' Polert tekst. '", "'   '");
  click("copy_last_transcript");
  EXPECT_EQ(capture_.messages(tray), std::vector<std::string>{"Copied last transcript to clipboard via tray."});
  EXPECT_EQ(read_clipboard_text(), " Polert tekst. ") << "untrimmed, the correction of spaces passed over";
}

TEST_F(MenuActionsTest, CheckUpdatesDoesNothingWhenTheInstallationCannotUpdateItself) {
  // The test's executable is no plain installation, so checks are never available here.
  ASSERT_FALSE(self_update_supported());
  // Neither the event nor the window may appear, although the menu id itself is known.
  click("check_updates");
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(*main_->is_visible());
}

TEST_F(MenuActionsTest, FolderChoicesMoveTheRecordingMeetingOnly) {
  // The id carries the folder after the colon. Nothing after it means no folder, while the same
  // word without a colon is no folder choice at all.
  click("mote_mappe:");
  click("mote_mappe");
  click("version");
  EXPECT_TRUE(meetings_->calls.empty()) << "no meeting records; other ids do nothing";
  record_meeting();
  click("mote_mappe:");
  // Waiting here also fixes the move as the first recorded call, which the comparison below relies
  // on.
  EXPECT_EQ(meetings_->wait_calls(1), std::vector<std::string>{"move m1 to ''"}) << "taken out of its folder";
  click("mote_start");
  click("mote_stop");
  const auto calls = meetings_->wait_calls(3);
  // Start and stop run on threads of their own and may be recorded in either order, so they are
  // compared as a set, past the move.
  EXPECT_EQ(std::set<std::string>(calls.begin() + 1, calls.end()), (std::set<std::string>{"start", "stop"}));
}

TEST_F(MenuActionsTest, PagesLinksAndEvents) {
  click("help");
  click("status");
  click("contact");
  const std::string site(product_website());
  const auto opened = opener_->opened();
  // An assertion that ends the test, since the entries are indexed next.
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0].target, site + "/windows-test");
  EXPECT_EQ(opened[1].target, site + "/status");
  EXPECT_TRUE(opened[2].target.starts_with("mailto:")) << opened[2].target;
  EXPECT_TRUE(opened[2].target.ends_with("?subject=Kvisla")) << opened[2].target;

  click("send_log");
  EXPECT_EQ(events(), std::vector<std::string>{"kvisl-send-logg"});
  EXPECT_TRUE(*main_->is_visible());

  // Hidden again, because send_log has just shown the window and the next check would pass without
  // settings doing anything.
  main_->hide();
  click("settings");
  EXPECT_TRUE(*main_->is_visible());
  click("open_app");
  EXPECT_TRUE(capture_.messages("vimse_app_lib::app_menu").empty());
}

TEST(SettingsSection, OnlyPlainSectionsPass) {
  EXPECT_EQ(settings_section(std::nullopt), "");
  EXPECT_EQ(settings_section("appen"), "appen");
  EXPECT_EQ(settings_section("lyd-2"), "lyd-2");
  // One character outside the permitted set empties the whole section; the remaining letters are
  // not kept as "aalert1".
  EXPECT_EQ(settings_section("a'); alert(1); ('"), "");
  // Letters beyond ASCII are refused too, even though they are letters in Norwegian.
  EXPECT_EQ(settings_section("æøå"), "");
}

}  // namespace
}  // namespace vimse::tray::testing
