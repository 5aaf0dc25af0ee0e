/*
 * Runs the hook thread behind a KeyListener. start_key_listener makes the channel and the running
 * flag and moves the sending end into a new thread, which installs a keyboard and a mouse hook and
 * then loops. Each turn drains the message queue, resynchronises the modifier state and re-arms
 * the hooks if a notice or the 60-second timer asks for it, and waits up to 10 ms for input. A
 * cleared flag or WM_QUIT ends the loop; the same thread then removes the watcher window and the
 * hooks. The channel closes after that, when the thread's scope object goes.
 */
#include "listener/listener.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/keyboard_hook.hpp"
#include "listener/hooks.hpp"

namespace vimse_keys {
namespace {

using namespace platform;

constexpr std::chrono::milliseconds kWaitAtMost{10};
constexpr std::chrono::seconds kRearmEvery{60};
constexpr std::string_view kWatcherClass = "VimseKeysSystemWatcher";

struct ThreadContext {
  std::shared_ptr<KeyboardHookSystem> system;
  base::Sender<KeyEvent> sender;
  std::shared_ptr<std::atomic<bool>> running;
  BlockingSet blocking;
  const base::Clock* clock = nullptr;
  std::function<void()> on_change;
};

void write_stderr(const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }

// Bit 0x8000 of the key state means that the key is down now; the other bits are masked off. The
// sided codes are asked one by one, so either Shift, Ctrl, Alt or Win counts.
bool any_sided_modifier_down(KeyboardHookSystem& system) {
  for (int vk : {VK_LWIN, VK_RWIN, VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU})
    if (system.get_async_key_state(vk) & 0x8000) return true;
  return false;
}

// Gathered over one drain of the queue, so that several notices in one turn lead to one
// resynchronisation and one re-arm.
struct Due {
  bool resync = false;
  bool rearm = false;
};

// What a notice that reaches the queue as a posted message asks for.
void note_notice(const ThreadMessage& m, Due& due) {
  if (m.message == WM_POWERBROADCAST && (m.wparam == PBT_APMRESUMESUSPEND || m.wparam == PBT_APMRESUMEAUTOMATIC)) {
    due.resync = due.rearm = true;
  } else if (m.message == WM_WTSSESSION_CHANGE) {
    if (m.wparam == WTS_CONSOLE_CONNECT || m.wparam == WTS_REMOTE_CONNECT || m.wparam == WTS_SESSION_UNLOCK) {
      due.resync = due.rearm = true;
    } else if (m.wparam == WTS_SESSION_LOCK) {
      // The hooks stay as they are at a lock; the unlock that follows re-arms them.
      due.resync = true;
    }
  }
}

void install_keyboard_hooks(ThreadContext context) {
  KeyboardHookSystem& system = *context.system;
  const base::Clock& clock = *context.clock;
  // The slot owns the only sending end: emptying it at the end closes the owner's channel.
  ListenerThreadScope scope(system, std::move(context.sender), context.blocking, clock, context.on_change);

  auto keyboard = system.install_keyboard_hook(&keyboard_hook_proc);
  if (!keyboard) {
    write_stderr("Failed to install keyboard hook: " + keyboard.error());
    return;
  }
  auto mouse = system.install_mouse_hook(&mouse_hook_proc);
  if (!mouse) {
    write_stderr("Failed to install mouse hook: " + mouse.error());
    // Nothing else owns the handle yet, so this early return has to remove the hook itself.
    system.remove_hook(*keyboard);
    return;
  }
  HookHandle keyboard_hook = *keyboard;
  HookHandle mouse_hook = *mouse;

  // Without the watcher only the periodic re-arm keeps the hooks alive.
  std::optional<WindowHandle> watcher;
  if (auto window = system.create_watcher_window(kWatcherClass, &watcher_window_proc)) {
    if (system.register_session_notification(*window)) {
      watcher = *window;
    } else {
      // The watcher variable stays empty here, so the teardown below does not destroy the window a
      // second time.
      system.destroy_window(*window);
    }
  }

  base::Instant last_rearm = clock.monotonic();
  while (context.running->load()) {
    Due due;
    bool quit = false;
    while (auto message = system.peek_message()) {
      if (message->message == WM_QUIT) {
        quit = true;
        break;
      }
      note_notice(*message, due);
      system.dispatch_message(*message);
    }
    if (quit) break;

    if (due.resync) resync_listener_state(true);
    // One re-arm per notice, however it arrived (posted, sent to the watcher, or both).
    const bool requested = take_rearm_request();
    if (due.rearm || requested) {
      write_stderr(reinstall_hooks(system, keyboard_hook, mouse_hook)
                       ? "vimse-keys: re-armed hooks after session/power change"
                       : "vimse-keys: failed to re-install hooks after session/power change");
    }

    // A re-arm while a modifier is held could lose its release; it waits until none is.
    const base::Instant now = clock.monotonic();
    // With Shift held 61 s after the last re-arm, the time has come but the re-arm is put off;
    // last_rearm stays, so each later turn tries again and the first one after the release
    // succeeds.
    if (now - last_rearm >= kRearmEvery && !any_sided_modifier_down(system)) {
      // Set before the attempt: a failed periodic re-arm is tried again 60 s later, not on the
      // next turn.
      last_rearm = now;
      resync_listener_state(false);
      reinstall_hooks(system, keyboard_hook, mouse_hook);
    }

    // Windows calls low-level hooks on the thread that installed them, through its message loop,
    // so a long stall in this loop delays input for the whole desktop.
    system.wait_for_input(kWaitAtMost);
  }

  if (watcher) {
    system.unregister_session_notification(*watcher);
    system.destroy_window(*watcher);
  }
  system.remove_hook(keyboard_hook);
  system.remove_hook(mouse_hook);
}

}  // namespace

BlockingSet make_blocking_set(HotkeySet hotkeys) {
  return std::make_shared<base::PoisonMutex<HotkeySet>>(std::move(hotkeys));
}

KeyListener::KeyListener(base::Receiver<KeyEvent> receiver_, std::shared_ptr<std::atomic<bool>> running_,
                         base::Thread thread_, BlockingSet blocking_)
    : receiver(std::move(receiver_)), running(std::move(running_)), thread(std::move(thread_)),
      blocking(std::move(blocking_)) {}

KeyListener& KeyListener::operator=(KeyListener&& other) noexcept {
  if (this != &other) {
    // The listener being replaced ends first, so its hooks are gone before the flag and thread
    // that control it are overwritten.
    stop();
    receiver = std::move(other.receiver);
    running = std::move(other.running);
    thread = std::move(other.thread);
    blocking = std::move(other.blocking);
  }
  return *this;
}

KeyListener::~KeyListener() { stop(); }

void KeyListener::stop() {
  // A moved-from listener has a null flag, since its shared pointer was moved away. Calling this
  // twice is harmless too: a joined thread is no longer joinable.
  if (running) running->store(false);
  if (thread.joinable()) thread.join();
}

base::Result<KeyListener, KeysError> start_key_listener(BlockingSet blocking, const base::Clock& clock,
                                                       std::function<void()> on_change) {
  auto [sender, receiver] = base::make_channel<KeyEvent>();
  auto running = std::make_shared<std::atomic<bool>>(true);
  auto system = platform::keyboard_hook_system();
  // The context moves into the thread whole, so the sending end lives only there.
  auto context = std::make_shared<ThreadContext>(
      ThreadContext{system, std::move(sender), running, blocking, &clock, on_change});
  // The callback is captured a second time because the context has been moved from when the last
  // call is made.
  auto thread = system->create_thread("<unnamed>", [context, on_change] {
    install_keyboard_hooks(std::move(*context));
    // The channel has closed with the thread's state.
    if (on_change) on_change();
  });
  if (!thread) return base::err(KeysError::io(thread.error()));
  return KeyListener(std::move(receiver), std::move(running), std::move(*thread), std::move(blocking));
}

}  // namespace vimse_keys
