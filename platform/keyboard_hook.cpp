#include "platform/keyboard_hook.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace platform {

// Per-thread message queues: posted messages, and calls that another thread wants run on the
// owner thread (hook and window procedures) while it waits for them. A queue is made on a
// thread's first use and goes when the thread ends, answering what still waited for it.
class ThreadQueues : public std::enable_shared_from_this<ThreadQueues> {
 public:
  struct Call {
    std::function<void()> run;
    std::uint64_t tag = 0;
    bool done = false;
    bool ran = false;
  };
  struct Queue {
    std::deque<ThreadMessage> posted;
    std::deque<std::shared_ptr<Call>> calls;
    std::uint64_t waits = 0;
  };

  // Guards the queues and, for the simulated desktop, all of its state.
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::thread::id, Queue> queues;
  // Called without the lock once a thread with a queue has ended.
  std::function<void(std::thread::id)> on_thread_exit;

  Queue& own(std::unique_lock<std::mutex>&) {
    const auto id = std::this_thread::get_id();
    auto it = queues.find(id);
    if (it != queues.end()) return it->second;
    exit_watch().owners.push_back(weak_from_this());
    return queues[id];
  }

  std::optional<ThreadMessage> peek() {
    std::unique_lock lock(mutex);
    Queue& q = own(lock);
    while (!q.calls.empty()) serve_one(lock, q);
    if (q.posted.empty()) return std::nullopt;
    ThreadMessage m = q.posted.front();
    q.posted.pop_front();
    return m;
  }

  void wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    Queue& q = own(lock);
    ++q.waits;
    changed.notify_all();
    changed.wait_for(lock, timeout, [&] { return !q.calls.empty() || !q.posted.empty(); });
  }

  bool post(std::thread::id thread, ThreadMessage message) {
    std::lock_guard lock(mutex);
    auto it = queues.find(thread);
    if (it == queues.end()) return false;
    it->second.posted.push_back(message);
    changed.notify_all();
    return true;
  }

  // Runs `fn` on `thread` and waits for it, serving the calls to the caller's own queue
  // meanwhile. False when it did not run (the thread ended, or the tag was cancelled).
  bool call_on(std::thread::id thread, std::function<void()> fn, std::uint64_t tag) {
    std::unique_lock lock(mutex);
    auto it = queues.find(thread);
    if (it == queues.end()) return false;
    auto call = std::make_shared<Call>();
    call->run = std::move(fn);
    call->tag = tag;
    it->second.calls.push_back(call);
    changed.notify_all();
    auto mine = queues.find(std::this_thread::get_id());
    while (!call->done) {
      if (mine != queues.end() && !mine->second.calls.empty()) {
        serve_one(lock, mine->second);
        continue;
      }
      changed.wait(lock);
    }
    return call->ran;
  }

  // With the lock held: answers every waiting call with this tag as not run.
  void cancel_locked(std::uint64_t tag) {
    for (auto& [id, q] : queues) {
      auto keep = std::stable_partition(q.calls.begin(), q.calls.end(), [&](const auto& c) { return c->tag != tag; });
      for (auto c = keep; c != q.calls.end(); ++c) (*c)->done = true;
      q.calls.erase(keep, q.calls.end());
    }
    changed.notify_all();
  }

  std::uint64_t waits_locked(std::thread::id thread) const {
    auto it = queues.find(thread);
    return it == queues.end() ? 0 : it->second.waits;
  }

 private:
  struct ExitWatch {
    std::vector<std::weak_ptr<ThreadQueues>> owners;
    ~ExitWatch() {
      for (auto& owner : owners)
        if (auto q = owner.lock()) q->forget(std::this_thread::get_id());
    }
  };
  static ExitWatch& exit_watch() {
    thread_local ExitWatch watch;
    return watch;
  }

  void serve_one(std::unique_lock<std::mutex>& lock, Queue& q) {
    auto call = q.calls.front();
    q.calls.pop_front();
    lock.unlock();
    struct Done {
      ThreadQueues& self;
      std::unique_lock<std::mutex>& lock;
      Call& call;
      ~Done() {
        lock.lock();
        call.done = true;
        call.ran = true;
        self.changed.notify_all();
      }
    } done{*this, lock, *call};
    call->run();
  }

  void forget(std::thread::id thread) {
    std::function<void(std::thread::id)> notify;
    {
      std::lock_guard lock(mutex);
      auto it = queues.find(thread);
      if (it == queues.end()) return;
      for (auto& c : it->second.calls) c->done = true;
      queues.erase(it);
      notify = on_thread_exit;
      changed.notify_all();
    }
    if (notify) notify(thread);
  }
};

