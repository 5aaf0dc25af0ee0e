/*
 * Follows keyboard and mouse input on the listener thread, reports it as KeyEvents and decides
 * whether each input goes on to the system or is swallowed. ListenerThreadScope fills the
 * thread-local slot; outside a scope the hook procedures pass everything. Each hook procedure
 * borrows the state, corrects its modifiers against the physical keys where needed, asks
 * is_blocked for a match, sends the event, and releases the borrow before it injects the menu
 * mask. The window procedure repairs the state after a resume or session change and leaves a
 * re-arm request for take_rearm_request.
 */
#include "listener/hooks.hpp"

#include <array>
#include <cstdio>
#include <utility>

#include "listener/borrow_cell.hpp"
#include "listener/key_table.hpp"

namespace vimse_keys {
namespace {

using namespace platform;

// Live exactly as long as the listener's thread body (or a ListenerThreadScope).
thread_local BorrowCell<ListenerState> t_state;
// Not owned: the scope's caller keeps the system alive. Null outside a scope, which the procedures
// test for.
thread_local KeyboardHookSystem* t_system = nullptr;
thread_local bool t_rearm_requested = false;

// The longest silence between two presses of a swallowed key that still counts as auto-repeat.
constexpr std::uint32_t kMaxRepeatGapMs = 1500;
// Windows sends a left Ctrl of its own with AltGr; this scan code tells it from the real key.
constexpr std::uint32_t kAltGrCtrlScanCode = 0x21D;

struct SidedKey {
  int vk;
  Modifiers bit;
};

// The order in which stale modifiers are released.
constexpr std::array<SidedKey, 8> kSidedKeys = {{
    {VK_LWIN, Modifiers::WIN_LEFT},
    {VK_RWIN, Modifiers::WIN_RIGHT},
    {VK_LSHIFT, Modifiers::SHIFT_LEFT},
    {VK_RSHIFT, Modifiers::SHIFT_RIGHT},
    {VK_LCONTROL, Modifiers::CTRL_LEFT},
    {VK_RCONTROL, Modifiers::CTRL_RIGHT},
    {VK_LMENU, Modifiers::ALT_LEFT},
    {VK_RMENU, Modifiers::ALT_RIGHT},
}};

// Gives exactly one sided bit, because the callers add and subtract it as a single key. The codes
// that name no side count as left.
std::optional<Modifiers> modifier_of(std::uint32_t vk) {
  switch (vk) {
    case VK_LWIN: return Modifiers::WIN_LEFT;
    case VK_RWIN: return Modifiers::WIN_RIGHT;
    case VK_LSHIFT:
    case VK_SHIFT: return Modifiers::SHIFT_LEFT;
    case VK_RSHIFT: return Modifiers::SHIFT_RIGHT;
    case VK_LCONTROL:
    case VK_CONTROL: return Modifiers::CTRL_LEFT;
    case VK_RCONTROL: return Modifiers::CTRL_RIGHT;
    case VK_LMENU:
    case VK_MENU: return Modifiers::ALT_LEFT;
    case VK_RMENU: return Modifiers::ALT_RIGHT;
    default: return std::nullopt;
  }
}

// The top bit of the 16-bit result means down now; the other bits are ignored.
bool is_down(KeyboardHookSystem& system, int vk) { return (system.get_async_key_state(vk) & 0x8000) != 0; }

Modifiers physical_modifiers(KeyboardHookSystem& system) {
  Modifiers physical;
  for (const auto& k : kSidedKeys)
    if (is_down(system, k.vk)) physical |= k.bit;
  return physical;
}

// Stamps the event at sending time, not with the hook record's time. on_event runs while the
// caller still holds the state borrow, so it must not lead back into a hook procedure on this
// thread: the second borrow would panic.
void send_event(const ListenerState& state, KeyEvent event) {
  event.at = state.clock->monotonic();
  // An owner that has gone is not told.
  if (state.sender.send(std::move(event)) && state.on_event) state.on_event();
}

// A press and release of the mask key, marked so that keyboard_hook_proc lets them by. The caller
// must have released the state first.
void inject_menu_mask(KeyboardHookSystem& system) {
  const KeyboardInput inputs[2] = {
      {MENU_MASK_KEY, 0, 0, 0, MENU_MASK_MARKER},
      {MENU_MASK_KEY, 0, KEYEVENTF_KEYUP, 0, MENU_MASK_MARKER},
  };
  // A short count is only logged; the hook's answer does not depend on it.
  if (system.send_input(inputs) < 2) std::fputs("vimse-keys: menu mask injection failed\n", stderr);
}

// Input from the program's own simulator: only its modifiers matter, and they never make an event.
HookAnswer simulated_input(ListenerState& state, KeyboardHookSystem& system, std::optional<Modifiers> bit,
                           bool down) {
  if (!bit) return HookAnswer::Pass;
  if (down) {
    // Must come before the bit is recorded: resync drops injected bits that the system does not
    // yet report as down, and this press is still on its way.
    resync_modifiers(state, system);
    state.injected_modifiers |= *bit;
    return HookAnswer::Pass;
  }
  state.injected_modifiers -= *bit;
  // The user's own hold of the same modifier stays in force.
  return state.modifiers.contains(*bit) ? HookAnswer::Swallow : HookAnswer::Pass;
}

}  // namespace

// Keeps pointers to the system and the clock, so both must outlive the scope. One scope per thread
// at a time, since the slot and the system pointer are shared by the whole thread.
ListenerThreadScope::ListenerThreadScope(KeyboardHookSystem& system, base::Sender<KeyEvent> sender,
                                         BlockingSet blocking, const base::Clock& clock,
                                         std::function<void()> on_event) {
  ListenerState state;
  state.sender = std::move(sender);
  state.clock = &clock;
  state.on_event = std::move(on_event);
  state.blocking = std::move(blocking);
  t_state.put(std::move(state));
  t_system = &system;
  t_rearm_requested = false;
}

ListenerThreadScope::~ListenerThreadScope() {
  t_state.clear();
  t_system = nullptr;
  t_rearm_requested = false;
}

// An absent key equals only an absent key, so a modifier event can match «ctrl+shift» but not
// «ctrl+space», and a key event the reverse. The lock is held during the scan.
bool is_blocked(const BlockingSet& blocking, Modifiers modifiers, std::optional<Key> key) {
  if (!blocking) return false;
  auto set = blocking->lock();
  if (set.was_poisoned()) return false;
  for (const Hotkey& hotkey : *set)
    if (hotkey.key == key && modifiers_match(hotkey.modifiers, modifiers)) return true;
  return false;
}

bool track_swallowed_key(ListenerState& state, std::uint16_t vk, bool is_key_down, bool matched, bool already_down) {
  auto& keys = state.swallowed_keys;
  const std::uint32_t now = state.event_time;
  // Fills the gap with the last entry, as order is of no use here. Both callers leave the loop
  // straight after, so the moved entry is not skipped.
  auto remove = [&](std::size_t i) {
    keys[i] = keys.back();
    keys.pop_back();
  };
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].vk != vk) continue;
    if (!is_key_down) {
      remove(i);
      return true;
    }
    // Unsigned subtraction: the tick count wraps at 2^32.
    if (static_cast<std::uint32_t>(now - keys[i].last_seen) <= kMaxRepeatGapMs) {
      // Each repeat renews the stamp, so a key held for minutes stays one press. Across the wrap,
      // last_seen 0xFFFFFF00 and now 0x00000100 give a gap of 512 ms, still a repeat.
      keys[i].last_seen = now;
      return true;
    }
    // After a longer gap this is a new press whose earlier release was not seen: last seen at
    // 1000, pressed at 3000, gap 2000. It is judged afresh by matched below.
    remove(i);
    break;
  }
  if (!is_key_down || !matched) return false;
  // The system saw this key go down, so its release must reach it.
  if (already_down) return true;
  keys.push_back(SwallowedKey{vk, now});
  return true;
}

