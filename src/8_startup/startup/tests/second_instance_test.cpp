/*
 * Passes a second launch's arguments to handle_second_instance on a running app and reads the
 * outcome in two places: whether the hidden main window became visible, and which command lies in
 * the coordinator's channel. A second group feeds package identities and launch flags through
 * probe_launch_signals, signaler_for and is_login_start to settle what counts as a start at login.
 */
#include "8_startup/startup/second_instance.hpp"

#include <gtest/gtest.h>

#include "shell/application.hpp"
#include "base/log.hpp"
#include "platform/package_identity.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"

namespace vimse {
namespace {

// The running app as the handler meets it, with the two ends a test observes. commands stays
// default-constructed when no coordinator is managed.
struct Instance {
  std::unique_ptr<shell::App> app;
  base::Receiver<StampedCommand> commands;
  std::shared_ptr<shell::Window> main;
};

// The window is created hidden, so a visible one after the call is the handler's doing.
Instance running_instance(bool with_coordinator = true) {
  shell::AppConfig config;
  config.serve_pages = false;
  Instance i;
  i.app = std::move(shell::AppBuilder().build(config).value());
  i.main = i.app->create_window({.label = "main", .visible = false}).value();
  if (with_coordinator) {
    auto [tx, rx] = base::make_channel<StampedCommand>();
    // The coordinator gets the sending end and the test keeps the receiving end, so a sent command
    // waits here until the test takes it.
    i.app->manage(TranscriptionCoordinator{std::move(tx)});
    i.commands = std::move(rx);
  }
  return i;
}

// A transcription toggle wins over the other switches wherever it stands. Names match whole and by
// case, so --Cancel and --toggle-transcription=yes count as no switch and the window is shown.
TEST(SecondInstance, TheSwitchDecidesNotItsPlace) {
  enum class Then { Show, Toggle, TogglePost, Cancel, Nothing };
  struct Case {
    std::vector<std::string> args;
    Then then;
  };
  const std::vector<Case> cases = {
      {{}, Then::Show},
      {{"kvisla"}, Then::Show},
      {{"kvisla", "--toggle-post-process", "--toggle-transcription"}, Then::Toggle},
      {{"kvisla", "--toggle-transcription", "--toggle-post-process"}, Then::Toggle},
      {{"kvisla", "--toggle-post-process"}, Then::TogglePost},
      {{"kvisla", "--cancel", "--toggle-transcription"}, Then::Toggle},
      {{"kvisla", "--login-item", "--cancel"}, Then::Cancel},
      {{"kvisla", "--login-item", "--start-hidden"}, Then::Nothing},
      {{"kvisla", "--Cancel"}, Then::Show},
      {{"kvisla", "--toggle-transcription=yes"}, Then::Show},
  };
  for (const auto& c : cases) {
    // A fresh app for each case keeps a shown window or a queued command from leaking into the
    // next.
    auto i = running_instance();
    handle_second_instance(*i.app, c.args, "/somewhere");
    // try_recv does not wait, so the command must be in the channel by the time the handler
    // returns.
    auto sent = i.commands.try_recv();
    const std::string args = ::testing::PrintToString(c.args);
    EXPECT_EQ(*i.main->is_visible(), c.then == Then::Show) << args;
    switch (c.then) {
      case Then::Toggle:
      case Then::TogglePost: {
        ASSERT_TRUE(sent) << args;
        const auto* input = std::get_if<CoordinatorInput>(&sent->command);
        ASSERT_NE(input, nullptr) << args;
        CoordinatorInput expected;
        expected.binding_id = c.then == Then::Toggle ? "transcribe" : "transcribe_with_post_process";
        expected.shortcut = "CLI";
        expected.pressed = true;
        expected.from_command_line = true;
        expected.activation = ShortcutActivation::Toggle;
        EXPECT_EQ(*input, expected) << args;
        break;
      }
      case Then::Cancel:
        ASSERT_TRUE(sent) << args;
        EXPECT_EQ(std::get<CoordinatorCancelled>(sent->command), CoordinatorCancelled{false}) << args;
        break;
      // Show and Nothing differ in the window alone; neither may send a command.
      default:
        EXPECT_FALSE(sent) << args;
    }
  }
}

TEST(SecondInstance, AToggleWithoutACoordinatorIsLoggedAndDropped) {
  auto i = running_instance(false);
  // Capturing starts after the app is built, so the exact comparison below sees the handler's
  // messages alone.
  base::log::ScopedCapture log;
  handle_second_instance(*i.app, {"kvisla", "--toggle-transcription"}, "/");
  EXPECT_EQ(log.messages("vimse_app_lib::signal_handle"),
            (std::vector<std::string>{"TranscriptionCoordinator not initialized"}));
  EXPECT_FALSE(*i.main->is_visible());
}

TEST(LaunchSignals, APackagedStartupTaskIsALoginStart) {
  EXPECT_EQ(probe_launch_signals(platform::UnpackagedIdentity()), LaunchSignals{});
  platform::PackagedIdentity task(u"fam", u"full", platform::kActivationStartupTask);
  EXPECT_TRUE(probe_launch_signals(task).oppstartsoppgave);
  platform::PackagedIdentity launched(u"fam", u"full", 44u);
  EXPECT_FALSE(probe_launch_signals(launched).oppstartsoppgave);
  // An activation kind that cannot be read counts as no startup task, not as a failure.
  platform::PackagedIdentity unreadable(u"fam", u"full", base::err(std::string("no activation")));
  EXPECT_FALSE(probe_launch_signals(unreadable).oppstartsoppgave);

  CliArgs plain;
  EXPECT_FALSE(is_login_start(signaler_for(plain, {})));
  CliArgs login;
  login.login_item = true;
  const Signaler s = signaler_for(login, {});
  EXPECT_TRUE(is_login_start(s));
  EXPECT_EQ(signaler_debug(s),
            "Signaler { argument: true, apple_event: None, innloggingsobjekt: false, rett_etter_innlogging: false, "
            "oppstartsoppgave: false }");
  // By position, the third flag is enough alone, while the first needs the second beside it.
  EXPECT_TRUE(is_login_start(signaler_for(plain, {false, false, true})));
  EXPECT_FALSE(is_login_start(signaler_for(plain, {true, false, false})));
  EXPECT_TRUE(is_login_start(signaler_for(plain, {true, true, false})));
}

}  // namespace
}  // namespace vimse
