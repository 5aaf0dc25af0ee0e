#pragma once
// The one model manager of the process: the models folder, the registry, the running downloads'
// tokens and the rescan flag, with what it uses of the application (the pages' events, the
// settings, the hub cache roots, the machine facts). create_model_manager fills the registry from
// the built-in, product, catalog and bundled models and the files found on disk, in that order of
// precedence, then brings every entry's file state in line with the disk and lets automatic
// selection choose a model.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/env/machine.hpp"
#include "3_managers/model/registry.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace platform {
class MachineInfoSource;
}
namespace vimse {
class SettingsStore;
}
namespace vimse::bindings {
class EventSink;
}
namespace vimse::catalog {
struct ModelCatalog;
}

namespace vimse::model {

inline constexpr std::string_view kModelLogTarget = "vimse_app_lib::managers::model";
inline constexpr std::string_view kModelsUpdatedEvent = "models-updated";

// What the manager uses of the application. Every member left empty takes the process's own.
struct ModelManagerEnv {
  // The application data folder; its "models" folder is the models folder.
  std::function<base::Result<std::filesystem::path, std::string>()> app_data_dir;
  // Resolves a path against the application's resource folder (default: the executable's folder);
  // none when it cannot be resolved.
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> resolve_resource;
  // Where events to the pages go; none: there are no pages to tell.
  std::shared_ptr<bindings::EventSink> events;
  // Where the settings live.
  SettingsStore* settings = nullptr;
  // The hub cache roots, best first.
  std::function<std::vector<std::filesystem::path>()> hf_cache_roots;
  // The machine facts the default model is sized by.
  const platform::MachineInfoSource* machine = nullptr;
  // Where downloads run and hash; their deadlines read its clock. Null: the process's shared runtime.
  base::Runtime* runtime = nullptr;
  // The catalog that hub downloads take mirror candidates and digests from; null: the embedded one.
  const catalog::ModelCatalog* catalog = nullptr;
  // The mirror's base address; none: the build's (MIRROR_BASE_URL).
  std::optional<std::string> mirror_base_url;
};

// The outcome of one running direct download, shared with the starts that join it.
struct RunningDownload;

class ModelManager {
 public:
  ModelManager(ModelManagerEnv env, std::filesystem::path models_dir, ModelMap models);
  ModelManager(const ModelManager&) = delete;
  ModelManager& operator=(const ModelManager&) = delete;

  const std::filesystem::path& models_dir() const { return models_dir_; }
  ModelRegistry& registry() { return registry_; }
  CancelTokens& cancel_tokens() { return cancel_tokens_; }
  std::atomic<bool>& rescan_running() { return rescan_running_; }

  std::optional<ModelInfo> lookup_model_info(std::string_view id) { return model::lookup_model_info(registry_, id); }
  std::vector<ModelInfo> list_model_infos() { return model::list_model_infos(registry_); }

  std::vector<std::filesystem::path> hf_cache_roots() const;
  SettingsStore& settings() const { return *env_.settings; }
  HardwareProbe probe_hardware() const;
  // Sends the event with its JSON payload to every page; a page that refuses it is passed over.
  void emit_to_pages(std::string_view event, std::string_view json) const;
  base::Runtime& runtime() const;
  const catalog::ModelCatalog& catalog() const;
  std::string mirror_base_url() const;

  // Fetches the model named by the id and installs its file. Success also when the file was
  // already there or the download was cancelled; a failure's text otherwise. A start for a model
  // whose direct download runs joins it and returns its outcome.
  base::Task<base::Result<void, std::string>> start_model_download(std::string model_id);
  // Starts now waiting for the running direct download of the id.
  std::size_t download_joiners(std::string_view model_id);

  // Fetches one file of a hub repository into the hub cache (four attempts, then the mirror for a
  // catalog model). Success also when the file was there or the download was cancelled; a call
  // for a model whose hub download runs joins it and returns its outcome.
  base::Task<base::Result<void, std::string>> download_from_hub(std::string model_id, std::string repo_id,
                                                                std::string revision, std::string filename);

  // Removes the model's files from the hub cache and the models folder (delete_model.hpp) and
  // updates the registry; "Model not found: <id>" for an id the registry does not hold, the file
  // system's message when a file cannot be removed. Runs on the caller's thread.
  base::Result<void, std::string> delete_model_files(std::string_view model_id);

  // What runs after the automatic selection stored a choice: loading it, where a transcription
  // manager exists (set at start-up once that manager is made). Without it a choice stays unloaded.
  void set_selection_listener(std::function<void()> listener);
  void notify_selection_stored() const;

 private:
  ModelManagerEnv env_;
  std::filesystem::path models_dir_;
  ModelRegistry registry_;
  CancelTokens cancel_tokens_;
  // The direct downloads running now, by model id; read and changed only under the cancel_tokens
  // lock, so a start's test and insert cannot interleave with another's.
  std::unordered_map<std::string, std::shared_ptr<RunningDownload>> running_downloads_;
  friend struct DownloadStarter;
  std::atomic<bool> rescan_running_{false};
  mutable std::mutex selection_listener_lock_;
  std::function<void()> selection_listener_;
};

// One row of the built-in model table.
struct BuiltinModel {
  std::string_view id;
  std::string_view name;
  std::string_view description;
  std::string_view filename;
  std::uint64_t size_mb;
  float accuracy;
  float speed;
  bool translation;
  std::string_view sha256;
};

// The five built-in models, in their order.
std::span<const BuiltinModel> builtin_models();
// The languages every built-in model transcribes, in their order.
std::span<const std::string_view> whisper_languages();
// Where the built-in models' files are fetched from, before "/<file name>".
inline constexpr std::string_view kUpstreamModelHost = "https://huggingface.co/vimse-models/whisper-ggml/resolve/main";
// The registry entry of a built-in row: not downloaded until the file-state refresh finds it.
ModelInfo builtin_model_info(const BuiltinModel& model);

// Model files that older versions installed among the application's resources, under
// "resources/models/".
std::span<const std::string_view> formerly_installed_models();

// Copies a formerly installed model file into the models folder through a temporary name, so a
// failed copy leaves nothing there under the model's own name.
base::Result<void, std::string> migrate_model_file(const std::filesystem::path& source,
                                                   const std::filesystem::path& target);

// Builds the manager on the calling thread; fails when the application data folder cannot be
// resolved, the models folder cannot be created or a formerly installed file cannot be copied.
base::Result<std::shared_ptr<ModelManager>, std::string> create_model_manager(ModelManagerEnv env = {});

}  // namespace vimse::model
