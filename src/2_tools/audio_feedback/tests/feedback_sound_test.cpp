// The feedback sounds: which file a kind and theme give, and how a play chooses its device, applies
// the volume and fails, on the simulated output.
#include "2_tools/audio_feedback/feedback_sound.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "shell/application.hpp"
#include "platform/audio_output.hpp"
#include "2_tools/audio_toolkit/audio/wav.hpp"
#include "base/log.hpp"
#include "3_managers/audio/tests/audio_fixture.hpp"

namespace vimse {
namespace {

namespace fs = std::filesystem;

// Gives each test an application with its own settings store and sound folders, and a simulated
// output with two devices in place of the real one.
class FeedbackSound : public audio::testing::AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    shell::AppConfig config;
    config.serve_pages = false;
    app_ = shell::AppBuilder().build(config).value();
    // settings_ keeps ownership; the empty deleter stops the shared pointer from deleting the
    // store a second time. Since the application manages this same store, a change made through
    // settings() is what the next play reads.
    store_ = std::shared_ptr<SettingsStore>(settings_.get(), [](SettingsStore*) {});
    app_->manage(store_);
    res_ = dir_ / "app";
    data_ = dir_ / "data";
    fs::create_directories(res_ / "resources");
    fs::create_directories(data_);
    FeedbackSoundFolders folders;
    folders.resources = [d = res_]() -> base::Result<fs::path, std::string> { return d; };
    folders.app_data = [d = data_]() -> base::Result<fs::path, std::string> { return d; };
    app_->manage(folders);
    output_ = std::make_shared<platform::SimulatedAudioOutput>();
    output_->add_device({"spk-1", "Speaker 1"});
    output_->add_device({"spk-2", "Speaker 2"});
    platform::set_audio_output(output_);
    // 1600 samples at 0.5 are the numbers the play test later expects back as length and peak.
    const std::vector<float> beep(1600, 0.5f);
    // Only this file and feil.wav exist. Other names can be resolved, but playing them fails.
    ASSERT_TRUE(audio_toolkit::save_wav_file(res_ / "resources" / "myk_start.wav", beep));
    ASSERT_TRUE(audio_toolkit::save_wav_file(res_ / "resources" / "feil.wav", beep));
  }
  void TearDown() override {
    // The output is set for the whole process, so it is taken away again before the next test.
    platform::set_audio_output(nullptr);
    // The application goes before the base fixture is torn down, because its managed store points
    // into settings_.
    app_.reset();
    AudioFixture::TearDown();
  }
  // Dereferences without a test, so it fits only kinds and themes whose folder resolves.
  fs::path sound(SoundTheme theme, SoundKind kind) { return *resolve_feedback_sound_path(*app_, theme, kind); }

  std::unique_ptr<shell::App> app_;
  std::shared_ptr<SettingsStore> store_;
  std::shared_ptr<platform::SimulatedAudioOutput> output_;
  fs::path res_, data_;
};

// Only paths are compared; most of these files do not exist, and resolving does not look for them.
TEST_F(FeedbackSound, TheKindAndThemeNameTheFile) {
  EXPECT_EQ(sound(SoundTheme::Marimba, SoundKind::start), res_ / "resources/marimba_start.wav");
  EXPECT_EQ(sound(SoundTheme::Pop, SoundKind::stop), res_ / "resources/pop_stop.wav");
  EXPECT_EQ(sound(SoundTheme::Myk, SoundKind::error), res_ / "resources/feil.wav");
  EXPECT_EQ(sound(SoundTheme::Custom, SoundKind::start), data_ / "custom_start.wav");
  EXPECT_EQ(sound(SoundTheme::Custom, SoundKind::error), res_ / "resources/feil.wav");
  FeedbackSoundFolders broken;
  broken.resources = []() -> base::Result<fs::path, std::string> { return base::err(std::string("none")); };
  // A second application, because app_ already manages working folders.
  auto other = shell::AppBuilder().build(shell::AppConfig{.serve_pages = false}).value();
  other->manage(broken);
  EXPECT_EQ(resolve_feedback_sound_path(*other, SoundTheme::Myk, SoundKind::stop), std::nullopt);
}

