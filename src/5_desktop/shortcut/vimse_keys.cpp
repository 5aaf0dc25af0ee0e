/*
 * Runs global shortcuts on a manager thread of its own and records new key combinations for the
 * settings window. Key events from a listener and register or unregister commands from other
 * threads meet in one loop, which matches them against the registered hotkeys and passes presses,
 * releases and unmatched keys on to the shortcut handler or the transcription coordinator. Callers
 * send a command through the shared state and block until the loop answers. Recording suspends the
 * shortcuts, opens a second listener with its own thread, and emits each key to the app until a
 * stop, a hidden window or the time limit. Code that starts or ends a recording takes the shortcut
 * turn first and the session's lock second.
 */
#include "5_desktop/shortcut/vimse_keys.hpp"

#include "2_tools/auto_rett/auto_rett.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/ascii.hpp"
#include "shell/application.hpp"
#include "1_ground/env/elevation.hpp"
#include "platform/foreground.hpp"
#include "base/json.hpp"
#include "platform/keyboard_hook.hpp"
#include "base/log.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "1_ground/settings/settings_defaults.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "5_desktop/shortcut/handler.hpp"
#include "5_desktop/shortcut/shortcut_service.hpp"
#include "5_desktop/shortcut/shortcut_settings.hpp"

namespace vimse {

using vimse_keys::Hotkey;
using vimse_keys::Key;
using vimse_keys::Modifiers;

namespace {

constexpr std::string_view kVimseKeysLogTarget = "vimse_app_lib::shortcut::vimse_keys";
// The longest idle wait: the listener's events and the commands wake the loop at once, this
// only paces the upkeep steps.
constexpr auto kIdleWait = std::chrono::milliseconds(100);
// The manager loop turns with every event, so this spacing keeps the elevation test from running
// on each turn.
constexpr auto kElevationInterval = std::chrono::milliseconds(250);
constexpr auto kListenerRetry = std::chrono::seconds(2);
// Bounds how long a recording thread goes on waiting after its flag is cleared.
constexpr auto kRecordingPoll = std::chrono::milliseconds(10);

// Held both while the hook is replaced and while it runs, so a replaced hook is not still running
// once the setter returns. The hook itself must not call the setter, because this mutex is not
// recursive.
std::mutex g_enter_mutex;
// A function-local static is built on first use, so the hook can be set during static
// initialisation too.
std::function<void()>& enter_hook() {
  static std::function<void()> hook;
  return hook;
}

// Null selects the system clock. The pointer is not owned: the clock has to outlive the manager
// and the recordings that took a reference to it.
std::atomic<const base::Clock*> g_clock{nullptr};

bool is_dictation(std::string_view id) { return id == "transcribe" || id == "transcribe_with_post_process"; }

// The parsed hotkey does the matching; the text is kept as given, for the events and log lines.
struct KeyRegistration {
  Hotkey hotkey;
  std::string hotkey_string;
};

// One press or release of a binding. The strings are copies, so the event stays valid after the
// binding leaves the held set or the registrations.
struct KeyEventOut {
  std::string binding_id;
  std::string hotkey_string;
  bool pressed = false;
  // Where the hook saw it; none for a release the manager makes itself (it happens now).
  std::optional<HookMoment> moment;
};
// A key press that matched no binding. Its flags are fixed while the event is matched, since
// dispatch runs afterwards, when the held set may have moved on.
struct StrayKey {
  bool space_lock = false;
  bool ctrl_or_win_held = false;
  bool dictation_held = false;
};
using ManagerEvent = std::variant<KeyEventOut, StrayKey>;

// Tested with intersects, so a single shared bit is enough.
constexpr Modifiers kCtrlOrWin{0x0a5};

// The registrations and the held set belong to the thread inside run and need no lock. The watched
// set is shared with the listener's side and is changed under its own lock.
class KeysManager {
 public:
  KeysManager(shell::App& app, const base::Clock& clock, std::shared_ptr<base::Wakeup> wakeup)
      : app_(app), clock_(clock), watched_(vimse_keys::make_blocking_set()), wakeup_(std::move(wakeup)) {}

