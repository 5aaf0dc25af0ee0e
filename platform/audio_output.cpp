/*
 * Keeps the audio output that the whole process shares and supplies two implementations: one for a
 * system without playback devices, used until another is set, and a simulated one that plays
 * nothing but records what it was asked to do. The simulated output is first told which devices,
 * default, mute state and failures to show; calls through the AudioOutput interface then act on
 * that state, and the records can be read back. A mutex guards the shared pointer, and each
 * simulated output guards its own state with another.
 */
#include "platform/audio_output.hpp"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

constexpr const char* kNoDevice = "no output device is available";

// The output of a system without playback devices.
class NoAudioOutput final : public AudioOutput {
 public:
  // Having no devices is a successful empty list, whereas asking for the default device or playing
  // is an error.
  base::Result<std::vector<OutputDevice>, std::string> list_devices() override { return std::vector<OutputDevice>{}; }
  base::Result<OutputDevice, std::string> default_device() override { return base::err(std::string(kNoDevice)); }
  base::Result<void, std::string> play(const OutputDevice&, const Sound&, float) override {
    return base::err(std::string(kNoDevice));
  }
  std::optional<bool> output_muted() override { return std::nullopt; }
  void set_output_muted(bool) override {}
};

std::mutex g_mutex;
std::shared_ptr<AudioOutput> g_output;

}  // namespace

// The caller gets a shared pointer of its own, so an output in use stays alive when
// set_audio_output replaces it.
std::shared_ptr<AudioOutput> audio_output() {
  std::lock_guard lock(g_mutex);
  if (!g_output) g_output = std::make_shared<NoAudioOutput>();
  return g_output;
}

void set_audio_output(std::shared_ptr<AudioOutput> output) {
  std::lock_guard lock(g_mutex);
  // A null pointer brings back the silent output at the next audio_output(). The old output may be
  // destroyed here with g_mutex held, so its destructor must not call either of these two
  // functions.
  g_output = std::move(output);
}

void SimulatedAudioOutput::add_device(OutputDevice device) {
  std::lock_guard lock(mutex_);
  devices_.push_back(std::move(device));
}

void SimulatedAudioOutput::set_default(std::optional<std::string> device_id) {
  std::lock_guard lock(mutex_);
  default_id_ = std::move(device_id);
  // Tells a default set to none, which is an error, from one that was not set, where the first
  // device added serves.
  default_set_ = true;
}

void SimulatedAudioOutput::fail_listing(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  listing_error_ = std::move(error);
}

void SimulatedAudioOutput::lose_device_while_listing(bool lose) {
  std::lock_guard lock(mutex_);
  lose_while_listing_ = lose;
}

void SimulatedAudioOutput::lose_device_next_play() {
  std::lock_guard lock(mutex_);
  lose_next_play_ = true;
}

void SimulatedAudioOutput::set_muted(std::optional<bool> muted) {
  std::lock_guard lock(mutex_);
  muted_ = muted;
}

std::vector<SimulatedAudioOutput::Play> SimulatedAudioOutput::plays() const {
  std::lock_guard lock(mutex_);
  return plays_;
}

std::vector<bool> SimulatedAudioOutput::mute_calls() const {
  std::lock_guard lock(mutex_);
  return mute_calls_;
}

base::Result<std::vector<OutputDevice>, std::string> SimulatedAudioOutput::list_devices() {
  std::lock_guard lock(mutex_);
  if (listing_error_) return base::err(*listing_error_);
  // Thrown at each listing until switched off again, unlike the loss in play; a set listing error
  // comes first and is returned instead.
  if (lose_while_listing_) throw OutputDeviceLeft{};
  return devices_;
}

base::Result<OutputDevice, std::string> SimulatedAudioOutput::default_device() {
  std::lock_guard lock(mutex_);
  if (default_set_) {
    if (!default_id_) return base::err(std::string(kNoDevice));
    for (const auto& d : devices_)
      if (d.id == *default_id_) return d;
    // An id that matches no added device is an error too; it does not fall back to the first
    // device.
    return base::err(std::string(kNoDevice));
  }
  if (devices_.empty()) return base::err(std::string(kNoDevice));
  return devices_.front();
}

base::Result<void, std::string> SimulatedAudioOutput::play(const OutputDevice& device, const Sound& sound,
                                                           float volume) {
  std::lock_guard lock(mutex_);
  if (lose_next_play_) {
    // Cleared before the throw, so only one play is lost and the next goes through. The lost play
    // is not recorded.
    lose_next_play_ = false;
    throw OutputDeviceLeft{};
  }
  Play p;
  p.device_id = device.id;
  p.samples = sound.samples.size();
  p.sample_rate = sound.sample_rate;
  p.volume = volume;
  // The loudest sample after the volume, whatever its sign: 0.5 and -0.8 at volume 0.5 give 0.4.
  for (float s : sound.samples) p.peak = std::max(p.peak, std::fabs(s * volume));
  plays_.push_back(std::move(p));
  return {};
}

std::optional<bool> SimulatedAudioOutput::output_muted() {
  std::lock_guard lock(mutex_);
  return muted_;
}

void SimulatedAudioOutput::set_output_muted(bool muted) {
  std::lock_guard lock(mutex_);
  // Calls that change nothing are recorded too; set_muted changes the state without leaving a
  // record.
  mute_calls_.push_back(muted);
  muted_ = muted;
}

}  // namespace platform