namespace {

constinit ServiceSlot<KeyboardHookSystem> hook_system_slot{[]() -> std::shared_ptr<KeyboardHookSystem> {
  return std::make_shared<DesktopKeyboardHooks>();
}};

base::Result<base::Thread, std::error_code> spawn(std::string name, std::function<void()> body) {
  return base::spawn_thread(std::move(name), 0, std::move(body));
}

}  // namespace

std::shared_ptr<KeyboardHookSystem> keyboard_hook_system() { return hook_system_slot.get(); }

std::shared_ptr<KeyboardHookSystem> install_keyboard_hook_system(std::shared_ptr<KeyboardHookSystem> system) {
  return hook_system_slot.install(std::move(system));
}

// ---- this system ----

DesktopKeyboardHooks::DesktopKeyboardHooks() : queues_(std::make_shared<ThreadQueues>()) {}
DesktopKeyboardHooks::~DesktopKeyboardHooks() = default;

base::Result<HookHandle, std::string> DesktopKeyboardHooks::install_keyboard_hook(KeyboardHookProc) {
  return base::err(std::string(NO_DESKTOP_HOOK_TEXT));
}
base::Result<HookHandle, std::string> DesktopKeyboardHooks::install_mouse_hook(MouseHookProc) {
  return base::err(std::string(NO_DESKTOP_HOOK_TEXT));
}
bool DesktopKeyboardHooks::remove_hook(HookHandle) { return false; }
std::int16_t DesktopKeyboardHooks::get_async_key_state(int) { return 0; }
std::uint32_t DesktopKeyboardHooks::send_input(std::span<const KeyboardInput>) { return 0; }
base::Result<WindowHandle, std::string> DesktopKeyboardHooks::create_watcher_window(std::string_view, WindowProc) {
  return base::err(std::string("no window system on this system"));
}
bool DesktopKeyboardHooks::register_session_notification(WindowHandle) { return false; }
void DesktopKeyboardHooks::unregister_session_notification(WindowHandle) {}
void DesktopKeyboardHooks::destroy_window(WindowHandle) {}
std::intptr_t DesktopKeyboardHooks::def_window_proc(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) {
  return 0;
}
std::optional<ThreadMessage> DesktopKeyboardHooks::peek_message() { return queues_->peek(); }
void DesktopKeyboardHooks::dispatch_message(const ThreadMessage&) {}
bool DesktopKeyboardHooks::post_thread_message(std::thread::id thread, std::uint32_t message, std::uintptr_t wparam,
                                               std::intptr_t lparam) {
  return queues_->post(thread, ThreadMessage{0, message, wparam, lparam});
}
void DesktopKeyboardHooks::wait_for_input(std::chrono::milliseconds timeout) { queues_->wait(timeout); }
base::Result<base::Thread, std::error_code> DesktopKeyboardHooks::create_thread(std::string name,
                                                                               std::function<void()> body) {
  return spawn(std::move(name), std::move(body));
}

// ---- the simulated desktop ----

