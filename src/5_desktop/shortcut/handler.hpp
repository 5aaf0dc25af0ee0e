#pragma once
// Where every press and release of a registered shortcut ends, whichever keyboard back end saw
// it: the dictation bindings go to the coordinator, the meeting mute binding toggles the mute,
// every other binding runs its entry of the action map. Also keeps the cancel binding registered
// only while a dictation is active, and registers a binding with the active keyboard back end.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "platform/foreground.hpp"
#include "4_product/mote/capture/mute.hpp"
#include "base/result.hpp"
#include "1_ground/settings/settings.hpp"
#include "5_desktop/shortcut/shortcut_service.hpp"  // declares register_shortcut and unregister_shortcut

namespace shell {
class App;
}

namespace vimse {

// Set by dictation start once the recording runs, cleared by the cancellation and at the end of a
// dictation; `sync_cancel_shortcut` makes the cancel binding's registration follow it.
inline std::atomic<bool> cancel_shortcut_wanted{false};

// Whether the cancel binding is registered; under its own lock, which serialises the syncs.
struct CancelShortcutRegistration {
  std::mutex mutex;
  bool registered = false;
};
CancelShortcutRegistration& cancel_shortcut_registration();
bool cancel_shortcut_registered();

// «Demp meg»: while set, the meeting microphone capture writes silence.
using kvisl::mote::meeting_mute_flag;

inline constexpr std::string_view kVimseKeysNotInitialized = "VimseKeysState not initialized";

// When the keyboard hook saw a key, and the window in front then.
struct HookMoment {
  base::Instant at;
  std::optional<platform::ForegroundWindow> front;
};

// Runs on the back end's delivery thread. With `moment` a dictation key counts from when the hook
// saw it; without, from now.
void handle_shortcut(shell::App& app, const std::string& binding_id, const std::string& shortcut, bool pressed,
                     std::optional<HookMoment> moment = std::nullopt);

// Starts a task on the shared runtime that registers or unregisters the cancel binding to match
// `cancel_shortcut_wanted`; returns at once. The last state of the flag always wins.
void sync_cancel_shortcut(shell::App& app);
// The task's body, run on the caller's thread.
void sync_cancel_shortcut_now(shell::App& app);

}  // namespace vimse
