/*
 * Assembles the model manager at start-up and gives the rest of the model code access to what it
 * borrows from the application. The registry is filled source by source, and an id already taken
 * is kept, so the order of the steps decides which source wins. Files are then copied into the
 * models folder, after which the file states are refreshed and a model is selected. Trouble with
 * discovery or a bundled model is only logged, while a failed migration ends the creation.
 */
#include "3_managers/model/model_manager.hpp"

#include <array>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "1_ground/bindings/event_sink.hpp"
#include "1_ground/catalog/kvisl_models.hpp"
#include "1_ground/catalog/model_catalog.hpp"
#include "base/debug_fmt.hpp"
#include "base/log.hpp"
#include "platform/machine_probe.hpp"
#include "3_managers/model/bundled.hpp"
#include "3_managers/model/catalog_speech.hpp"
#include "3_managers/model/discovery.hpp"
#include "3_managers/model/file_state.hpp"
#include "3_managers/model/hf_cache.hpp"
#include "3_managers/model/hub/hub_download.hpp"
#include "3_managers/model/selection.hpp"
#include "1_ground/env/portable.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace vimse::model {

namespace fs = std::filesystem;

namespace {

// Rows fill BuiltinModel by position, accuracy before speed, so swapping fields of one type there
// would compile and mix up the values. A row added here needs a higher count; a count above the
// number of rows leaves blank models at the end.
constexpr std::array<BuiltinModel, 5> kBuiltins = {{
    {"small", "Whisper Small", "Fast and fairly accurate.", "ggml-small.bin", 465, 0.6f, 0.85f, true,
     "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b"},
    {"medium", "Whisper Medium", "Good accuracy, medium speed", "whisper-medium-q4_1.bin", 469, 0.75f, 0.6f, true,
     "79283fc1f9fe12ca3248543fbd54b73292164d8df5a16e095e2bceeaaabddf57"},
    {"turbo", "Whisper Turbo", "Balanced accuracy and speed.", "ggml-large-v3-turbo.bin", 1549, 0.8f, 0.4f, false,
     "1fc70f774d38eb169993ac391eea357ef47c88757ef72ee5943879b7e8e2bc69"},
    {"large", "Whisper Large", "Good accuracy, but slow.", "ggml-large-v3-q5_0.bin", 1031, 0.85f, 0.3f, true,
     "d75795ecff3f83b5faa89d1900604ad8c780abd5739fae406de19f23ecd98ad1"},
    {"breeze-asr", "Breeze ASR", "Optimized for Taiwanese Mandarin. Code-switching support.", "breeze-asr-q5_k.bin",
     1030, 0.85f, 0.35f, false, "8efbf0ce8a3f50fe332b7617da787fb81354b358c288b008d3bdef8359df64c6"},
}};

// The count must match the list: with too few codes the array still compiles and ends in empty
// strings, which would reach every built-in model's languages.
constexpr std::array<std::string_view, 100> kWhisperLanguages = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar",  "sv", "it", "id",
    "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th",  "ur", "hr", "bg",
    "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn",  "et", "mk", "br",
    "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km",  "sn", "yo", "so",
    "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps",  "tk", "nn", "mt",
    "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue"};

// This is also the file name of the built-in model "small", so a migrated copy lies where that
// entry expects its file.
constexpr std::array<std::string_view, 1> kFormerlyInstalled = {"ggml-small.bin"};

std::optional<fs::path> resolve_beside_executable(const fs::path& relative) {
  auto exe = current_exe_path();
  if (!exe) return std::nullopt;
  return exe->parent_path() / relative;
}

// Fills the members left empty with the process's own.
ModelManagerEnv complete(ModelManagerEnv env) {
  // Members already set are kept, so running this twice, in create_model_manager and again in the
  // constructor, does no harm. The runtime, catalog and mirror address stay empty here; their
  // accessors choose the fallback at each call.
  if (!env.app_data_dir) env.app_data_dir = [] { return app_data_dir(); };
  if (!env.resolve_resource) env.resolve_resource = resolve_beside_executable;
  if (!env.settings) env.settings = &settings_store();
  if (!env.hf_cache_roots) env.hf_cache_roots = [] { return model::hf_cache_roots(); };
  if (!env.machine) env.machine = &platform::system_machine_info();
  return env;
}

// try_emplace leaves an existing entry untouched, which gives earlier sources their precedence.
// The key is a copy, as the entry keeps its own id.
void insert_if_absent(ModelMap& models, ModelInfo info) {
  std::string id = info.id;
  models.try_emplace(std::move(id), std::move(info));
}

}  // namespace

ModelManager::ModelManager(ModelManagerEnv env, fs::path models_dir, ModelMap models)
    : env_(complete(std::move(env))), models_dir_(std::move(models_dir)), registry_(std::move(models)) {}

std::vector<fs::path> ModelManager::hf_cache_roots() const { return env_.hf_cache_roots(); }

base::Runtime& ModelManager::runtime() const { return env_.runtime ? *env_.runtime : base::shared_runtime(); }

const catalog::ModelCatalog& ModelManager::catalog() const {
  return env_.catalog ? *env_.catalog : catalog::model_catalog();
}

std::string ModelManager::mirror_base_url() const {
  return env_.mirror_base_url ? *env_.mirror_base_url : std::string(model::mirror_base_url());
}

HardwareProbe ModelManager::probe_hardware() const { return vimse::probe_hardware(*env_.machine); }