namespace {

struct Hook {
  HookHandle handle = 0;
  KeyboardHookProc keyboard = nullptr;
  MouseHookProc mouse = nullptr;
  std::thread::id thread;
};

struct Window {
  WindowHandle handle = 0;
  WindowProc proc = nullptr;
  std::thread::id thread;
  bool session = false;
};

// Calls for windows are tagged apart from calls for hooks, so removing one cancels only its own.
constexpr std::uint64_t kWindowTag = std::uint64_t{1} << 63;

bool is_alt(std::uint16_t vk) { return vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU; }

}  // namespace

struct SimulatedKeyboard::State {
  std::shared_ptr<ThreadQueues> queues = std::make_shared<ThreadQueues>();
  // Everything below is guarded by queues->mutex.
  std::vector<Hook> hooks;  // oldest first
  std::vector<Window> windows;
  std::array<bool, 256> down{};
  std::uint32_t tick = 0;
  HookHandle next_hook = 1;
  WindowHandle next_window = 1;
  int install_attempts = 0;
  int keyboard_failures = 0;
  int mouse_failures = 0;
  std::string keyboard_error;
  std::string mouse_error;
  std::optional<std::string> window_error;
  bool session_failure = false;
  std::optional<std::error_code> thread_error;
  int thread_failures_left = -1;  // -1: every creation fails while thread_error is set
  std::string thread_failure_name;  // empty: threads of any name fail
  std::optional<std::uint32_t> send_limit;
  std::vector<KeyboardInput> injected;
  std::vector<DeliveredInput> delivered;
  std::shared_ptr<std::function<void(const KeyboardHookEvent&)>> application;

  std::unique_lock<std::mutex> lock() { return std::unique_lock(queues->mutex); }

  bool key_down_locked(int vk) const {
    if (vk < 0 || vk > 255) return false;
    auto d = [&](std::uint16_t v) { return down[v]; };
    switch (vk) {
      case VK_SHIFT: return d(VK_SHIFT) || d(VK_LSHIFT) || d(VK_RSHIFT);
      case VK_CONTROL: return d(VK_CONTROL) || d(VK_LCONTROL) || d(VK_RCONTROL);
      case VK_MENU: return d(VK_MENU) || d(VK_LMENU) || d(VK_RMENU);
      default: return d(static_cast<std::uint16_t>(vk));
    }
  }

  // Adds the hook for the calling thread, unless a failure of its kind is still owed.
  base::Result<HookHandle, std::string> install_hook(Hook hook, int& failures, const std::string& error) {
    auto l = lock();
    queues->own(l);
    ++install_attempts;
    if (failures > 0) {
      --failures;
      return base::err(error);
    }
    hook.handle = next_hook++;
    hook.thread = std::this_thread::get_id();
    hooks.push_back(hook);
    queues->changed.notify_all();
    return hook.handle;
  }

  // The handles of the keyboard hooks, or of the mouse hooks, oldest first.
  std::vector<HookHandle> handles_locked(bool keyboard) const {
    std::vector<HookHandle> out;
    for (const auto& h : hooks)
      if (keyboard ? h.keyboard != nullptr : h.mouse != nullptr) out.push_back(h.handle);
    return out;
  }

