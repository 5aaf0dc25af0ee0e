// The shortcut handler's routes, the cancel binding's guard and registration, the meeting mute,
// and the global-shortcut back end.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "shell/application.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "shell/services.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "1_ground/settings/tests/scratch_data.hpp"
#include "5_desktop/shortcut/global_shortcut.hpp"
#include "4_product/mote/recording.hpp"
#include "5_desktop/shortcut/handler.hpp"
#include "5_desktop/shortcut/tests/shortcut_app.hpp"

namespace vimse {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Shortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::testing::scratch_test_dir("kvisla-shortcut");
    store_ = testing::scratch_settings(dir_, [](AppSettings& s) {
      s.keyboard_implementation = KeyboardImplementation::GlobalShortcut;
      s.shortcut_activation = ShortcutActivation::PushToTalk;
      s.hold_threshold_ms = 250;
      s.double_tap_window_ms = 1400;
    });
    app_ = testing::shortcut_app(store_, shortcuts_, queue_);
    take_processing = false;
    cancel_shortcut_wanted = false;
    {
      // Under its lock: a sync an earlier case started may still be running on its own thread.
      auto& registration = cancel_shortcut_registration();
      std::lock_guard lock(registration.mutex);
      registration.registered = false;
    }
    meeting_mute_flag = false;
    kvisl::mote::recording_meeting().lock()->reset();
  }
  void TearDown() override {
    take_processing = false;
    kvisl::mote::recording_meeting().lock()->reset();
    app_.reset();
    store_.reset();
    // The store's delayed save lands before the folder goes, so it writes nothing back into it.
    (void)testing::remove_scratch_data(dir_);
  }
  std::vector<CoordinatorCommand> commands() {
    std::vector<CoordinatorCommand> out;
    while (auto c = queue_.try_recv()) out.push_back(c->command);
    return out;
  }

  fs::path dir_;
  std::shared_ptr<SettingsStore> store_;
  std::shared_ptr<shell::GlobalShortcuts> shortcuts_ = std::make_shared<shell::GlobalShortcuts>();
  std::unique_ptr<shell::App> app_;
  base::Receiver<StampedCommand> queue_;
};

TEST_F(Shortcuts, EachPressAndReleaseOfADictationBindingIsOneInputWithTheSettings) {
  handle_shortcut(*app_, "transcribe", "ctrl+super", true);
  handle_shortcut(*app_, "transcribe_with_post_process", "ctrl+shift+space", false);
  const auto got = commands();
  ASSERT_EQ(got.size(), 2u);
  CoordinatorInput press{"transcribe", "ctrl+super", 250ms, 1400ms, true, false, ShortcutActivation::PushToTalk};
  CoordinatorInput release{"transcribe_with_post_process", "ctrl+shift+space", 250ms, 1400ms, false, false,
                           ShortcutActivation::PushToTalk};
  EXPECT_EQ(got[0], CoordinatorCommand{press});
  EXPECT_EQ(got[1], CoordinatorCommand{release});
  // Binding ids are compared exactly: "Transcribe" is no dictation binding and has no action.
  handle_shortcut(*app_, "Transcribe", "ctrl+super", true);
  EXPECT_TRUE(commands().empty());
}

TEST_F(Shortcuts, CancelActsOnlyOnAPressDuringADictation) {
  // Released, or pressed with nothing recording or processing: nothing happens.
  handle_shortcut(*app_, "cancel", "escape", false);
  handle_shortcut(*app_, "cancel", "escape", true);
  EXPECT_TRUE(commands().empty());

  // Pressed while a take is processed: the dictation in processing is marked, then cancelled.
  const auto coordinator = app_->try_state<TranscriptionCoordinator>();
  *coordinator->dictation_counter = 41;
  const auto cancelled = coordinator->cancelled_dictation_id;
  take_processing = true;
  handle_shortcut(*app_, "cancel", "escape", false);
  EXPECT_EQ(cancelled->load(), 0u) << "a release never reaches the action";
  handle_shortcut(*app_, "cancel", "escape", true);
  EXPECT_EQ(cancelled->load(), 41u);
  EXPECT_EQ(commands(), std::vector<CoordinatorCommand>{CoordinatorCancelled{false}});
}

TEST_F(Shortcuts, TheMuteKeyTogglesOnlyDuringAMeeting) {
  std::vector<std::string> heard;
  app_->listen("kvisl-mote-demp", [&](std::string_view json) { heard.emplace_back(json); });
  handle_shortcut(*app_, "mote_demp", "ctrl+alt+shift+m", true);
  EXPECT_FALSE(meeting_mute_flag.load());
  EXPECT_TRUE(heard.empty());

  kvisl::mote::recording_meeting().lock()->emplace();
  handle_shortcut(*app_, "mote_demp", "ctrl+alt+shift+m", true);
  handle_shortcut(*app_, "mote_demp", "ctrl+alt+shift+m", false);  // a release does nothing
  EXPECT_TRUE(meeting_mute_flag.load());
  handle_shortcut(*app_, "mote_demp", "ctrl+alt+shift+m", true);
  EXPECT_FALSE(meeting_mute_flag.load());
  EXPECT_EQ(heard, (std::vector<std::string>{"true", "false"}));
}

