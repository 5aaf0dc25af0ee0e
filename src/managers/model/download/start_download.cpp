// ModelManager::start_model_download: the one entry point that fetches a speech model by its id.
#include <condition_variable>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "debug_fmt.hpp"
#include "log.hpp"
#include "managers/model/download/progress.hpp"
#include "managers/model/download/resume.hpp"
#include "managers/model/file_state.hpp"
#include "managers/model/model_manager.hpp"

namespace vimse::model {

namespace fs = std::filesystem;

using DownloadResult = base::Result<void, std::string>;

// The outcome of one running download, shared by the start that performs it and the starts that
// wait for it. Each holds a shared_ptr, so it outlives its entry in the manager's map.
struct RunningDownload {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<DownloadResult> outcome;
  std::size_t joiners = 0;  // under the cancel_tokens lock

  void publish(DownloadResult result) {
    std::lock_guard lock(mutex);
    // The first outcome stands; a later one is dropped.
    if (outcome) return;
    outcome = std::move(result);
    done.notify_all();
  }
  DownloadResult wait() {
    std::unique_lock lock(mutex);
    // The predicate covers an outcome published before the wait began as well as spurious
    // wake-ups.
    done.wait(lock, [&] { return outcome.has_value(); });
    // Returned as a copy, because several joiners may read the same outcome.
    return *outcome;
  }
};

// Reaches the manager's running-download map for the download task.
struct DownloadStarter {
  // The download already running for the id, or none after registering `mine` as the one running.
  static std::shared_ptr<RunningDownload> join_or_register(ModelManager& manager, const std::string& id,
                                                           const std::shared_ptr<RunningDownload>& mine) {
    // The cancel_tokens lock also guards running_downloads_. Search and insertion happen under one
    // hold of it, so two simultaneous starts cannot both register for the same id.
    auto tokens = manager.cancel_tokens().lock();
    if (auto it = manager.running_downloads_.find(id); it != manager.running_downloads_.end()) {
      ++it->second->joiners;
      return it->second;
    }
    manager.running_downloads_.emplace(id, mine);
    return nullptr;
  }
  static std::size_t joiners(ModelManager& manager, std::string_view id) {
    auto tokens = manager.cancel_tokens().lock();
    const auto it = manager.running_downloads_.find(std::string(id));
    return it == manager.running_downloads_.end() ? 0 : it->second->joiners;
  }
  static void unregister(ModelManager& manager, const std::string& id, const RunningDownload* mine) {
    auto tokens = manager.cancel_tokens().lock();
    // Comparing the pointer makes sure a download removes its own registration and not that of
    // another download with the same id.
    if (auto it = manager.running_downloads_.find(id); it != manager.running_downloads_.end() && it->second.get() == mine)
      manager.running_downloads_.erase(it);
  }
};

namespace {

// Ends the registration however the download ends (an abort included), so no joiner waits forever.
class RunningRegistration {
 public:
  RunningRegistration(ModelManager& manager, std::string id, std::shared_ptr<RunningDownload> running)
      : manager_(manager), id_(std::move(id)), running_(std::move(running)) {}
  RunningRegistration(const RunningRegistration&) = delete;
  RunningRegistration& operator=(const RunningRegistration&) = delete;
  // Has no effect after finish(); otherwise the joiners receive the aborted text as their error.
  ~RunningRegistration() { finish(base::err(std::string(base::kTaskAbortedText))); }

  void finish(DownloadResult result) {
    if (finished_) return;
    finished_ = true;
    // Unregistered before publishing, so a start that arrives after the outcome is out begins its
    // own download instead of joining a finished one.
    DownloadStarter::unregister(manager_, id_, running_.get());
    running_->publish(std::move(result));
  }