  bool installed_locked(HookHandle handle) const {
    return std::any_of(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.handle == handle; });
  }

  std::set<std::thread::id> owners_locked() const {
    std::set<std::thread::id> owners;
    for (const auto& h : hooks) owners.insert(h.thread);
    for (const auto& w : windows) owners.insert(w.thread);
    return owners;
  }

  // Runs the event through the hooks of its kind, newest first, each on its own thread.
  template <class Event>
  HookAnswer run_chain(bool keyboard, const Event& event) {
    std::vector<Hook> chain;
    {
      auto l = lock();
      for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
        if ((it->keyboard != nullptr) == keyboard) chain.push_back(*it);
    }
    for (const Hook& hook : chain) {
      HookAnswer answer = HookAnswer::Pass;
      auto call = [&] {
        {
          auto l = lock();
          if (!installed_locked(hook.handle)) return;
        }
        if constexpr (std::is_same_v<Event, KeyboardHookEvent>) {
          answer = hook.keyboard(event);
        } else {
          answer = hook.mouse(event);
        }
      };
      if (hook.thread == std::this_thread::get_id()) {
        call();
      } else {
        queues->call_on(hook.thread, call, hook.handle);
      }
      if (answer == HookAnswer::Swallow) return HookAnswer::Swallow;
    }
    return HookAnswer::Pass;
  }

  bool deliver_key(std::uint16_t vk, bool is_down, std::uint32_t scan, std::uint32_t flags, std::uint32_t time,
                   std::uintptr_t extra, bool injected_input) {
    KeyboardHookEvent event;
    {
      auto l = lock();
      const bool alt = key_down_locked(VK_MENU) || (is_down && is_alt(vk));
      const bool ctrl = key_down_locked(VK_CONTROL);
      const bool sys = alt && !ctrl;
      event.message = is_down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
      event.vk_code = vk;
      event.scan_code = scan;
      event.flags = flags | (is_down ? 0 : LLKHF_UP) | (injected_input ? LLKHF_INJECTED : 0);
      event.time = time == 0 ? tick : time;
      event.extra_info = extra;
    }
    if (run_chain(true, event) == HookAnswer::Swallow) return false;
    std::shared_ptr<std::function<void(const KeyboardHookEvent&)>> app;
    {
      auto l = lock();
      down[vk & 0xFF] = is_down;
      delivered.push_back(DeliveredInput{event.message, vk, event.flags, extra});
      app = application;
    }
    if (app) (*app)(event);
    return true;
  }

  // The injected inputs that made it through, in order; `reached` says which reached the application.
  std::uint32_t inject(std::span<const KeyboardInput> inputs, std::vector<bool>* reached) {
    std::size_t count = inputs.size();
    {
      auto l = lock();
      if (send_limit) count = std::min<std::size_t>(count, *send_limit);
      injected.insert(injected.end(), inputs.begin(), inputs.begin() + static_cast<std::ptrdiff_t>(count));
    }
    for (std::size_t i = 0; i < count; ++i) {
      const KeyboardInput& in = inputs[i];
      const bool is_down = (in.flags & KEYEVENTF_KEYUP) == 0;
      const std::uint32_t flags = (in.flags & KEYEVENTF_EXTENDEDKEY) ? LLKHF_EXTENDED : 0;
      const std::uint16_t vk = (in.flags & KEYEVENTF_UNICODE) ? VK_PACKET : in.vk;
      const bool r = deliver_key(vk, is_down, in.scan, flags, in.time, in.extra_info, true);
      if (reached) reached->push_back(r);
    }
    return static_cast<std::uint32_t>(count);
  }

  void send_to_windows(std::uint32_t message, std::uintptr_t wparam, bool session_only) {
    std::vector<Window> targets;
    {
      auto l = lock();
      for (const auto& w : windows)
        if (!session_only || w.session) targets.push_back(w);
    }
    for (const Window& w : targets) {
      auto call = [&] {
        {
          auto l = lock();
          if (std::none_of(windows.begin(), windows.end(), [&](const Window& x) { return x.handle == w.handle; }))
            return;
        }
        w.proc(w.handle, message, wparam, 0);
      };
      if (w.thread == std::this_thread::get_id()) {
        call();
      } else {
        queues->call_on(w.thread, call, kWindowTag | w.handle);
      }
    }
  }

  // A thread that ends takes its hooks and windows with it, as on the real system.
  void drop_thread(std::thread::id thread) {
    auto l = lock();
    std::erase_if(hooks, [&](const Hook& h) { return h.thread == thread; });
    std::erase_if(windows, [&](const Window& w) { return w.thread == thread; });
    queues->changed.notify_all();
  }
};