  // Each turn does upkeep, drains all waiting key events, then takes at most one command. Keys
  // already queued are therefore judged by the registrations that stood before that command.
  void run(const base::Receiver<KeysCommand>& commands) {
    base::log::info(kVimseKeysLogTarget, "vimse-keys manager thread started");
    last_elevation_test_ = clock_.monotonic();
    // The listener's events and the commands ring one wake-up, so neither waits behind the other.
    for (;;) {
      release_for_elevated_window();
      listener_upkeep();
      const bool processed = take_key_events();
      base::Result<KeysCommand, base::RecvError> command = commands.try_recv();
      if (!command) {
        if (command.error() == base::RecvError::Closed) {
          base::log::info(kVimseKeysLogTarget, "Command channel disconnected, shutting down");
          break;
        }
        // Sleeps when the turn found neither a key nor a command. After processed keys the loop
        // goes round at once, as more may have come in meanwhile.
        if (!processed) (void)wakeup_->wait_until(clock_, clock_.monotonic() + kIdleWait);
        continue;
      }
      if (command->kind == KeysCommand::Kind::Shutdown) {
        base::log::info(kVimseKeysLogTarget, "vimse-keys manager thread shutting down");
        break;
      }
      KeysReply answer = command->kind == KeysCommand::Kind::Register
                             ? handle_register(command->binding_id, command->hotkey_string)
                             : handle_unregister(command->binding_id);
      // Done before the reply is sent, so a caller that has its answer finds the watched hotkeys
      // already up to date.
      sync_watched_hotkeys();
      (void)command->reply.send(std::move(answer));
    }
    keys_listener_running.store(false);
    base::log::info(kVimseKeysLogTarget, "vimse-keys manager thread stopped");
    if (listener_) listener_->stop();
    listener_.reset();
  }

 private:
  // a. A window of higher rights takes the keyboard: the held dictation keys' releases never
  // reach the hook, so the manager ends the hold itself.
  void release_for_elevated_window() {
    const base::Instant now = clock_.monotonic();
    if (now - last_elevation_test_ < kElevationInterval) return;
    last_elevation_test_ = now;
    // The cheap test comes first: without a held dictation key there is no hold to end, and the
    // foreground window is not queried.
    if (std::none_of(held_.begin(), held_.end(), [](const std::string& id) { return is_dictation(id); })) return;
    auto window = platform::foreground_window();
    if (!window || window->process_id == 0 || !process_more_elevated(window->process_id)) return;
    base::log::warn(kVimseKeysLogTarget, "The hold ended: an elevated window took the keyboard");
    // The events are collected first and sent after the loop, so the held set is settled before
    // any handler runs.
    std::vector<ManagerEvent> batch;
    for (auto it = held_.begin(); it != held_.end();) {
      if (!is_dictation(*it)) {
        ++it;
        continue;
      }
      // The id has to be copied into the event before the erase on the next step, which destroys
      // the string the iterator points to.
      batch.push_back(KeyEventOut{*it, hotkey_string_of(*it), false, std::nullopt});
      it = held_.erase(it);
    }
    dispatch(batch);
  }

  // b.
  void listener_upkeep() {
    // Does nothing while a listener exists. A lost one is replaced here on a later turn, after
    // take_key_events has cleared it.
    if (listener_) return;
    const base::Instant now = clock_.monotonic();
    if (last_attempt_ && now - *last_attempt_ < kListenerRetry) return;
    // Set before the attempt, so the interval counts from its start whatever the outcome. A
    // listener that starts and dies after 0.5 s is tried again about 1.5 s later.
    last_attempt_ = now;
    // The callback holds its own share of the wake-up, which therefore stays alive as long as the
    // listener may ring it.
    auto started = vimse_keys::start_key_listener(watched_, clock_, [wakeup = wakeup_] { wakeup->ring(); });
    if (!started) {
      // Only the first failure is logged; the repeats every two seconds would otherwise fill the
      // log.
      if (!start_failed_) {
        base::log::error(kVimseKeysLogTarget, "vimse-keys listener unavailable ({}); retrying every 2 s", started.error().text());
        start_failed_ = true;
      }
      return;
    }
    if (start_failed_) base::log::warn(kVimseKeysLogTarget, "vimse-keys listener started after earlier failures");
    else base::log::info(kVimseKeysLogTarget, "vimse-keys listener started");
    listener_.emplace(std::move(*started));
    keys_listener_running.store(true);
  }

  // c. True when events were processed.
  bool take_key_events() {
    if (!listener_) return false;
    bool processed = false;
    bool stopped = false;
    for (;;) {
      auto next = listener_->receiver.try_recv();
      if (!next) {
        // An empty queue and a closed one both end the drain, but a closed one means the
        // listener's thread is gone. Events queued before the close are still processed first.
        stopped = next.error() == base::RecvError::Closed;
        break;
      }
      processed = true;
      process_key_event(raw_key_event(*next));
    }
    if (stopped) {
      base::log::error(kVimseKeysLogTarget, "vimse-keys listener stopped ({}); restarting",
                       "its thread ended; the keyboard hooks could not be installed or were lost");
      keys_listener_running.store(false);
      listener_->stop();
      // An empty listener_ is what makes listener_upkeep start a new one. Registrations and the
      // watched set are untouched, so nothing has to be registered again.
      listener_.reset();
    }
    return processed;
  }

