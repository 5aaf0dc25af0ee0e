#pragma once
// One running download per model id: a second start for the id waits for the first one's outcome
// instead of writing the same files beside it. Shared by the direct and the hub downloads.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "3_managers/model/model_manager.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace vimse::model {

using DownloadResult = base::Result<void, std::string>;

struct RunningDownload {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<DownloadResult> outcome;
  std::size_t joiners = 0;  // under the cancel_tokens lock

  void publish(DownloadResult result) {
    std::lock_guard lock(mutex);
    if (outcome) return;
    outcome = std::move(result);
    done.notify_all();
  }
  DownloadResult wait() {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return outcome.has_value(); });
    return *outcome;
  }
};

// Reaches the manager's running-download map for the download task.
struct DownloadStarter {
  // The download already running for the id, or none after registering `mine` as the one running.
  static std::shared_ptr<RunningDownload> join_or_register(ModelManager& manager, const std::string& id,
                                                           const std::shared_ptr<RunningDownload>& mine) {
    auto tokens = manager.cancel_tokens().lock();
    if (auto it = manager.running_downloads_.find(id); it != manager.running_downloads_.end()) {
      ++it->second->joiners;
      return it->second;
    }
    manager.running_downloads_.emplace(id, mine);
    return nullptr;
  }
  // The download running for the id, or none.
  static std::shared_ptr<RunningDownload> running(ModelManager& manager, const std::string& id) {
    auto tokens = manager.cancel_tokens().lock();
    const auto it = manager.running_downloads_.find(id);
    return it == manager.running_downloads_.end() ? nullptr : it->second;
  }
  static std::size_t joiners(ModelManager& manager, std::string_view id) {
    auto tokens = manager.cancel_tokens().lock();
    const auto it = manager.running_downloads_.find(std::string(id));
    return it == manager.running_downloads_.end() ? 0 : it->second->joiners;
  }
  static void unregister(ModelManager& manager, const std::string& id, const RunningDownload* mine) {
    auto tokens = manager.cancel_tokens().lock();
    if (auto it = manager.running_downloads_.find(id); it != manager.running_downloads_.end() && it->second.get() == mine)
      manager.running_downloads_.erase(it);
  }
};

// Ends the registration however the download ends (an abort included), so no joiner waits forever.
class RunningRegistration {
 public:
  RunningRegistration(ModelManager& manager, std::string id, std::shared_ptr<RunningDownload> running)
      : manager_(manager), id_(std::move(id)), running_(std::move(running)) {}
  RunningRegistration(const RunningRegistration&) = delete;
  RunningRegistration& operator=(const RunningRegistration&) = delete;
  ~RunningRegistration() { finish(base::err(std::string(base::kTaskAbortedText))); }

  void finish(DownloadResult result) {
    if (finished_) return;
    finished_ = true;
    DownloadStarter::unregister(manager_, id_, running_.get());
    running_->publish(std::move(result));
  }

 private:
  ModelManager& manager_;
  std::string id_;
  std::shared_ptr<RunningDownload> running_;
  bool finished_ = false;
};

// Registers the call as the id's running download, or waits for the one already running and
// gives its outcome.
base::Task<std::optional<DownloadResult>> join_running_download(ModelManager& manager, std::string model_id,
                                                               std::shared_ptr<RunningDownload> mine);

}  // namespace vimse::model