TEST_F(FeedbackSound, APlayTakesTheChosenDeviceAtTheSettingsVolume) {
  struct Case {
    const char* what;
    std::optional<std::string> device;
    std::function<void(platform::SimulatedAudioOutput&)> setup;
    float volume;
    const char* played_on;  // none: the play fails
    // Text the log must contain; null means that nothing is required of it.
    const char* log;
  };
  const Case cases[] = {
      {"no device chosen", std::nullopt, {}, 1.0f, "spk-1", "Using default device"},
      {"the word Default", "Default", {}, 1.0f, "spk-1", "Using default device"},
      {"a named device", "Speaker 2", {}, 0.5f, "spk-2", nullptr},
      {"a name that differs in case", "speaker 2", {}, 1.0f, "spk-1", "Device 'speaker 2' not found, using default device"},
      {"volume zero", std::nullopt, {}, 0.0f, "spk-1", nullptr},
      {"no default device", std::nullopt, [](auto& o) { o.set_default(std::nullopt); }, 1.0f, nullptr,
       "Failed to play sound"},
      {"a listing that fails", "Speaker 2", [](auto& o) { o.fail_listing("no listing"); }, 1.0f, nullptr,
       "no listing"},
      {"the device leaves mid-play", std::nullopt, [](auto& o) { o.lose_device_next_play(); }, 1.0f, nullptr,
       "the output device left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new output for each case: a removed default or a failing listing would otherwise last into
    // the next one, and the plays would add up.
    output_ = std::make_shared<platform::SimulatedAudioOutput>();
    output_->add_device({"spk-1", "Speaker 1"});
    output_->add_device({"spk-2", "Speaker 2"});
    if (c.setup) c.setup(*output_);
    platform::set_audio_output(output_);
    settings([&](AppSettings& s) {
      s.selected_output_device = c.device;
      s.audio_feedback_volume = c.volume;
    });
    base::log::ScopedCapture capture;
    // Plays on this thread, so the plays and the log can be read directly afterwards without
    // waiting.
    play_sound_now(*app_, sound(SoundTheme::Myk, SoundKind::start));
    const auto plays = output_->plays();
    if (c.played_on) {
      ASSERT_EQ(plays.size(), 1u);
      EXPECT_EQ(plays[0].device_id, c.played_on);
      EXPECT_EQ(plays[0].samples, 1600u);
      // The volume scales the samples: 0.5 at volume 0.5 gives a peak of 0.25. Volume zero is
      // still a play, with peak 0.
      EXPECT_NEAR(plays[0].peak, 0.5f * c.volume, 1e-3f);
    } else {
      EXPECT_TRUE(plays.empty());
    }
    if (c.log) EXPECT_TRUE(capture.contains(c.log));
    // Ties the fallback warning to the one row whose name contains "case"; another row with that
    // word in its name would be expected to warn as well.
    EXPECT_EQ(capture.contains("not found, using default device"), std::string_view(c.what).find("case") != std::string_view::npos);
  }
}

TEST_F(FeedbackSound, SoundsOffAreSilentAndMissingOrOversizedFilesAreLogged) {
  settings([](AppSettings& s) { s.audio_feedback = false; });
  play_feedback_sound(*app_, SoundKind::error);
  // With the sounds off the call returns before any thread is started, so an immediate look at the
  // plays is enough.
  EXPECT_TRUE(output_->plays().empty());

  settings([](AppSettings& s) {
    s.audio_feedback = true;
    s.sound_theme = SoundTheme::Custom;
  });
  base::log::ScopedCapture capture;
  // custom_stop.wav was never written, so the failure comes from asking for the file's size, and
  // the log names the full path.
  play_sound_now(*app_, sound(SoundTheme::Custom, SoundKind::stop));
  EXPECT_TRUE(capture.contains("Failed to play sound '" + (data_ / "custom_stop.wav").string() + "'"));

  {
    std::ofstream big(data_ / "custom_start.wav", std::ios::binary);
    // Seeking to the limit and writing one byte makes the file one byte too large, the smallest
    // size that is refused. The enclosing block closes the stream, so the size is final before the
    // play.
    big.seekp(static_cast<std::streamoff>(kMaxSoundFileBytes));
    big.put('\0');
  }
  play_sound_now(*app_, sound(SoundTheme::Custom, SoundKind::start));
  EXPECT_TRUE(capture.contains("the file is larger than"));
  EXPECT_TRUE(output_->plays().empty());

  // The theme is still Custom, yet the error sound plays from the resource folder. It runs on a
  // thread of its own, hence the polling for the play.
  play_feedback_sound(*app_, SoundKind::error);
  EXPECT_TRUE(audio::testing::test_eventually([&] { return output_->plays().size() == 1; }));
}

}  // namespace
}  // namespace vimse