  // An id registered again replaces its old hotkey, while a hotkey that belongs to another id is
  // refused. Hotkeys are compared in parsed form, not by text. Both errors return before any
  // change, so the id keeps the hotkey it had.
  KeysReply handle_register(const std::string& id, const std::string& text) {
    auto parsed = vimse_keys::parse_hotkey(text);
    if (!parsed) return base::err(fmt::format("Failed to parse hotkey '{}': {}", text, parsed.error().text()));
    for (const auto& [other, registration] : registrations_) {
      if (other != id && registration.hotkey == *parsed)
        return base::err(fmt::format("Failed to register hotkey: {} is already used by {}", text, other));
    }
    // Must come before the assignment below: the release it sends carries the old hotkey's text,
    // which is looked up in registrations_.
    release_held(id);
    registrations_[id] = KeyRegistration{*parsed, text};
    base::log::debug(kVimseKeysLogTarget, "Registered vimse-keys shortcut: {} -> {}", id, text);
    return {};
  }

  // An id that is not registered counts as success, so a caller may unregister twice. The held key
  // is released first, while its hotkey text can still be found.
  KeysReply handle_unregister(const std::string& id) {
    release_held(id);
    if (registrations_.erase(id) != 0) base::log::debug(kVimseKeysLogTarget, "Unregistered vimse-keys shortcut: {}", id);
    return {};
  }

  // A held binding that changes or goes away: its release will never be matched, so a held
  // dictation key ends its take here as the release would have.
  void release_held(const std::string& id) {
    // Other bindings just leave the held set, with no release event sent.
    if (held_.erase(id) == 0 || !is_dictation(id)) return;
    dispatch({KeyEventOut{id, hotkey_string_of(id), false, std::nullopt}});
  }

  // The hotkeys that cancel through the dictation key's modifiers: a cancel key without
  // modifiers pressed while a dictation chord's modifiers are held.
  std::vector<Hotkey> implied_cancel_hotkeys() const {
    // With dictation on Ctrl+Space and cancel on Escape, the result holds Ctrl+Escape. It is empty
    // when cancel is not registered, has no key or has modifiers of its own.
    std::vector<Hotkey> out;
    auto cancel = registrations_.find("cancel");
    if (cancel == registrations_.end() || !cancel->second.hotkey.key || !cancel->second.hotkey.modifiers.empty())
      return out;
    for (const auto& [id, registration] : registrations_) {
      if (is_dictation(id) && !registration.hotkey.modifiers.empty())
        out.push_back(Hotkey{registration.hotkey.modifiers, cancel->second.hotkey.key});
    }
    return out;
  }

  // Builds the whole set anew from the registrations, so a removed or changed hotkey drops out
  // without being tracked.
  void sync_watched_hotkeys() {
    vimse_keys::HotkeySet set;
    bool fn_alone = false;
    for (const auto& [id, registration] : registrations_) {
      set.insert(registration.hotkey);
      if (is_dictation(id) && !registration.hotkey.key) {
        // A dictation hotkey of modifiers alone also watches those modifiers with Space, the chord
        // that process_key_event marks as a space lock. Dictation on Fn alone thus adds both Fn
        // and Fn+Space.
        set.insert(Hotkey{registration.hotkey.modifiers, Key::Space});
        if (registration.hotkey.modifiers == Modifiers::FN) fn_alone = true;
      }
    }
    for (const Hotkey& h : implied_cancel_hotkeys()) set.insert(h);
    {
      // The set is already complete here, so the lock is held for one move and the listener's side
      // hardly waits.
      auto guard = watched_->lock();
      *guard = std::move(set);
    }
    fn_key_is_dictation_shortcut.store(fn_alone);
    // Set but not cleared here: it stays true after Fn stops being the dictation key.
    if (fn_alone) fn_key_was_dictation_shortcut.store(true);
  }

  // Gives an empty string for an id without a registration.
  std::string hotkey_string_of(const std::string& id) const {
    auto it = registrations_.find(id);
    return it == registrations_.end() ? std::string() : it->second.hotkey_string;
  }

