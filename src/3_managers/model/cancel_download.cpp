#include "3_managers/model/cancel_download.hpp"

#include "base/json.hpp"
#include "base/log.hpp"
#include "3_managers/model/download/running.hpp"
#include "3_managers/model/file_state.hpp"
#include "3_managers/model/model_manager.hpp"

namespace vimse::model {

void cancel_model_download(ModelManager& manager, std::string_view model_id) {
  base::log::debug(kModelLogTarget, "ModelManager: cancel_download called for: {}", model_id);
  // The token lock and the registry lock one after the other, never together.
  std::optional<CancelToken> token;
  {
    auto tokens = manager.cancel_tokens().lock();
    if (auto it = tokens->find(std::string(model_id)); it != tokens->end()) token = it->second;
  }
  if (token) {
    token->trigger();
    base::log::info(kModelLogTarget, "Cancellation token triggered for: {}", model_id);
  } else {
    base::log::warn(kModelLogTarget, "No active download found for: {}", model_id);
  }
  {
    auto models = manager.registry().lock();
    if (auto it = models->find(std::string(model_id)); it != models->end()) it->second.is_downloading = false;
  }
  refresh_model_file_states(manager);
  manager.emit_to_pages(kModelDownloadCancelledEvent, base::json::quote(model_id));
  base::log::info(kModelLogTarget, "Download cancellation initiated for: {}", model_id);
}

base::Task<base::Result<void, std::string>> remove_beside_downloads(
    ModelManager& manager, std::string model_id, std::function<base::Result<void, std::string>()> remove) {
  // Registered as the model's running download: a download that starts now joins this removal.
  auto mine = std::make_shared<RunningDownload>();
  for (;;) {
    std::shared_ptr<RunningDownload> running = DownloadStarter::join_or_register(manager, model_id, mine);
    if (!running) break;
    cancel_model_download(manager, model_id);
    // The download answers at its next wait; its outcome is published once it has stopped writing.
    auto wait = [running] { return running->wait(); };
    (void)co_await manager.runtime().spawn_blocking(std::move(wait));
  }
  RunningRegistration registration(manager, model_id, mine);
  base::Result<void, std::string> removed = remove();
  // A download that joined was ended by the removal, as a cancel ends one.
  registration.finish(base::Result<void, std::string>{});
  co_return removed;
}

}  // namespace vimse::model