SimulatedKeyboard::SimulatedKeyboard() : state_(std::make_shared<State>()) {
  std::weak_ptr<State> weak = state_;
  auto l = state_->lock();
  state_->queues->on_thread_exit = [weak](std::thread::id thread) {
    if (auto s = weak.lock()) s->drop_thread(thread);
  };
}

SimulatedKeyboard::~SimulatedKeyboard() {
  auto l = state_->lock();
  state_->queues->on_thread_exit = nullptr;
}

bool SimulatedKeyboard::key(std::uint16_t vk, bool down, std::uint32_t scan_code, bool extended) {
  return state_->deliver_key(vk, down, scan_code, extended ? LLKHF_EXTENDED : 0, 0, 0, false);
}

bool SimulatedKeyboard::mouse(std::uint32_t message, std::uint32_t mouse_data) {
  MouseHookEvent event;
  {
    auto l = state_->lock();
    event.message = message;
    event.mouse_data = mouse_data;
    event.time = state_->tick;
  }
  if (state_->run_chain(false, event) == HookAnswer::Swallow) return false;
  std::uint16_t vk = 0;
  bool is_down = false;
  switch (message) {
    case WM_LBUTTONDOWN: vk = VK_LBUTTON, is_down = true; break;
    case WM_LBUTTONUP: vk = VK_LBUTTON; break;
    case WM_RBUTTONDOWN: vk = VK_RBUTTON, is_down = true; break;
    case WM_RBUTTONUP: vk = VK_RBUTTON; break;
    case WM_MBUTTONDOWN: vk = VK_MBUTTON, is_down = true; break;
    case WM_MBUTTONUP: vk = VK_MBUTTON; break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      vk = (mouse_data >> 16) == XBUTTON2 ? VK_XBUTTON2 : VK_XBUTTON1;
      is_down = message == WM_XBUTTONDOWN;
      break;
    default: break;
  }
  auto l = state_->lock();
  if (vk != 0) state_->down[vk] = is_down;
  state_->delivered.push_back(DeliveredInput{message, vk, 0, 0});
  return true;
}

bool SimulatedKeyboard::inject(const KeyboardInput& input) {
  std::vector<bool> reached;
  state_->inject(std::span(&input, 1), &reached);
  return !reached.empty() && reached.front();
}

void SimulatedKeyboard::set_application(std::function<void(const KeyboardHookEvent&)> receiver) {
  auto l = state_->lock();
  state_->application =
      receiver ? std::make_shared<std::function<void(const KeyboardHookEvent&)>>(std::move(receiver)) : nullptr;
}

void SimulatedKeyboard::set_tick(std::uint32_t ms) {
  auto l = state_->lock();
  state_->tick = ms;
}

void SimulatedKeyboard::advance_tick(std::uint32_t ms) {
  auto l = state_->lock();
  state_->tick += ms;  // wraps, as the system's tick count does
}

std::uint32_t SimulatedKeyboard::tick() const {
  auto l = state_->lock();
  return state_->tick;
}

void SimulatedKeyboard::set_key_state(std::uint16_t vk, bool down) {
  auto l = state_->lock();
  state_->down[vk & 0xFF] = down;
}

bool SimulatedKeyboard::is_down(std::uint16_t vk) const {
  auto l = state_->lock();
  return state_->key_down_locked(vk);
}

void SimulatedKeyboard::session_change(std::uint32_t code) {
  state_->send_to_windows(WM_WTSSESSION_CHANGE, code, true);
}

void SimulatedKeyboard::power_broadcast(std::uint32_t code) { state_->send_to_windows(WM_POWERBROADCAST, code, false); }

bool SimulatedKeyboard::post_to_hook_thread(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  std::thread::id thread;
  {
    auto l = state_->lock();
    auto it = std::find_if(state_->hooks.rbegin(), state_->hooks.rend(), [](const Hook& h) { return h.keyboard; });
    if (it == state_->hooks.rend()) return false;
    thread = it->thread;
  }
  return state_->queues->post(thread, ThreadMessage{0, message, wparam, lparam});
}

