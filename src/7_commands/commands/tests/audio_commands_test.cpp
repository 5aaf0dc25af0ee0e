// The audio device commands through the command bridge: the lists, the channel count, the choice
// of microphone, channel and mode, and the test sound.
#include <gtest/gtest.h>

#include "2_tools/audio_feedback/feedback_sound.hpp"
#include "platform/audio_output.hpp"
#include "2_tools/audio_toolkit/audio/wav.hpp"
#include "commands_fixture.hpp"
#include "base/log.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "3_managers/audio/tests/audio_fixture.hpp"
#include "testing/scripted_backend.hpp"

namespace vimse::commands::testing {
namespace {

using audio::AudioRecordingManager;
using vimse_recorder::BackendErrorKind;
namespace fs = std::filesystem;

// Runs the commands against a real recording manager with scripted surroundings: microphones from
// a scripted back end, a voice detector that can be made to fail, and a simulated sound output. A
// test calls a command by name and then checks the reply, the stored setting and, where it
// matters, the manager's own locked fields, since store and manager can differ after a failure.
class AudioCommands : public CommandsFixture {
 protected:
  void SetUp() override {
    CommandsFixture::SetUp();
    backend_ = std::make_shared<vimse_recorder::testing::ScriptedBackend>();
    add("mic-a", "Mic A", 1);
    add("mic-b", "Mic B", 2);
    audio::RecordingManagerEnv env;
    // A bare pointer: the base fixture owns the settings, which must outlive the manager.
    env.settings = settings_.get();
    env.backend = backend_;
    env.create_vad = [this](VadBackend) -> base::Result<audio_toolkit::ManagerVad, std::string> {
      // The flag is read at each creation and not at set-up, so a test can switch the failure on
      // midway.
      if (vad_fails_) return base::err(std::string("no detector here"));
      return audio::testing::energy_vad();
    };
    manager_ = audio::new_audio_recording_manager(std::move(env), {});
    app_->manage(manager_);
    output_ = std::make_shared<platform::SimulatedAudioOutput>();
    platform::set_audio_output(output_);
  }
  void TearDown() override {
    // The output is set process-wide, so it is taken out again before the next test can meet it.
    platform::set_audio_output(nullptr);
    // The runtime stops before the fixture gives up its share of the manager; the application
    // holds another share until the base fixture is torn down.
    runtime_->shutdown();
    manager_.reset();
    CommandsFixture::TearDown();
  }
  void add(std::string id, std::string name, std::uint16_t channels, bool hidden = false) {
    vimse_recorder::InputDeviceInfo info;
    info.id = std::move(id);
    info.name = std::move(name);
    info.default_channels = channels;
    info.hidden = hidden;
    backend_->add_device(info, {16000, channels, vimse_recorder::SampleKind::F32});
  }

