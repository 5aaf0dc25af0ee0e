// The application, device and product commands through the bridge: folders and the opener, the
// update check's conditions, onboarding, the device choices and their "default", the privacy
// pages, the custom sounds, the consent table, the pill's report and stop, and «Snakk videre».
#include <cstdlib>
#include <fstream>

#include "commands_fixture.hpp"
#include "1_ground/env/mic_probe.hpp"
#include "1_ground/env/portable.hpp"
#include "2_tools/latency/latency.hpp"
#include "2_tools/latency/timeline_record.hpp"
#include "1_ground/context/updater_guard.hpp"
#include "1_ground/product_settings/settings_json.hpp"
#include "base/log.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "platform/registry.hpp"
#include "shell/store.hpp"

namespace vimse::commands {
namespace {

// Drives each command by its name, compares the JSON reply as text, and then looks for the effect
// in the settings, the opener's record, the captured log or a channel. The fixture adds a private
// data home, an opener that records instead of opening, and a counter of update-check events to
// the base fixture. Tests that depend on process-wide state run in a child process and report
// through its exit code.
class AppCommands : public testing::CommandsFixture {
 protected:
  void SetUp() override {
    CommandsFixture::SetUp();
    // `dir_` and `app_` come from the base set-up, so that has to run first. The optional lets
    // TearDown end the scope by hand while the base fixture still stands.
    data_home_.emplace(dir_ / "xdg");
    // Managed state is found by its type, so the opener goes in as the base type; the fixture
    // keeps the recording type to read the calls back.
    app_->manage(std::shared_ptr<shell::Opener>(opener_));
    // The tests read the counter as soon as the call has answered, so they rely on the event
    // arriving before the reply.
    app_->listen("check-for-updates", [this](std::string_view) { ++update_checks_; });
  }
  void TearDown() override {
    data_home_.reset();
    CommandsFixture::TearDown();
  }
  // Asks the program's own path function, so the expected paths follow the same data home as the
  // commands do.
  std::filesystem::path data() { return MUST(app_data_dir()); }