 private:
  ModelManager& manager_;
  std::string id_;
  std::shared_ptr<RunningDownload> running_;
  bool finished_ = false;
};

// Steps from the flag to the installed file; the guard has fired or been disarmed when it returns.
base::Task<DownloadResult> run_direct(ModelManager& manager, std::string model_id, UrlSource source,
                                      fs::path target, fs::path partial) {
  {
    // Each lock in this function sits in its own short scope, so the registry and the tokens are
    // never locked together here and neither lock is held across the co_await.
    auto models = manager.registry().lock();
    if (auto it = models->find(model_id); it != models->end()) it->second.is_downloading = true;
  }
  base::CancelToken token;
  {
    auto tokens = manager.cancel_tokens().lock();
    (*tokens)[model_id] = token;
  }
  // Created once the flag and the token are in place, so that the early returns below leave their
  // clean-up to it.
  DownloadGuard guard(model_id, manager.registry(), manager.cancel_tokens());

  auto transfer = download_with_resume(manager.runtime(), manager, model_id, source.url, partial, token,
                                       source.sha256, std::nullopt);
  auto outcome = co_await std::move(transfer);
  if (!outcome) co_return base::err(std::move(outcome.error()));
  // A true value means cancelled. That counts as success, so joiners get success too although no
  // file was installed; callers cannot take success as proof that the model is there.
  if (*outcome) {
    base::log::info(kDownloadLogTarget, "Download cancelled for: {}", model_id);
    co_return DownloadResult{};
  }

  std::error_code ec;
  // Both paths lie in models_dir, so the finished file appears under its final name in one step.
  // start_task relies on this, since it takes an existing target as installed.
  fs::rename(partial, target, ec);
  if (ec) co_return base::err(base::io_error_text(ec));
  // Disarmed after the rename has succeeded, so a failed rename still goes through the guard. From
  // here on, this function clears the flag and the token itself.
  guard.disarm();
  {
    auto models = manager.registry().lock();
    if (auto it = models->find(model_id); it != models->end()) {
      it->second.is_downloaded = true;
      it->second.is_downloading = false;
      it->second.partial_size = 0;
    }
  }
  {
    auto tokens = manager.cancel_tokens().lock();
    tokens->erase(model_id);
  }
  // Sent last, so a listener that asks the manager already finds the model marked as downloaded.
  emit_download_complete(manager, model_id);
  base::log::info(kDownloadLogTarget, "Successfully downloaded model {} to {}", model_id, target.string());
  co_return DownloadResult{};
}

// Checks that the model can be fetched, then either joins the running download for the id or
// registers and runs a new one.
base::Task<DownloadResult> start_task(ModelManager& manager, std::string model_id) {
  auto info = manager.lookup_model_info(model_id);
  if (!info) co_return base::err(fmt::format("Model not found: {}", model_id));

  if (std::holds_alternative<HuggingFaceSource>(info->source))
    co_return base::err(std::string("Downloads from the model hub are not available in this build"));
  if (std::holds_alternative<LocalSource>(info->source))
    co_return base::err(std::string("No download source for model"));
  // std::get throws for any other alternative, so a further kind of source needs its own check
  // above.
  const UrlSource source = std::get<UrlSource>(info->source);

  const fs::path target = manager.models_dir() / info->filename;
  const fs::path partial = manager.models_dir() / (info->filename + ".partial");

  std::error_code ec;
  // An installed model needs no transfer: a leftover partial file is removed, the file states are
  // refreshed and the call succeeds.
  if (fs::exists(target, ec)) {
    if (fs::exists(partial, ec)) fs::remove(partial, ec);
    refresh_model_file_states(manager);
    co_return DownloadResult{};
  }

  // One writer per partial file: a second start waits for the running download's outcome.
  auto mine = std::make_shared<RunningDownload>();
  if (auto running = DownloadStarter::join_or_register(manager, model_id, mine)) {
    base::log::info(kDownloadLogTarget, "Download of {} already running; waiting for it", model_id);
    auto wait = [running] { return running->wait(); };
    // wait() blocks its thread, so it runs on the blocking pool. The lambda's shared_ptr keeps the
    // outcome alive after the other start has unregistered.
    auto joined = co_await manager.runtime().spawn_blocking(std::move(wait));
    if (!joined) co_return base::err(std::string(joined.error().text()));
    co_return std::move(*joined);
  }
  // Created after join_or_register has stored `mine`; from here each way out of the coroutine, its
  // destruction included, ends the registration.
  RunningRegistration registration(manager, model_id, mine);
  auto direct = run_direct(manager, model_id, source, target, partial);
  DownloadResult result = co_await std::move(direct);
  registration.finish(result);
  co_return result;
}

}  // namespace

// Counts the waiting starts, not the one doing the work: three starts of one id give 2. Without a
// running download the answer is 0.
std::size_t ModelManager::download_joiners(std::string_view model_id) {
  return DownloadStarter::joiners(*this, model_id);
}

// The coroutine keeps a reference to this manager, which must therefore outlive the returned task.
base::Task<DownloadResult> ModelManager::start_model_download(std::string model_id) {
  return start_task(*this, std::move(model_id));
}

}  // namespace vimse::model
