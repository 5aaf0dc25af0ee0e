#pragma once
// The tray's record in the managed state. Only what its readers need so far is here: the dictation
// phase the icon shows; the menu state and the sync join it with the tray itself.
#include <cstdint>
#include <memory>

#include "poison.hpp"

namespace vimse::tray {

enum class TrayPhase : std::uint8_t { Idle = 0, Recording = 1, Transcribing = 2 };

struct TrayState {
  TrayPhase phase = TrayPhase::Idle;
  // A dictation's microphone is open.
  bool dictation_recording() const { return phase == TrayPhase::Recording; }
};

using TrayStateLock = base::PoisonMutex<TrayState>;
// How the managed state holds it: one lock per process, shared by reference.
using ManagedTrayState = std::shared_ptr<TrayStateLock>;

// Takes the tray state's lock; a lock left poisoned is taken all the same (logged once per
// recovery) rather than failing the caller.
TrayStateLock::Guard lock_tray_state(TrayStateLock& state);

}  // namespace vimse::tray