void SimulatedKeyboard::fail_keyboard_installs(int count, std::string error) {
  auto l = state_->lock();
  state_->keyboard_failures = count;
  state_->keyboard_error = std::move(error);
}

void SimulatedKeyboard::fail_mouse_installs(int count, std::string error) {
  auto l = state_->lock();
  state_->mouse_failures = count;
  state_->mouse_error = std::move(error);
}

void SimulatedKeyboard::fail_window_creation(std::string error) {
  auto l = state_->lock();
  state_->window_error = std::move(error);
}

void SimulatedKeyboard::fail_session_registration() {
  auto l = state_->lock();
  state_->session_failure = true;
}

void SimulatedKeyboard::fail_thread_creation(std::error_code error) {
  auto l = state_->lock();
  state_->thread_error = error;
  state_->thread_failures_left = -1;
  state_->thread_failure_name.clear();
}

void SimulatedKeyboard::fail_thread_creations(int count, std::error_code error, std::string only_name) {
  auto l = state_->lock();
  state_->thread_error = error;
  state_->thread_failures_left = count;
  state_->thread_failure_name = std::move(only_name);
}

void SimulatedKeyboard::limit_send_input(std::optional<std::uint32_t> per_call) {
  auto l = state_->lock();
  state_->send_limit = per_call;
}

std::vector<KeyboardInput> SimulatedKeyboard::injected() const {
  auto l = state_->lock();
  return state_->injected;
}

std::vector<DeliveredInput> SimulatedKeyboard::delivered() const {
  auto l = state_->lock();
  return state_->delivered;
}

void SimulatedKeyboard::clear_delivered() {
  auto l = state_->lock();
  state_->delivered.clear();
}

std::vector<HookHandle> SimulatedKeyboard::keyboard_hooks() const {
  auto l = state_->lock();
  return state_->handles_locked(true);
}

std::vector<HookHandle> SimulatedKeyboard::mouse_hooks() const {
  auto l = state_->lock();
  return state_->handles_locked(false);
}

int SimulatedKeyboard::install_attempts() const {
  auto l = state_->lock();
  return state_->install_attempts;
}

std::size_t SimulatedKeyboard::windows() const {
  auto l = state_->lock();
  return state_->windows.size();
}

std::size_t SimulatedKeyboard::session_registrations() const {
  auto l = state_->lock();
  return static_cast<std::size_t>(
      std::count_if(state_->windows.begin(), state_->windows.end(), [](const Window& w) { return w.session; }));
}

void SimulatedKeyboard::wait_for_hook_threads(int threads) {
  while (!wait_for_hook_threads(threads, std::chrono::hours(1))) {
  }
}

bool SimulatedKeyboard::wait_for_hook_threads(int threads, std::chrono::milliseconds limit) {
  auto l = state_->lock();
  return state_->queues->changed.wait_for(l, limit, [&] {
    std::set<std::thread::id> hooked;
    for (const auto& h : state_->hooks)
      if (h.keyboard && state_->queues->waits_locked(h.thread) > 0) hooked.insert(h.thread);
    return static_cast<int>(hooked.size()) >= threads;
  });
}

void SimulatedKeyboard::settle() {
  auto l = state_->lock();
  std::map<std::thread::id, std::uint64_t> targets;
  for (const auto& t : state_->owners_locked()) targets[t] = state_->queues->waits_locked(t) + 2;
  state_->queues->changed.wait(l, [&] {
    const auto owners = state_->owners_locked();
    return std::all_of(targets.begin(), targets.end(), [&](const auto& t) {
      return !owners.contains(t.first) || state_->queues->waits_locked(t.first) >= t.second;
    });
  });
}

