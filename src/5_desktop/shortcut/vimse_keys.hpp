#pragma once
// The own keyboard hook's shortcut back end: one manager thread owns every registration, keeps a
// listener running (starting it again when it fails or stops), turns the listener's key events
// into presses and releases of bindings for handle_shortcut, and reports stray keys typed while a
// dictation key is held to the coordinator. Registration and unregistration reach the thread as
// commands with a one-shot reply. The key-recording loop beside it reports raw keys to the
// settings page while the user records a new shortcut.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "platform/foreground.hpp"
#include "hotkey.hpp"
#include "listener/listener.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"
#include "1_ground/settings/settings.hpp"
#include "base/thread.hpp"
#include "base/wakeup.hpp"

namespace shell {
class App;
}

namespace vimse {

// The manager holds a running listener (read by the dictation-key guard).
inline std::atomic<bool> keys_listener_running{false};
// A dictation binding is the Fn key alone; and whether it ever was (never cleared).
inline std::atomic<bool> fn_key_is_dictation_shortcut{false};
inline std::atomic<bool> fn_key_was_dictation_shortcut{false};

// Called on the manager thread for every Return or keypad Enter press. Empty by default: the
// correction watch installs its signal here once it exists.
void set_enter_signal_hook(std::function<void()> hook);

using KeysReply = base::Result<void, std::string>;

struct KeysCommand {
  enum class Kind : std::uint8_t { Register, Unregister, Shutdown };
  Kind kind = Kind::Shutdown;
  std::string binding_id;
  std::string hotkey_string;        // Register only
  base::Sender<KeysReply> reply;    // one answer; none for Shutdown
};

struct VimseKeysState {
  base::PoisonMutex<base::Sender<KeysCommand>> command_sender;
  // Rung after every command sent: the manager waits on it and on its listener together.
  std::shared_ptr<base::Wakeup> wakeup = std::make_shared<base::Wakeup>();
  // The key-recording mode of the shortcut editor. The recording thread shares the listener with
  // this slot and waits on it without the slot's lock, so a stop never waits behind it.
  base::PoisonMutex<std::shared_ptr<vimse_keys::KeyListener>> recording_listener;
  base::PoisonMutex<std::optional<std::string>> recording_binding_id;
  std::atomic<bool> recording_mode_on{false};
  // The one lock that a recording starts and ends under, so that at most one runs: the flag of
  // the running recording's thread (none while none runs) and the recording threads' handles,
  // which a start clears of those that have ended. Nothing waits for a recording thread while
  // holding it.
  struct RecordingSession {
    std::shared_ptr<std::atomic<bool>> running;
    std::vector<base::Thread> threads;
  };
  base::PoisonMutex<RecordingSession> recording_session;
  base::Thread manager_thread;
};

// The managed handle, or null.
std::shared_ptr<VimseKeysState> vimse_keys_state(const shell::App& app);

// The clock of the manager's waits and of the recording's time limit; tests install their own
// before the back end starts.
void set_vimse_keys_clock(const base::Clock* clock);
const base::Clock& vimse_keys_clock();

// Part of a listener event the manager reads: kind 0 a key, 1 a change of the modifier state.
struct RawKeyEvent {
  std::uint32_t kind = 0;
  vimse_keys::Modifiers modifiers;
  bool key_down = false;
  std::optional<vimse_keys::Key> key;
  // When the hook saw it, and the window in front as the manager took it.
  base::Instant at{};
  std::optional<platform::ForegroundWindow> front;
};
RawKeyEvent raw_key_event(const vimse_keys::KeyEvent& event);

// The manager thread's body: serves `commands` until Shutdown or until every sender is gone. It
// waits on `wakeup` (rung by the senders of commands and by its listener) in place of polling.
void run_keys_manager(shell::App& app, base::Receiver<KeysCommand> commands,
                      std::shared_ptr<base::Wakeup> wakeup = std::make_shared<base::Wakeup>());

base::Result<void, std::string> register_via_manager(VimseKeysState& state, const ShortcutBinding& binding);
base::Result<void, std::string> unregister_via_manager(shell::App& app, const ShortcutBinding& binding);
// The names the rest of the back end knows them by.
inline base::Result<void, std::string> register_vimse_keys_shortcut(VimseKeysState& state,
                                                                    const ShortcutBinding& binding) {
  return register_via_manager(state, binding);
}
inline base::Result<void, std::string> unregister_vimse_keys_shortcut(shell::App& app, const ShortcutBinding& binding) {
  return unregister_via_manager(app, binding);
}

// Brings the back end up: the manager thread, then every initial binding. The error when the
// manager thread cannot be created.
base::Result<void, std::string> init_vimse_keys_shortcuts(shell::App& app);

// ---- key recording

// The recording time limit.
inline constexpr base::Nanos kKeyRecordingLimit = std::chrono::seconds(60);

struct VimseKeysEvent {
  std::vector<std::string> modifiers;
  std::optional<std::string> key;
  bool is_key_down = false;
  std::string hotkey_string;
  friend bool operator==(const VimseKeysEvent&, const VimseKeysEvent&) = default;
};
VimseKeysEvent vimse_keys_event_of(const vimse_keys::KeyEvent& event);
std::string vimse_keys_event_json(const VimseKeysEvent& event);

// The recording thread's body: sends each key of `listener` to the pages as `vimse-keys-event`
// while `running` is set. It also ends the recording itself (and brings the shortcuts back) when
// the main window is hidden or gone, or when the time limit from `started_at` has passed.
void run_key_recording(shell::App& app, std::shared_ptr<std::atomic<bool>> running,
                       std::shared_ptr<vimse_keys::KeyListener> listener, base::Instant started_at);

// The two recording commands' bodies.
base::Result<void, std::string> start_vimse_keys_recording(shell::App& app, const std::string& binding_id);
base::Result<void, std::string> stop_vimse_keys_recording(shell::App& app);
// Ends a key recording in progress and brings the shortcuts back; nothing when none runs. The
// keyboard switch calls it before it moves the shortcuts, so no recording outlives its back end.
void end_key_recording(shell::App& app);

}  // namespace vimse
