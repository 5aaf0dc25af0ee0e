#pragma once
// The listener thread's procedures and the state they share. The system calls the hook and window
// procedures on the listener thread only, one at a time; they reach the state through a
// thread-local single-borrow slot, each for the shortest span, and let go of it before the next
// hook is called or input is injected (injected input comes back through these same procedures).
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/channel.hpp"
#include "hotkey.hpp"
#include "platform/keyboard_hook.hpp"
#include "listener/listener.hpp"

namespace vimse_keys {

struct SwallowedKey {
  std::uint16_t vk = 0;
  // Milliseconds of the hook records' clock.
  std::uint32_t last_seen = 0;
};

struct ListenerState {
  base::Sender<KeyEvent> sender;
  // The clock of the events' stamps.
  const base::Clock* clock = &base::system_clock();
  // Told after every event sent.
  std::function<void()> on_event;
  // Ordinary keys whose press was swallowed and whose release is still due.
  std::vector<SwallowedKey> swallowed_keys;
  // The time stamp of the ordinary key event being handled.
  std::uint32_t event_time = 0;
  // The modifiers that the program's own injected input holds down.
  Modifiers injected_modifiers;
  // A modifier-only hotkey of the blocking set with Alt or Win is held.
  bool menu_guard = false;
  BlockingSet blocking;
  Modifiers modifiers;
  // The left Ctrl that the system sends with AltGr is down.
  bool altgr_ctrl_down = false;
  // The menu mask has been injected during the current hold of Alt or Win.
  bool mask_sent = false;
};

// Puts a fresh state in the calling thread's slot for the scope, with the system the procedures
// call: the listener's thread body, and benchmarks that call the procedures directly.
class ListenerThreadScope {
 public:
  ListenerThreadScope(platform::KeyboardHookSystem& system, base::Sender<KeyEvent> sender, BlockingSet blocking,
                      const base::Clock& clock = base::system_clock(), std::function<void()> on_event = {});
  ~ListenerThreadScope();
  ListenerThreadScope(const ListenerThreadScope&) = delete;
  ListenerThreadScope& operator=(const ListenerThreadScope&) = delete;
};

platform::HookAnswer keyboard_hook_proc(const platform::KeyboardHookEvent& event);
platform::HookAnswer mouse_hook_proc(const platform::MouseHookEvent& event);
std::intptr_t watcher_window_proc(platform::WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                  std::intptr_t lparam);

// Brings the logical modifiers in line with the physical keys: held ones that are up now are
// released with an event each; physically held ones are added silently.
void resync_modifiers(ListenerState& state, platform::KeyboardHookSystem& system);
// Resynchronises the calling listener thread's state and, when asked, forgets the swallowed keys.
void resync_listener_state(bool forget_swallowed_keys);

// Installs a new keyboard and a new mouse hook and only then removes the old two; on failure the
// old ones stay and false is returned.
bool reinstall_hooks(platform::KeyboardHookSystem& system, platform::HookHandle& keyboard,
                     platform::HookHandle& mouse);

// A hotkey of the set has matching modifiers and this key (none for a modifier event). A missing
// set or a poisoned lock blocks nothing.
bool is_blocked(const BlockingSet& blocking, Modifiers modifiers, std::optional<Key> key);

// The bookkeeping of swallowed_keys for an ordinary key event at state.event_time: true when the
// event is to be swallowed.
bool track_swallowed_key(ListenerState& state, std::uint16_t vk, bool is_key_down, bool matched, bool already_down);

// Whether the watcher asked for a re-arm since the last call (the request is cleared).
bool take_rearm_request();

}  // namespace vimse_keys
