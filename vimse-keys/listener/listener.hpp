#pragma once
// The keyboard hook listener: a thread with desktop-wide keyboard and mouse hooks that keeps the
// logical modifier state, reports every key and mouse-button event to its owner over a channel,
// and swallows (withholds from every other application) the events of the owner's blocking set.
// A hidden watcher window on the same thread hears session and power notices, after which the
// hooks are installed anew; they are also installed anew, silently, once a minute.
//
// The listener knows nothing of bindings: it reports and applies the blocking set, and the owner
// decides what a press means.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "hotkey.hpp"
#include "keys_error.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"
#include "base/thread.hpp"

namespace vimse_keys {

// Extra-information tags of injected input, each four ASCII letters read as a big-endian number.
// The paste's key chords carry this one, so that the hook knows them for the program's own.
inline constexpr std::uintptr_t SIMULATED_INPUT_MARKER = 0x4B56534C;  // "KVSL"
// The menu mask that the listener injects itself.
inline constexpr std::uintptr_t MENU_MASK_MARKER = 0x4B564D4D;  // "KVMM"
// A code that no key produces: pressed and released between the press and the release of Win or
// Alt, so that a hotkey whose key was swallowed does not count as a lone Win or Alt press (which
// would open the Start menu or a window's menu).
inline constexpr std::uint16_t MENU_MASK_KEY = 0xE8;

struct KeyEvent {
  // Exactly one bit, for a modifier going down or up (synthetic releases included); none for
  // ordinary keys and mouse buttons.
  std::optional<Modifiers> changed_modifier;
  // The logical modifier state after this event.
  Modifiers modifiers;
  bool is_key_down = false;
  // For ordinary keys and mouse buttons; none for modifier events.
  std::optional<Key> key;
  // When the hook saw it (monotonic, on the listener's clock): a dictation's stop counts from
  // here, not from when the owner gets to it.
  base::Instant at{};
  // The same key event, whenever it was seen.
  friend bool operator==(const KeyEvent& a, const KeyEvent& b) {
    return a.changed_modifier == b.changed_modifier && a.modifiers == b.modifiers && a.is_key_down == b.is_key_down &&
           a.key == b.key;
  }
};

using HotkeySet = std::unordered_set<Hotkey>;
// Shared with the owner, who may change it while the listener runs. Null: nothing is swallowed.
using BlockingSet = std::shared_ptr<base::PoisonMutex<HotkeySet>>;
BlockingSet make_blocking_set(HotkeySet hotkeys = {});

class KeyListener {
 public:
  KeyListener(base::Receiver<KeyEvent> receiver, std::shared_ptr<std::atomic<bool>> running, base::Thread thread,
              BlockingSet blocking);
  KeyListener(KeyListener&& other) noexcept = default;
  KeyListener& operator=(KeyListener&& other) noexcept;
  KeyListener(const KeyListener&) = delete;
  KeyListener& operator=(const KeyListener&) = delete;
  // Stops the listener: its global hooks must not outlive their owner.
  ~KeyListener();

  // Clears `running` and waits for the thread, which ends at the start of its next loop turn
  // (within one 10 ms wait); the receiver then reports the channel closed.
  void stop();

  // The events in the order they were sent; closed once the thread has ended, also when it could
  // not install its hooks.
  base::Receiver<KeyEvent> receiver;
  std::shared_ptr<std::atomic<bool>> running;
  base::Thread thread;
  BlockingSet blocking;
};

// Starts the listener thread and returns before the hooks are installed. Fails only when the
// thread cannot be created. The periodic re-arm and the events' stamps read `clock`, which must
// outlive the listener. `on_change` (if any) is called on the listener's thread after every event
// sent and once the channel has closed, so the owner can wait on more than this channel.
base::Result<KeyListener, KeysError> start_key_listener(BlockingSet blocking,
                                                       const base::Clock& clock = base::system_clock(),
                                                       std::function<void()> on_change = {});

}  // namespace vimse_keys
