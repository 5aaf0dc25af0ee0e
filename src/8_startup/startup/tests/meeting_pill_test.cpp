// The mute shortcut follows the meeting flag: registered while a meeting records, unless one of
// the user's bindings has the same keys, and released after; and the pill's meeting hooks as the
// start-up installs them.
#include "8_startup/startup/meeting_pill.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/testing/scratch_dir.hpp"
#include "1_ground/settings/tests/scratch_data.hpp"

#include "shell/application.hpp"
#include "1_ground/clipboard/clipboard_text.hpp"
#include "4_product/mote/demp.hpp"
#include "4_product/mote/recording.hpp"
#include "base/log.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "5_desktop/shortcut/shortcut_service.hpp"

namespace vimse {
namespace {

namespace fs = std::filesystem;

class RecordingShortcuts final : public ShortcutService {
 public:
  base::Result<BindingResponse, std::string> apply_binding_change(shell::App&, std::string_view,
                                                                  std::string_view) override {
    return BindingResponse{};
  }
  base::Result<void, std::string> register_shortcut(shell::App&, const ShortcutBinding& b) override {
    calls.push_back("register " + b.id + " " + b.current_binding);
    if (fail) return base::err(std::string("taken"));
    return {};
  }
  base::Result<void, std::string> unregister_shortcut(shell::App&, const ShortcutBinding& b) override {
    calls.push_back("unregister " + b.id);
    if (fail) return base::err(std::string("gone"));
    return {};
  }
  void suspend_all_shortcuts(shell::App&) override {}
  void resume_all_shortcuts(shell::App&) override {}
  std::vector<std::string> calls;
  bool fail = false;
};

class MeetingMuteShortcut : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::testing::scratch_test_dir("mt3-mute");
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  }
  // The user's binding below leaves the settings' delayed save pending: it lands before the folder
  // goes, so it writes nothing back into it.
  void TearDown() override { (void)vimse::testing::remove_scratch_data(dir_); }

  fs::path dir_;
};

TEST_F(MeetingMuteShortcut, FollowsTheMeetingFlagAndStepsAsideForTheUsersOwnKeys) {
  shell::AppBuilder builder;
  shell::AppConfig config;
  config.serve_pages = false;
  auto app = builder.build(std::move(config));
  ASSERT_TRUE(app) << app.error();
  auto keys = std::make_shared<RecordingShortcuts>();
  (*app)->manage(std::shared_ptr<ShortcutService>(keys));
  base::log::ScopedCapture log;

  kvisl::mote::meeting_flag.store(true);
  sync_mute_shortcut_now(**app);
  sync_mute_shortcut_now(**app);  // registered already: nothing more
  kvisl::mote::meeting_flag.store(false);
  sync_mute_shortcut_now(**app);
  EXPECT_EQ(keys->calls, (std::vector<std::string>{"register mote_demp ctrl+alt+shift+m", "unregister mote_demp"}));
  keys->calls.clear();

  // A failed release stays registered, so the next end of a meeting tries again.
  kvisl::mote::meeting_flag.store(true);
  sync_mute_shortcut_now(**app);
  keys->fail = true;
  kvisl::mote::meeting_flag.store(false);
  sync_mute_shortcut_now(**app);
  EXPECT_TRUE(log.contains("Meeting: could not unregister the mute shortcut: gone"));
  keys->fail = false;
  sync_mute_shortcut_now(**app);
  EXPECT_EQ(keys->calls, (std::vector<std::string>{"register mote_demp ctrl+alt+shift+m", "unregister mote_demp",
                                                   "unregister mote_demp"}));
  keys->calls.clear();

  // Another program holds the keys: the failed registration is logged, the meeting records without
  // the shortcut, its end has nothing to release, and the next meeting tries again.
  keys->fail = true;
  kvisl::mote::meeting_flag.store(true);
  sync_mute_shortcut_now(**app);
  EXPECT_TRUE(log.contains("Meeting: could not register the mute shortcut: taken"));
  kvisl::mote::meeting_flag.store(false);
  sync_mute_shortcut_now(**app);
  keys->fail = false;
  kvisl::mote::meeting_flag.store(true);
  sync_mute_shortcut_now(**app);
  kvisl::mote::meeting_flag.store(false);
  sync_mute_shortcut_now(**app);
  EXPECT_EQ(keys->calls, (std::vector<std::string>{"register mote_demp ctrl+alt+shift+m", "register mote_demp ctrl+alt+shift+m",
                                                   "unregister mote_demp"}));
  keys->calls.clear();

  // The user's own binding of the same keys, in another order and spelling.
  update_app_settings([](AppSettings& s) {
    ShortcutBinding& b = s.bindings["transcribe"];
    b.id = "transcribe";
    b.current_binding = "Shift+Control+Option+M";
  });
  kvisl::mote::meeting_flag.store(true);
  sync_mute_shortcut_now(**app);
  EXPECT_TRUE(keys->calls.empty());
  EXPECT_TRUE(log.contains("Meeting: ctrl+alt+shift+m is one of the user's own keys; no mute shortcut"));
  kvisl::mote::meeting_flag.store(false);
  sync_mute_shortcut_now(**app);
  EXPECT_TRUE(keys->calls.empty());

  app->reset();
}

// What the pill reads of its neighbours, as the start-up installs them: a dictation's transcription
// from its stop to the end of its session, and the meeting slot.
TEST(MeetingPillNeighbours, ThePillSeesTheDictationsTranscriptionAndTheRecordingMeeting) {
  shell::AppConfig config;
  config.serve_pages = false;
  auto app = shell::AppBuilder().build(std::move(config));
  ASSERT_TRUE(app) << app.error();
  install_meeting_pill(**app);
  auto managed = (*app)->try_state<std::shared_ptr<overlay::OverlayNeighbours>>();
  ASSERT_TRUE(managed && *managed);
  const overlay::OverlayNeighbours& pill = **managed;
  EXPECT_FALSE(pill.transcription_busy());

  // The dictation stopped and its text is on the way: the copy's notice waits for it.
  take_processing.store(true);
  EXPECT_TRUE(pill.transcription_busy());
  overlay::overlay_showing().store(false);
  last_clipboard_write().lock()->pending_notice = ClipboardNotice::Copied;
  EXPECT_FALSE(overlay::show_pending_notice(**app));
  EXPECT_EQ(last_clipboard_write().lock()->pending_notice, ClipboardNotice::Copied);
  take_processing.store(false);
  EXPECT_FALSE(pill.transcription_busy());
  last_clipboard_write().lock()->pending_notice = ClipboardNotice::None;

  EXPECT_FALSE(pill.meeting_recording());
  *kvisl::mote::recording_meeting().lock() = kvisl::mote::RecordingMeeting();
  EXPECT_TRUE(pill.meeting_recording());
  (void)kvisl::mote::take_recording_meeting();
  EXPECT_FALSE(pill.meeting_recording());
  kvisl::mote::set_pill_meeting_hooks({});
}

}  // namespace
}  // namespace vimse
