/*
 * Decides whether the microphone is silenced, and keeps the process-wide dictation signal under a
 * mutex. Readers get a copy and evaluate it without the lock, so the atomics it points to must
 * outlive them.
 */
#include "kvisl/mote/capture/mute.hpp"

#include <mutex>

namespace kvisl::mote {
namespace {

struct Signal {
  std::mutex mutex;
  MicMuteInputs inputs;
};

Signal& signal() {
  static auto* s = new Signal;  // read by capture threads that may outlive main
  return *s;
}

}  // namespace

bool mic_muted(const MicMuteInputs& inputs) {
  if (inputs.mute != nullptr && inputs.mute->load()) return true;
  if (inputs.dictation_active != nullptr && inputs.dictation_active->load()) return true;
  if (inputs.dictation_stopped_at == nullptr || !inputs.now_ms) return false;
  const std::uint64_t stamp = inputs.dictation_stopped_at->load();
  // With a stamp of 1000 the microphone is muted through 1399 and open again at 1400.
  return stamp != 0 && inputs.now_ms() < stamp + kDictationAfterglowMs;
}

void set_dictation_signal(const std::atomic<bool>* active, const std::atomic<std::uint64_t>* stopped_at,
                          std::function<std::uint64_t()> now_ms) {
  auto& s = signal();
  std::lock_guard lock(s.mutex);
  s.inputs.dictation_active = active;
  s.inputs.dictation_stopped_at = stopped_at;
  s.inputs.now_ms = std::move(now_ms);
}

MicMuteInputs dictation_mute_inputs() {
  auto& s = signal();
  std::lock_guard lock(s.mutex);
  return s.inputs;
}

}  // namespace kvisl::mote
