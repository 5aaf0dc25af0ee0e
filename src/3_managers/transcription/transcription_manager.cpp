/*
 * Loads a main speech model and up to two helper models, a punctuation partner and a second
 * hearing model, each into an engine of its own, and tells the windows how the load or unload
 * went. Only the main model decides whether a load succeeds; a helper that cannot be loaded is
 * logged and left out. The id of the main model is cleared before the engine gets a new one and
 * set again only after success. Settings are read afresh when a choice depends on them. Model
 * files are resolved to a path first, and LoadGate offers callers a way to run one load at a time.
 */
#include "3_managers/transcription/transcription_manager.hpp"

#include "3_managers/transcription/idle.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "1_ground/bindings/event_sink.hpp"
#include "1_ground/catalog/kvisl_models.hpp"
#include "base/clock.hpp"
#include "1_ground/context/config.hpp"
#include "base/debug_fmt.hpp"
#include "1_ground/engine_binding/name.hpp"
#include "2_tools/polish/helhet_available.hpp"
#include "base/log.hpp"
#include "3_managers/model/file_state.hpp"
#include "3_managers/model/hf_cache.hpp"
#include "3_managers/model/languages.hpp"
#include "3_managers/model/model_manager.hpp"
#include "3_managers/transcription/engine_start.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "1_ground/settings/user_errors.hpp"

