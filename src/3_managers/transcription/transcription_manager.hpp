#pragma once
// The TranscriptionManager: the shared object behind every transcription. It owns three engines
// (the selected speech model, that model's punctuation partner, and the second-hearing model),
// knows which model is current, loads and unloads models with the events that tell the pages,
// and sends single runs to the main engine, noticing when a failed run shows that the engine no
// longer holds the model.
//
// The manager is shared by reference counting (std::shared_ptr); every slot has its own lock,
// taken for one read or write and never held while the engine is waited for, and never two at
// once.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "2_tools/engine_supervisor/engine.hpp"
#include "3_managers/transcription/live_stream_slots.hpp"
#include "3_managers/transcription/log_target.hpp"
#include "base/json.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"

namespace vimse {
struct AppSettings;
class SettingsStore;
}  // namespace vimse
namespace vimse::bindings {
class EventSink;
}
namespace vimse::model {
class ModelManager;
}

namespace vimse {

inline constexpr std::string_view kModelStateChangedEvent = "model-state-changed";
// The small model whose transcript the whole-text polish weighs against the selected model's.
inline constexpr std::string_view kSecondHearingModelId = "nb-whisper-small-q5_0";

// The payload of model-state-changed. event_type is "loading_started", "loading_completed",
// "loading_failed" or "unloaded".
struct ModelStateEvent {
  std::string event_type;
  std::optional<std::string> model_id;
  std::optional<std::string> model_name;
  std::optional<std::string> error;
  friend bool operator==(const ModelStateEvent&, const ModelStateEvent&) = default;
};

// Why a load failed, as the user is told: the model is missing here, or anything else (which a
// retry or a restart may mend).
enum class LoadFailureKind : std::uint8_t { MissingModel, Other };

// The user's text for a failed load, Norwegian when app_language says so: the restart text when
// the cause says the program was replaced while running, else the text of the kind.
std::string load_failure_text(const AppSettings& settings, LoadFailureKind kind, std::string_view cause);

// The model file of a registry id: from the hub's cache or the models folder. Fails with "Model
// not found: {id}", "Model not available: {id}", "Model is currently downloading: {id}",
// "Complete model file not found in HF cache or models dir: {id}", "Complete model file not
// found: {id}" or "Model file is incomplete: {id}"; a missing file also makes the registry forget
// that the model is downloaded. A left-over partial download beside a complete hub model's file
// in the models folder is deleted.
base::Result<std::filesystem::path, std::string> resolve_model_path(model::ModelManager& models,
                                                                    std::string_view model_id);

// The language codes a loaded model reports, as the application's codes, each once.
std::vector<std::string> normalise_language_codes(const std::vector<std::string>& codes);

// Logged when the loading flag's lock is found poisoned on release; the flag is lowered anyway.
inline constexpr std::string_view kRecoveredPoisonedLoadingText =
    "Recovered poisoned is_loading mutex during LoadingGuard drop — a panic occurred earlier this session";

// The loading flag (is_loading) of a background preload or a model change, which a run waits on
// before it takes the model.
class LoadGate {
 public:
  // Sets the flag; false (and nothing changes) when a load already holds it.
  bool try_begin();
  // Clears the flag and wakes the waiters; a poisoned lock is taken over with a warning.
  void end();
  // Blocks while the flag is set.
  void wait();
  bool is_loading() const;

 private:
  mutable base::PoisonMutex<bool> loading_;
  std::condition_variable ended_;
};

// The backend and device of the last main load, which the second hearing loads with too.
struct LoadChoice {
  Backend backend = Backend::Auto;
  DeviceSelection device;
  friend bool operator==(const LoadChoice&, const LoadChoice&) = default;
};

// What the manager uses of the application. Members left empty take the process's own.
struct TranscriptionManagerEnv {
  SettingsStore* settings = nullptr;
  // Where events to the pages go; none: there are no pages to tell.
  std::shared_ptr<bindings::EventSink> events;
  // How the three engines start their workers and how long they wait for them.
  EngineThreadOptions engines;
  // Whether the whole-text polish can serve, so the second hearing model is kept loaded.
  std::function<bool()> second_hearing_available;
  const base::Clock* clock = nullptr;
  // Whether the recording manager records (the idle watcher keeps the model in use meanwhile).
  std::function<bool()> is_recording;
};

class TranscriptionManager {
 public:
  // Starts the three engines (GPU allowed unless the process runs under emulation on an ARM64
  // host), the dictation engine first; nothing is loaded yet. A thread that cannot start ends the
  // process.
  TranscriptionManager(TranscriptionManagerEnv env, std::shared_ptr<model::ModelManager> models);
  TranscriptionManager(const TranscriptionManager&) = delete;
  TranscriptionManager& operator=(const TranscriptionManager&) = delete;

  const EngineHandle& engine() const { return engine_; }
  const EngineHandle& marks_engine() const { return marks_engine_; }
  const EngineHandle& hearing_engine() const { return hearing_engine_; }
  model::ModelManager& models() const { return *models_; }
  // How this manager's engines start their workers; a meeting's own engines start theirs alike.
  const EngineThreadOptions& engine_options() const { return env_.engines; }
  AppSettings read_settings() const;

  // ---- model state

  std::optional<std::string> current_model_id() const;
  // The selected_model setting.
  std::string read_selected_model() const;
  // The partner of the current model is the model loaded in the partner engine.
  bool marks_model_loaded() const;
  // The bound backend name of the main engine's model, or none.
  std::optional<std::string> loaded_backend() const;
  std::optional<LoadChoice> last_load_choice() const;
  // Whether the whole-text polish can serve, so the second hearing is worth its engine.
  bool second_hearing_available() const;

