#pragma once
// AudioRecordingManager: the one owner of the dictation microphone. It decides when the capture
// stream is open, which device and channel it captures, keeps the voice activity detector that
// every take borrows, and closes an on-demand microphone at once or after an idle delay.
//
// Locks are taken in the order take_state, stream_open, capturing, recorder, detector; mute_state,
// selected_channel and device_cache are leaf locks held only for one read or exchange.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "2_tools/audio_toolkit/vad/smoothed.hpp"
#include "backend.hpp"
#include "base/clock.hpp"
#include "config.hpp"
#include "3_managers/audio/recorder_failure.hpp"
#include "base/poison.hpp"
#include "recorder.hpp"
#include "base/result.hpp"
#include "1_ground/settings/settings.hpp"

namespace vimse {
class SettingsStore;
}

namespace vimse::audio {

class RecordingSink;

struct TakeState {
  enum class Kind : std::uint8_t { Idle, Recording, Stopping };
  Kind kind = Kind::Idle;
  std::string binding_id;  // Recording
};

struct RecorderSlot {
  std::unique_ptr<vimse_recorder::Recorder> recorder;
  std::shared_ptr<std::atomic<bool>> needs_reopen = std::make_shared<std::atomic<bool>>(false);
};

struct DetectorSlot {
  enum class Kind : std::uint8_t { Empty, Loaded, Lent };
  Kind kind = Kind::Empty;
  std::unique_ptr<audio_toolkit::SmoothedVad> detector;  // Loaded
  std::size_t prefill_frames = 0;
  std::size_t long_span_frames = 0;
  std::size_t frame_size = 0;  // Loaded and Lent
};

struct MuteState {
  bool muted_by_manager = false;
  std::optional<bool> prior_mute;
};

struct DeviceCacheEntry {
  std::string microphone_name;
  std::string device_id;
};

struct DeviceResolution {
  std::optional<std::string> device;
  std::optional<std::string> missing_microphone;
  bool from_cache = false;
};

using LevelCallback = std::function<void(std::vector<float>)>;
using LiveConsumer = std::function<void(std::span<const float>)>;
// What the manager's open fails with: the recorder's error text or the detector's.
using OpenError = std::string;

// What the manager uses of the application. Members left empty take the process's own.
struct RecordingManagerEnv {
  SettingsStore* settings = nullptr;
  std::shared_ptr<vimse_recorder::CaptureBackend> backend;  // default: the capture layer's
  vimse_recorder::RecorderTimings timings;
  // Builds the detector for a backend; default: create_manager_vad over `resources`.
  std::function<base::Result<audio_toolkit::ManagerVad, std::string>(VadBackend)> create_vad;
  vimse::ResourceResolver resources;
  // Given to each recorder's failure handler; none: a failure only marks the recorder.
  std::shared_ptr<RecorderFailureServices> failure_services;
  // "settings-changed" and the other events to every page; none: nothing is told.
  std::function<void(std::string_view event, std::string json)> emit;
  LevelCallback level_callback;
  const base::Clock* clock = nullptr;
  // How long an on-demand microphone stays open after a take with lazy close.
  std::chrono::nanoseconds idle_close_delay = std::chrono::seconds(30);
};

class AudioRecordingManager : public RecordingManagerView,
                              public std::enable_shared_from_this<AudioRecordingManager> {
 public:
  AudioRecordingManager(RecordingManagerEnv env, LiveConsumer live_consumer);

  AppSettings read_settings() const;
  void update_settings(const std::function<bool(AppSettings&)>& fn) const;
  const base::Clock& clock() const { return *clock_; }
  const RecordingManagerEnv& env() const { return env_; }
  const std::shared_ptr<vimse_recorder::CaptureBackend>& backend() const { return backend_; }

  // ---- the stream
  base::Result<void, OpenError> open_microphone_stream();
  void close_microphone_stream();
  void schedule_idle_close();
  void clear_device_cache();
  // Restores the output mute the manager applied.
  void restore_output_mute();

  // ---- the detector
  base::Result<void, std::string> ensure_vad_loaded();
  base::Result<audio_toolkit::ManagerVad, std::string> take_vad_detector();
  void return_vad_detector(audio_toolkit::ManagerVad detector);
  base::Result<void, std::string> change_vad_backend(VadBackend backend);

  // ---- device, channel and mode
  base::Result<void, std::string> switch_input_channel(std::optional<std::uint16_t> channel);
  base::Result<void, std::string> switch_microphone();
  base::Result<void, std::string> switch_microphone_mode(bool on_demand);

  // ---- RecordingManagerView
  bool is_recording() const override { return take_live.load(); }
  bool is_current_recorder(const std::shared_ptr<std::atomic<bool>>& failed) override;

  // ---- fields shared with the take, the cancellation and the commands
  base::PoisonMutex<TakeState> take_state;
  base::PoisonMutex<bool> on_demand;
  base::PoisonMutex<std::optional<RecorderSlot>> recorder;
  base::PoisonMutex<DetectorSlot> detector;
  base::PoisonMutex<std::optional<std::uint16_t>> selected_channel;
  LevelCallback level_callback;
  LiveConsumer live_consumer;
  base::PoisonMutex<bool> stream_open;
  base::PoisonMutex<bool> capturing;
  base::PoisonMutex<MuteState> mute_state;
  std::atomic<std::uint64_t> close_generation{0};
  std::atomic<std::uint64_t> take_id{0};
  std::atomic<bool> take_live{false};
  std::atomic<std::uint64_t> stop_sequence{0};
  base::PoisonMutex<std::optional<DeviceCacheEntry>> device_cache;
  std::atomic<bool> last_take_silent{false};
  // The dictation of the take that started last, and the dictation whose microphone failed in the
  // middle of its take: the dictation's processing and its paste ask for their own id, so a failure
  // shows on the pill of the dictation it cut short and of no other.
  std::atomic<std::uint64_t> take_dictation_id{0};
  std::atomic<std::uint64_t> mic_failed_dictation_id{0};
  void mark_microphone_failed() { mic_failed_dictation_id.store(take_dictation_id.load()); }
  bool microphone_failed_in(std::uint64_t dictation_id) const {
    return dictation_id != 0 && mic_failed_dictation_id.load() == dictation_id;
  }
  base::PoisonMutex<std::unique_ptr<RecordingSink>> sink;

  // Used by tests to see the always-on open at construction.
  void open_at_start();

 private:
  DeviceResolution resolve_input_device(const AppSettings& settings);
  base::Result<std::unique_ptr<vimse_recorder::Recorder>, vimse_recorder::RecorderError> open_recorder_for_manager(
      const std::optional<std::string>& device, std::optional<std::uint16_t> channel, std::size_t frame_size,
      const std::shared_ptr<std::atomic<bool>>& needs_reopen);
  void shut_down_recorder(RecorderSlot slot);
  base::Result<audio_toolkit::ManagerVad, std::string> create_vad(VadBackend backend) const;
  base::Result<void, std::string> ensure_vad_loaded_locked(DetectorSlot& slot);

  RecordingManagerEnv env_;
  const base::Clock* clock_;
  std::shared_ptr<vimse_recorder::CaptureBackend> backend_;
};

// The manager at start-up: reads the settings and, for an always-on microphone, opens it (a failure
// is logged and the first take tries again).
std::shared_ptr<AudioRecordingManager> new_audio_recording_manager(RecordingManagerEnv env, LiveConsumer live_feed);

// The short duration form of the manager's messages: 30s, 12.5ms, 840µs, 95ns.
std::string short_duration(std::chrono::nanoseconds d);

// Sets the mute of the default playback device; failures are ignored.
void set_system_output_mute(bool muted);

}  // namespace vimse::audio