void resync_modifiers(ListenerState& state, KeyboardHookSystem& system) {
  const Modifiers physical = physical_modifiers(system);
  // With left Ctrl physically up, the AltGr Ctrl cannot be down either, even if its release was
  // missed.
  if (!physical.contains(Modifiers::CTRL_LEFT)) state.altgr_ctrl_down = false;

  // SIDED keeps Fn out: physical never contains it, so it would otherwise look stale each time.
  const Modifiers stale = (state.modifiers - physical) & Modifiers::SIDED;
  for (const auto& k : kSidedKeys) {
    if (!stale.contains(k.bit)) continue;
    // Removed one by one so that each event carries what is still held. With left Shift and left
    // Ctrl stale (0x006), the Shift release reports 0x004 and the Ctrl release reports 0.
    state.modifiers -= k.bit;
    send_event(state, KeyEvent{k.bit, state.modifiers, false, std::nullopt});
  }

  // Modifiers held by simulated input or by AltGr's own Ctrl are not the user's, so they stay out
  // of the state that hotkeys are matched against.
  Modifiers added = physical - (state.injected_modifiers | state.modifiers);
  if (state.altgr_ctrl_down) added -= Modifiers::CTRL_LEFT;
  state.modifiers |= added;

  if (!state.modifiers.intersects(Modifiers::ALT_OR_WIN)) {
    state.menu_guard = false;
    state.mask_sent = false;
  }
  // Forgets simulated holds that the system no longer reports as down, so a missed release cannot
  // hide the user's own key later.
  state.injected_modifiers &= physical;
}

