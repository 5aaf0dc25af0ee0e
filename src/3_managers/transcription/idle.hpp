#pragma once
// Idle unload and background preload. The idle watcher unloads the model when it has not been used
// for the time the setting model_unload_timeout gives; the preload loads the selected model ahead
// of need on a thread of its own.
//
// The watcher holds only a weak reference to its manager, so the manager's last owner really is
// the last, and the manager's end wakes the watcher's sleep at once and joins it.
//
// Both are templates over the manager so that tests drive them with a light stand-in; a manager
// type offers read_settings(), last_activity_ms(), background_jobs_pending(), load_gate(),
// reload_wanted() and load_transcription_model(id), and the free functions
// idle_model_loaded(manager) and unload_idle_model(manager) are found beside it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "3_managers/transcription/log_target.hpp"
#include "1_ground/settings/settings.hpp"
#include "base/thread.hpp"

namespace vimse {

inline constexpr std::string_view kIdleLogTarget = "vimse_app_lib::managers::transcription::idle";

// The idle limit of a setting; none for never and immediately (the latter unloads after each use).
std::optional<std::chrono::seconds> idle_limit(ModelUnloadTimeout timeout);

struct IdleWatcherOptions {
  const base::Clock* clock = nullptr;  // the system's when unset
  base::Nanos period = std::chrono::seconds(10);
  // Whether the recording manager reports a recording.
  std::function<bool()> is_recording;
  // After every cycle (tests follow the watcher with it).
  std::function<void()> after_cycle;
};

// The watcher thread and the signal that ends it.
class IdleWatcherControl {
 public:
  // Sleeps one period on `clock`; false once the end was signalled.
  bool sleep(const base::Clock& clock, base::Nanos period);
  // Signals the end and joins the thread (detaches it when called on the watcher itself, which
  // happens when the watcher held the last reference for a moment).
  void stop_and_join();
  void adopt(base::Thread thread);
  void note_watcher_thread() {
    std::lock_guard lock(mutex_);
    watcher_id_ = std::this_thread::get_id();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool shutdown_ = false;
  std::thread::id watcher_id_;
  std::optional<base::Thread> thread_;
};

std::uint64_t unix_ms(const base::Clock& clock);

// One cycle of the watcher: keeps the model marked in use while a recording or a background job
// runs, and unloads it once it was idle for longer than the limit.
template <class M>
void idle_watcher_cycle(M& manager, const IdleWatcherOptions& options, const base::Clock& clock) {
  const ModelUnloadTimeout timeout = manager.read_settings().model_unload_timeout;
  if (timeout == ModelUnloadTimeout::Immediately) return;
  const std::uint64_t now = unix_ms(clock);
  if ((options.is_recording && options.is_recording()) || manager.background_jobs_pending().load()) {
    manager.last_activity_ms().store(now);
    return;
  }
  const auto limit = idle_limit(timeout);
  if (!limit) return;
  const std::uint64_t last = manager.last_activity_ms().load();
  const std::uint64_t idle = now > last ? now - last : 0;
  if (idle <= static_cast<std::uint64_t>(limit->count()) * 1000) return;
  if (!idle_model_loaded(manager)) return;
  base::log::info(kTranscriptionLogTarget, "Model idle for {}s (limit: {}s), unloading", idle / 1000, limit->count());
  const auto started = std::chrono::steady_clock::now();
  unload_idle_model(manager);
  base::log::info(kTranscriptionLogTarget, "Model unloaded due to inactivity (took {}ms)", base::ms_since(started));
}

template <class M>
void run_idle_watcher(std::weak_ptr<M> manager, std::shared_ptr<IdleWatcherControl> control,
                      IdleWatcherOptions options) {
  control->note_watcher_thread();
  base::log::debug(kIdleLogTarget, "Idle watcher thread started");
  const base::Clock& clock = options.clock ? *options.clock : base::system_clock();
  while (control->sleep(clock, options.period)) {
    auto held = manager.lock();
    if (!held) break;
    idle_watcher_cycle(*held, options, clock);
    held.reset();
    if (options.after_cycle) options.after_cycle();
  }
  base::log::debug(kIdleLogTarget, "Idle watcher thread shutting down gracefully");
}

// Starts the watcher of `manager` on an unnamed thread; `control` ends it.
template <class M>
void start_idle_watcher(const std::shared_ptr<M>& manager, const std::shared_ptr<IdleWatcherControl>& control,
                        IdleWatcherOptions options) {
  auto spawned = base::spawn_thread("<unnamed>", 0, [weak = std::weak_ptr<M>(manager), control, options] {
    run_idle_watcher<M>(weak, control, options);
  });
  if (!spawned) {
    base::log::error(kTranscriptionLogTarget, "Failed to start the idle watcher: {}", spawned.error().message());
    return;
  }
  control->adopt(std::move(*spawned));
}

// The preload thread's body: loads the selected model, then opens the load gate whatever happened.
template <class M>
void run_preload(std::shared_ptr<M> manager, bool reload_was_wanted) {
  struct OpenGate {
    M& m;
    ~OpenGate() { m.load_gate().end(); }
  } open{*manager};
  if (reload_was_wanted) manager->reload_wanted().store(false);
  const std::string model = manager->read_settings().selected_model;
  if (auto loaded = manager->load_transcription_model(model); !loaded)
    base::log::error(kTranscriptionLogTarget, "Failed to load model: {}", loaded.error());
}

// Returns at once; loads the selected model on a new thread unless a load runs or (without a
// wanted reload) a model is loaded.
template <class M>
void preload_model_in_background(const std::shared_ptr<M>& manager) {
  const bool reload = manager->reload_wanted().load();
  if (!reload && idle_model_loaded(*manager)) return;
  if (!manager->load_gate().try_begin()) return;
  auto spawned = base::spawn_thread("<unnamed>", 0, [manager, reload] { run_preload<M>(manager, reload); });
  if (spawned) {
    spawned->detach();
    return;
  }
  base::log::error(kTranscriptionLogTarget, "Failed to start the model preload: {}", spawned.error().message());
  manager->load_gate().end();
}

class TranscriptionManager;
bool idle_model_loaded(const TranscriptionManager& manager);
void unload_idle_model(TranscriptionManager& manager);

namespace model {
class ModelManager;
}
// Every later choice of the automatic model selection (after onboarding, a rescan or a deletion)
// is preloaded by `manager`, held weakly so the listener does not keep it alive.
void preload_automatic_choices(model::ModelManager& models, const std::shared_ptr<TranscriptionManager>& manager);

}  // namespace vimse
