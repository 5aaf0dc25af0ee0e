#include "5_desktop/overlay/overlay.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "shell/application.hpp"
#include "2_tools/audio_feedback/feedback_sound.hpp"
#include "1_ground/clipboard/clipboard_text.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"
#include "5_desktop/overlay/overlay_internal.hpp"
#include "5_desktop/overlay/placement.hpp"
#include "5_desktop/overlay/rest_pill.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "5_desktop/tray/tray_state.hpp"
#include "platform/window_manager.hpp"

namespace vimse::overlay {

using namespace std::chrono_literals;

namespace {

std::atomic<bool> g_dictation_recording{false};
std::atomic<bool> g_streaming_shown{false};
std::atomic<bool> g_watch_started{false};
std::atomic<const base::Clock*> g_clock{nullptr};

const base::Clock& detail_clock() {
  const base::Clock* c = g_clock.load();
  return c != nullptr ? *c : base::system_clock();
}

std::mutex g_stop_mutex;
std::optional<base::Instant> g_last_stop;

std::mutex g_state_mutex;
std::optional<std::string> g_state;


std::mutex g_observer_mutex;
PillEventObserver g_observer;

std::mutex g_state_observer_mutex;
PillStateObserver g_state_observer;

void tell_state_observer(std::string_view state) {
  std::lock_guard lock(g_state_observer_mutex);
  if (g_state_observer) g_state_observer(state);
}

std::mutex g_timers_mutex;
std::condition_variable g_timers_done;
int g_timers = 0;
std::multiset<base::Instant> g_timer_deadlines;  // of the timers asleep right now

// A timer's wait, recorded so that a test on a manual clock knows when every timer sleeps again.
void timer_sleep(base::Nanos d) {
  const base::Clock& c = detail_clock();
  std::multiset<base::Instant>::iterator mine;
  {
    std::lock_guard lock(g_timers_mutex);
    mine = g_timer_deadlines.insert(c.monotonic() + d);
    g_timers_done.notify_all();
  }
  struct Awake {
    std::multiset<base::Instant>::iterator mine;
    ~Awake() {
      std::lock_guard lock(g_timers_mutex);
      g_timer_deadlines.erase(mine);
      g_timers_done.notify_all();
    }
  } awake{mine};
  c.sleep_for(d);
}

void timer_ended() {
  std::lock_guard lock(g_timers_mutex);
  --g_timers;
  g_timers_done.notify_all();
}

// A detached named thread, counted so that a test can wait for the timers to finish.
template <class F>
void spawn_timer(F&& body) {
  {
    std::lock_guard lock(g_timers_mutex);
    ++g_timers;
  }
  auto spawned = base::spawn_thread("overlay-timer", 0, [body = std::forward<F>(body)]() mutable {
    // A fault reaches the crash hook before the timer counts itself off, as a test waits on that.
    try {
      body();
    } catch (...) {
      base::report_panic(std::current_exception());
    }
    timer_ended();
  });
  if (!spawned) {
    timer_ended();
    base::log::warn(kLogTarget, "overlay: could not start a timer: {}", spawned.error().message());
    return;
  }
  spawned->detach();
}

std::shared_ptr<OverlayNeighbours> neighbours(const shell::App& app) {
  auto slot = app.try_state<std::shared_ptr<OverlayNeighbours>>();
  return slot ? *slot : nullptr;
}

bool meeting_recording(const shell::App& app) {
  auto n = neighbours(app);
  return n && n->meeting_recording();
}

void emit_to_pill(shell::App& app, std::string_view event, std::string_view json) {
  if (auto sent = app.emit_to(kOverlayLabel, event, json); !sent)
    base::log::debug(kLogTarget, "overlay: {} not sent: {}", event, sent.error());
  PillEventObserver observer;
  {
    std::lock_guard lock(g_observer_mutex);
    observer = g_observer;
  }
  if (observer) observer(event, json);
}

void post_or_log(shell::App& app, std::function<void()> task, std::string_view what) {
  if (auto posted = app.post(std::move(task)); !posted)
    base::log::warn(kLogTarget, "overlay: could not post {} to the main thread: {}", what, posted.error());
}

// The end of a notice that owns the session: free the pill for a pending notice, else hide it.
void end_notice_session(shell::App& app) {
  overlay_showing().exchange(false);
  if (!show_pending_notice(app)) post_overlay_hide(app);
}

// Waits 100 ms so the posted show has counted itself, notes the count, waits again and acts only
// when no newer show came.
void start_notice_timer(shell::App& app, base::Nanos hold, bool ends_session) {
  spawn_timer([&app, hold, ends_session] {
    timer_sleep(100ms);
    const std::uint64_t snapshot = overlay_show_count().load();
    timer_sleep(hold);
    if (overlay_show_count().load() != snapshot) return;
    if (ends_session) {
      end_notice_session(app);
    } else {
      post_overlay_hide(app);
    }
  });
}

std::mutex g_settings_mutex;
std::function<AppSettings()> g_settings_reader;

std::mutex g_sound_mutex;
std::function<void(shell::App&)> g_error_sound;

void play_error_sound(shell::App& app) {
  std::function<void(shell::App&)> sound;
  {
    std::lock_guard lock(g_sound_mutex);
    sound = g_error_sound;
  }
  if (sound) return sound(app);
  play_feedback_sound(app, SoundKind::error);
}

}  // namespace

namespace detail {

const base::Clock& clock() { return detail_clock(); }

AppSettings read_settings(const shell::App& app) {
  {
    std::lock_guard lock(g_settings_mutex);
    if (g_settings_reader) return g_settings_reader();
  }
  auto managed = app.try_state<std::shared_ptr<SettingsStore>>();
  return managed && *managed ? (*managed)->read() : read_app_settings();
}

}  // namespace detail

std::string_view failure_state(FailureKind kind) {
  switch (kind) {
    case FailureKind::NetFailed: return "net_failed";
    case FailureKind::MicFailed: return "mic_failed";
    case FailureKind::Failed: break;
  }
  return "failed";
}

std::atomic<bool>& overlay_showing() {
  static std::atomic<bool> showing{false};
  return showing;
}

std::atomic<std::uint64_t>& overlay_show_count() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

bool streaming_shown() { return g_streaming_shown.load(); }

bool dictation_recording() { return g_dictation_recording.load(); }

std::optional<base::Instant> last_dictation_stop() {
  std::lock_guard lock(g_stop_mutex);
  return g_last_stop;
}

void set_dictation_recording(shell::App& app, bool recording) {
  const bool was = g_dictation_recording.exchange(recording);
  if (was && !recording) {
    std::lock_guard lock(g_stop_mutex);
    g_last_stop = detail::clock().monotonic();
  }
  // The tray keeps the process-wide flag and the stop moment the menu reads, and syncs itself.
  tray::set_dictation_recording(app, recording ? tray::TrayPhase::Recording : tray::TrayPhase::Idle);
}

std::optional<std::string> overlay_state() {
  std::lock_guard lock(g_state_mutex);
  return g_state;
}

// ---- showing as part of a session, and the notices

void post_overlay_state(shell::App& app, std::string state) {
  if (detail::read_settings(app).overlay_style == OverlayStyle::None) return;
  overlay_showing().store(true);
  g_streaming_shown.store(state == "streaming");
  tell_state_observer(state);
  post_or_log(app, [&app, state = std::move(state)] { set_overlay_state(app, state); }, "a pill state");
}

void show_copied_notice(shell::App& app) {
  post_overlay_state(app, "copied");
  start_notice_timer(app, 2900ms, true);
}

void show_failure_notice(shell::App& app, FailureKind kind) {
  play_error_sound(app);
  post_overlay_state(app, std::string(failure_state(kind)));
  start_notice_timer(app, 2200ms, true);
}

void show_nothing_notice(shell::App& app, std::uint64_t samples) {
  // Under 0.8 s at 16 kHz the user hardly spoke: no notice, no sound.
  if (samples < 12'800) {
    end_notice_session(app);
    return;
  }
  play_error_sound(app);
  post_overlay_state(app, "nothing");
  start_notice_timer(app, 1400ms, true);
}

void show_saved_notice(shell::App& app, bool saved) {
  // A resting state like the meeting pill: no dictation session owns it, so the hide at its end
  // is not held back by one.
  if (detail::read_settings(app).overlay_style == OverlayStyle::None) return;
  post_or_log(app, [&app, saved] {
    // Looked at again here: a dictation may have taken the pill, or a new meeting started, since
    // the stop asked for the notice.
    if (overlay_showing().load() || meeting_recording(app)) hide_recording_overlay(app);
    else set_overlay_state(app, saved ? "saved" : "not_saved");
  }, "the saved notice");
  start_notice_timer(app, 2400ms, false);
}

bool show_pending_notice(shell::App& app) {
  if (overlay_showing().load()) return false;
  if (auto n = neighbours(app); n && (n->transcription_busy() || n->recorder_recording())) return false;
  switch (take_pending_clipboard_notice()) {
    case ClipboardNotice::Copied: show_copied_notice(app); return true;
    case ClipboardNotice::Failed: show_failure_notice(app, FailureKind::Failed); return true;
    case ClipboardNotice::None: break;
  }
  return false;
}

void end_overlay_session(shell::App& app) {
  tell_state_observer("ended");
  end_notice_session(app);
}

void set_pill_state_observer(PillStateObserver observer) {
  std::lock_guard lock(g_state_observer_mutex);
  g_state_observer = std::move(observer);
}

void post_overlay_hide(shell::App& app) {
  if (overlay_showing().load()) return;
  post_or_log(app, [&app] { hide_recording_overlay(app); }, "the pill's hide");
}

void post_overlay_reposition(shell::App& app) {
  post_or_log(app, [&app] { update_overlay_position(app); }, "the pill's placement");
}

// ---- the window, on the main thread

void set_overlay_state(shell::App& app, const std::string& state) {
  const auto t0 = std::chrono::steady_clock::now();
  // The menu and the hint belong to the resting pill only.
  if (state != "rest") {
    pill_menu_open().store(false);
    pill_hint_open().store(false);
  }
  const PillSize size = state == "rest" ? rest_form_size(rest_pill_form()) : pill_size(state);
  const auto t1 = std::chrono::steady_clock::now();
  auto window = app.window(kOverlayLabel);
  if (!window) return;
  overlay_show_count().fetch_add(1);
  bool changed;
  {
    std::lock_guard lock(g_state_mutex);
    changed = !g_state || *g_state != state;
    g_state = state;
  }
  if (changed) invalidate_pill_hit_area();

  const auto t2 = std::chrono::steady_clock::now();
  if (auto placed = place_pill(app, *window, size.width, size.height, state); !placed)
    base::log::error(kLogTarget, "Failed to place recording overlay: {}", placed.error());
  const auto t3 = std::chrono::steady_clock::now();
  if (auto shown = window->show_without_activating(); !shown)
    base::log::warn(kLogTarget, "overlay: the pill window did not show: {}", shown.error());
  const auto t4 = std::chrono::steady_clock::now();

  // Into the topmost band, shown without taking the focus.
  post_or_log(app, [&app] {
    auto w = app.window(kOverlayLabel);
    auto handle = w ? w->native_handle() : base::Result<shell::NativeHandle, std::string>(base::err(std::string("no pill window")));
    if (!handle) {
      base::log::debug(kLogTarget, "overlay: no window handle to raise: {}", handle.error());
      return;
    }
    platform::window_table().set_topmost(handle.value());
  }, "the pill's raise");

  if (auto again = place_pill(app, *window, size.width, size.height, state); !again)
    base::log::error(kLogTarget, "Failed to re-assert recording overlay position: {}", again.error());

  auto us = [](auto d) { return std::chrono::duration_cast<std::chrono::microseconds>(d); };
  base::log::debug(kLogTarget, "overlay '{}': set_size={}µs pos_calc={}µs set_pos={}µs show={}µs", state,
                   us(t1 - t0).count(), us(t2 - t1).count(), us(t3 - t2).count(), us(t4 - t3).count());
  emit_to_pill(app, "show-overlay", base::json::to_string(base::json::Value(state)));
}

void hide_recording_overlay(shell::App& app) {
  pill_menu_open().store(false);
  pill_hint_open().store(false);
  const std::optional<std::string> current = overlay_state();
  if (overlay_showing().load()) return;
  if (meeting_recording(app)) {
    if (current != "meeting") set_overlay_state(app, "meeting");
    return;
  }
  if (!current) return;
  auto window = app.window(kOverlayLabel);
  if (!window) return;
  const std::uint64_t snapshot = overlay_show_count().load();
  {
    std::lock_guard lock(g_state_mutex);
    g_state.reset();
  }
  emit_to_pill(app, "hide-overlay", "null");
  // The page plays its leave animation first; a show within that time keeps the window.
  spawn_timer([&app, snapshot] {
    timer_sleep(300ms);
    if (overlay_show_count().load() != snapshot) {
      base::log::debug(kLogTarget, "Skipping stale overlay hide: a newer session is showing the overlay");
      return;
    }
    {
      std::lock_guard lock(g_state_mutex);
      g_state.reset();
    }
    post_or_log(app, [&app] {
      if (auto w = app.window(kOverlayLabel)) {
        if (auto hidden = w->hide(); !hidden) base::log::warn(kLogTarget, "overlay: the pill did not hide: {}", hidden.error());
      }
    }, "the pill's delayed hide");
  });
}

void replace_meeting_pill(shell::App& app) {
  if (overlay_showing().load()) return;
  auto monitor = pill_monitor(app);
  if (!monitor) return;
  auto placed = placed_monitor();
  if (!placed || placed->x != monitor->bounds.x || placed->y != monitor->bounds.y) update_overlay_position(app);
}

// ---- the watch thread

void overlay_watch_pass(shell::App& app) {
  const std::optional<std::string> current = overlay_state();
  const bool meeting = meeting_recording(app);
  if (overlay_showing().load()) return;
  if (meeting) {
    if (current == "saved") return;
    if (current == "meeting") {
      post_or_log(app, [&app] { replace_meeting_pill(app); }, "the meeting pill's move");
    } else {
      post_or_log(app, [&app] { hide_recording_overlay(app); }, "the meeting pill");
    }
    return;
  }
  if (current == "meeting") post_or_log(app, [&app] { hide_recording_overlay(app); }, "the stale meeting pill's hide");
}

void start_overlay_watch(shell::App& app) {
  if (g_watch_started.exchange(true)) return;
  auto spawned = base::spawn_thread("overlay-watch", 0, [&app] {
    for (;;) {
      detail::clock().sleep_for(1s);
      overlay_watch_pass(app);
    }
  });
  if (!spawned) {
    g_watch_started.store(false);
    base::log::warn(kLogTarget, "overlay: could not start the pill's watch: {}", spawned.error().message());
    return;
  }
  spawned->detach();
}

// ---- for tests

void set_overlay_clock(const base::Clock* clock) { g_clock.store(clock); }

void set_pill_event_observer(PillEventObserver observer) {
  std::lock_guard lock(g_observer_mutex);
  g_observer = std::move(observer);
}

void set_overlay_settings_reader(std::function<AppSettings()> reader) {
  std::lock_guard lock(g_settings_mutex);
  g_settings_reader = std::move(reader);
}

void set_error_sound(std::function<void(shell::App&)> sound) {
  std::lock_guard lock(g_sound_mutex);
  g_error_sound = std::move(sound);
}

void wait_for_overlay_timers() {
  std::unique_lock lock(g_timers_mutex);
  g_timers_done.wait(lock, [] { return g_timers == 0; });
}

void wait_for_overlay_timers_asleep(const base::ManualClock& clock) {
  std::size_t asleep;
  {
    std::unique_lock lock(g_timers_mutex);
    g_timers_done.wait(lock, [&] {
      const base::Instant now = clock.monotonic();
      return g_timer_deadlines.size() == static_cast<std::size_t>(g_timers) &&
             (g_timer_deadlines.empty() || *g_timer_deadlines.begin() > now);
    });
    asleep = g_timer_deadlines.size();
  }
  clock.wait_for_waiters(static_cast<int>(asleep));
}

int running_overlay_timers() {
  std::lock_guard lock(g_timers_mutex);
  return g_timers;
}

void reset_overlay_state() {
  overlay_showing().store(false);
  overlay_show_count().store(0);
  g_streaming_shown.store(false);
  g_dictation_recording.store(false);
  set_overlay_in_use(false);
  {
    std::lock_guard lock(g_stop_mutex);
    g_last_stop.reset();
  }
  {
    std::lock_guard lock(g_state_mutex);
    g_state.reset();
  }
  *last_clipboard_write().lock() = LastClipboardWrite{};
  pill_menu_open().store(false);
  pill_hint_open().store(false);
  meeting_starting_shown().store(false);
  set_pill_window_handle(std::nullopt);
  reset_placement();
}

}  // namespace vimse::overlay
