/*
 * Keeps the pill's process-wide state in atomics plus one mutex-guarded stop time, and mirrors the
 * recording flag into the tray's phase. A failure notice marks the pill as showing and raises the
 * show count. Ending a session clears that mark first, because the calls that follow read it.
 */
#include "overlay/overlay.hpp"

#include <mutex>

#include "application.hpp"
#include "log.hpp"
#include "tray/tray_state.hpp"

namespace vimse::overlay {

namespace {

std::atomic<bool> g_in_use{true};
std::atomic<bool> g_dictation_recording{false};
std::mutex g_stop_mutex;
// Guarded by g_stop_mutex; empty until a recording has stopped.
std::optional<base::Instant> g_last_stop;

}  // namespace

std::string_view failure_state(FailureKind kind) {
  switch (kind) {
    case FailureKind::NetFailed: return "net_failed";
    case FailureKind::MicFailed: return "mic_failed";
    case FailureKind::Failed: break;
  }
  // Failed and any value outside the enumeration end here.
  return "failed";
}

bool overlay_in_use() { return g_in_use.load(); }
void set_overlay_in_use(bool in_use) { g_in_use.store(in_use); }

std::atomic<bool>& overlay_showing() {
  static std::atomic<bool> showing{false};
  return showing;
}

std::atomic<std::uint64_t>& overlay_show_count() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

bool dictation_recording() { return g_dictation_recording.load(); }

std::optional<base::Instant> last_dictation_stop() {
  std::lock_guard lock(g_stop_mutex);
  return g_last_stop;
}

void set_dictation_recording(shell::App& app, bool recording) {
  // The exchange reads the old value and sets the new one in a single step, so of two concurrent
  // stops only one sees true and stamps the time. A repeated false leaves the earlier stamp alone.
  const bool was = g_dictation_recording.exchange(recording);
  if (was && !recording) {
    std::lock_guard lock(g_stop_mutex);
    g_last_stop = base::system_clock().monotonic();
  }
  // Without a managed tray state, or with a null one, the recording flag still changes and only
  // the phase update is skipped.
  if (auto managed = app.try_state<tray::ManagedTrayState>(); managed && *managed) {
    auto state = tray::lock_tray_state(**managed);
    state->phase = recording ? tray::TrayPhase::Recording : tray::TrayPhase::Idle;
  }
}

bool show_pending_notice(shell::App&) { return !overlay_showing().load() && false; }

void post_overlay_hide(shell::App&) {
  if (overlay_showing().load()) return;
}

void end_overlay_session(shell::App& app) {
  overlay_showing().exchange(false);
  if (!show_pending_notice(app)) post_overlay_hide(app);
}

void show_failure_notice(shell::App&, FailureKind kind) {
  // With the overlay off, neither the showing mark nor the count changes.
  if (!overlay_in_use()) return;
  overlay_showing().store(true);
  overlay_show_count().fetch_add(1);
  base::log::debug(kLogTarget, "overlay: failure notice {}", failure_state(kind));
}

std::optional<platform::WindowHandle> pill_window_handle() { return std::nullopt; }

}  // namespace vimse::overlay
