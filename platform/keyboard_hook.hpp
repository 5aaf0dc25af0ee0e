#pragma once
// The system's low-level input facilities, as the keyboard hook listener calls them: desktop-wide
// keyboard and mouse hooks whose procedure answers pass or swallow, the asynchronous key state,
// input injection, a hidden watcher window with session and power notices, and the calling
// thread's message queue.
//
// Hooks and windows belong to the thread that installs or creates them. The system calls a hook
// procedure and a window procedure on that thread only, while it takes messages (peek_message) or
// from inside its own send_input; a thread that waits for another thread's hook serves the calls
// to its own hooks meanwhile, so two hook threads never wait on each other.
//
// This system cannot install a hook: without a display server Linux offers no desktop-wide hook
// that sees every key and can withhold chosen ones. SimulatedKeyboard stands in for the desktop in
// tests: physical and injected input travels its hook chain, a passed event updates the key state
// and reaches the focused application, a swallowed one does neither.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "platform/service_slot.hpp"
#include "base/thread.hpp"

namespace platform {

// 0 is never a valid handle.
using HookHandle = std::uint64_t;
using WindowHandle = std::uint64_t;

// Messages.
inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_KEYDOWN = 0x0100;
inline constexpr std::uint32_t WM_KEYUP = 0x0101;
inline constexpr std::uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr std::uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr std::uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr std::uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr std::uint32_t WM_MOUSEWHEEL = 0x020A;
inline constexpr std::uint32_t WM_XBUTTONDOWN = 0x020B;
inline constexpr std::uint32_t WM_XBUTTONUP = 0x020C;
inline constexpr std::uint32_t WM_POWERBROADCAST = 0x0218;
inline constexpr std::uint32_t WM_WTSSESSION_CHANGE = 0x02B1;

// Power broadcast codes.
inline constexpr std::uint32_t PBT_APMSUSPEND = 0x4;
inline constexpr std::uint32_t PBT_APMRESUMESUSPEND = 0x7;
inline constexpr std::uint32_t PBT_APMRESUMEAUTOMATIC = 0x12;

// Session change codes.
inline constexpr std::uint32_t WTS_CONSOLE_CONNECT = 1;
inline constexpr std::uint32_t WTS_CONSOLE_DISCONNECT = 2;
inline constexpr std::uint32_t WTS_REMOTE_CONNECT = 3;
inline constexpr std::uint32_t WTS_REMOTE_DISCONNECT = 4;
inline constexpr std::uint32_t WTS_SESSION_LOGON = 5;
inline constexpr std::uint32_t WTS_SESSION_LOGOFF = 6;
inline constexpr std::uint32_t WTS_SESSION_LOCK = 7;
inline constexpr std::uint32_t WTS_SESSION_UNLOCK = 8;
inline constexpr std::uint32_t WTS_SESSION_REMOTE_CONTROL = 9;

// Flags of a keyboard hook record.
inline constexpr std::uint32_t LLKHF_EXTENDED = 0x01;
inline constexpr std::uint32_t LLKHF_INJECTED = 0x10;
inline constexpr std::uint32_t LLKHF_UP = 0x80;
// Flags of a mouse hook record.
inline constexpr std::uint32_t LLMHF_INJECTED = 0x01;

// Flags of an injected keyboard input.
inline constexpr std::uint32_t KEYEVENTF_EXTENDEDKEY = 0x1;
inline constexpr std::uint32_t KEYEVENTF_KEYUP = 0x2;
inline constexpr std::uint32_t KEYEVENTF_UNICODE = 0x4;

// The X button number in the high word of a mouse record's mouse data.
inline constexpr std::uint32_t XBUTTON1 = 1;
inline constexpr std::uint32_t XBUTTON2 = 2;

// Virtual-key codes.
inline constexpr std::uint16_t VK_LBUTTON = 0x01;
inline constexpr std::uint16_t VK_RBUTTON = 0x02;
inline constexpr std::uint16_t VK_CANCEL = 0x03;
inline constexpr std::uint16_t VK_MBUTTON = 0x04;
inline constexpr std::uint16_t VK_XBUTTON1 = 0x05;
inline constexpr std::uint16_t VK_XBUTTON2 = 0x06;
inline constexpr std::uint16_t VK_BACK = 0x08;
inline constexpr std::uint16_t VK_TAB = 0x09;
inline constexpr std::uint16_t VK_CLEAR = 0x0C;
inline constexpr std::uint16_t VK_RETURN = 0x0D;
inline constexpr std::uint16_t VK_SHIFT = 0x10;
inline constexpr std::uint16_t VK_CONTROL = 0x11;
inline constexpr std::uint16_t VK_MENU = 0x12;
inline constexpr std::uint16_t VK_PAUSE = 0x13;
inline constexpr std::uint16_t VK_CAPITAL = 0x14;
inline constexpr std::uint16_t VK_ESCAPE = 0x1B;
inline constexpr std::uint16_t VK_SPACE = 0x20;
inline constexpr std::uint16_t VK_PRIOR = 0x21;
inline constexpr std::uint16_t VK_NEXT = 0x22;
inline constexpr std::uint16_t VK_END = 0x23;
inline constexpr std::uint16_t VK_HOME = 0x24;
inline constexpr std::uint16_t VK_LEFT = 0x25;
inline constexpr std::uint16_t VK_UP = 0x26;
inline constexpr std::uint16_t VK_RIGHT = 0x27;
inline constexpr std::uint16_t VK_DOWN = 0x28;
inline constexpr std::uint16_t VK_SNAPSHOT = 0x2C;
inline constexpr std::uint16_t VK_INSERT = 0x2D;
inline constexpr std::uint16_t VK_DELETE = 0x2E;
// '0' to '9' and 'A' to 'Z' are their ASCII codes.
inline constexpr std::uint16_t VK_LWIN = 0x5B;
inline constexpr std::uint16_t VK_RWIN = 0x5C;
inline constexpr std::uint16_t VK_APPS = 0x5D;
inline constexpr std::uint16_t VK_NUMPAD0 = 0x60;
inline constexpr std::uint16_t VK_NUMPAD9 = 0x69;
inline constexpr std::uint16_t VK_MULTIPLY = 0x6A;
inline constexpr std::uint16_t VK_ADD = 0x6B;
inline constexpr std::uint16_t VK_SEPARATOR = 0x6C;
inline constexpr std::uint16_t VK_SUBTRACT = 0x6D;
inline constexpr std::uint16_t VK_DECIMAL = 0x6E;
inline constexpr std::uint16_t VK_DIVIDE = 0x6F;
inline constexpr std::uint16_t VK_F1 = 0x70;
inline constexpr std::uint16_t VK_F24 = 0x87;
inline constexpr std::uint16_t VK_NUMLOCK = 0x90;
inline constexpr std::uint16_t VK_SCROLL = 0x91;
inline constexpr std::uint16_t VK_LSHIFT = 0xA0;
inline constexpr std::uint16_t VK_RSHIFT = 0xA1;
inline constexpr std::uint16_t VK_LCONTROL = 0xA2;
inline constexpr std::uint16_t VK_RCONTROL = 0xA3;
inline constexpr std::uint16_t VK_LMENU = 0xA4;
inline constexpr std::uint16_t VK_RMENU = 0xA5;
inline constexpr std::uint16_t VK_MEDIA_NEXT_TRACK = 0xB0;
inline constexpr std::uint16_t VK_MEDIA_PREV_TRACK = 0xB1;
inline constexpr std::uint16_t VK_MEDIA_STOP = 0xB2;
inline constexpr std::uint16_t VK_MEDIA_PLAY_PAUSE = 0xB3;
inline constexpr std::uint16_t VK_OEM_1 = 0xBA;
inline constexpr std::uint16_t VK_OEM_PLUS = 0xBB;
inline constexpr std::uint16_t VK_OEM_COMMA = 0xBC;
inline constexpr std::uint16_t VK_OEM_MINUS = 0xBD;
inline constexpr std::uint16_t VK_OEM_PERIOD = 0xBE;
inline constexpr std::uint16_t VK_OEM_2 = 0xBF;
inline constexpr std::uint16_t VK_OEM_3 = 0xC0;
inline constexpr std::uint16_t VK_OEM_4 = 0xDB;
inline constexpr std::uint16_t VK_OEM_5 = 0xDC;
inline constexpr std::uint16_t VK_OEM_6 = 0xDD;
inline constexpr std::uint16_t VK_OEM_7 = 0xDE;
inline constexpr std::uint16_t VK_OEM_8 = 0xDF;
inline constexpr std::uint16_t VK_OEM_102 = 0xE2;
// What the hooks see for a Unicode input: the character stands in the scan code.
inline constexpr std::uint16_t VK_PACKET = 0xE7;

// A keyboard hook call: the message (WM_KEYDOWN, WM_SYSKEYUP, ...) and the hook record.
struct KeyboardHookEvent {
  std::uint32_t message = WM_KEYDOWN;
  std::uint32_t vk_code = 0;
  std::uint32_t scan_code = 0;
  std::uint32_t flags = 0;
  // Milliseconds of the system's tick count; wraps at 2^32.
  std::uint32_t time = 0;
  std::uintptr_t extra_info = 0;
  friend bool operator==(const KeyboardHookEvent&, const KeyboardHookEvent&) = default;
};

// A mouse hook call: the message (WM_LBUTTONDOWN, WM_MOUSEMOVE, ...) and the hook record.
struct MouseHookEvent {
  std::uint32_t message = WM_MOUSEMOVE;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t mouse_data = 0;
  std::uint32_t flags = 0;
  std::uint32_t time = 0;
  std::uintptr_t extra_info = 0;
  friend bool operator==(const MouseHookEvent&, const MouseHookEvent&) = default;
};

// Pass calls the next hook of the chain (and, at its end, lets the event through); Swallow ends
// the event there.
enum class HookAnswer : std::uint8_t { Pass, Swallow };

using KeyboardHookProc = HookAnswer (*)(const KeyboardHookEvent&);
using MouseHookProc = HookAnswer (*)(const MouseHookEvent&);
// Ends, as a window procedure does, with the default handling's result.
using WindowProc = std::intptr_t (*)(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                     std::intptr_t lparam);

// One keyboard input for send_input. Time 0 takes the system's tick count.
struct KeyboardInput {
  std::uint16_t vk = 0;
  std::uint16_t scan = 0;
  std::uint32_t flags = 0;
  std::uint32_t time = 0;
  std::uintptr_t extra_info = 0;
  friend bool operator==(const KeyboardInput&, const KeyboardInput&) = default;
};

// A message taken from the thread's queue; window 0 for a thread message.
struct ThreadMessage {
  WindowHandle window = 0;
  std::uint32_t message = 0;
  std::uintptr_t wparam = 0;
  std::intptr_t lparam = 0;
  friend bool operator==(const ThreadMessage&, const ThreadMessage&) = default;
};

class KeyboardHookSystem {
 public:
  virtual ~KeyboardHookSystem() = default;

