#pragma once
// The warm-up after a long idle time: the engine's first run after a while is slow (its worker
// and device have to wake), so one second of silence is run through it, and through the
// punctuation partner's engine when that is loaded, while the user is still speaking.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace vimse {

class TranscriptionManager;

// Idle time beyond which a live take warms the engine up.
inline constexpr std::uint64_t kWarmUpIdleMs = 60'000;

// Notes the engine's idle time before this take on the current dictation's timeline.
void record_idle_before(std::uint64_t idle_ms);

inline bool warm_up_wanted(std::uint64_t idle_ms) { return idle_ms > kWarmUpIdleMs; }

struct WarmUpOutcome {
  bool ran = false;    // the dictation engine's run succeeded
  bool marks = false;  // the partner's run succeeded
};

// The body of the warm-up thread: after a second on the manager's clock, nothing when the take was
// stopped or has no live path any more; otherwise the runs, a debug line and warm_up_ran on the
// current dictation's timeline.
std::optional<WarmUpOutcome> run_idle_warm_up(const std::shared_ptr<TranscriptionManager>& manager,
                                              const std::shared_ptr<std::atomic<bool>>& stop, std::uint64_t idle_ms);

// Starts run_idle_warm_up on a thread of its own; false when the thread could not start.
bool start_warm_up(std::shared_ptr<TranscriptionManager> manager, std::shared_ptr<std::atomic<bool>> stop,
                   std::uint64_t idle_ms);

}  // namespace vimse