  std::shared_ptr<vimse_recorder::testing::ScriptedBackend> backend_;
  std::shared_ptr<AudioRecordingManager> manager_;
  std::shared_ptr<platform::SimulatedAudioOutput> output_;
  bool vad_fails_ = false;
};

TEST_F(AudioCommands, TheListsBeginWithTheDefault) {
  EXPECT_EQ(call("get_available_microphones"),
            resolved(R"([{"index":"default","name":"Default","is_default":true},)"
                     R"({"index":"mic-a","name":"Mic A","is_default":false},)"
                     R"({"index":"mic-b","name":"Mic B","is_default":false}])"));
  // Only the next listing fails. The reply carries the error's message behind the prefix, but not
  // its kind.
  backend_->fail_next_listing({"the list is gone", BackendErrorKind::PlatformError});
  EXPECT_EQ(call("get_available_microphones"), rejected("Failed to list audio devices: the list is gone"));

  output_->add_device({"spk-1", "Speaker"});
  output_->add_device({"spk-2", std::nullopt});
  // Outputs are indexed by their place in the list, `0` and `1`, while microphones carry their
  // device id. An output without a name is shown as `Unknown`.
  EXPECT_EQ(call("get_available_output_devices"),
            resolved(R"([{"index":"default","name":"Default","is_default":true},)"
                     R"({"index":"0","name":"Speaker","is_default":false},)"
                     R"({"index":"1","name":"Unknown","is_default":false}])"));
  // A device that leaves midway fails the whole listing; no partial list is answered.
  output_->lose_device_while_listing(true);
  EXPECT_EQ(call("get_available_output_devices"),
            rejected("Failed to list output devices: an output device left while being listed"));
}

// A monitor of an output is a hidden source: it records what the computer plays.
TEST_F(AudioCommands, HiddenSourcesAreNeverOfferedAsMicrophones) {
  add("null.monitor", "Monitor of Null Output", 2, true);
  EXPECT_EQ(call("get_available_microphones"),
            resolved(R"([{"index":"default","name":"Default","is_default":true},)"
                     R"({"index":"mic-a","name":"Mic A","is_default":false},)"
                     R"({"index":"mic-b","name":"Mic B","is_default":false}])"));
  // The monitor has two channels, so the answer 1 shows that a hidden source is not reached by its
  // name either.
  EXPECT_EQ(call("get_microphone_channels", R"({"deviceName":"Monitor of Null Output"})"), resolved("1"));
}

TEST_F(AudioCommands, TheChannelCountOfTheNamedOrDefaultMicrophone) {
  // Mic B is the only device here with two channels, so a 2 proves that it was found. `mic b`
  // differs only in letter case and answers 1: names are matched exactly, and an unknown one gives
  // 1 instead of an error.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"deviceName":"DEFAULT"})", "1"}, {R"({"deviceName":"Mic B"})", "2"}, {R"({"deviceName":"mic b"})", "1"}};
  for (const auto& [payload, count] : cases) EXPECT_EQ(call("get_microphone_channels", payload), resolved(count)) << payload;
}

TEST_F(AudioCommands, TheChannelIsStoredOnlyWhenTheManagerTakesIt) {
  struct Case {
    const char* payload;
    bool ok;
    const char* stored_after;
  };
  // The order matters: the two refused rows must leave the 2 that the third row stored. 70000 lies
  // above 65535 and -1 below 0, so neither fits the unsigned 16-bit channel.
  const Case cases[] = {
      {R"({"channel":1})", true, "1"},
      {R"({"channel":null})", true, "null"},
      {R"({"channel":2})", true, "2"},
      {R"({"channel":70000})", false, "2"},
      {R"({"channel":-1})", false, "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const auto reply = call("set_selected_channel", c.payload);
    EXPECT_EQ(reply.ok, c.ok) << reply.json;
    EXPECT_EQ(stored("selected_channel"), c.stored_after);
  }
  EXPECT_EQ(*manager_->selected_channel.lock(), std::optional<std::uint16_t>(2));

  // No recording runs; the state is only set to look like one. The lock is released at the end of
  // the statement, so the command can take it.
  manager_->take_state.lock()->kind = audio::TakeState::Kind::Recording;
  EXPECT_EQ(call("set_selected_channel", R"({"channel":1})"),
            rejected("Failed to update channel selection: Cannot change the input channel while recording"));
  EXPECT_EQ(stored("selected_channel"), "2");
  // Put back so that the tear-down does not meet a manager that believes it is recording.
  manager_->take_state.lock()->kind = audio::TakeState::Kind::Idle;
}

TEST_F(AudioCommands, TheMicrophoneAndTheModeAreStoredBeforeTheManagerActs) {
  EXPECT_EQ(call("set_selected_microphone", R"({"deviceName":"default"})"), resolved("null"));
  EXPECT_EQ(stored("selected_microphone"), "null");
  EXPECT_EQ(call("set_selected_microphone", R"({"deviceName":"Default"})"), resolved("null"));
  EXPECT_EQ(stored("selected_microphone"), "\"Default\"");

  EXPECT_EQ(call("update_microphone_mode", R"({"alwaysOn":true})"), resolved("null"));
  // The mode acts at once: the stream opens without any recording and closes again when the mode
  // is turned off.
  EXPECT_TRUE(*manager_->stream_open.lock());
  EXPECT_EQ(call("update_microphone_mode", R"({"alwaysOn":false})"), resolved("null"));
  EXPECT_FALSE(*manager_->stream_open.lock());

  // The flag alone would not be enough: the slot is emptied as well, so that the next opening has
  // to create a detector and meets the failure.
  vad_fails_ = true;
  *manager_->detector.lock() = audio::DetectorSlot{};
  EXPECT_EQ(call("update_microphone_mode", R"({"alwaysOn":true})"),
            rejected("Failed to update microphone mode: no detector here"));
  // The setting stays true although the command failed, while the manager remains on demand.
  EXPECT_EQ(stored("always_on_microphone"), "true");
  EXPECT_TRUE(*manager_->on_demand.lock());
}

TEST_F(AudioCommands, AnUnknownTestSoundIsOnlyAWarning) {
  // A start sound that can play, so that an unknown name playing nothing shows.
  const fs::path resources = dir_ / "sounds";
  // The folder function answers the parent, and the sound lies in its `resources` subfolder, hence
  // the doubled name.
  fs::create_directories(resources / "resources");
  const std::vector<float> beep(1600, 0.5f);
  ASSERT_TRUE(audio_toolkit::save_wav_file(resources / "resources" / "marimba_start.wav", beep));
  FeedbackSoundFolders folders;
  folders.resources = [resources]() -> base::Result<fs::path, std::string> { return resources; };
  folders.app_data = [resources]() -> base::Result<fs::path, std::string> { return resources; };
  app_->manage(folders);
  output_->add_device({"spk-1", "Speaker"});
  settings_->update([](AppSettings& s) {
    // The theme has to match the file written above, `marimba_start.wav`.
    s.sound_theme = SoundTheme::Marimba;
    return true;
  });
  EXPECT_EQ(call("play_test_sound", R"({"soundType":"start"})"), resolved("null"));
  ASSERT_EQ(output_->plays().size(), 1u);

  base::log::ScopedCapture capture;
  // `Start` differs from the valid name only in its first letter: names are matched exactly, and
  // the warning is the only sign of a miss.
  for (const char* name : {"Start", "bell", ""}) {
    EXPECT_EQ(call("play_test_sound", fmt::format(R"({{"soundType":"{}"}})", name)), resolved("null")) << name;
    EXPECT_TRUE(capture.contains(fmt::format("Unknown sound type: {}", name))) << name;
  }
  EXPECT_EQ(output_->plays().size(), 1u) << "an unknown name plays nothing";
  EXPECT_FALSE(capture.contains("Failed to play sound"));
  // Nothing is being recorded here; cancelling still answers null and logs the return to idle.
  EXPECT_EQ(call("cancel_operation"), resolved("null"));
  EXPECT_TRUE(capture.contains("Operation cancellation completed - returned to idle state"));
}

}  // namespace
}  // namespace vimse::commands::testing