void resync_listener_state(bool forget_swallowed_keys) {
  auto state = t_state.borrow();
  if (!state || !t_system) return;
  resync_modifiers(**state, *t_system);
  if (forget_swallowed_keys) (*state)->swallowed_keys.clear();
}

// The handles are overwritten only after both installs succeed, so on failure they still name the
// hooks in force.
bool reinstall_hooks(KeyboardHookSystem& system, HookHandle& keyboard, HookHandle& mouse) {
  auto new_keyboard = system.install_keyboard_hook(&keyboard_hook_proc);
  if (!new_keyboard) return false;
  auto new_mouse = system.install_mouse_hook(&mouse_hook_proc);
  if (!new_mouse) {
    system.remove_hook(*new_keyboard);
    return false;
  }
  system.remove_hook(keyboard);
  system.remove_hook(mouse);
  keyboard = *new_keyboard;
  mouse = *new_mouse;
  return true;
}

bool take_rearm_request() { return std::exchange(t_rearm_requested, false); }

// Reports a key or button event and releases the state; the first match of a Win or Alt hold then
// sends the menu mask, which re-enters the hooks and so must come after the release.
template <class Borrowed>
void report_key(Borrowed& borrowed, ListenerState& state, KeyboardHookSystem& system, bool matched, KeyEvent event) {
  bool inject_mask = false;
  if (matched && state.modifiers.intersects(Modifiers::ALT_OR_WIN) && !state.mask_sent) {
    state.mask_sent = true;
    inject_mask = true;
  }
  send_event(state, std::move(event));
  borrowed.release();
  if (inject_mask) inject_menu_mask(system);
}

// The order of the tests matters: the mask and simulated input are sorted out before anything can
// count as the user's, and AltGr's Ctrl before the general modifier branch would add it as
// CTRL_LEFT.
HookAnswer keyboard_hook_proc(const KeyboardHookEvent& event) {
  const bool down = event.message == WM_KEYDOWN || event.message == WM_SYSKEYDOWN;
  const bool up = event.message == WM_KEYUP || event.message == WM_SYSKEYUP;
  if (!down && !up) return HookAnswer::Pass;
  KeyboardHookSystem* system = t_system;
  auto borrowed = t_state.borrow();
  if (!borrowed || !system) return HookAnswer::Pass;
  ListenerState& state = **borrowed;

  // Even the mask's own events have taken the borrow by now, which is why it must be free before
  // injecting.
  if (event.vk_code == MENU_MASK_KEY && event.extra_info == MENU_MASK_MARKER) return HookAnswer::Pass;

  const std::optional<Modifiers> bit = modifier_of(event.vk_code);
  if (event.extra_info == SIMULATED_INPUT_MARKER) return simulated_input(state, *system, bit, down);

  if (event.vk_code == VK_LCONTROL && event.scan_code == kAltGrCtrlScanCode) {
    if (down) {
      // Resync first: it clears altgr_ctrl_down while the system does not yet report Ctrl as down,
      // which would undo the line below.
      resync_modifiers(state, *system);
      state.altgr_ctrl_down = true;
      return HookAnswer::Pass;
    }
    state.altgr_ctrl_down = false;
    // If the user also holds the real left Ctrl, passing this release would lift it for the
    // system.
    return state.modifiers.contains(Modifiers::CTRL_LEFT) ? HookAnswer::Swallow : HookAnswer::Pass;
  }

  if (bit) {
    const Modifiers before = state.modifiers;
    const Modifiers next = down ? before | *bit : before - *bit;
    const bool alt_or_win_key = bit->intersects(Modifiers::ALT_OR_WIN);
    // A repeat is swallowed only if the system already has the key down, so a press it has not yet
    // seen still gets through.
    if (next == before) {
      // An auto-repeat of a held modifier, or the release of one not held.
      const bool swallow = down && alt_or_win_key && state.menu_guard && is_down(*system, int(event.vk_code));
      if (!before.intersects(Modifiers::ALT_OR_WIN)) state.mask_sent = false;
      return swallow ? HookAnswer::Swallow : HookAnswer::Pass;
    }
    state.modifiers = next;
    const bool matched = is_blocked(state.blocking, next, std::nullopt);
    const bool holds_alt_or_win = next.intersects(Modifiers::ALT_OR_WIN);
    // For a hotkey of Win alone, the press matches, sets the guard and sends the mask; the release
    // sends it again before Win up is passed on. With «shift+alt», pressing Shift second sets the
    // guard, and only the release of Alt sends the second mask.
    bool inject_mask = false;
    if (down) {
      if (matched && holds_alt_or_win) {
        state.menu_guard = true;
        inject_mask = !state.mask_sent;
        state.mask_sent = true;
      }
    } else if (state.menu_guard && alt_or_win_key) {
      inject_mask = true;
    }
    if (!holds_alt_or_win) state.menu_guard = false;
    send_event(state, KeyEvent{*bit, next, down, std::nullopt});
    if (!holds_alt_or_win) state.mask_sent = false;
    borrowed->release();
    if (inject_mask) inject_menu_mask(*system);
    // A changed modifier always reaches the system, so its state never disagrees with ours.
    return HookAnswer::Pass;
  }

  // Modifier changes can escape the hook, so the state is corrected before the match depends on
  // it.
  resync_modifiers(state, *system);
  const std::optional<Key> key =
      key_from_virtual_key(event.vk_code, event.scan_code, (event.flags & LLKHF_EXTENDED) != 0);
  if (!key) return HookAnswer::Pass;
  const bool matched = is_blocked(state.blocking, state.modifiers, key);
  // A low-level hook runs before the system updates its key state, so on a press this tells
  // whether the key was down earlier.
  const bool already_down = matched && is_down(*system, int(event.vk_code));
  // track_swallowed_key reads the time from the state, so it must be set first.
  state.event_time = event.time;
  // For «ctrl+space»: Space down matches and is recorded; after Ctrl is let go, repeats of Space
  // are swallowed without an event, and its release is both reported and swallowed.
  const bool swallow =
      track_swallowed_key(state, static_cast<std::uint16_t>(event.vk_code), down, matched, already_down);
  // The auto-repeat of a key whose first press was swallowed, after the modifiers stopped matching.
  if (!matched && down && swallow) return HookAnswer::Swallow;
  report_key(*borrowed, state, *system, matched, KeyEvent{std::nullopt, state.modifiers, down, key});
  return swallow ? HookAnswer::Swallow : HookAnswer::Pass;
}