  // ---- loading and unloading

  // Loads a model by id (with an explicit device index only from the one-shot tools), with its
  // punctuation partner and the second-hearing model beside it, emitting model-state-changed on
  // the way. Blocks until the engines have answered.
  base::Result<void, std::string> load_transcription_model(std::string_view model_id,
                                                           std::optional<std::uint64_t> device_index = {});
  // Unloads the main, partner and second-hearing models and waits for the main (and a loaded
  // partner) engine's acknowledgement.
  void unload_model();
  // The unloading steps without waiting: the main engine's acknowledgement, none when its engine
  // thread is gone.
  std::optional<base::Receiver<Unit>> release_loaded_model();
  void release_marks_model();
  // The unload-after-use policy: with "immediately", unloads the model after a use (the context
  // names it for the log), unless background jobs still need it.
  void unload_after_use(std::string_view context);
  // Loads (or, when the whole-text polish cannot serve, drops) the second-hearing model with the
  // choice given, which it remembers. Never fails its caller; failures are logged.
  void load_second_hearing_model(Backend backend, DeviceSelection device);

  // Emits model-state-changed to every page; the first page's refusal is returned.
  base::Result<void, std::string> emit_model_state_changed(const ModelStateEvent& event) const;

  // ---- single runs

  // One run on the main engine with the take's generation token. A failure (not a cancel) that
  // shows the model is gone from the engine clears the current model.
  base::Result<Transcript, DecodeStopped> transcribe_once(std::uint64_t generation, std::vector<float> samples,
                                                          const RunOptions& options, std::string_view model_id);
  // When the main engine no longer holds a model and `model_id` is the current one: forgets it,
  // warns and tells the pages, with the failure as the error.
  void forget_lost_model(std::string_view model_id, std::string_view failure);
  // The program ends: the three engines start no worker any more and stop the work in flight (a
  // take's live stream or run among it), so no thread waits for it; the take is not written.
  void close_for_exit();

  // ---- shared flags

  // Wall-clock milliseconds since the Unix epoch of the last load or run start.
  std::atomic<std::uint64_t>& last_activity_ms() { return last_activity_ms_; }
  // Marks the engine used now, on the manager's clock (which the idle time is measured on).
  void touch();
  // Set while a background transcription job is queued or runs: the model is in use.
  std::atomic<bool>& background_jobs_pending() { return background_jobs_pending_; }
  // When set, a preload loads even though a model is loaded.
  std::atomic<bool>& reload_wanted() { return reload_wanted_; }
  LoadGate& load_gate() { return load_gate_; }
  // Set while a file (or a history entry) is transcribed in the background; a model change waits
  // for its end. Read and written without a lock.
  std::atomic<bool>& file_transcribing() { return file_transcribing_; }

  // ---- live streaming

  LiveStreamSlots& live_slots() { return live_slots_; }
  // Set while the pill shows streamed live text.
  std::atomic<bool>& stream_flag() { return stream_flag_; }
  // The recording manager's live consumer: every delivered block of a take.
  void push_live_samples(std::span<const float> block) { live_slots_.push_live_samples(block); }
  // The source of stream numbers (the first stream is 1).
  std::atomic<std::uint64_t>& stream_counter() { return stream_counter_; }
  // The number of the stream whose live worker runs; 0 for none.
  std::atomic<std::uint64_t>& active_stream() { return active_stream_; }
  // Where the live path's events go; none without pages.
  const std::shared_ptr<bindings::EventSink>& events() const { return env_.events; }
  const base::Clock& clock() const { return clock_; }

 private:
  void emit_load_failed(std::string_view model_id, std::optional<std::string> model_name, LoadFailureKind kind,
                        std::string_view cause) const;
  void load_marks_model(std::string_view model_id, Backend backend, const DeviceSelection& device);

  TranscriptionManagerEnv env_;
  const base::Clock& clock_;
  // The engines, in the order they were started.
  EngineHandle engine_;
  EngineHandle marks_engine_;
  EngineHandle hearing_engine_;
  mutable base::PoisonMutex<std::optional<std::string>> marks_model_;  // the partner loaded in marks_engine_
  mutable base::PoisonMutex<std::optional<LoadChoice>> last_load_choice_;
  std::shared_ptr<model::ModelManager> models_;
  mutable base::PoisonMutex<std::optional<std::string>> current_model_;  // none while nothing is loaded or loading
  std::atomic<std::uint64_t> last_activity_ms_{0};
  LoadGate load_gate_;
  std::atomic<bool> reload_wanted_{false};
  std::atomic<bool> background_jobs_pending_{false};
  std::atomic<bool> file_transcribing_{false};
  LiveStreamSlots live_slots_;
  std::atomic<bool> stream_flag_{false};
  std::atomic<std::uint64_t> stream_counter_{1};
  std::atomic<std::uint64_t> active_stream_{0};
  // The idle watcher and the coordinator's hooks join these slots with the features that use them.
};

std::shared_ptr<TranscriptionManager> new_transcription_manager(TranscriptionManagerEnv env,
                                                                std::shared_ptr<model::ModelManager> models);

}  // namespace vimse

namespace base::json {
template <>
struct RecordDesc<vimse::ModelStateEvent> {
  using T = vimse::ModelStateEvent;
  static constexpr std::string_view name = "ModelStateEvent";
  static constexpr auto fields = field_list(field("event_type", &T::event_type), field("model_id", &T::model_id),
                                                 field("model_name", &T::model_name), field("error", &T::error));
};
}  // namespace base::json