void ModelManager::emit_to_pages(std::string_view event, std::string_view json) const {
  if (!env_.events) return;
  // A page's refusal is dropped on purpose so the remaining pages still get the event. The back
  // end hears it once, after the pages; without an event sink it hears nothing either.
  for (const std::string& window : env_.events->window_labels()) (void)env_.events->emit_to(window, event, json);
  env_.events->notify_back_end(event, json);
}

void ModelManager::set_selection_listener(std::function<void()> listener) {
  std::lock_guard lock(selection_listener_lock_);
  selection_listener_ = std::move(listener);
}

void ModelManager::notify_selection_stored() const {
  std::function<void()> listener;
  {
    // The listener is copied under the lock and called after its release. Called under it, a
    // listener that sets another one would deadlock, since the mutex is not recursive. A listener
    // replaced in the meantime may still run this once.
    std::lock_guard lock(selection_listener_lock_);
    listener = selection_listener_;
  }
  if (listener) listener();
}

std::span<const BuiltinModel> builtin_models() { return kBuiltins; }

std::span<const std::string_view> whisper_languages() { return kWhisperLanguages; }

ModelInfo builtin_model_info(const BuiltinModel& model) {
  ModelInfo info;
  info.id = std::string(model.id);
  info.name = std::string(model.name);
  info.description = std::string(model.description);
  info.filename = std::string(model.filename);
  // The row "small" gets the host address followed by "/ggml-small.bin", with its digest.
  info.source = UrlSource{fmt::format("{}/{}", kUpstreamModelHost, model.filename), std::string(model.sha256)};
  info.size_mb = model.size_mb;
  info.accuracy_score = model.accuracy;
  info.speed_score = model.speed;
  info.supports_translation = model.translation;
  info.supported_languages.assign(kWhisperLanguages.begin(), kWhisperLanguages.end());
  info.supports_language_selection = true;
  info.supports_language_detection = true;
  return info;
}

std::span<const std::string_view> formerly_installed_models() { return kFormerlyInstalled; }

base::Result<void, std::string> migrate_model_file(const fs::path& source, const fs::path& target) {
  // A leading dot keeps the half-copied file out of discovery, and no ".partial" ending makes it
  // look like an unfinished download.
  const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".migrating");
  std::error_code ec;
  // Overwriting lets a temporary file left by an interrupted run be replaced instead of blocking
  // this one. For "ggml-small.bin" the temporary name is ".ggml-small.bin.migrating", in the
  // target's own folder, so the rename need not cross file systems.
  fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(temporary, target, ec);
  if (ec) {
    // A separate error code, so the clean-up cannot overwrite the cause that is reported.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return base::err(base::io_error_text(ec));
  }
  return {};
}

base::Result<std::shared_ptr<ModelManager>, std::string> create_model_manager(ModelManagerEnv env) {
  // Completed here already, because the data folder, the cache roots and the resource lookup are
  // used outside the constructor.
  env = complete(std::move(env));
  const fs::path models_dir = TRY(env.app_data_dir()) / "models";
  if (!metadata_readable(models_dir)) {
    std::error_code ec;
    fs::create_directories(models_dir, ec);
    if (ec) return base::err(base::io_error_text(ec));
  }

  ModelMap models;
  for (const BuiltinModel& row : kBuiltins) insert_if_absent(models, builtin_model_info(row));
  for (const catalog::KvislModel& row : catalog::kvisl_models()) insert_if_absent(models, product_model_info(row));

  std::size_t seeded = 0;
  for (const CatalogSpeechRecord& record : catalog_speech_records()) {
    // Checked before the entry is built, so a record whose id is taken is neither added nor
    // counted in the logged number.
    if (models.contains(record.id)) continue;
    models.emplace(record.id, catalog_model_info(record, default_file(record), 0, false, false));
    ++seeded;
  }
  base::log::info(kModelLogTarget, "Seeded {} catalog model(s) into the registry", seeded);

  for (const BundledModel& bundled : bundled_models()) insert_if_absent(models, bundled_model_info(bundled));

  // Discovery receives the registry as filled so far, so it has to follow the known models.
  if (auto found = discover_custom_models(models_dir, models); !found)
    base::log::warn(kModelLogTarget, "Failed to discover custom models: {}", found.error());
  discover_hf_cache_models(models, env.hf_cache_roots());

  // Copied out before env is moved into the manager, as the migration below still needs it.
  const auto resolve = env.resolve_resource;
  auto manager = std::make_shared<ModelManager>(std::move(env), models_dir, std::move(models));

  for (std::string_view name : kFormerlyInstalled) {
    const auto resolved = resolve(fs::path("resources/models") / name);
    if (!resolved || !metadata_readable(*resolved)) continue;
    const fs::path target = models_dir / name;
    // A file already under that name is left alone, so a later start does not copy over it again.
    if (metadata_readable(target)) continue;
    base::log::info(kModelLogTarget, "Migrating bundled model {} to user directory", name);
    TRY_VOID(migrate_model_file(*resolved, target));
    base::log::info(kModelLogTarget, "Successfully migrated {}", name);
  }

  for (const BundledModel& bundled : bundled_models())
    if (auto installed = install_bundled_model(bundled, models_dir); !installed)
      base::log::warn(kModelLogTarget, "Failed to install the bundled model {}: {}", bundled.id,
                      base::io_error_text(installed.error()));

  // Must follow the migration and the bundled installs, so that the files they put in place are on
  // disk when the states are read. The selection comes last and works with those refreshed states.
  refresh_model_file_states(*manager);
  auto_select_model(*manager);
  return manager;
}

}  // namespace vimse::model
