// The job queue as the application runs it: its environment read from the managed state and the
// default cloud path. Its page commands are in commands/transcription_job_commands.cpp.
#include "8_startup/startup/job_app.hpp"

#include <fmt/core.h>

#include "6_dictation/actions/dictation_context.hpp"
#include "6_dictation/actions/post_process.hpp"
#include "shell/application.hpp"
#include "1_ground/bindings/app_events.hpp"
#include "1_ground/env/resource_dir.hpp"
#include "4_product/sky/jobs_cloud.hpp"
#include "base/log.hpp"
#include "3_managers/history/history_ops.hpp"
#include "3_managers/transcription/take.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "3_managers/transcription_jobs/job_queue.hpp"
#include "base/runtime.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "5_desktop/tray/dictation_wait.hpp"
#include "5_desktop/tray/tray_state.hpp"

namespace vimse::transcription_jobs {

namespace {

// A tray state that is missing or managed as null counts as not dictating, so a job is never held
// up by a tray that does not exist. The state is read under its lock.
bool tray_dictating(shell::App& app) {
  auto managed = app.try_state<tray::ManagedTrayState>();
  if (!managed || !*managed) return false;
  return tray::lock_tray_state(**managed)->dictation_recording();
}

// Waits out a dictation, then sends the audio to the cloud with the signed-in account's client.
CloudJobText cloud_text(shell::App& app, std::span<const float> samples, const std::atomic<bool>& cancel) {
  // A false wait returns a success that holds no text, which the caller can tell apart from both
  // an error code and a finished text.
  if (!history::wait_while_dictating(app, cancel)) return std::optional<std::string>();
  ::kvisl::sky::refresh_access_token_blocking(app);
  // Fetched only after the blocking token refresh, so the client comes from the sign-in as that
  // refresh left it. No usable sign-in ends the job here with an error code, before any audio is
  // sent.
  auto client = ::kvisl::sky::signed_in_sky_client(app);
  if (!client) return base::err(::kvisl::sky::sky_error_code(client.error()));
  auto text = ::kvisl::sky::sky_job_text(*client, samples, base::shared_runtime());
  if (!text) return base::err(::kvisl::sky::sky_error_code(text.error()));
  return std::optional<std::string>(std::move(*text));
}

// Ready means either that the engine holds a loaded model or that the selected one resolves to a
// path. Nothing loaded and an empty selection gives false; nothing loaded but a selection that
// resolves gives true, and nothing is loaded to find out.
bool local_model_ready(const std::shared_ptr<TranscriptionManager>& manager) {
  if (!manager) return false;
  if (loaded_model_info(manager->engine())) return true;
  const std::string selected = manager->read_selected_model();
  return !selected.empty() && resolve_model_path(manager->models(), selected).has_value();
}

// The callbacks keep `app` by reference, so it must outlive the queue and its worker. `history`
// and `manager` are filled first because later lambdas copy those pointers as they stand: one that
// is null here stays null for those lambdas, even if it is managed afterwards.
JobQueueEnv env_from_app(shell::App& app) {
  JobQueueEnv env;
  if (auto history = app.try_state<std::shared_ptr<history::HistoryManager>>()) env.history = *history;
  if (auto manager = app.try_state<std::shared_ptr<TranscriptionManager>>()) env.manager = *manager;
  env.events = bindings::app_event_sink(app);
  if (auto registry = bindings::app_event_registry(app)) env.registry = registry;
  env.dictating = [&app] { return tray_dictating(app); };
  env.sync_tray = [&app] { tray::sync_tray(app); };
  env.product_settings = [] { return read_app_settings().kvisl; };
  env.local_model_ready = [manager = env.manager] { return local_model_ready(manager); };
  env.last_dictation_audio = [history = env.history]() -> std::optional<std::pair<std::vector<std::int16_t>, std::int64_t>> {
    if (!history) return std::nullopt;
    // The lock is held until the return, so the samples and the history id are copied from the
    // same take.
    auto kept = history->kept_take().lock();
    if (!*kept) return std::nullopt;
    return std::make_pair((*kept)->samples, (*kept)->history_id);
  };
  env.post_process = [&app](const std::string& text, bool requested) {
    JobPostProcessed out;
    // Blocks the calling thread until the spawned work ends, which also keeps `text` valid for it.
    // If the join yields nothing, `out` is returned as constructed.
    auto joined = std::move(base::shared_runtime().spawn(actions::post_process_transcript(app, text, requested))).wait();
    if (joined) {
      out.text = std::move(joined->post_processed);
      out.prompt = std::move(joined->prompt);
    }
    return out;
  };
  env.cloud = [&app](std::span<const float> samples, const std::atomic<bool>& cancel) {
    return cloud_text(app, samples, cancel);
  };
  env.resources = resources_beside_executable();
  // A retry's text passes the text stage a dictation passes, with the same settings.
  env.text_settings = [&app] { return actions::dictation_take_services(app)->text_settings(); };
  return env;
}

}  // namespace

// Both `manage` calls share one object, so a lookup by either type reaches the same queue.
std::shared_ptr<TranscriptionJobQueue> create_transcription_job_queue(shell::App& app) {
  auto queue = std::make_shared<TranscriptionJobQueue>(env_from_app(app));
  app.manage(queue);
  app.manage(std::static_pointer_cast<transcription::TranscriptionJobs>(queue));
  // Runs before the worker thread exists, so the two cannot compete for the queue.
  queue->resume_unfinished_files();
  auto worker = start_transcription_job_worker(queue);
  if (!worker) base::panic("Failed to start the transcription job thread");
  // Nothing joins the worker after this, so whatever the environment's callbacks refer to, `app`
  // above all, must last as long as it runs.
  worker->detach();
  return queue;
}

}  // namespace vimse::transcription_jobs
