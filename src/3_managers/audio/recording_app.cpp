/*
 * Connects the recording manager to the running application. Building the manager fills its
 * environment with callbacks that send events and levels to the pages, and with a service object
 * through which a microphone failure reaches the coordinator. The callbacks hold the application
 * by reference, so it has to outlive them, while the managers are held weakly in callbacks and
 * looked up again at each call.
 */
#include "3_managers/audio/recording_app.hpp"

#include <cmath>

#include "shell/application.hpp"
#include "2_tools/audio_feedback/feedback_sound.hpp"
#include "2_tools/audio_toolkit/audio/visualizer.hpp"
#include "1_ground/application/pill_slots.hpp"
#include "1_ground/env/resource_dir.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "3_managers/transcription/transcription_manager.hpp"

namespace vimse::audio {
namespace {

// Looks the manager and the coordinator up in the managed state on each call, so it can be created
// before either is registered; until then the answers are a null manager and false.
class AppFailureServices final : public RecorderFailureServices {
 public:
  explicit AppFailureServices(shell::App& app) : app_(app) {}
  std::shared_ptr<RecordingManagerView> recording_manager() override {
    auto managed = app_.try_state<std::shared_ptr<AudioRecordingManager>>();
    if (!managed) return nullptr;
    return *managed;
  }
  void mark_microphone_failure() override {
    // Two things can be absent: the managed entry, and the manager inside it.
    if (auto managed = app_.try_state<std::shared_ptr<AudioRecordingManager>>(); managed && *managed)
      (*managed)->mark_microphone_failed();
  }
  bool send_stop_to_coordinator() override {
    auto coordinator = app_.try_state<TranscriptionCoordinator>();
    if (!coordinator) return false;
    send_coordinator_command(*coordinator, CoordinatorStop{});
    return true;
  }

 private:
  shell::App& app_;
};

// Writes the levels as a JSON array. JSON has no NaN or infinity, so such a value becomes null:
// 0.5, NaN, 0.25 gives [0.5,null,0.25], and an empty list gives [].
std::string level_json(const std::vector<float>& levels) {
  std::string out = "[";
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (i) out += ',';
    out += std::isfinite(levels[i]) ? fmt::format("{}", levels[i]) : std::string("null");
  }
  return out + "]";
}

}  // namespace

LevelCallback mic_level_emitter(shell::App& app) {
  // One throttle for the process: one take at a time uses it, on its delivery thread.
  static audio_toolkit::MicLevelThrottle throttle;
  // The pill is checked before the throttle, so levels that nobody would see are not counted by
  // it.
  return [&app](std::vector<float> levels) {
    if (!vimse::overlay_in_use()) return;
    if (!throttle.admit(base::wall_clock_ms())) return;
    (void)app.emit_to(vimse::kOverlayLabel, "mic-level", level_json(levels));
  };
}

std::shared_ptr<AudioRecordingManager> create_recording_manager(shell::App& app,
                                                                const std::shared_ptr<TranscriptionManager>& live_feed) {
  RecordingManagerEnv env;
  env.resources = resources_beside_executable();
  env.failure_services = std::make_shared<AppFailureServices>(app);
  env.emit = [&app](std::string_view event, std::string json) { app.emit(event, json); };
  env.level_callback = mic_level_emitter(app);
  // The consumer holds the transcription manager weakly: it does not keep it alive, and blocks
  // that arrive after it is gone are dropped.
  std::weak_ptr<TranscriptionManager> weak = live_feed;
  LiveConsumer consumer = [weak](std::span<const float> block) {
    if (auto tm = weak.lock()) tm->push_live_samples(block);
  };
  return new_audio_recording_manager(std::move(env), std::move(consumer));
}

TakeStart take_start_for_app(shell::App& app, std::shared_ptr<AudioRecordingManager> manager, VadMode vad_mode,
                             std::uint64_t dictation_id) {
  TakeStart start;
  // The parameter is empty after this move, so the weak pointer for the start sound below has to
  // be made from start.manager.
  start.manager = std::move(manager);
  start.vad_mode = vad_mode;
  start.dictation_id = dictation_id;
  // Read once here, so the take keeps this answer even if the pill's setting changes while it
  // starts.
  start.overlay_enabled = vimse::overlay_in_use();
  start.emit_recording_ready = [&app] {
    (void)app.post([&app] { (void)app.emit_to(vimse::kOverlayLabel, "recording-ready", "null"); });
  };
  // The sound theme is read when the sound is due, not when the take start is built. A manager
  // that is gone, or a theme without a resolvable file, means no sound.
  start.play_start_sound = [&app, weak = std::weak_ptr<AudioRecordingManager>(start.manager)] {
    auto m = weak.lock();
    if (!m) return;
    if (auto path = resolve_feedback_sound_path(app, m->read_settings().sound_theme, SoundKind::start))
      play_sound_now(app, *path);
  };
  return start;
}

// An empty optional says there is no manager to ask; a filled one carries the manager's own
// success or load error. Callers have to tell the two apart.
std::optional<base::Result<void, std::string>> ensure_managed_vad_loaded(shell::App& app) {
  auto managed = app.try_state<std::shared_ptr<AudioRecordingManager>>();
  if (!managed || !*managed) return std::nullopt;
  return (*managed)->ensure_vad_loaded();
}

}  // namespace vimse::audio
