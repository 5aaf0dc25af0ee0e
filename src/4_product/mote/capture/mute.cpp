/*
 * Decides whether a microphone block is to be silenced. set_meeting_mute writes both a flag and a
 * timeline of changes; mic_muted asks the timeline when it is given a capture instant and the flag
 * otherwise, then looks at the dictation signal. dictation_mute_inputs copies that signal, so
 * set_dictation_signal has to run first: a copy keeps the pointers it was made with.
 */
#include "4_product/mote/capture/mute.hpp"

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

// A meeting's mute switches are few; the oldest past this many only set what came before.
constexpr std::size_t kKeptChanges = 256;

void MuteTimeline::set(bool on, base::Instant at, bool fresh) {
  std::lock_guard lock(mutex_);
  if (fresh) {
    changes_.clear();
    // A fresh start ignores `at`: with the list empty, before_ answers for every instant, earlier
    // ones too.
    before_ = on;
    return;
  }
  changes_.emplace_back(at, on);
  while (changes_.size() > kKeptChanges) {
    // The dropped change's value becomes the answer for instants before the new front.
    before_ = changes_.front().second;
    changes_.pop_front();
  }
}

bool MuteTimeline::at(base::Instant when) const {
  std::lock_guard lock(mutex_);
  bool on = before_;
  for (const auto& [instant, value] : changes_) {
    // Relies on changes being added in time order: with on at 10 and off at 20, 15 gives on and 20
    // gives off.
    if (instant > when) break;
    on = value;
  }
  return on;
}

MuteTimeline& meeting_mute_timeline() {
  static auto* timeline = new MuteTimeline;  // read by capture threads that may outlive main
  return *timeline;
}

void set_meeting_mute(bool on, bool fresh) {
  meeting_mute_flag.store(on);
  meeting_mute_timeline().set(on, base::system_clock().monotonic(), fresh);
}

bool mic_muted(const MicMuteInputs& inputs, std::optional<base::Instant> heard) {
  if (inputs.timeline != nullptr && heard) {
    if (inputs.timeline->at(*heard)) return true;
  } else if (inputs.mute != nullptr && inputs.mute->load()) {
    return true;
  }
  if (inputs.dictation_active != nullptr && inputs.dictation_active->load()) return true;
  if (inputs.dictation_stopped_at == nullptr || !inputs.now_ms) return false;
  const std::uint64_t stamp = inputs.dictation_stopped_at->load();
  // A stop stamped 5000 still mutes at 5399 and no longer at 5400.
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
  MicMuteInputs inputs = s.inputs;
  inputs.timeline = &meeting_mute_timeline();
  return inputs;
}

}  // namespace kvisl::mote