  // SetWindowsHookExW with WH_KEYBOARD_LL / WH_MOUSE_LL, no module, every thread: owned by the
  // calling thread. The error is the system's text.
  virtual base::Result<HookHandle, std::string> install_keyboard_hook(KeyboardHookProc proc) = 0;
  virtual base::Result<HookHandle, std::string> install_mouse_hook(MouseHookProc proc) = 0;
  // UnhookWindowsHookEx; false when the handle is not installed.
  virtual bool remove_hook(HookHandle hook) = 0;

  // GetAsyncKeyState: the most significant bit is set while the key is down.
  virtual std::int16_t get_async_key_state(int vk) = 0;
  // SendInput of keyboard inputs, in order: how many were injected.
  virtual std::uint32_t send_input(std::span<const KeyboardInput> inputs) = 0;

  // Registers the window class (its result is not looked at) and creates a hidden top-level
  // window of it, owned by the calling thread.
  virtual base::Result<WindowHandle, std::string> create_watcher_window(std::string_view class_name,
                                                                        WindowProc proc) = 0;
  // WTSRegisterSessionNotification for the current session (flag 0).
  virtual bool register_session_notification(WindowHandle window) = 0;
  virtual void unregister_session_notification(WindowHandle window) = 0;
  virtual void destroy_window(WindowHandle window) = 0;
  // DefWindowProcW.
  virtual std::intptr_t def_window_proc(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                        std::intptr_t lparam) = 0;

