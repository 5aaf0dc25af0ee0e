/*
 * Holds what an idle watcher needs: the timeout as a duration, a sleep that shutdown can
 * interrupt, the stop itself, and the check and unload of the model. One mutex guards the shutdown
 * flag and the thread handle; stop_and_join sets the flag and wakes the sleeper, and no function
 * here clears it again.
 */
#include "3_managers/transcription/idle.hpp"

#include "3_managers/model/model_manager.hpp"
#include "3_managers/transcription/transcription_manager.hpp"

namespace vimse {

std::optional<std::chrono::seconds> idle_limit(ModelUnloadTimeout timeout) {
  using std::chrono::seconds;
  switch (timeout) {
    case ModelUnloadTimeout::Never:
    // Neither choice has an idle period to wait out, so both give no limit.
    case ModelUnloadTimeout::Immediately: return std::nullopt;
    case ModelUnloadTimeout::Min2: return seconds(120);
    case ModelUnloadTimeout::Min5: return seconds(300);
    case ModelUnloadTimeout::Min10: return seconds(600);
    case ModelUnloadTimeout::Min15: return seconds(900);
    case ModelUnloadTimeout::Hour1: return seconds(3600);
    case ModelUnloadTimeout::Sec15: return seconds(15);
  }
  return std::nullopt;
}

std::uint64_t unix_ms(const base::Clock& clock) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().time_since_epoch()).count();
  // A wall clock set before 1970 gives 0 instead of wrapping to a huge unsigned value.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

bool IdleWatcherControl::sleep(const base::Clock& clock, base::Nanos period) {
  std::unique_lock lock(mutex_);
  if (shutdown_) return false;
  clock.wait_until(lock, wake_, clock.monotonic() + period, [&] { return shutdown_; });
  return !shutdown_;
}

void IdleWatcherControl::adopt(base::Thread thread) {
  std::lock_guard lock(mutex_);
  thread_ = std::move(thread);
}

void IdleWatcherControl::stop_and_join() {
  std::optional<base::Thread> thread;
  bool on_watcher = false;
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
    // Taking the handle out under the lock lets a second call find none and return. The join comes
    // after the lock is released, because the watcher needs the mutex to leave sleep.
    thread = std::exchange(thread_, std::nullopt);
    on_watcher = watcher_id_ == std::this_thread::get_id();
  }
  wake_.notify_all();
  if (!thread || !thread->joinable()) return;
  // A thread cannot join itself, so a stop called from the watcher lets go of the handle instead.
  if (on_watcher) {
    thread->detach();  // the watcher ends by itself right after this
    return;
  }
  try {
    thread->join();
    base::log::debug(kIdleLogTarget, "Idle watcher thread joined successfully");
  } catch (const std::exception& e) {
    base::log::warn(kIdleLogTarget, "Failed to join idle watcher thread: {}", e.what());
  }
}

bool idle_model_loaded(const TranscriptionManager& manager) {
  return manager.engine().supervisor && loaded_model_info(manager.engine()).has_value();
}

void unload_idle_model(TranscriptionManager& manager) { manager.unload_model(); }

void preload_automatic_choices(model::ModelManager& models, const std::shared_ptr<TranscriptionManager>& manager) {
  // The weak pointer keeps the listener from prolonging the manager's life; once the manager is
  // gone, a selection does nothing here.
  models.set_selection_listener([weak = std::weak_ptr<TranscriptionManager>(manager)] {
    if (auto held = weak.lock()) preload_model_in_background(held);
  });
}

}  // namespace vimse
