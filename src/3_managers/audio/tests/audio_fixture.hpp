/*
 * Assembles a recording manager from fakes and lets a test feed audio straight into its sink.
 * SetUp prepares the folder, stores, settings and backend; the test then adjusts settings, clock_
 * or vad_fails_ and calls make(), which builds a manager on them. The manager's callbacks lead
 * back into the fixture, where loads are counted and events collected. begin_fed_take puts a take
 * in place without the recorder's delivery, and push feeds its sink in frame-sized blocks.
 */
#pragma once
// What the recording manager's tests share: a settings store of their own in a scratch folder, a
// scripted capture backend with two microphones, and an energy detector of 512-sample frames in
// place of the speech engine's.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <cmath>
#include <vector>

#include "base/testing/await.hpp"
#include "platform/credentials.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "3_managers/audio/recording_take.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "1_ground/settings/tests/scratch_store.hpp"
#include "shell/store.hpp"
#include "testing/scripted_backend.hpp"
#include "base/testing/scratch_dir.hpp"

namespace vimse::audio::testing {

namespace fs = std::filesystem;
using vimse_recorder::DeviceFormat;
using vimse_recorder::InputDeviceInfo;
using vimse_recorder::SampleKind;

// Both the detector's frame size and the block size push uses, so each pushed block fills exactly
// one frame.
constexpr std::size_t kFrame = 512;

// Waits for a condition that another thread brings about, bounded by the limit every suite's waits
// share (far more than a loaded machine takes).
template <class F>
bool test_eventually(F condition) {
  const auto end = std::chrono::steady_clock::now() + base::testing::kEventLimit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One more check after the deadline, so a condition that came true during the last sleep still
  // counts.
  return condition();
}

// Voiced when a sample of the frame reaches 0.05 in magnitude; fails on a frame that holds a NaN.
class EnergyDetector final : public audio_toolkit::VadDetector {
 public:
  base::Result<audio_toolkit::VadFrame, std::string> push_frame(std::span<const float> frame) override {
    float peak = 0;
    for (float s : frame) {
      // The test has to be explicit: std::max(peak, NaN) compares false and returns peak, so a NaN
      // would otherwise pass unnoticed.
      if (std::isnan(s)) return base::err(std::string("not a number"));
      peak = std::max(peak, std::fabs(s));
    }
    // The bound is inclusive and one sample is enough: a block with a single 0.05f among zeros is
    // speech, a block of zeros is noise.
    return peak >= 0.05f ? audio_toolkit::VadFrame::speech(frame) : audio_toolkit::VadFrame::noise();
  }
  std::size_t frame_size() const override { return kFrame; }
  void reset() override {}
};

// Each call builds a new detector, so two loads never share smoothing state. The prefill, hangover
// and onset counts follow from the frame size.
inline audio_toolkit::ManagerVad energy_vad() {
  const auto f = audio_toolkit::smoothed_vad_frames(kFrame);
  return {std::make_unique<audio_toolkit::SmoothedVad>(std::make_unique<EnergyDetector>(), f.prefill_frames,
                                                       f.hangover_frames, f.onset_frames),
          f.prefill_frames, f.long_span_frames};
}

class AudioFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::testing::scratch_test_dir("kvisl-audio");
    stores_ = std::make_unique<shell::StoreRegistry>(shell::StoreRegistry::Options{
        .base_dir = [d = dir_] { return base::Result<fs::path, std::string>(d); }});
    settings_ = vimse::testing::scratch_settings_store(dir_, *stores_, credentials_);
    backend_ = std::make_shared<vimse_recorder::testing::ScriptedBackend>();
    add_mic("mic-a", "Mic A", 1);
    add_mic("mic-b", "Mic B", 2);
  }
  void TearDown() override {
    // The manager goes first: it holds a raw pointer to the settings store and callbacks that
    // capture this fixture.
    manager_.reset();
    settings_.reset();
    stores_.reset();
    fs::remove_all(dir_);
  }

  // The first device added, mic-a, is the one the tests see opened when no microphone is
  // configured.
  void add_mic(std::string id, std::string name, std::uint16_t channels) {
    InputDeviceInfo info;
    info.id = std::move(id);
    info.name = std::move(name);
    info.default_channels = channels;
    backend_->add_device(info, DeviceFormat{16000, channels, SampleKind::F32});
  }

  void settings(const std::function<void(AppSettings&)>& fn) {
    settings_->update([&](AppSettings& s) {
      fn(s);
      return true;
    });
  }
  AppSettings stored() { return settings_->read(); }

  RecordingManagerEnv env() {
    RecordingManagerEnv e;
    // A borrowed pointer; settings_ has to outlive the manager built from this environment.
    e.settings = settings_.get();
    e.backend = backend_;
    e.create_vad = [this](VadBackend) -> base::Result<audio_toolkit::ManagerVad, std::string> {
      // Counted before the failure check, so failed loads count too. vad_fails_ is read at each
      // load and can be switched after make().
      ++vad_loads_;
      if (vad_fails_) return base::err(std::string("no detector here"));
      return energy_vad();
    };
    e.emit = [this](std::string_view event, std::string json) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::string(event) + " " + json);
    };
    // With no clock set, the environment keeps its own; a test that wants a manual clock sets
    // clock_ before make().
    if (clock_) e.clock = clock_;
    return e;
  }
  AudioRecordingManager& make(LiveConsumer live = {}) {
    // When a manager already exists, the new one is constructed before the assignment releases the
    // old one.
    manager_ = new_audio_recording_manager(env(), std::move(live));
    return *manager_;
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // A take fed by the test itself through the manager's sink slot.
  RecordingSink& begin_fed_take(VadMode mode, std::string binding = "transcribe") {
    // Needs make() first. The detector leaves the slot here and travels with the sink until the
    // take ends.
    auto vad = manager_->take_vad_detector();
    EXPECT_TRUE(vad.has_value());
    *manager_->sink.lock() = new_recording_sink(std::move(*vad), mode, manager_->level_callback,
                                                manager_->live_consumer, std::nullopt);
    // The state that a started take would show: stop and cancel look here to decide whether
    // something is recording.
    auto state = manager_->take_state.lock();
    state->kind = TakeState::Kind::Recording;
    state->binding_id = std::move(binding);
    manager_->take_live.store(true);
    // The slot keeps ownership and its lock is released on return, so the reference holds only
    // until a stop, a cancel or another take empties or replaces the slot.
    return **manager_->sink.lock();
  }
  static void push(RecordingSink& sink, const std::vector<float>& samples) {
    // The last block is padded with zeros: 16000 samples make 31 full blocks (15872) and one with
    // 128 samples and 384 zeros, 16384 in all. An empty vector pushes nothing.
    for (std::size_t at = 0; at < samples.size(); at += kFrame) {
      std::vector<float> block(kFrame, 0.0f);
      const std::size_t n = std::min(kFrame, samples.size() - at);
      std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(at), n, block.begin());
      sink.push_block(block, n, 16000, 1);
    }
  }

  fs::path dir_;
  platform::MemoryCredentialStore credentials_;
  std::unique_ptr<shell::StoreRegistry> stores_;
  std::unique_ptr<SettingsStore> settings_;
  std::shared_ptr<vimse_recorder::testing::ScriptedBackend> backend_;
  std::shared_ptr<AudioRecordingManager> manager_;
  const base::Clock* clock_ = nullptr;
  int vad_loads_ = 0;
  bool vad_fails_ = false;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

}  // namespace vimse::audio::testing