  // PeekMessageW with removal, any window, any message: first serves every hook call and sent
  // message waiting for the calling thread, then takes one posted message if there is one.
  virtual std::optional<ThreadMessage> peek_message() = 0;
  // TranslateMessage and DispatchMessageW: a window's message goes to its procedure.
  virtual void dispatch_message(const ThreadMessage& message) = 0;
  // PostThreadMessageW; false when the thread has no message queue.
  virtual bool post_thread_message(std::thread::id thread, std::uint32_t message, std::uintptr_t wparam,
                                   std::intptr_t lparam) = 0;
  // MsgWaitForMultipleObjects with no handles and QS_ALLINPUT: returns once a message or a hook
  // call waits for the calling thread, or after `timeout`.
  virtual void wait_for_input(std::chrono::milliseconds timeout) = 0;

  // A thread with the default stack; the system's reason when it cannot be created.
  virtual base::Result<base::Thread, std::error_code> create_thread(std::string name,
                                                                    std::function<void()> body) = 0;
};

// The implementation in use; never null. By default this system's own.
std::shared_ptr<KeyboardHookSystem> keyboard_hook_system();
// Puts another implementation in use and gives back the one it replaces (null puts the system's
// own back).
std::shared_ptr<KeyboardHookSystem> install_keyboard_hook_system(std::shared_ptr<KeyboardHookSystem> system);

using ScopedKeyboardHookSystem = ScopedService<KeyboardHookSystem, install_keyboard_hook_system>;

// The text an install fails with on this system.
inline constexpr std::string_view NO_DESKTOP_HOOK_TEXT =
    "no desktop-wide input hook on this system: without a display server nothing sees every key or can withhold one";

class ThreadQueues;

// This system's: hooks, windows and injection are refused; the message queue works.
class DesktopKeyboardHooks final : public KeyboardHookSystem {
 public:
  DesktopKeyboardHooks();
  ~DesktopKeyboardHooks() override;

