// ModelManager::start_model_download: the one entry point that fetches a speech model by its id.
#include <condition_variable>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "base/debug_fmt.hpp"
#include "base/log.hpp"
#include "3_managers/model/download/progress.hpp"
#include "3_managers/model/download/resume.hpp"
#include "3_managers/model/download/running.hpp"
#include "3_managers/model/file_state.hpp"
#include "3_managers/model/model_manager.hpp"

namespace vimse::model {

namespace fs = std::filesystem;

namespace {

// Steps from the flag to the installed file; the guard has fired or been disarmed when it returns.
base::Task<DownloadResult> run_direct(ModelManager& manager, std::string model_id, UrlSource source,
                                      fs::path target, fs::path partial) {
  // From here to `disarm` each early return leaves the clean-up to the guard. The guard is built
  // straight after `begin_download`, so no error or cancel path lies between the two.
  base::CancelToken token = begin_download(model_id, manager.registry(), manager.cancel_tokens());
  DownloadGuard guard(model_id, manager.registry(), manager.cancel_tokens());

  auto transfer = download_with_resume(manager.runtime(), manager, model_id, source.url, partial, token,
                                       source.sha256, std::nullopt);
  auto outcome = co_await std::move(transfer);
  if (!outcome) co_return base::err(std::move(outcome.error()));
  // True means cancelled, which is returned as success: the caller, and a joiner that gets the
  // same outcome, can't read success as "installed". The partial file stays for a later resume.
  if (*outcome) {
    base::log::info(kDownloadLogTarget, "Download cancelled for: {}", model_id);
    co_return DownloadResult{};
  }

  std::error_code ec;
  // Both paths lie directly in the models directory, so this is a rename within one folder. If it
  // fails, the guard is still armed and the verified partial file remains.
  fs::rename(partial, target, ec);
  if (ec) co_return base::err(base::io_error_text(ec));
  guard.disarm();
  {
    auto models = manager.registry().lock();
    // Looks the id up with `find`, so an entry that left the registry during the transfer isn't
    // created again.
    if (auto it = models->find(model_id); it != models->end()) {
      it->second.is_downloaded = true;
      it->second.is_downloading = false;
      it->second.partial_size = 0;
    }
  }
  {
    // The registry lock was released at the end of the block above, so the two locks are never
    // held together here, and the event below goes out with neither held.
    auto tokens = manager.cancel_tokens().lock();
    tokens->erase(model_id);
  }
  emit_download_complete(manager, model_id);
  base::log::info(kDownloadLogTarget, "Successfully downloaded model {} to {}", model_id, target.string());
  co_return DownloadResult{};
}

base::Task<DownloadResult> start_task(ModelManager& manager, std::string model_id) {
  auto info = manager.lookup_model_info(model_id);
  if (!info) co_return base::err(fmt::format("Model not found: {}", model_id));

  if (const auto* hub = std::get_if<HuggingFaceSource>(&info->source)) {
    auto fetching = manager.download_from_hub(model_id, hub->repo_id, hub->revision, info->filename);
    co_return co_await std::move(fetching);
  }
  if (std::holds_alternative<LocalSource>(info->source))
    co_return base::err(std::string("No download source for model"));
  const UrlSource source = std::get<UrlSource>(info->source);

  const fs::path target = manager.models_dir() / info->filename;
  const fs::path partial = manager.models_dir() / (info->filename + ".partial");

  std::error_code ec;
  // The `ec` overloads don't throw; an error here reads as "not there" and the download goes
  // ahead.
  if (fs::exists(target, ec)) {
    if (fs::exists(partial, ec)) fs::remove(partial, ec);
    refresh_model_file_states(manager);
    co_return DownloadResult{};
  }

  // One writer per partial file: a second start waits for the running download's outcome.
  auto mine = std::make_shared<RunningDownload>();
  auto joining = join_running_download(manager, model_id, mine);
  // An empty optional means this call registered itself and must do the download; a value is the
  // other call's outcome.
  if (auto joined = co_await std::move(joining)) co_return std::move(*joined);
  // Built only after registering. If the coroutine is destroyed during the await below, its
  // destructor publishes the aborted text to the joiners.
  RunningRegistration registration(manager, model_id, mine);
  auto direct = run_direct(manager, model_id, source, target, partial);
  DownloadResult result = co_await std::move(direct);
  registration.finish(result);
  co_return result;
}

}  // namespace

base::Task<std::optional<DownloadResult>> join_running_download(ModelManager& manager, std::string model_id,
                                                               std::shared_ptr<RunningDownload> mine) {
  auto running = DownloadStarter::join_or_register(manager, model_id, mine);
  if (!running) co_return std::nullopt;
  base::log::info(kDownloadLogTarget, "Download of {} already running; waiting for it", model_id);
  // `wait` blocks its thread, so it runs on the blocking pool. The captured pointer keeps the
  // record alive after the first call unregisters it.
  auto wait = [running] { return running->wait(); };
  auto joined = co_await manager.runtime().spawn_blocking(std::move(wait));
  // The outer error concerns the waiting task itself; the download's own failure is inside the
  // value.
  if (!joined) co_return DownloadResult(base::err(std::string(joined.error().text())));
  co_return std::move(*joined);
}

std::size_t ModelManager::download_joiners(std::string_view model_id) {
  return DownloadStarter::joiners(*this, model_id);
}

base::Task<DownloadResult> ModelManager::start_model_download(std::string model_id) {
  return start_task(*this, std::move(model_id));
}

}  // namespace vimse::model