base::Result<HookHandle, std::string> SimulatedKeyboard::install_keyboard_hook(KeyboardHookProc proc) {
  Hook hook;
  hook.keyboard = proc;
  return state_->install_hook(hook, state_->keyboard_failures, state_->keyboard_error);
}

base::Result<HookHandle, std::string> SimulatedKeyboard::install_mouse_hook(MouseHookProc proc) {
  Hook hook;
  hook.mouse = proc;
  return state_->install_hook(hook, state_->mouse_failures, state_->mouse_error);
}

bool SimulatedKeyboard::remove_hook(HookHandle hook) {
  auto l = state_->lock();
  const auto removed = std::erase_if(state_->hooks, [&](const Hook& h) { return h.handle == hook; });
  if (removed == 0) return false;
  state_->queues->cancel_locked(hook);
  return true;
}

std::int16_t SimulatedKeyboard::get_async_key_state(int vk) {
  auto l = state_->lock();
  return state_->key_down_locked(vk) ? static_cast<std::int16_t>(0x8000) : std::int16_t{0};
}

std::uint32_t SimulatedKeyboard::send_input(std::span<const KeyboardInput> inputs) {
  return state_->inject(inputs, nullptr);
}

base::Result<WindowHandle, std::string> SimulatedKeyboard::create_watcher_window(std::string_view, WindowProc proc) {
  auto l = state_->lock();
  state_->queues->own(l);
  if (state_->window_error) return base::err(*state_->window_error);
  Window w;
  w.handle = state_->next_window++;
  w.proc = proc;
  w.thread = std::this_thread::get_id();
  state_->windows.push_back(w);
  return w.handle;
}

bool SimulatedKeyboard::register_session_notification(WindowHandle window) {
  auto l = state_->lock();
  if (state_->session_failure) return false;
  for (auto& w : state_->windows)
    if (w.handle == window) return w.session = true;
  return false;
}

void SimulatedKeyboard::unregister_session_notification(WindowHandle window) {
  auto l = state_->lock();
  for (auto& w : state_->windows)
    if (w.handle == window) w.session = false;
}

void SimulatedKeyboard::destroy_window(WindowHandle window) {
  auto l = state_->lock();
  std::erase_if(state_->windows, [&](const Window& w) { return w.handle == window; });
  state_->queues->cancel_locked(kWindowTag | window);
}

std::intptr_t SimulatedKeyboard::def_window_proc(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) {
  return 0;
}

std::optional<ThreadMessage> SimulatedKeyboard::peek_message() { return state_->queues->peek(); }

void SimulatedKeyboard::dispatch_message(const ThreadMessage& message) {
  if (message.window == 0) return;
  WindowProc proc = nullptr;
  {
    auto l = state_->lock();
    for (const auto& w : state_->windows)
      if (w.handle == message.window && w.thread == std::this_thread::get_id()) proc = w.proc;
  }
  if (proc) proc(message.window, message.message, message.wparam, message.lparam);
}

bool SimulatedKeyboard::post_thread_message(std::thread::id thread, std::uint32_t message, std::uintptr_t wparam,
                                            std::intptr_t lparam) {
  return state_->queues->post(thread, ThreadMessage{0, message, wparam, lparam});
}

void SimulatedKeyboard::wait_for_input(std::chrono::milliseconds timeout) { state_->queues->wait(timeout); }

base::Result<base::Thread, std::error_code> SimulatedKeyboard::create_thread(std::string name,
                                                                            std::function<void()> body) {
  {
    auto l = state_->lock();
    if (state_->thread_error && state_->thread_failures_left != 0 &&
        (state_->thread_failure_name.empty() || state_->thread_failure_name == name)) {
      const std::error_code error = *state_->thread_error;
      if (state_->thread_failures_left > 0 && --state_->thread_failures_left == 0) state_->thread_error.reset();
      return base::err(error);
    }
  }
  return spawn(std::move(name), std::move(body));
}

}  // namespace platform
