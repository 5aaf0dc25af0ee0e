#pragma once
// The system's audio output: the playback devices by name, the default one, playing a decoded
// sound on a device at a volume until its end, and the mute of the default playback device.
//
// One implementation serves the process at a time. This system has no playback device of its own
// (the output that plays on Linux arrives with its own start-up); the simulated output that tests
// install records each play and can lack a default, fail its listing or lose the device mid-play.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace platform {

struct OutputDevice {
  // The system's identifier; what play() takes.
  std::string id;
  // None when the name cannot be read.
  std::optional<std::string> name;
  friend bool operator==(const OutputDevice&, const OutputDevice&) = default;
};

// A decoded sound: interleaved 32-bit float samples.
struct Sound {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// Thrown by an implementation whose device left while it was in use (a listing or a play); the
// callers turn it into their own texts.
struct OutputDeviceLeft {};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // The active playback devices in the system's order.
  virtual base::Result<std::vector<OutputDevice>, std::string> list_devices() = 0;
  // The system's default playback device.
  virtual base::Result<OutputDevice, std::string> default_device() = 0;
  // Plays the sound on the device, each sample times `volume`, and returns when it has ended.
  virtual base::Result<void, std::string> play(const OutputDevice& device, const Sound& sound, float volume) = 0;
  // The mute of the default playback device; none when it cannot be read.
  virtual std::optional<bool> output_muted() = 0;
  // Failures are ignored: the mute simply stays as it was.
  virtual void set_output_muted(bool muted) = 0;
};

// The implementation in use; never null. Without an installed one: an output with no device.
std::shared_ptr<AudioOutput> audio_output();
// Installs an implementation (null restores the default).
void set_audio_output(std::shared_ptr<AudioOutput> output);

// The output that tests drive.
class SimulatedAudioOutput final : public AudioOutput {
 public:
  struct Play {
    std::string device_id;
    std::size_t samples = 0;
    std::uint32_t sample_rate = 0;
    float volume = 0;
    // The largest magnitude heard, after the volume.
    float peak = 0;
  };

  // The first device added is the default.
  void add_device(OutputDevice device);
  void set_default(std::optional<std::string> device_id);
  void fail_listing(std::optional<std::string> error);
  // The listing meets a device that leaves while it is being read.
  void lose_device_while_listing(bool lose);
  // The next play's device leaves in the middle of the sound.
  void lose_device_next_play();
  void set_muted(std::optional<bool> muted);

  std::vector<Play> plays() const;
  // Calls of set_output_muted, in order.
  std::vector<bool> mute_calls() const;

  base::Result<std::vector<OutputDevice>, std::string> list_devices() override;
  base::Result<OutputDevice, std::string> default_device() override;
  base::Result<void, std::string> play(const OutputDevice& device, const Sound& sound, float volume) override;
  std::optional<bool> output_muted() override;
  void set_output_muted(bool muted) override;

 private:
  mutable std::mutex mutex_;
  std::vector<OutputDevice> devices_;
  std::optional<std::string> default_id_;
  bool default_set_ = false;
  std::optional<std::string> listing_error_;
  bool lose_while_listing_ = false;
  bool lose_next_play_ = false;
  std::optional<bool> muted_ = false;
  std::vector<Play> plays_;
  std::vector<bool> mute_calls_;
};

}  // namespace platform
