#pragma once
// When the meeting's microphone track takes silence in place of the user's voice: while «Demp
// meg» is on, while a dictation records and until 400 ms after it stopped.
#include <atomic>
#include <cstdint>
#include <functional>

namespace kvisl::mote {

// «Demp meg»: set by the mute command and the mute shortcut, turned off by every meeting start.
inline std::atomic<bool> meeting_mute_flag{false};

// What the microphone sink reads to decide; the dictation's flag and stop stamp are kept by the
// tray, in milliseconds since its reference instant plus one (0: no dictation has stopped).
struct MicMuteInputs {
  const std::atomic<bool>* mute = &meeting_mute_flag;
  const std::atomic<bool>* dictation_active = nullptr;
  const std::atomic<std::uint64_t>* dictation_stopped_at = nullptr;
  // Now, in the stamp's measure.
  std::function<std::uint64_t()> now_ms;
};

inline constexpr std::uint64_t kDictationAfterglowMs = 400;

bool mic_muted(const MicMuteInputs& inputs);

// Filled once at start-up with the tray's dictation flag and stamp, which live above this floor.
void set_dictation_signal(const std::atomic<bool>* active, const std::atomic<std::uint64_t>* stopped_at,
                          std::function<std::uint64_t()> now_ms);
// The meeting flag and the dictation signal as start-up filled it.
MicMuteInputs dictation_mute_inputs();

}  // namespace kvisl::mote