  // A press is matched against all registrations, a release against the held bindings alone. The
  // resulting events go out together once the held set is updated.
  void process_key_event(RawKeyEvent event) {
    // The window in front as the key comes in (the manager wakes for it at once): a stop made by
    // this key keeps its target there, whatever comes to the front while the stop runs.
    if (!event.front) event.front = platform::foreground_window();
    std::vector<ManagerEvent> batch;
    if (event.key_down) {
      const std::vector<Hotkey> implied = implied_cancel_hotkeys();
      for (const auto& [id, registration] : registrations_) {
        // A held key that repeats sends further key-down events; skipping held bindings makes one
        // hold give one press.
        if (held_.count(id) != 0) continue;
        // Both sides are optional. A hotkey of modifiers alone has no key and so agrees with a
        // modifier change, whose event has no key either.
        const bool keys_agree = registration.hotkey.key == event.key;
        bool matches = keys_agree && vimse_keys::modifiers_match(registration.hotkey.modifiers, event.modifiers);
        if (!matches && id == "cancel" && keys_agree) {
          // With dictation on Ctrl+Space and cancel on Escape, pressing Escape while Ctrl is down
          // fails the exact match above but matches the implied Ctrl+Escape.
          matches = std::any_of(implied.begin(), implied.end(), [&](const Hotkey& h) {
            return vimse_keys::modifiers_match(h.modifiers, event.modifiers);
          });
        }
        if (!matches) continue;
        held_.insert(id);
        batch.push_back(KeyEventOut{id, registration.hotkey_string, true, HookMoment{event.at, event.front}});
      }
      // Kind 0 is an ordinary key; raw_key_event gives modifier changes kind 1, so pressing a
      // modifier alone does not count as a stray key.
      if (batch.empty() && event.kind == 0 && !ignored_stray(event.key)) {
        StrayKey stray;
        for (const auto& [id, registration] : registrations_) {
          if (event.key == Key::Space && is_dictation(id) && !registration.hotkey.key &&
              vimse_keys::modifiers_match(registration.hotkey.modifiers, event.modifiers))
            stray.space_lock = true;
        }
        stray.ctrl_or_win_held = event.modifiers.intersects(kCtrlOrWin);
        stray.dictation_held = std::any_of(held_.begin(), held_.end(), [](const std::string& id) { return is_dictation(id); });
        batch.push_back(stray);
      }
    } else {
      // A modifier change ends a hold once the hotkey's modifiers no longer match; a key release
      // ends it when the key is the hotkey's, whatever the modifiers. With Ctrl+A held, letting go
      // of either key sends the release, and the second one then finds nothing held.
      for (auto it = held_.begin(); it != held_.end();) {
        auto registration = registrations_.find(*it);
        bool released = false;
        if (registration != registrations_.end()) {
          if (!event.key) released = !vimse_keys::modifiers_match(registration->second.hotkey.modifiers, event.modifiers);
          else released = registration->second.hotkey.key == event.key;
        }
        if (!released) {
          ++it;
          continue;
        }
        batch.push_back(KeyEventOut{*it, registration->second.hotkey_string, false, HookMoment{event.at, event.front}});
        it = held_.erase(it);
      }
    }
    dispatch(batch);
    // Runs after dispatch, so a shortcut bound to Enter has been handled before the hook hears of
    // the key.
    if (event.key_down && event.kind == 0 && (event.key == Key::Return || event.key == Key::KeypadEnter)) {
      std::lock_guard lock(g_enter_mutex);
      if (enter_hook()) enter_hook()();
    }
  }

  // CapsLock, mouse buttons, no key, and the held shortcut's own key repeating are no typing.
  bool ignored_stray(const std::optional<Key>& key) const {
    if (!key) return true;
    switch (*key) {
      case Key::CapsLock:
      case Key::MouseLeft:
      case Key::MouseRight:
      case Key::MouseMiddle:
      case Key::MouseX1:
      case Key::MouseX2: return true;
      default: break;
    }
    for (const std::string& id : held_) {
      auto it = registrations_.find(id);
      if (it != registrations_.end() && it->second.hotkey.key == key) return true;
    }
    return false;
  }

