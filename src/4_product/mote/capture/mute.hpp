#pragma once
// When the meeting's microphone track takes silence in place of the user's voice: while «Demp
// meg» is on, while a dictation records and until 400 ms after it stopped.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "base/clock.hpp"

namespace kvisl::mote {

// «Demp meg»: set by the mute command and the mute shortcut, turned off by every meeting start;
// change it through set_meeting_mute, which keeps its timeline.
inline std::atomic<bool> meeting_mute_flag{false};

// When «Demp meg» went on and off: a block is muted by the instant it was heard, not by when a
// starved recorder delivers it.
class MuteTimeline {
 public:
  // From `at` on the mute is `on`; a start passes `fresh` to forget what came before.
  void set(bool on, base::Instant at, bool fresh = false);
  bool at(base::Instant when) const;

 private:
  mutable std::mutex mutex_;
  bool before_ = false;
  std::deque<std::pair<base::Instant, bool>> changes_;
};
MuteTimeline& meeting_mute_timeline();

// Sets «Demp meg» now, on the flag and on its timeline; `fresh` at a meeting's start.
void set_meeting_mute(bool on, bool fresh = false);

// What the microphone sink reads to decide; the dictation's flag and stop stamp are kept by the
// tray, in milliseconds since its reference instant plus one (0: no dictation has stopped).
struct MicMuteInputs {
  const std::atomic<bool>* mute = &meeting_mute_flag;
  const std::atomic<bool>* dictation_active = nullptr;
  const std::atomic<std::uint64_t>* dictation_stopped_at = nullptr;
  // Now, in the stamp's measure.
  std::function<std::uint64_t()> now_ms;
  // When set, the meeting mute is read at the block's capture instant from here instead of `mute`.
  const MuteTimeline* timeline = nullptr;
};

inline constexpr std::uint64_t kDictationAfterglowMs = 400;

// Muted now, or for the meeting mute at `heard` when the inputs have a timeline.
bool mic_muted(const MicMuteInputs& inputs, std::optional<base::Instant> heard = std::nullopt);

// Filled once at start-up with the tray's dictation flag and stamp, which live above this floor.
void set_dictation_signal(const std::atomic<bool>* active, const std::atomic<std::uint64_t>* stopped_at,
                          std::function<std::uint64_t()> now_ms);
// The meeting flag and the dictation signal as start-up filled it.
MicMuteInputs dictation_mute_inputs();

}  // namespace kvisl::mote
