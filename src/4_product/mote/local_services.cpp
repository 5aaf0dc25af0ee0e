/*
 * Collects what a meeting transcription needs from the running application, and runs a piece of
 * work on a model server that is started for it and stopped afterwards.
 */
#include "4_product/mote/local_services.hpp"

#include "shell/application.hpp"
#include "1_ground/env/resource_dir.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace kvisl::mote {

std::optional<vimse::meeting::MeetingServices> meeting_services(shell::App& app) {
  auto managed = app.try_state<std::shared_ptr<vimse::TranscriptionManager>>();
  // The state may be unregistered or hold a null pointer; both mean that there are no services.
  if (!managed || !*managed) return std::nullopt;
  const std::shared_ptr<vimse::TranscriptionManager>& manager = *managed;
  vimse::meeting::MeetingServices services;
  // The settings are read at each call and not copied once, so a change made later is seen by the
  // next call.
  services.read_settings = [] { return vimse::read_app_settings(); };
  // The model manager lives as long as the transcription manager that holds it.
  services.models = std::shared_ptr<vimse::model::ModelManager>(manager, &manager->models());
  services.resources = vimse::resources_beside_executable();
  services.engines = manager->engine_options();
  services.text_settings = [] { return std::optional<TextSettings>(vimse::read_app_settings().kvisl.text); };
  return services;
}

bool run_on_minutes_server(const SidecarConfig& model, const std::function<void(const std::shared_ptr<Sidecar>&)>& work) {
  const std::shared_ptr<Sidecar> server = minutes_sidecar();
  start_model_server_thread(server, model);
  const bool ready = wait_for_sidecar_ready(*server, kMinutesServerReady);
  if (ready) work(server);
  // Also reached when the wait ran out, so a server that is still starting is not left running.
  // The result was taken before this and tells whether `work` was run, not how it went.
  stop_sidecar(*server);
  return ready;
}

}  // namespace kvisl::mote