namespace vimse {

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// The user texts of a failed load, Norwegian first; {} is the product's name.
struct LoadTexts {
  std::string_view updated;
  std::string_view missing;
  std::string_view try_again;
};
// Only the first and third texts have a place for the product's name; the second has none.
constexpr LoadTexts kNorwegianLoadTexts = {"{} er oppdatert. Start på nytt for å bruke den nye versjonen.",
                                           "Modellen mangler på denne maskinen.",
                                           "Prøv igjen, eller start {} på nytt."};
constexpr LoadTexts kEnglishLoadTexts = {"{} was updated. Restart to use the new version.",
                                         "The model is missing on this computer.", "Try again, or restart {}."};

// Searched for inside the cause of a failed load, so this wording must stay the same as in the
// error text that carries it.
constexpr std::string_view kReplacedWhileRunning = "was updated or moved while it was running";

std::string device_text(const DeviceSelection& device) {
  if (const auto* key = std::get_if<DeviceByKey>(&device)) return "Key(" + base::debug_str(key->key) + ")";
  if (const auto* index = std::get_if<DeviceByIndex>(&device)) return fmt::format("Index({})", index->index);
  return "Auto";
}

// Asks the engine itself and not the model ids remembered by the manager, since an engine can lose
// its model while the id still stands.
bool has_model(const EngineHandle& engine) { return loaded_model_info(engine).has_value(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Texts, files and languages

std::string load_failure_text(const AppSettings& settings, LoadFailureKind kind, std::string_view cause) {
  const LoadTexts& texts = ui_language_is_norwegian(settings) ? kNorwegianLoadTexts : kEnglishLoadTexts;
  std::string_view line = texts.try_again;
  // The cause is looked at before the kind: a MissingModel failure whose cause holds the replaced
  // text still gets the updated message.
  if (cause.find(kReplacedWhileRunning) != std::string_view::npos) {
    line = texts.updated;
  } else if (kind == LoadFailureKind::MissingModel) {
    line = texts.missing;
  }
  // The line is chosen while running, so its format cannot be checked at compile time. fmt ignores
  // a surplus argument, which lets the text without a placeholder pass through the same call.
  return fmt::format(fmt::runtime(line), context::kProductName);
}

// Finds the complete file of a model or says why there is none. An unknown, not downloaded or
// downloading model is refused before the disk is looked at.
base::Result<fs::path, std::string> resolve_model_path(model::ModelManager& models, std::string_view model_id) {
  const auto info = models.lookup_model_info(model_id);
  if (!info) return base::err(fmt::format("Model not found: {}", model_id));
  if (!info->is_downloaded) return base::err(fmt::format("Model not available: {}", model_id));
  if (info->is_downloading) return base::err(fmt::format("Model is currently downloading: {}", model_id));

  // With an error code the file calls do not throw; an exists check that fails gives false, so a
  // path that cannot be examined is treated as absent.
  std::error_code ec;
  const fs::path path = models.models_dir() / info->filename;
  // The partial name is the whole file name plus the ending: "a.gguf" gives "a.gguf.partial".
  const fs::path partial = models.models_dir() / (info->filename + ".partial");
  // A Hugging Face model is looked for in the shared cache first and in the models folder second,
  // so a cached copy wins when both exist.
  if (const auto* hub = std::get_if<model::HuggingFaceSource>(&info->source)) {
    if (auto cached = model::find_in_hf_cache(models.hf_cache_roots(), hub->repo_id, hub->revision, info->filename))
      return *cached;
    if (!fs::exists(path, ec)) {
      model::prune_vanished_models(models, model_id);
      return base::err(fmt::format("Complete model file not found in HF cache or models dir: {}", model_id));
    }
    // The file is whole; a partial download beside it is a left-over.
    if (fs::exists(partial, ec)) fs::remove(partial, ec);
    return path;
  }
  if (!fs::exists(path, ec)) {
    // The registry still says the model is downloaded although its file is gone, so it is brought
    // in line before the error is returned.
    model::prune_vanished_models(models, model_id);
    return base::err(fmt::format("Complete model file not found: {}", model_id));
  }
  // For the other sources a partial file means that the whole one cannot be relied on, the
  // opposite of the Hugging Face branch, which deletes the partial and uses the file.
  if (fs::exists(partial, ec)) return base::err(fmt::format("Model file is incomplete: {}", model_id));
  return path;
}

std::vector<std::string> normalise_language_codes(const std::vector<std::string>& codes) {
  return model::normalize_language_list(codes);
}

// ---------------------------------------------------------------------------------------------
// The load gate

bool LoadGate::try_begin() {
  // The test and the set happen under one lock, so of two callers at the same time only one gets
  // true. That caller must call end, or later calls keep getting false and wait does not return.
  auto loading = loading_.lock();
  if (*loading) return false;
  *loading = true;
  return true;
}

void LoadGate::end() {
  {
    // The inner block releases the lock before the waiters are notified, so a woken thread does
    // not run straight into a held mutex. Clearing the poison mark keeps the warning from being
    // repeated at the next end.
    auto loading = loading_.lock();
    if (loading.was_poisoned()) {
      if (base::log::level_enabled(base::log::Level::Warn))
        base::log::warn(kTranscriptionLogTarget, "{}", kRecoveredPoisonedLoadingText);
      loading_.clear_poison();
    }
    *loading = false;
  }
  ended_.notify_all();
}

void LoadGate::wait() {
  auto loading = loading_.lock();
  // The condition is tested before sleeping and after each wake, so the call returns at once when
  // nothing loads and a spurious wake does no harm. Returning does not reserve the gate: another
  // load may begin right after.
  ended_.wait(loading.native(), [&] { return !*loading; });
}

bool LoadGate::is_loading() const {
  return *loading_.lock();
}

// ---------------------------------------------------------------------------------------------
// The manager

TranscriptionManager::TranscriptionManager(TranscriptionManagerEnv env, std::shared_ptr<model::ModelManager> models)
    : env_(std::move(env)),
      clock_(env_.clock ? *env_.clock : base::system_clock()),
      engine_(spawn_engine_thread(!running_under_arm64_emulation(), env_.engines)),
      marks_engine_(spawn_engine_thread(!running_under_arm64_emulation(), env_.engines)),
      hearing_engine_(spawn_engine_thread(!running_under_arm64_emulation(), env_.engines)),
      models_(std::move(models)) {
  // Counts construction as activity, so the idle time starts here.
  touch();
}

std::shared_ptr<TranscriptionManager> new_transcription_manager(TranscriptionManagerEnv env,
                                                                std::shared_ptr<model::ModelManager> models) {
  IdleWatcherOptions idle;
  // The clock and the recording check must be copied before env is moved into the manager below.
  idle.clock = env.clock;
  idle.is_recording = env.is_recording;
  // The manager's end stops its idle watcher, which holds only a weak reference.
  auto watcher = std::make_shared<IdleWatcherControl>();
  std::shared_ptr<TranscriptionManager> manager(new TranscriptionManager(std::move(env), std::move(models)),
                                                [watcher](TranscriptionManager* m) {
                                                  // The watcher thread is joined before the delete, so
                                                  // it is no longer running when the members are
                                                  // destroyed.
                                                  watcher->stop_and_join();
                                                  delete m;
                                                });
  start_idle_watcher(manager, watcher, std::move(idle));
  return manager;
}

AppSettings TranscriptionManager::read_settings() const {
  return env_.settings ? env_.settings->read() : read_app_settings();
}

void TranscriptionManager::close_for_exit() {
  for (const EngineHandle* engine : {&std::as_const(engine_), &marks_engine(), &hearing_engine()})
    if (engine->supervisor) close_engine_for_exit(*engine->supervisor);
}

void TranscriptionManager::touch() { last_activity_ms_.store(unix_ms(clock_)); }

std::optional<std::string> TranscriptionManager::current_model_id() const { return *current_model_.lock(); }

std::string TranscriptionManager::read_selected_model() const { return read_settings().selected_model; }

// True only if the engine holds a model and the remembered partner is the one the catalog names
// for the current main model; a partner left from an earlier main model does not count.
bool TranscriptionManager::marks_model_loaded() const {
  const auto current = current_model_id();
  if (!current) return false;
  const auto partner = catalog::marks_model_for(*current);
  if (!partner || !has_model(marks_engine_)) return false;
  const auto loaded = *marks_model_.lock();
  return loaded && *loaded == *partner;
}

std::optional<std::string> TranscriptionManager::loaded_backend() const {
  if (auto info = loaded_model_info(engine_)) return info->backend;
  return std::nullopt;
}

std::optional<LoadChoice> TranscriptionManager::last_load_choice() const { return *last_load_choice_.lock(); }

// Sends the event to every window even when one of them fails, and returns the first error: if the
// second and third windows fail, the second's is reported. Without an event sink there is nothing
// to send and the result is success.
base::Result<void, std::string> TranscriptionManager::emit_model_state_changed(const ModelStateEvent& event) const {
  if (!env_.events) return {};
  const std::string json = base::json::to_string(event);
  base::Result<void, std::string> first = {};
  for (const std::string& window : env_.events->window_labels()) {
    auto sent = env_.events->emit_to(window, kModelStateChangedEvent, json);
    if (!sent && first) first = base::err(std::move(sent).error());
  }
  return first;
}

// The windows get a text in the user's language; the technical cause only helps to choose it, and
// callers return that cause themselves.
void TranscriptionManager::emit_load_failed(std::string_view model_id, std::optional<std::string> model_name,
                                            LoadFailureKind kind, std::string_view cause) const {
  (void)emit_model_state_changed({"loading_failed", std::string(model_id), std::move(model_name),
                                  load_failure_text(read_settings(), kind, cause)});
}

// Loads on the calling thread and returns when the helpers have been tried too. Each return sends
// one closing event after "loading_started": "loading_failed" with an error, or
// "loading_completed". It does not take the LoadGate itself.
base::Result<void, std::string> TranscriptionManager::load_transcription_model(
    std::string_view model_id, std::optional<std::uint64_t> device_index) {
  const auto started = SteadyClock::now();
  base::log::debug(kTranscriptionLogTarget, "Starting to load model: {}", model_id);
  (void)emit_model_state_changed({"loading_started", std::string(model_id), std::nullopt, std::nullopt});

  const auto info = models_->lookup_model_info(model_id);
  if (!info) {
    std::string error = fmt::format("Model not found: {}", model_id);
    emit_load_failed(model_id, std::nullopt, LoadFailureKind::MissingModel, error);
    return base::err(std::move(error));
  }
  // Tested here although resolve_model_path tests it as well, so that the user is told the model
  // is missing; a failure from there is reported as Other.
  if (!info->is_downloaded) {
    std::string error = "Model not downloaded";
    emit_load_failed(model_id, info->name, LoadFailureKind::MissingModel, error);
    return base::err(std::move(error));
  }
  auto path = resolve_model_path(*models_, model_id);
  if (!path) {
    emit_load_failed(model_id, info->name, LoadFailureKind::Other, path.error());
    return base::err(std::move(path).error());
  }
  // From here on a failure leaves no current model. The failures above return earlier and leave
  // the previous id in place.
  current_model_.lock()->reset();

  Backend backend = Backend::Auto;
  DeviceSelection device = DeviceAuto{};
  // An explicit index overrides the settings: index 1 gives device Index(1) with backend Auto,
  // even when the settings say CPU. Otherwise a GPU setting with a chosen device selects it by
  // key, a CPU setting or ARM64 emulation selects the CPU backend, and the rest, such as GPU
  // without a chosen device, stays Auto for both.
  if (device_index) {
    device = DeviceByIndex{*device_index};
  } else {
    const AppSettings settings = read_settings();
    const bool emulated = running_under_arm64_emulation();
    if (settings.transcribe_accelerator == TranscribeAcceleratorSetting::Gpu && settings.transcribe_gpu_device &&
        !emulated) {
      device = DeviceByKey{*settings.transcribe_gpu_device};
    } else if (settings.transcribe_accelerator == TranscribeAcceleratorSetting::Cpu || emulated) {
      backend = Backend::Cpu;
    }
  }

  auto loaded = load_in_engine(engine_, ModelLoad{path->string(), backend, device});
  if (!loaded) {
    std::string error = fmt::format("Failed to load model {}: {}", model_id, loaded.error());
    emit_load_failed(model_id, info->name, LoadFailureKind::Other, error);
    return base::err(std::move(error));
  }

  {
    // The loaded model's own capabilities replace what the registry held. The lock ends with this
    // block and is not held during the helper loads.
    auto registry = models_->registry().lock();
    if (auto entry = registry->find(std::string(model_id)); entry != registry->end()) {
      const Capabilities& caps = loaded->capabilities;
      entry->second.supports_streaming = caps.supports_streaming;
      entry->second.supports_translation = caps.supports_translate;
      entry->second.supports_language_detection = caps.supports_language_detect;
      auto languages = normalise_language_codes(caps.languages);
      // A model that reports no languages keeps the registry's list. One language gives no
      // selection, two or more do; the size must be read before the list is moved away.
      if (!languages.empty()) {
        entry->second.supports_language_selection = languages.size() > 1;
        entry->second.supported_languages = std::move(languages);
      }
    }
  }
  base::log::info(kTranscriptionLogTarget,
                  "Loaded {} model '{}' (requested {}, requested device {}, bound backend '{}', bound device '{}', "
                  "supports_streaming={}, supports_translate={}, supports_language_detect={})",
                  kEngineBindingName, model_id, base::json::enum_name(backend), device_text(device), loaded->backend,
                  loaded->device, loaded->capabilities.supports_streaming, loaded->capabilities.supports_translate,
                  loaded->capabilities.supports_language_detect);
  *current_model_.lock() = std::string(model_id);

  // Neither helper returns a result, so their failures do not undo the main load. Both get the
  // main model's backend and device, and the completed event waits until both have been tried.
  load_second_hearing_model(backend, device);
  load_marks_model(model_id, backend, device);

  // Marks activity again, so that the time a slow load took does not count as idle.
  touch();
  (void)emit_model_state_changed({"loading_completed", std::string(model_id), info->name, std::nullopt});
  base::log::debug(kTranscriptionLogTarget, "Successfully loaded transcription model: {} (took {}ms)", model_id,
                   base::ms_since(started));
  return {};
}

// Leaves the marks engine with the partner of this model or asks it to unload: no partner in the
// catalog, pairing switched off, a missing file and a failed load all end in release_marks_model.
// That keeps a former model's partner from being used with the new one.
void TranscriptionManager::load_marks_model(std::string_view model_id, Backend backend, const DeviceSelection& device) {
  const AppSettings settings = read_settings();
  const auto partner = catalog::marks_model_for(model_id);
  if (!partner || !settings.kvisl.engine.pair_marks) {
    release_marks_model();
    return;
  }
  // The right partner already in place is kept as it is, whatever backend and device this call
  // brings.
  if (has_model(marks_engine_) && *marks_model_.lock() == std::optional<std::string>(std::string(*partner))) return;
  auto path = resolve_model_path(*models_, *partner);
  if (!path) {
    base::log::warn(kTranscriptionLogTarget,
                    "Punctuation model '{}' for '{}' is not available ({}); using the words alone", *partner, model_id,
                    path.error());
    release_marks_model();
    return;
  }
  const auto started = SteadyClock::now();
  auto loaded = load_in_engine(marks_engine_, ModelLoad{path->string(), backend, device});
  if (!loaded) {
    base::log::warn(kTranscriptionLogTarget, "Punctuation model '{}' failed to load ({}); using the words alone",
                    *partner, loaded.error());
    release_marks_model();
    return;
  }
  *marks_model_.lock() = std::string(*partner);
  base::log::info(kTranscriptionLogTarget, "Loaded punctuation model '{}' for '{}' on '{}' in {}ms", *partner, model_id,
                  loaded->backend, base::ms_since(started));
}

bool TranscriptionManager::second_hearing_available() const {
  return env_.second_hearing_available ? env_.second_hearing_available() : kvisl::helhet_model_available();
}

// Notes the backend and device before anything can return, so last_load_choice tells the latest
// choice even when no second hearing model gets loaded. A model already in the engine is kept
// without a reload.
void TranscriptionManager::load_second_hearing_model(Backend backend, DeviceSelection device) {
  *last_load_choice_.lock() = LoadChoice{backend, device};
  if (!second_hearing_available()) {
    if (has_model(hearing_engine_)) (void)request_engine_unload(hearing_engine_);
    return;
  }
  if (has_model(hearing_engine_)) return;
  auto path = resolve_model_path(*models_, kSecondHearingModelId);
  if (!path) {
    base::log::warn(kTranscriptionLogTarget, "Second hearing model '{}' is not available ({})", kSecondHearingModelId,
                    path.error());
    return;
  }
  const auto started = SteadyClock::now();
  auto loaded = load_in_engine(hearing_engine_, ModelLoad{path->string(), backend, std::move(device)});
  if (!loaded) {
    base::log::warn(kTranscriptionLogTarget, "Second hearing model failed to load ({})", loaded.error());
    return;
  }
  base::log::info(kTranscriptionLogTarget, "Loaded second hearing model '{}' on '{}' in {}ms", kSecondHearingModelId,
                  loaded->backend, base::ms_since(started));
}

// The id is taken and cleared under one lock. The unload is requested if either the id or the
// engine points to a loaded model, and it is not waited for.
void TranscriptionManager::release_marks_model() {
  const auto partner = std::exchange(*marks_model_.lock(), std::nullopt);
  if (partner || has_model(marks_engine_)) (void)request_engine_unload(marks_engine_);
}

// Requests the unload of all three engines without waiting. The returned receiver belongs to the
// main engine only, so a caller that waits on it learns nothing about the two helpers.
std::optional<base::Receiver<Unit>> TranscriptionManager::release_loaded_model() {
  auto ack = request_engine_unload(engine_);
  release_marks_model();
  if (has_model(hearing_engine_)) (void)request_engine_unload(hearing_engine_);
  current_model_.lock()->reset();
  (void)emit_model_state_changed({"unloaded", std::nullopt, std::nullopt, std::nullopt});
  return ack;
}

void TranscriptionManager::unload_model() {
  const auto started = SteadyClock::now();
  base::log::debug(kTranscriptionLogTarget, "Starting to unload model");
  // Must be read before the release, because afterwards the engine may no longer report a model
  // and the second wait would be skipped.
  const bool partner_loaded = has_model(marks_engine_);
  if (auto ack = release_loaded_model()) (void)ack->recv();
  if (partner_loaded) {
    // Once more, waited for this time, so the partner's worker is gone when this returns.
    if (auto ack = request_engine_unload(marks_engine_)) (void)ack->recv();
  }
  base::log::debug(kTranscriptionLogTarget, "Model unloaded manually (took {}ms)", base::ms_since(started));
}

void TranscriptionManager::unload_after_use(std::string_view context) {
  // Pending background jobs keep the models loaded, whatever the unload setting says.
  if (background_jobs_pending_.load()) return;
  if (read_settings().model_unload_timeout != ModelUnloadTimeout::Immediately || !has_model(engine_)) return;
  base::log::info(kTranscriptionLogTarget, "Immediately unloading model after {}", context);
  (void)release_loaded_model();
}

base::Result<Transcript, DecodeStopped> TranscriptionManager::transcribe_once(std::uint64_t generation,
                                                                              std::vector<float> samples,
                                                                              const RunOptions& options,
                                                                              std::string_view model_id) {
  touch();
  // The samples are moved into the engine, so a caller that wants to try again needs its own copy.
  auto result = run_in_engine(engine_.commands, generation, std::move(samples), options);
  // A cancelled run says nothing about the model; any other failure may mean that the engine lost
  // it.
  if (!result && !result.error().is_cancelled()) forget_lost_model(model_id, result.error().text());
  return result;
}

void TranscriptionManager::forget_lost_model(std::string_view model_id, std::string_view failure) {
  // If the engine still has a model, the failure concerned this run alone and nothing is
  // forgotten.
  if (has_model(engine_)) return;
  {
    // The comparison and the reset share one lock, so an id that another load has set meanwhile is
    // not wiped by a late failure of the old model. The lock is released before the windows are
    // told.
    auto current = current_model_.lock();
    if (!*current || **current != model_id) return;
    current->reset();
  }
  base::log::warn(kTranscriptionLogTarget, "Transcription model '{}' is no longer loaded: {}", model_id, failure);
  (void)emit_model_state_changed({"unloaded", std::nullopt, std::nullopt, std::string(failure)});
}

}  // namespace vimse