  base::Result<HookHandle, std::string> install_keyboard_hook(KeyboardHookProc proc) override;
  base::Result<HookHandle, std::string> install_mouse_hook(MouseHookProc proc) override;
  bool remove_hook(HookHandle hook) override;
  std::int16_t get_async_key_state(int vk) override;
  std::uint32_t send_input(std::span<const KeyboardInput> inputs) override;
  base::Result<WindowHandle, std::string> create_watcher_window(std::string_view class_name,
                                                                WindowProc proc) override;
  bool register_session_notification(WindowHandle window) override;
  void unregister_session_notification(WindowHandle window) override;
  void destroy_window(WindowHandle window) override;
  std::intptr_t def_window_proc(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                std::intptr_t lparam) override;
  std::optional<ThreadMessage> peek_message() override;
  void dispatch_message(const ThreadMessage& message) override;
  bool post_thread_message(std::thread::id thread, std::uint32_t message, std::uintptr_t wparam,
                           std::intptr_t lparam) override;
  void wait_for_input(std::chrono::milliseconds timeout) override;
  base::Result<base::Thread, std::error_code> create_thread(std::string name, std::function<void()> body) override;

 private:
  std::shared_ptr<ThreadQueues> queues_;
};

// What reached the focused application, in order.
struct DeliveredInput {
  std::uint32_t message = 0;
  // The key's code; for a mouse message the button's (VK_LBUTTON, ...), 0 for moves and wheels.
  std::uint32_t vk_code = 0;
  std::uint32_t flags = 0;
  std::uintptr_t extra_info = 0;
  friend bool operator==(const DeliveredInput&, const DeliveredInput&) = default;
};

// The desktop in a test. Safe to drive from any thread; the calls that send input or notices
// return once every hook or window procedure has answered.
class SimulatedKeyboard final : public KeyboardHookSystem {
 public:
  SimulatedKeyboard();
  ~SimulatedKeyboard() override;

