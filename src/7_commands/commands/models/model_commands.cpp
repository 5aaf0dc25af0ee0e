// The model commands of the pages: listing and inspecting the registry, the selection and the
// loaded model, changing the active model, downloads and their cancelling, the rescan of the local
// sources, and deleting a model's or a retired model's files. Every one runs as a task of the
// shared runtime; the blocking parts (a rescan, an unload) go to its blocking pool. Safe side by
// side: a change of the active model holds the loading flag (a second is refused) and changes the
// selection in one settings update; one download runs per model (a second start waits for its
// outcome); a deletion takes the running download's place, after cancelling and waiting for one
// that runs, so no download writes behind it and a deleted model does not come back; the registry
// is changed under its own lock.
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "7_commands/commands/blocking_pool.hpp"
#include "7_commands/commands/command_table.hpp"
#include "7_commands/commands/models/model_texts.hpp"
#include "7_commands/commands/models/retired_delete.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "3_managers/model/cancel_download.hpp"
#include "3_managers/model/model_info_json.hpp"
#include "3_managers/model/model_manager.hpp"
#include "3_managers/model/rescan.hpp"
#include "3_managers/model/retired.hpp"
#include "3_managers/model/selection.hpp"
#include "3_managers/transcription/loading_guard.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "base/runtime.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace vimse::commands::models {

// The payload of model-download-failed.
struct DownloadFailed {
  std::string model_id;
  std::string error;
};

}  // namespace vimse::commands::models

template <>
struct base::json::RecordDesc<vimse::commands::models::DownloadFailed> {
  using T = vimse::commands::models::DownloadFailed;
  static constexpr std::string_view name = "DownloadFailed";
  static constexpr auto fields = field_list(field("model_id", &T::model_id), field("error", &T::error));
};