  // Bindings go straight to the shortcut handler. A stray key first counts as typing and then
  // reaches the coordinator if a dictation key is held or a recording is running.
  void dispatch(const std::vector<ManagerEvent>& batch) {
    for (const ManagerEvent& item : batch) {
      if (const auto* key = std::get_if<KeyEventOut>(&item)) {
        base::log::debug(kVimseKeysLogTarget, "vimse-keys event: binding={}, hotkey={}, pressed={}", key->binding_id,
                         key->hotkey_string, key->pressed);
        handle_shortcut(app_, key->binding_id, key->hotkey_string, key->pressed, key->moment);
        continue;
      }
      const auto& stray = std::get<StrayKey>(item);
      // A press with Ctrl or Win held is a command rather than text, so Ctrl+C leaves the count as
      // it was.
      if (!stray.space_lock && !stray.ctrl_or_win_held) ::kvisl::auto_rett::typed_key_count.fetch_add(1);
      if (!stray.dictation_held) {
        auto recording = app_.try_state<std::shared_ptr<audio::AudioRecordingManager>>();
        if (!recording || !*recording || !(*recording)->is_recording()) continue;
      }
      auto coordinator = app_.try_state<TranscriptionCoordinator>();
      if (!coordinator) continue;
      // Read afresh for each stray key, so a changed gesture setting applies without registering
      // again.
      const AppSettings settings = shortcut_settings_store(app_).read();
      if (stray.space_lock) {
        // With the space lock turned off the key is dropped; it does not fall through to the
        // mis-press guard.
        if (settings.kvisl.gesture.fn_space_lock)
          send_coordinator_command(*coordinator, CoordinatorKeyWhileHeld{false}, clock_);
      } else if (settings.kvisl.gesture.mis_press_guard) {
        send_coordinator_command(*coordinator, CoordinatorKeyWhileHeld{true}, clock_);
      }
    }
  }