  std::shared_ptr<shell::RecordingOpener> opener_ = std::make_shared<shell::RecordingOpener>();
  std::atomic<int> update_checks_{0};
  std::optional<testing::ScopedDataHome> data_home_;
};

using Opened = shell::RecordingOpener::Opened;

TEST_F(AppCommands, FoldersAreGivenAndOpenedAsTheyAre) {
  ASSERT_FALSE(is_portable());
  EXPECT_EQ(call("is_portable"), resolved("false"));
  EXPECT_EQ(call("get_app_dir_path"), resolved(base::json::quote(data().string())));
  EXPECT_EQ(call("get_log_dir_path"), resolved(base::json::quote(MUST(log_dir()).string())));
  EXPECT_EQ(call("open_recordings_folder"), resolved("null"));
  EXPECT_FALSE(std::filesystem::exists(data() / "recordings")) << "not made first";
  EXPECT_EQ(call("open_log_dir"), resolved("null"));
  EXPECT_EQ(call("open_app_data_dir"), resolved("null"));
  // One entry per open, in call order. The flag is false for a folder path and true for an address
  // such as the settings page below.
  EXPECT_EQ(opener_->opened(), (std::vector<Opened>{{false, (data() / "recordings").string()},
                                                    {false, MUST(log_dir()).string()},
                                                    {false, data().string()}}));
  // The failure stays set for the opens that follow until `nullopt` clears it, so this one call
  // serves four commands.
  opener_->fail_with("No such file or directory");
  EXPECT_EQ(call("open_recordings_folder"), rejected("Failed to open recordings folder: No such file or directory"));
  EXPECT_EQ(call("open_log_dir"), rejected("Failed to open log directory: No such file or directory"));
  EXPECT_EQ(call("open_app_data_dir"), rejected("Failed to open app data directory: No such file or directory"));
  EXPECT_EQ(call("open_microphone_privacy_settings"),
            rejected("Failed to open Windows microphone privacy settings: No such file or directory"));
  opener_->fail_with(std::nullopt);
  EXPECT_EQ(call("open_microphone_privacy_settings"), resolved("null"));
  // Only the last entry is compared, so it does not matter here whether the failed opens were
  // recorded too.
  EXPECT_EQ(opener_->opened().back(), (Opened{true, "ms-settings:privacy-microphone"}));
  // Asked twice to show that the refusal depends on no earlier call.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(call("open_system_audio_privacy_settings"), rejected("System audio recording settings exist only on macOS"));

  EXPECT_EQ(call("check_apple_intelligence_available"), resolved("false"));
  EXPECT_EQ(call("kvisl_flytt_status"), resolved("false"));
}

// The lock's verdict is set once per process: a fresh process of this test holds none.
TEST_F(AppCommands, TheUpdateCheckRunsOnlyWhenOnAndUnlocked) {
  // This style starts the test binary again for the child instead of only forking, so a verdict
  // set by an earlier test is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A failed expectation inside the child would not reach the parent, so each step is folded into
  // `ok` and leaves as the exit code. Success is 7, which an ordinary exit with 0 or 1 cannot be
  // mistaken for.
  EXPECT_EXIT(
      {
        // Locked: no verdict yet.
        bool ok = call("trigger_update_check") == resolved("null") && update_checks_ == 0;
        set_updater_config_is_own(true);
        ok = ok && call("trigger_update_check") == resolved("null") && update_checks_ == 1;
        settings_->update([](AppSettings& s) {
          // Still unlocked, but switched off: the third call must answer null and leave the
          // counter at 1. With the locked call before it, this shows that either condition alone
          // holds the check back.
          s.update_checks_enabled = false;
          return true;
        });
        ok = ok && call("trigger_update_check") == resolved("null") && update_checks_ == 1;
        std::_Exit(ok ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST_F(AppCommands, OnboardingIsMarkedAndLoggedEachTime) {
  base::log::ScopedCapture capture;
  EXPECT_EQ(call("complete_onboarding"), resolved("null"));
  EXPECT_EQ(call("complete_onboarding"), resolved("null"));
  EXPECT_EQ(stored("onboarding_completed"), "true");
  int lines = 0;
  // The flag is already true at the second call, so only the log can show that call. Target and
  // message are both compared, which keeps other lines out of the count.
  for (const auto& e : capture.sink().entries())
    if (e.target == "kvisl_oppsett" && e.message == "setup: completed") ++lines;
  EXPECT_EQ(lines, 2);
}

TEST_F(AppCommands, DeviceChoicesTakeDefaultExactly) {
  struct Row {
    std::string setter, getter, field, sent, stored, shown;
  };
  for (const auto& [setter, getter, field] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"set_selected_output_device", "get_selected_output_device", "selected_output_device"},
           {"set_clamshell_microphone", "get_clamshell_microphone", "clamshell_microphone"}}) {
    // Only the exact `default` is stored as null, and the getter turns null back into `default`.
    // `Default` and the empty text are stored and shown as they were sent.
    for (const auto& [sent, stored_json, shown] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"Headset 7", R"("Headset 7")", R"("Headset 7")"},
             {"default", "null", R"("default")"},
             {"Default", R"("Default")", R"("Default")"},
             {"", R"("")", R"("")"}}) {
      // The doubled braces are fmt's escape for single ones, and `quote` adds the quotation marks:
      // `Headset 7` gives {"deviceName":"Headset 7"}.
      EXPECT_EQ(call(setter, fmt::format(R"({{"deviceName":{}}})", base::json::quote(sent))), resolved("null"));
      EXPECT_EQ(stored(field), stored_json) << setter << " " << sent;
      EXPECT_EQ(call(getter), resolved(shown)) << getter << " " << sent;
    }
    // A missing key is not an empty name: the empty text above was stored, while this call is
    // refused.
    EXPECT_EQ(call(setter, "{}"), rejected(missing("deviceName", setter)));
  }
  // Nothing above touched this field, so the answer is what the getter shows for an unset
  // microphone.
  EXPECT_EQ(call("get_selected_microphone"), resolved(R"("default")"));
  settings_->update([](AppSettings& s) {
    s.selected_microphone = "USB";
    s.always_on_microphone = true;
    return true;
  });
  EXPECT_EQ(call("get_selected_microphone"), resolved(R"("USB")"));
  EXPECT_EQ(call("get_microphone_mode"), resolved("true"));
  EXPECT_TRUE(take_events().empty()) << "no event from a device choice";
}

TEST_F(AppCommands, CustomSoundsAreLookedUpInTheDataFolder) {
  EXPECT_EQ(call("check_custom_sounds"), resolved(R"({"start":false,"stop":false})"));
  // An output stream makes no folders and fails silently, so without this line the sound files
  // below might never be written.
  std::filesystem::create_directories(data());
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next call. One byte is enough, since the answer depends on the file being there and not on its
  // content.
  std::ofstream(data() / "custom_stop.wav") << "x";
  EXPECT_EQ(call("check_custom_sounds"), resolved(R"({"start":false,"stop":true})"));
  std::ofstream(data() / "custom_start.wav") << "x";
  EXPECT_EQ(call("check_custom_sounds"), resolved(R"({"start":true,"stop":true})"));
}

TEST_F(AppCommands, TheConsentTable) {
  using platform::RootKey;
  const std::string desktop = std::string(kMicrophoneConsentKey) + "\\NonPackaged";
  struct Row {
    // An empty optional leaves the value out of the registry, which the command reports as unknown
    // and not as denied.
    std::optional<std::string> device, apps, desktop;
    std::string json;
  };
  // The rows fix how the levels combine: one denied level makes the whole denied (first and last
  // row), three allowed levels make it allowed, and otherwise it is unknown, as in the third row,
  // where only the desktop value is absent. Letter case does not count, and a text such as
  // `Prompt` reads as unknown.
  const std::vector<Row> rows = {
      {"Deny", {}, {}, R"({"supported":true,"overall_access":"denied","device_access":"denied","app_access":"unknown","desktop_app_access":"unknown"})"},
      {"Allow", "ALLOW", "allow", R"({"supported":true,"overall_access":"allowed","device_access":"allowed","app_access":"allowed","desktop_app_access":"allowed"})"},
      {"Allow", "Allow", {}, R"({"supported":true,"overall_access":"unknown","device_access":"allowed","app_access":"allowed","desktop_app_access":"unknown"})"},
      {"Allow", "Prompt", "Deny", R"({"supported":true,"overall_access":"denied","device_access":"allowed","app_access":"unknown","desktop_app_access":"denied"})"},
  };
  for (const auto& row : rows) {
    // Each row gets a fresh registry; otherwise the third row would still find the desktop value
    // that the second one wrote.
    auto hive = std::make_shared<platform::MemoryRegistry>();
    // The device level is read from the machine's hive, the two application levels from the
    // user's.
    if (row.device) hive->put(RootKey::LocalMachine, kMicrophoneConsentKey, "Value", platform::RegistryValue::sz(*row.device));
    if (row.apps) hive->put(RootKey::CurrentUser, kMicrophoneConsentKey, "Value", platform::RegistryValue::sz(*row.apps));
    if (row.desktop) hive->put(RootKey::CurrentUser, desktop, "Value", platform::RegistryValue::sz(*row.desktop));
    platform::ScopedRegistry scoped(hive);
    EXPECT_EQ(call("get_windows_microphone_permission_status"), resolved(row.json));
  }
}

// In a fresh process: the dictation record would otherwise stay in this run's timeline.
TEST_F(AppCommands, ThePillsShowingIsStampedOncePerDictation) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool ok = call("kvisl_overlay_shown") == resolved("null");  // no dictation: nothing to stamp
        const auto shown_in = [&](kvisl::DictationId id, int calls) {
          // The mark can only land in a record that is open, so the calls stand between begin and
          // finish. Finishing puts the record among the recent timelines, where it is read back as
          // the last one.
          kvisl::latency_begin_record(id);
          for (int i = 0; i < calls; ++i) ok = ok && call("kvisl_overlay_shown") == resolved("null");
          (void)kvisl::latency_finish_record(id, kvisl::TimelineOutcome::Cancelled);
          const auto recent = kvisl::recent_timelines();
          return !recent.empty() && recent.back().marks.overlay_visible.has_value();
        };
        ok = ok && !shown_in(1, 0) && shown_in(2, 2);
        std::_Exit(ok ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST_F(AppCommands, ShortcutHealthHasNothingToReport) {
  EXPECT_EQ(call("get_secure_input_status"),
            resolved(R"({"enabled":false,"sustained":false,"culprit_pid":null,"culprit_name":null,)"
                     R"("fallback_active":false,"covered_bindings":[],"degraded_bindings":[],)"
                     R"("uncovered_bindings":[],"recorder_blocked":false})"));
}

TEST_F(AppCommands, ProductSettingsAndThePillsStopWithAndWithoutACoordinator) {
  EXPECT_EQ(call("get_kvisl_settings"), resolved(base::json::to_string(base::json::write(kvisl::KvislSettings{}))));
  // The patch goes through the product settings' own merge; the answer has the getter's shape.
  const auto patched = call("set_kvisl_settings", R"({"patch":{"pille":{"hoyre":true}}})");
  // Fatal, because the reply's JSON is used below as the expected settings; after a refusal it
  // would hold an error text.
  ASSERT_TRUE(patched.ok) << patched.json;
  EXPECT_TRUE(settings_->read().kvisl.pille.hoyre);
  EXPECT_EQ(call("get_kvisl_settings"), resolved(patched.json));
  EXPECT_EQ(call("set_kvisl_settings", "{}"), rejected(missing("patch", "set_kvisl_settings")));

  base::log::ScopedCapture capture;
  EXPECT_EQ(call("kvisl_overlay_stop"), resolved("null"));
  EXPECT_EQ(call("kvisl_notat_dikter"), resolved("null"));
  EXPECT_EQ(call("kvisl_notat_dikter"), resolved("null"));
  int warnings = 0;
  for (const auto& e : capture.sink().entries())
    if (e.target == "vimse_app_lib::signal_handle" && e.message == "TranscriptionCoordinator not initialized") ++warnings;
  EXPECT_EQ(warnings, 2) << "one per call, none for the stop";

  auto [sender, receiver] = base::make_channel<StampedCommand>();
  // Managed only now, as the calls above need the state to be absent. The coordinator is just the
  // sending end here; the test keeps the receiver and reads the commands itself.
  app_->manage(TranscriptionCoordinator{sender});
  EXPECT_EQ(call("kvisl_overlay_stop"), resolved("null"));
  EXPECT_EQ(call("kvisl_notat_dikter"), resolved("null"));
  // The channel keeps the order of sending, so the stop comes out before the toggle. `try_recv`
  // does not wait: a command that was never sent fails the test instead of hanging it.
  auto stop = receiver.try_recv();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->command, CoordinatorCommand{CoordinatorStop{}});
  auto toggle = receiver.try_recv();
  ASSERT_TRUE(toggle);
  const auto* input = std::get_if<CoordinatorInput>(&toggle->command);
  ASSERT_NE(input, nullptr);
  // The note's dictation arrives as a press of the `transcribe` binding; the shortcut text `notat`
  // is what tells its origin.
  EXPECT_EQ(input->binding_id, "transcribe");
  EXPECT_EQ(input->shortcut, "notat");
  EXPECT_TRUE(input->pressed);
  EXPECT_EQ(input->activation, ShortcutActivation::Toggle);
}

}  // namespace
}  // namespace vimse::commands