namespace vimse::commands {

namespace {

using namespace models;
using Models = Managed<model::ModelManager>;
using Transcription = Managed<TranscriptionManager>;
using Done = base::Result<void, std::string>;

template <class... Args>
std::string text(std::string_view pattern, Args&&... args) {
  return fmt::format(fmt::runtime(pattern), std::forward<Args>(args)...);
}

// ---- selection and status

// The status readers below cannot fail; their pages' form keeps an error case all the same.
template <class T>
using Read = base::Result<T, std::string>;

Read<std::vector<model::ModelInfo>> get_available_models(Models model_manager) {
  return model_manager->list_model_infos();
}

Read<std::optional<model::ModelInfo>> get_model_info(Models model_manager, std::string model_id) {
  return model_manager->lookup_model_info(model_id);
}

Read<std::string> get_current_model(shell::App& app) { return settings_of(app).read().selected_model; }

Read<std::optional<std::string>> get_transcription_model_status(Transcription transcription_manager) {
  return transcription_manager->current_model_id();
}

// True only while a load holds the loading flag: with nothing loaded and no load running, the
// badge must not wait for a load that never comes.
Read<bool> is_model_loading(Transcription transcription_manager) {
  return transcription_manager->load_gate().is_loading();
}

// Puts back the selection a failed load replaced; only that field changes, so a setting changed
// during the load survives. The failed load is the answer, whether or not this is saved.
void restore_selection(SettingsStore& settings, const std::string& previous) {
  (void)settings.update([&](AppSettings& s) {
    s.selected_model = previous;
    return true;
  });
}

Done set_active_model(shell::App& app, Models model_manager, Transcription transcription_manager,
                      std::string model_id) {
  if (transcription_manager->file_transcribing().load()) return base::err(std::string(kFileTranscribing));
  std::optional<LoadingGuard> loading = LoadingGuard::try_begin(transcription_manager.shared());
  if (!loading) return base::err(std::string(kLoadInProgress));

  const std::optional<model::ModelInfo> entry = model_manager->lookup_model_info(model_id);
  if (!entry) return base::err(text(kModelNotFound, model_id));
  if (!entry->is_downloaded) return base::err(text(kModelNotDownloaded, model_id));

  SettingsStore& settings = settings_of(app);
  std::string previous;
  ModelUnloadTimeout unload = ModelUnloadTimeout::Never;
  // The model chosen is used this run even when the store file was not written; that is the answer.
  const Done saved = settings
                         .update([&](AppSettings& s) {
                           previous = s.selected_model;
                           unload = s.model_unload_timeout;
                           s.selected_model = model_id;
                           return true;
                         })
                         .saved();

  if (unload == ModelUnloadTimeout::Immediately) {
    (void)transcription_manager->emit_model_state_changed(
        ModelStateEvent{std::string(kSelectionChanged), model_id, entry->name, std::nullopt});
    base::log::info(kTarget, fmt::runtime(kSelectedWithoutLoad), model_id);
    return saved;
  }
  auto loaded = transcription_manager->load_transcription_model(model_id);
  if (!loaded) {
    restore_selection(settings, previous);
    return base::err(std::move(loaded).error());
  }
  return saved;
}

// ---- downloads

base::Task<Done> download_model(Models model_manager, std::string model_id) {
  Done outcome = co_await model_manager->start_model_download(model_id);
  if (outcome) co_return outcome;
  const std::string error = outcome.error();
  base::log::error(kTarget, fmt::runtime(kDownloadFailedLog), model_id, error);
  model_manager->emit_to_pages(kModelDownloadFailedEvent, base::json::to_string(DownloadFailed{model_id, error}));
  co_return base::err(error);
}

// The running download (if any) stops on its own at its next wait; this does not wait for it.
Done cancel_download(Models model_manager, std::string model_id) {
  model::cancel_model_download(*model_manager, model_id);
  return {};
}

// ---- rescan and deletion

base::Task<Done> rescan_local_models(Models model_manager) {
  auto rescan = [models = model_manager.shared()] { model::rescan_models(*models); };
  return on_blocking_pool<void>(std::move(rescan), kRescanFailed);
}

base::Task<Done> delete_model(shell::App& app, Models model_manager, Transcription transcription_manager,
                              std::string model_id) {
  SettingsStore& settings = settings_of(app);
  Done cleared;
  if (settings.read().selected_model == model_id) {
    if (transcription_manager->file_transcribing().load()) co_return base::err(std::string(kFileTranscribing));
    auto unload = [manager = transcription_manager.shared()] { manager->unload_model(); };
    Done unloaded = co_await on_blocking_pool<void>(std::move(unload), kUnloadFailed);
    if (!unloaded) co_return unloaded;
    cleared = settings
                  .update([](AppSettings& s) {
                    s.selected_model.clear();
                    return true;
                  })
                  .saved();
  }
  // A download of this model beside the deletion ends first, and one started meanwhile waits for
  // it: the user who deleted the model does not see it come back.
  auto remove = [models = model_manager.shared(), model_id] { return models->delete_model_files(model_id); };
  Done deleted = co_await model::remove_beside_downloads(*model_manager, model_id, std::move(remove));
  // Deleting the chosen model leaves no choice: another installed model is chosen and loaded.
  if (settings.read().selected_model.empty()) model::auto_select_model(*model_manager);
  if (!deleted) {
    base::log::error(kTarget, fmt::runtime(kDeleteFailedLog), model_id, deleted.error());
    co_return deleted;
  }
  // The files are gone; a choice that was not cleared on the disk is the answer.
  co_return cleared;
}

Done delete_retired_model(Models model_manager, std::string model_id) {
  const model::RetiredModel* row = model::find_retired_model(model_id);
  Done outcome = row ? delete_retired_entries(model_manager->models_dir(), *row)
                     : Done(base::err(text(kNotRetired, model_id)));
  if (!outcome) base::log::error(kTarget, fmt::runtime(kRetiredDeleteFailedLog), model_id, outcome.error());
  return outcome;
}

}  // namespace

void register_group(CommandTable& t, group::model) {
  t.async<&get_available_models>(
      "get_available_models",
      " The speech model catalogue, each model with its download state.",
      "model_manager");
  t.async<&get_model_info>(
      "get_model_info",
      " One speech model's entry; null when no model has that id.",
      "model_manager", "model_id");
  t.async<&get_current_model>(
      "get_current_model",
      " The id of the selected speech model, from the settings.");
  t.async<&get_transcription_model_status>(
      "get_transcription_model_status",
      " The id of the model that the transcription manager has loaded; null when none is.",
      "transcription_manager");
  t.async<&is_model_loading>(
      "is_model_loading",
      " Whether a speech model is being loaded.",
      "transcription_manager");
  t.async<&set_active_model>(
      kRunsForHours, "set_active_model",
      " Selects the speech model and loads it.",
      "model_manager", "transcription_manager", "model_id");
  t.async<&download_model>(
      kRunsForHours, "download_model",
      " Downloads the speech model; progress arrives as events, and a failure also sends\n"
      " `model-download-failed`.",
      "model_manager", "model_id");
  t.async<&cancel_download>(
      "cancel_download",
      " Cancels the running download of the model and sends `model-download-cancelled`.",
      "model_manager", "model_id");
  t.async<&rescan_local_models>(
      "rescan_local_models",
      " Looks again in the local sources (the custom models folder and the shared model-hub cache) for\n"
      " models added since start.",
      "model_manager");
  t.async<&delete_model>(
      "delete_model",
      " Deletes a downloaded speech model's files.",
      "model_manager", "transcription_manager", "model_id");
  t.async<&delete_retired_model>(
      "delete_retired_model",
      " Deletes a retired model's files together with its unfinished download (`.partial`) and\n"
      " extraction (`.extracting`) leftovers.",
      "model_manager", "model_id");
}

}  // namespace vimse::commands