HookAnswer mouse_hook_proc(const MouseHookEvent& event) {
  std::optional<Key> key;
  bool down = false;
  switch (event.message) {
    case WM_LBUTTONDOWN: down = true; [[fallthrough]];
    case WM_LBUTTONUP: key = Key::MouseLeft; break;
    case WM_RBUTTONDOWN: down = true; [[fallthrough]];
    case WM_RBUTTONUP: key = Key::MouseRight; break;
    case WM_MBUTTONDOWN: down = true; [[fallthrough]];
    case WM_MBUTTONUP: key = Key::MouseMiddle; break;
    case WM_XBUTTONDOWN: down = true; [[fallthrough]];
    case WM_XBUTTONUP: break;
    default: return HookAnswer::Pass;  // moves, wheels, double clicks
  }
  KeyboardHookSystem* system = t_system;
  auto borrowed = t_state.borrow();
  if (!borrowed || !system) return HookAnswer::Pass;
  ListenerState& state = **borrowed;

  // Needed before the plain-click test below, which relies on the modifiers being current.
  resync_modifiers(state, *system);
  if (!key) {
    // The high word names the X button: 0x00020000 gives 2, XBUTTON2.
    const std::uint32_t button = event.mouse_data >> 16;
    if (button == XBUTTON1) {
      key = Key::MouseX1;
    } else if (button == XBUTTON2) {
      key = Key::MouseX2;
    } else {
      return HookAnswer::Pass;
    }
  }
  // Plain clicks are no one's shortcut; they count only with a modifier held.
  if ((key == Key::MouseLeft || key == Key::MouseRight) && state.modifiers.empty()) return HookAnswer::Pass;

  const bool matched = is_blocked(state.blocking, state.modifiers, key);
  report_key(*borrowed, state, *system, matched, KeyEvent{std::nullopt, state.modifiers, down, key});
  return matched ? HookAnswer::Swallow : HookAnswer::Pass;
}

std::intptr_t watcher_window_proc(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                  std::intptr_t lparam) {
  const bool resumed = message == WM_POWERBROADCAST && (wparam == PBT_APMRESUMESUSPEND || wparam == PBT_APMRESUMEAUTOMATIC);
  const bool connected = message == WM_WTSSESSION_CHANGE &&
                         (wparam == WTS_CONSOLE_CONNECT || wparam == WTS_REMOTE_CONNECT || wparam == WTS_SESSION_UNLOCK);
  const bool locked = message == WM_WTSSESSION_CHANGE && wparam == WTS_SESSION_LOCK;
  // Releases may go unseen across a lock or suspend, so remembered swallowed keys are dropped;
  // otherwise a later release could be swallowed wrongly.
  if (resumed || connected || locked) resync_listener_state(true);
  // Only a flag is set here; the hooks are not replaced inside the window procedure. A lock alone
  // asks for no re-arm.
  if (resumed || connected) t_rearm_requested = true;
  return t_system ? t_system->def_window_proc(window, message, wparam, lparam) : 0;
}

}  // namespace vimse_keys
