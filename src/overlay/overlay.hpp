#pragma once
// The pill: the small always-on-top window that shows what a dictation or a meeting is doing.
// Its state is process-wide. The calls below may be made from any thread: they only take short
// locks, start timer threads and post window work to the main thread.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clock.hpp"
#include "foreground.hpp"

namespace shell {
class App;
}

namespace vimse::overlay {

inline constexpr std::string_view kLogTarget = "vimse_app_lib::overlay";
// The pill window's label.
inline constexpr std::string_view kOverlayLabel = "recording_overlay";

// The failure notices, in the order of their numeric kinds.
enum class FailureKind : std::uint8_t { NetFailed = 0, MicFailed = 1, Failed = 2 };
// "net_failed", "mic_failed", "failed".
std::string_view failure_state(FailureKind kind);

// True while the overlay style is not "none"; set at start-up and by the style setter.
bool overlay_in_use();
void set_overlay_in_use(bool in_use);

// Set while a dictation, or a notice after it, owns the pill; the notice timers clear it with an
// exchange.
std::atomic<bool>& overlay_showing();
// Grows by one with every show of the pill; a snapshot identifies one show.
std::atomic<std::uint64_t>& overlay_show_count();

// Whether a dictation's microphone is open; stamps the moment it closed and updates the tray.
void set_dictation_recording(shell::App& app, bool recording);
bool dictation_recording();
// When the last dictation stopped recording on the overlay's clock; none before the first.
std::optional<base::Instant> last_dictation_stop();

// The dictation is over: clears the session and shows the pending notice, or hides the pill.
void end_overlay_session(shell::App& app);
// Shows the notice that waited for the pill, when the pill is free; true when one was shown.
bool show_pending_notice(shell::App& app);
// Hides the pill unless a session owns it.
void post_overlay_hide(shell::App& app);
// Plays the error sound, shows the failure on the pill and ends the session after 2.2 s unless a
// newer show came.
void show_failure_notice(shell::App& app, FailureKind kind);

// The pill window's native handle once start-up created it (to tell the pill in front).
std::optional<platform::WindowHandle> pill_window_handle();

}  // namespace vimse::overlay