  // Physical input. WM_SYSKEYDOWN/UP stand in for WM_KEYDOWN/UP while Alt is down without Ctrl,
  // as on the real system. True when the event reached the focused application.
  bool key(std::uint16_t vk, bool down, std::uint32_t scan_code = 0, bool extended = false);
  bool press(std::uint16_t vk, std::uint32_t scan_code = 0, bool extended = false) {
    return key(vk, true, scan_code, extended);
  }
  bool release(std::uint16_t vk, std::uint32_t scan_code = 0, bool extended = false) {
    return key(vk, false, scan_code, extended);
  }
  // A mouse message; for the X buttons `mouse_data` holds XBUTTON1 or XBUTTON2 in its high word.
  bool mouse(std::uint32_t message, std::uint32_t mouse_data = 0);
  // One input through send_input: true when it was injected and reached the focused application.
  bool inject(const KeyboardInput& input);

  // Called with every key event that reached the focused application, on the thread that sent it,
  // after the key state took it (a simulated application's input); null removes it.
  void set_application(std::function<void(const KeyboardHookEvent&)> receiver);

  // The tick count that stamps the next records.
  void set_tick(std::uint32_t ms);
  void advance_tick(std::uint32_t ms);
  std::uint32_t tick() const;

  // The key state as the system keeps it, changed without any event (a release the hooks never
  // saw, say).
  void set_key_state(std::uint16_t vk, bool down);
  bool is_down(std::uint16_t vk) const;

  // Notices, sent to the windows (registered for session notices, for session_change).
  void session_change(std::uint32_t code);
  void power_broadcast(std::uint32_t code);
  // Posts a thread message to the thread that owns the newest keyboard hook; false without one.
  bool post_to_hook_thread(std::uint32_t message, std::uintptr_t wparam = 0, std::intptr_t lparam = 0);

  // Faults: the next `count` installs of the kind fail with the text.
  void fail_keyboard_installs(int count, std::string error = "the hook was refused");
  void fail_mouse_installs(int count, std::string error = "the hook was refused");
  void fail_window_creation(std::string error = "the window was refused");
  void fail_session_registration();
  void fail_thread_creation(std::error_code error);
  // Only the next `count` thread creations fail (of threads with this name, when one is given);
  // later ones succeed again.
  void fail_thread_creations(int count, std::error_code error, std::string only_name = {});
  // Each send_input call injects at most this many inputs (none means all).
  void limit_send_input(std::optional<std::uint32_t> per_call);

  // Read back.
  std::vector<KeyboardInput> injected() const;
  std::vector<DeliveredInput> delivered() const;
  void clear_delivered();
  // Installed hooks, oldest first; handles are numbered from 1 in the order of successful installs.
  std::vector<HookHandle> keyboard_hooks() const;
  std::vector<HookHandle> mouse_hooks() const;
  int install_attempts() const;
  std::size_t windows() const;
  std::size_t session_registrations() const;

  // Blocks until `threads` threads own a keyboard hook and each has waited for input once.
  void wait_for_hook_threads(int threads = 1);
  // As above for at most `limit`; false when that passed first.
  bool wait_for_hook_threads(int threads, std::chrono::milliseconds limit);
  // Blocks until every thread that owns a hook or a window has waited for input twice more, so
  // whatever it had to do before (a posted message, a re-arm after a notice) is done.
  void settle();

  base::Result<HookHandle, std::string> install_keyboard_hook(KeyboardHookProc proc) override;
  base::Result<HookHandle, std::string> install_mouse_hook(MouseHookProc proc) override;
  bool remove_hook(HookHandle hook) override;
  std::int16_t get_async_key_state(int vk) override;
  std::uint32_t send_input(std::span<const KeyboardInput> inputs) override;
  base::Result<WindowHandle, std::string> create_watcher_window(std::string_view class_name,
                                                                WindowProc proc) override;
  bool register_session_notification(WindowHandle window) override;
  void unregister_session_notification(WindowHandle window) override;
  void destroy_window(WindowHandle window) override;
  std::intptr_t def_window_proc(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                std::intptr_t lparam) override;
  std::optional<ThreadMessage> peek_message() override;
  void dispatch_message(const ThreadMessage& message) override;
  bool post_thread_message(std::thread::id thread, std::uint32_t message, std::uintptr_t wparam,
                           std::intptr_t lparam) override;
  void wait_for_input(std::chrono::milliseconds timeout) override;
  base::Result<base::Thread, std::error_code> create_thread(std::string name, std::function<void()> body) override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform
