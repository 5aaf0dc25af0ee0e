/*
 * Wakes idle engines by decoding silence while a take is live. start_warm_up detaches a thread
 * that runs run_idle_warm_up, which waits, checks that the take is still live, then decodes on its
 * own thread and, for the marks engine, on a second one beside it. The second thread is joined
 * before the outcome is logged and noted on the timeline.
 */
#include "3_managers/transcription/live/warm_up.hpp"

#include <chrono>
#include <vector>

#include "base/clock.hpp"
#include "2_tools/latency/latency.hpp"
#include "2_tools/latency/timeline_record.hpp"
#include "base/log.hpp"
#include "3_managers/transcription/log_target.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "base/thread.hpp"

namespace vimse {

namespace {

RunOptions warm_up_options() {
  RunOptions options;
  options.language = "no";
  return options;
}

// The run yields to the take's live stream: the stream's feeds have woken the worker already.
bool warm_run(const EngineHandle& engine) {
  auto heard = run_in_engine(engine.commands, engine.supervisor->generation.load(), std::vector<float>(16000, 0.0f),
                             warm_up_options(), OpenStream::Yield);
  // This refusal is expected and gets a debug line, yet the run still counts as not done.
  if (!heard && heard.error() == DecodeStopped::failed(std::string(kStreamOpenText)))
    base::log::debug(kTranscriptionLogTarget, "Warm-up left to the live stream, which has woken the engine");
  return heard.has_value();
}

}  // namespace

void record_idle_before(std::uint64_t idle_ms) {
  kvisl::latency_update(std::nullopt,
                        [&](kvisl::DictationTimeline& t) { t.idle_s_before = static_cast<double>(idle_ms) / 1000.0; });
}

std::optional<WarmUpOutcome> run_idle_warm_up(const std::shared_ptr<TranscriptionManager>& manager,
                                              const std::shared_ptr<std::atomic<bool>>& stop, std::uint64_t idle_ms) {
  manager->clock().sleep_for(std::chrono::seconds(1));
  // Taking or clearing the live feed lowers live_active, so a take that ended during the wait
  // costs no engine run and leaves warm_up_ran untouched.
  if (stop->load() || !manager->live_slots().live_active().load()) return std::nullopt;
  const auto started = std::chrono::steady_clock::now();

  std::optional<base::Thread> partner;
  std::atomic<bool> marks_ran{false};
  if (manager->marks_model_loaded()) {
    // The engine handle is fetched before the thread starts; marks_ran is borrowed from this
    // frame, so the thread must be joined before the function returns.
    auto spawned = base::spawn_thread("<unnamed>", 0, [engine = manager->marks_engine(), &marks_ran] {
      marks_ran.store(warm_run(engine));
    });
    // If the thread cannot start, the dictation engine is still warmed and marks stays false.
    if (spawned) partner = std::move(*spawned);
  }
  WarmUpOutcome outcome;
  outcome.ran = warm_run(manager->engine());
  if (partner) {
    partner->join();
    outcome.marks = marks_ran.load();
  }
  // Whole seconds here: 90,500 ms logs as 90s, while record_idle_before keeps 90.5.
  base::log::debug(kTranscriptionLogTarget, "Warm-up after {}s idle took {}ms (marks: {})", idle_ms / 1000,
                   base::ms_since(started), outcome.marks);
  kvisl::latency_update(std::nullopt, [&](kvisl::DictationTimeline& t) { t.warm_up_ran = outcome.ran; });
  return outcome;
}

bool start_warm_up(std::shared_ptr<TranscriptionManager> manager, std::shared_ptr<std::atomic<bool>> stop,
                   std::uint64_t idle_ms) {
  // The closure owns both pointers, so the manager and the stop flag outlive the caller for the
  // detached thread.
  auto spawned = base::spawn_thread("<unnamed>", 0, [manager = std::move(manager), stop = std::move(stop), idle_ms] {
    (void)run_idle_warm_up(manager, stop, idle_ms);
  });
  if (!spawned) return false;
  spawned->detach();
  return true;
}

}  // namespace vimse