TEST_F(Shortcuts, TheCancelBindingEndsUnregisteredWhateverOrderTheSyncsRunIn) {
  const auto registered = [&] { return shortcuts_->registered(); };
  // In order: the start registers, the end unregisters.
  cancel_shortcut_wanted = true;
  sync_cancel_shortcut_now(*app_);
  EXPECT_TRUE(cancel_shortcut_registered());
  EXPECT_EQ(registered(), std::vector<std::string>{"Escape"});
  cancel_shortcut_wanted = false;
  sync_cancel_shortcut_now(*app_);
  EXPECT_FALSE(cancel_shortcut_registered());
  EXPECT_TRUE(registered().empty());

  // The end clears the flag before the start's task runs: both tasks see nothing to do.
  cancel_shortcut_wanted = true;
  cancel_shortcut_wanted = false;
  sync_cancel_shortcut_now(*app_);
  sync_cancel_shortcut_now(*app_);
  EXPECT_TRUE(registered().empty());

  // Racing for real, many times over.
  for (int i = 0; i < 50; ++i) {
    cancel_shortcut_wanted = true;
    std::thread start([&] { sync_cancel_shortcut_now(*app_); });
    cancel_shortcut_wanted = false;
    std::thread end([&] { sync_cancel_shortcut_now(*app_); });
    start.join();
    end.join();
    sync_cancel_shortcut_now(*app_);  // what a third, late task would see
    ASSERT_FALSE(cancel_shortcut_registered());
    ASSERT_TRUE(registered().empty());
  }
}

TEST_F(Shortcuts, TheKeyboardHookBackEndIsNotAvailableYet) {
  store_->update([](AppSettings& s) {
    s.keyboard_implementation = KeyboardImplementation::VimseKeys;
    return true;
  });
  ShortcutBinding binding{"cancel", "Cancel", "", "escape", "escape"};
  EXPECT_EQ(register_shortcut(*app_, binding).error(), "VimseKeysState not initialized");
  EXPECT_EQ(unregister_shortcut(*app_, binding).error(), "VimseKeysState not initialized");
}

TEST(GlobalShortcutValidation, RefusesWhatTheServiceCannotCarry) {
  struct Case {
    const char* text;
    std::string error_start;  // empty: valid
  };
  const Case cases[] = {
      {"   ", "Shortcut cannot be empty"},
      {"Fn+Space", "The Fn key is not supported"},
      {"FUNCTION+A", "The Fn key is not supported"},
      {"ctrl+shift", "A global shortcut needs a main key"},
      {"ctrl+super", "A global shortcut needs a main key"},
      {"ctrl+foo", "Failed to parse shortcut 'ctrl+foo': "},
      {"ctrl+ctrl+a", "Failed to parse shortcut 'ctrl+ctrl+a': "},
      {"a+ctrl", "Failed to parse shortcut 'a+ctrl': "},
      {"ctrl+a+b", "Failed to parse shortcut 'ctrl+a+b': "},
      {"Ctrl+Shift+Space", ""},
      {"escape", ""},
      {"alt+F13", ""},
  };
  for (const auto& c : cases) {
    auto valid = validate_global_shortcut(c.text);
    if (c.error_start.empty()) {
      EXPECT_TRUE(valid) << c.text << ": " << (valid ? "" : valid.error());
    } else {
      ASSERT_FALSE(valid) << c.text;
      EXPECT_EQ(valid.error().substr(0, c.error_start.size()), c.error_start) << c.text << ": " << valid.error();
    }
  }
}

TEST_F(Shortcuts, GlobalShortcutsRegisterOnceAndPassPressesAndReleases) {
  ShortcutBinding binding{"transcribe", "Transcribe", "", "ctrl+space", "ctrl+space"};
  ASSERT_TRUE(register_global_shortcut(*app_, binding));
  ShortcutBinding same_keys{"test", "Test", "", "Control+SPACE", "Control+SPACE"};
  EXPECT_EQ(register_global_shortcut(*app_, same_keys).error(), "Shortcut 'Control+SPACE' is already in use");
  EXPECT_EQ(register_global_shortcut(*app_, binding).error(), "Shortcut 'ctrl+space' is already in use");

  const auto accelerator = shortcuts_->registered().at(0);
  ASSERT_TRUE(shortcuts_->trigger(accelerator, shell::ShortcutState::Pressed));
  ASSERT_TRUE(shortcuts_->trigger(accelerator, shell::ShortcutState::Released));
  auto got = commands();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(std::get<CoordinatorInput>(got[0]).pressed);
  EXPECT_FALSE(std::get<CoordinatorInput>(got[1]).pressed);

  // Another shortcut reaching this handler is not its own.
  global_shortcut_handler(*app_, "transcribe", *shell::parse_shortcut("ctrl+space"), "ctrl+a",
                          shell::ShortcutState::Pressed);
  EXPECT_TRUE(commands().empty());

  ASSERT_TRUE(unregister_global_shortcut(*app_, binding));
  EXPECT_TRUE(shortcuts_->registered().empty());
  EXPECT_EQ(unregister_global_shortcut(*app_, binding).error().substr(0, 38),
            "Failed to unregister shortcut 'ctrl+sp");
  ShortcutBinding broken{"transcribe", "", "", "ctrl+", "ctrl+"};
  EXPECT_EQ(unregister_global_shortcut(*app_, broken).error().substr(0, 48),
            "Failed to parse shortcut 'ctrl+' for unregistrat");
}

}  // namespace
}  // namespace vimse