  shell::App& app_;
  const base::Clock& clock_;
  vimse_keys::BlockingSet watched_;
  std::map<std::string, KeyRegistration> registrations_;
  // Ids whose press was reported and whose release is still due. An id leaves on its release, on a
  // change or removal of its binding, or, for dictation, when an elevated window takes the
  // keyboard.
  std::set<std::string> held_;
  std::optional<vimse_keys::KeyListener> listener_;
  std::shared_ptr<base::Wakeup> wakeup_;
  // Empty until the first attempt, so the first listener starts without waiting out the retry
  // interval.
  std::optional<base::Instant> last_attempt_;
  bool start_failed_ = false;
  base::Instant last_elevation_test_{};
};

// Each call makes its own reply channel, so answers to concurrent callers cannot be mixed up. It
// blocks until the manager answers and must not be called on the manager's thread, which would
// then wait for itself.
base::Result<void, std::string> send_and_wait(VimseKeysState& state, KeysCommand command, std::string_view send_error,
                                              std::string_view receive_error) {
  auto [reply_sender, reply] = base::make_channel<KeysReply>(1);
  command.reply = std::move(reply_sender);
  {
    // The lock covers the send alone; held during the wait below, it would keep other callers from
    // queueing their commands.
    auto sender = state.command_sender.lock();
    if (sender.was_poisoned()) return base::err(std::string("Failed to lock command_sender"));
    if (!*sender || !sender->send(std::move(command))) return base::err(std::string(send_error));
  }
  // Rung after the send, so the woken loop finds the command already queued.
  state.wakeup->ring();
  auto answer = reply.recv();
  // The reply channel closes without an answer when the manager ends before it handles the
  // command.
  if (!answer) return base::err(std::string(receive_error));
  return std::move(*answer);
}

}  // namespace

// An empty function turns the signal off. The call waits for a hook that is running.
void set_enter_signal_hook(std::function<void()> hook) {
  std::lock_guard lock(g_enter_mutex);
  enter_hook() = std::move(hook);
}

void set_vimse_keys_clock(const base::Clock* clock) { g_clock.store(clock); }
const base::Clock& vimse_keys_clock() {
  const base::Clock* clock = g_clock.load();
  return clock ? *clock : base::system_clock();
}

// Null until init has handed a state to the app.
std::shared_ptr<VimseKeysState> vimse_keys_state(const shell::App& app) {
  auto slot = app.try_state<std::shared_ptr<VimseKeysState>>();
  return slot ? *slot : nullptr;
}

// A modifier change loses its key here and is told apart by kind 1. The window in front is left
// empty for process_key_event to fill in.
RawKeyEvent raw_key_event(const vimse_keys::KeyEvent& event) {
  RawKeyEvent raw;
  raw.kind = event.changed_modifier ? 1 : 0;
  raw.modifiers = event.modifiers;
  raw.key_down = event.is_key_down;
  raw.key = event.changed_modifier ? std::nullopt : event.key;
  raw.at = event.at;
  return raw;
}

// The clock is picked once, at the thread's start; setting another one later does not reach a
// running manager.
void run_keys_manager(shell::App& app, base::Receiver<KeysCommand> commands, std::shared_ptr<base::Wakeup> wakeup) {
  KeysManager manager(app, vimse_keys_clock(), std::move(wakeup));
  manager.run(commands);
}

// Takes the state directly instead of looking it up, because init registers the first bindings
// before the app manages the state.
base::Result<void, std::string> register_via_manager(VimseKeysState& state, const ShortcutBinding& binding) {
  return send_and_wait(state, KeysCommand{KeysCommand::Kind::Register, binding.id, binding.current_binding, {}},
                       "Failed to send register command", "Failed to receive register response");
}

base::Result<void, std::string> unregister_via_manager(shell::App& app, const ShortcutBinding& binding) {
  auto state = vimse_keys_state(app);
  if (!state) return base::err(std::string(kVimseKeysNotInitialized));
  return send_and_wait(*state, KeysCommand{KeysCommand::Kind::Unregister, binding.id, {}, {}},
                       "Failed to send unregister command", "Failed to receive unregister response");
}

// The shortcut turn is held to the end. The thread starts first, since each registration below
// waits for its answer.
base::Result<void, std::string> init_vimse_keys_shortcuts(shell::App& app) {
  const auto turn = take_shortcut_turn();
  auto [sender, receiver] = base::make_channel<KeysCommand>();
  auto commands = std::make_shared<base::Receiver<KeysCommand>>(std::move(receiver));
  auto state = std::make_shared<VimseKeysState>();
  auto thread = platform::keyboard_hook_system()->create_thread(
      "vimse-keys-manager",
      [&app, commands, wakeup = state->wakeup] { run_keys_manager(app, std::move(*commands), wakeup); });
  // Without the manager there is no own hook; the caller falls back to the framework's service.
  if (!thread) return base::err(fmt::format("failed to spawn thread: {}", thread.error().message()));

  *state->command_sender.lock() = std::move(sender);
  // The sender is in place by now; without it the registrations below would fail at once.
  state->manager_thread = std::move(*thread);

  const AppSettings settings = shortcut_settings_store(app).log_loaded();
  // A binding that cannot be registered is logged and skipped, and init still succeeds with the
  // others.
  for (const auto& [id, binding] : bindings_registered_at_start(settings)) {
    if (auto done = register_vimse_keys_shortcut(*state, binding); !done)
      base::log::error(kVimseKeysLogTarget, "Failed to register vimse-keys shortcut {} during init: {}", id, done.error());
  }
  // A state already managed stays; the new one's channel closes with it, which ends its thread.
  (void)app.manage(state);
  base::log::info(kVimseKeysLogTarget, "vimse-keys shortcuts initialized");
  return {};
}

// ---- key recording

namespace {

// The left Ctrl key alone adds "ctrl_left" to parts and nothing to plain; both Ctrl keys add
// "ctrl" to each list.
void add_modifier_words(Modifiers held, std::string_view word, Modifiers left, Modifiers right,
                        std::vector<std::string>& plain, std::vector<std::string>& parts) {
  const bool l = held.contains(left);
  const bool r = held.contains(right);
  if (l && r) {
    plain.emplace_back(word);
    parts.emplace_back(word);
  } else if (l) {
    parts.push_back(fmt::format("{}_left", word));
  } else if (r) {
    parts.push_back(fmt::format("{}_right", word));
  }
}

// Ends the recording whose thread has `own` for its flag, or with no `own` (the stop command)
// whichever runs, and brings the shortcuts back; the error of a poisoned lock. A recording that
// has already ended is left alone: its end brought the shortcuts back, and a newer recording may
// have suspended them again. The caller holds the session's lock.
base::Result<void, std::string> end_recording_locked(shell::App& app, VimseKeysState& state,
                                                     VimseKeysState::RecordingSession& session,
                                                     const std::shared_ptr<std::atomic<bool>>& own) {
  base::Result<void, std::string> result;
  if (own && session.running != own) return result;
  state.recording_mode_on.store(false);
  // The recording thread tests this flag on each turn and before it emits, so clearing it is what
  // ends its loop.
  if (session.running) session.running->store(false);
  session.running.reset();
  // Moved out under the slot's lock but destroyed after it is released. The recording thread has a
  // share too, so the listener lives until both have let go.
  std::shared_ptr<vimse_keys::KeyListener> dropped;
  {
    auto listener = state.recording_listener.lock();
    if (listener.was_poisoned()) result = base::err(std::string("Failed to lock recording_listener"));
    else dropped = std::move(*listener);
  }
  if (result) {
    auto binding = state.recording_binding_id.lock();
    if (binding.was_poisoned()) {
      result = base::err(std::string("Failed to lock recording_binding_id"));
    } else {
      binding->reset();
      base::log::debug("vimse_app_lib::commands", "Stopped vimse-keys recording mode");
    }
  }
  // Reached after a poisoned lock as well, so an error does not leave the shortcuts suspended.
  resume_all_shortcuts(app);
  return result;
}

// The recording has lost its audience: the settings window is hidden or gone.
bool main_window_gone(shell::App& app) {
  auto window = app.window("main");
  if (!window) return true;
  auto visible = window->is_visible();
  // A failed visibility query counts as a window still there, so it does not cut a recording
  // short.
  return visible && !*visible;
}

}  // namespace

// Left Ctrl, right Shift and a key displayed as "A" give the hotkey string
// "ctrl_left+shift_right+a". Modifiers come in a fixed order and the key last, whatever order they
// were pressed in.
VimseKeysEvent vimse_keys_event_of(const vimse_keys::KeyEvent& event) {
  VimseKeysEvent out;
  std::vector<std::string> parts;
  const Modifiers held = event.modifiers;
  add_modifier_words(held, "ctrl", Modifiers::CTRL_LEFT, Modifiers::CTRL_RIGHT, out.modifiers, parts);
  add_modifier_words(held, "alt", Modifiers::ALT_LEFT, Modifiers::ALT_RIGHT, out.modifiers, parts);
  add_modifier_words(held, "shift", Modifiers::SHIFT_LEFT, Modifiers::SHIFT_RIGHT, out.modifiers, parts);
  add_modifier_words(held, "super", Modifiers::WIN_LEFT, Modifiers::WIN_RIGHT, out.modifiers, parts);
  if (held.contains(Modifiers::FN)) out.modifiers.emplace_back("fn");
  const RawKeyEvent raw = raw_key_event(event);
  if (raw.key) {
    out.key = base::ascii_lower(vimse_keys::display_name(*raw.key));
    parts.push_back(*out.key);
  }
  out.is_key_down = event.is_key_down;
  out.hotkey_string = fmt::format("{}", fmt::join(parts, "+"));
  return out;
}

// The key is null when the event was a modifier change.
std::string vimse_keys_event_json(const VimseKeysEvent& event) {
  base::json::Value payload = base::json::Value::object();
  base::json::Value modifiers = base::json::Value::array();
  for (const auto& m : event.modifiers) modifiers.as_array().push_back(base::json::Value(m));
  payload.set("modifiers", std::move(modifiers));
  payload.set("key", event.key ? base::json::Value(*event.key) : base::json::Value());
  payload.set("is_key_down", base::json::Value(event.is_key_down));
  payload.set("hotkey_string", base::json::Value(event.hotkey_string));
  return base::json::to_string(payload);
}

// Forwards keys until its flag is cleared, the state or window is gone, or the time limit is
// reached. It owns shares of the flag and the listener, so a stop can drop the session's shares
// while this loop is still in its wait.
void run_key_recording(shell::App& app, std::shared_ptr<std::atomic<bool>> running,
                       std::shared_ptr<vimse_keys::KeyListener> listener, base::Instant started_at) {
  const base::Clock& clock = vimse_keys_clock();
  while (running->load()) {
    auto state = vimse_keys_state(app);
    if (!state) break;
    if (main_window_gone(app) || clock.monotonic() - started_at >= kKeyRecordingLimit) {
      // Only the recording this thread serves may be ended here.
      const auto turn = take_shortcut_turn();
      auto session = state->recording_session.lock();
      // Checked again under the lock: while this thread waited for it, a stop may have ended this
      // recording and a new one may have begun.
      if (session->running == running) {
        base::log::debug("vimse_app_lib::commands", "Key recording ended without a stop: the window is away or the time is up");
        (void)end_recording_locked(app, *state, *session, running);
      }
      break;
    }
    // Waited on without any lock: the stop and the next start never queue behind this thread.
    auto next = listener->receiver.recv_timeout(kRecordingPoll);
    if (!next) {
      // A closed channel returns at once, so without this sleep the loop would spin until a stop
      // or the time limit.
      if (next.error() == base::RecvError::Closed) std::this_thread::sleep_for(kRecordingPoll);
      continue;
    }
    // The flag may have been cleared during the wait; a key that arrived after the stop is
    // dropped.
    if (!running->load()) break;
    app.emit("vimse-keys-event", vimse_keys_event_json(vimse_keys_event_of(*next)));
  }
  base::log::debug(kVimseKeysLogTarget, "Recording loop ended");
}

base::Result<void, std::string> start_vimse_keys_recording(shell::App& app, const std::string& binding_id) {
  // The shortcut turn before the session's lock, as every ender takes them: a keyboard switch
  // cannot fall between the check of the implementation and the recording's start.
  const auto turn = take_shortcut_turn();
  if (shortcut_settings_store(app).read().keyboard_implementation != KeyboardImplementation::VimseKeys)
    return base::err(std::string("vimse-keys is not the active keyboard implementation"));
  auto state = vimse_keys_state(app);
  if (!state) return base::err(std::string(kVimseKeysNotInitialized));
  // From the check to the thread's start under the one lock: a second start waits here and then
  // finds this recording running. It is refused without touching the shortcuts, which stay
  // suspended for the recording that runs.
  auto session = state->recording_session.lock();
  if (session->running) return base::err(std::string("Already recording"));
  // A stop does not join its thread, so finished ones are joined here at the next start. One still
  // winding down stays in the list for a later start.
  std::erase_if(session->threads, [](base::Thread& t) {
    if (!t.finished()) return false;
    t.join();
    return true;
  });
  // From here on each failing path has to bring the shortcuts back before it returns.
  suspend_all_shortcuts(app);
  // No blocking set: nothing is withheld from the focused application while keys are recorded.
  auto started = vimse_keys::start_key_listener(nullptr, vimse_keys_clock());
  if (!started) {
    resume_all_shortcuts(app);
    return base::err("Failed to create keyboard listener: " + started.error().text());
  }
  auto listener = std::make_shared<vimse_keys::KeyListener>(std::move(*started));
  {
    auto slot = state->recording_listener.lock();
    if (slot.was_poisoned()) {
      // Released first, so the shortcuts are not resumed with this slot still locked.
      slot.unlock();
      resume_all_shortcuts(app);
      return base::err(std::string("Failed to lock recording_listener"));
    }
    *slot = listener;
  }
  {
    auto slot = state->recording_binding_id.lock();
    if (slot.was_poisoned()) {
      slot.unlock();
      resume_all_shortcuts(app);
      return base::err(std::string("Failed to lock recording_binding_id"));
    }
    *slot = binding_id;
  }
  // The flag is also the recording's identity: enders compare the pointer, so an old thread cannot
  // end a newer recording.
  auto running = std::make_shared<std::atomic<bool>>(true);
  session->running = running;
  state->recording_mode_on.store(true);
  // Taken before the thread starts, so the limit includes the time the thread needs to get going.
  const base::Instant started_at = vimse_keys_clock().monotonic();
  auto thread = base::spawn_thread("key-recording", 0, [&app, running, listener, started_at] {
    run_key_recording(app, running, listener, started_at);
  });
  // The recording is already set up in the session at this point, so it is undone the same way a
  // stop would do it.
  if (!thread) {
    (void)end_recording_locked(app, *state, *session, running);
    return base::err("Failed to start the key recording thread: " + thread.error().message());
  }
  session->threads.push_back(std::move(*thread));
  base::log::debug("vimse_app_lib::commands", "Started vimse-keys recording mode");
  return {};
}

base::Result<void, std::string> stop_vimse_keys_recording(shell::App& app) {
  const auto turn = take_shortcut_turn();
  const bool active = shortcut_settings_store(app).read().keyboard_implementation == KeyboardImplementation::VimseKeys;
  auto state = vimse_keys_state(app);
  if (!state) {
    if (!active) return base::err(std::string("vimse-keys is not the active keyboard implementation"));
    return base::err(std::string(kVimseKeysNotInitialized));
  }
  // The recording thread sees its cleared flag at its next turn and ends on its own; the stop
  // does not wait for it. A stop ends the recording whatever implementation is active now; with
  // none running under the other implementation there is nothing to end and nothing to bring back.
  auto session = state->recording_session.lock();
  if (!active && !session->running) return {};
  // The null flag means whichever recording runs. With vimse-keys active and none running, this
  // still clears the slots and resumes the shortcuts.
  return end_recording_locked(app, *state, *session, nullptr);
}

// Quietly does nothing when there is no state or no recording, so a keyboard switch may call it in
// any case. Unlike the stop command, it then leaves the shortcuts as they are.
void end_key_recording(shell::App& app) {
  auto state = vimse_keys_state(app);
  if (!state) return;
  const auto turn = take_shortcut_turn();
  auto session = state->recording_session.lock();
  if (!session->running) return;
  base::log::debug("vimse_app_lib::commands", "Key recording ended by a keyboard switch");
  (void)end_recording_locked(app, *state, *session, nullptr);
}

}  // namespace vimse
