#pragma once
// The pill: the small always-on-top window that shows what a dictation or a meeting is doing.
// Its state is process-wide. The calls below may be made from any thread: they only take short
// locks, start timer threads and post window work to the main thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "1_ground/application/pill_slots.hpp"
#include "platform/foreground.hpp"

namespace shell {
class App;
}

namespace vimse::overlay {

inline constexpr std::string_view kLogTarget = "vimse_app_lib::overlay";
// The failure notices, in the order of their numeric kinds.
enum class FailureKind : std::uint8_t { NetFailed = 0, MicFailed = 1, Failed = 2 };
// "net_failed", "mic_failed", "failed".
std::string_view failure_state(FailureKind kind);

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

// ---- the rest of the pill's entry points

// Shows the pill in `state` as part of a dictation session (nothing while the style is "none").
void post_overlay_state(shell::App& app, std::string state);
// The text went to the clipboard instead of the application: 2.9 s.
void show_copied_notice(shell::App& app);
// Nothing was heard: below 12,800 samples (0.8 s) no notice, the session just ends.
void show_nothing_notice(shell::App& app, std::uint64_t samples);
// The meeting was saved: "saved" for 2.4 s ("not_saved" when its record could not be written),
// then the pill hides; the session is left alone. When a dictation shows the pill or a meeting
// records again by the time the main thread gets to it, the pill keeps to its resting form instead.
void show_saved_notice(shell::App& app, bool saved = true);
// Places the pill again for its state after a settings change.
void post_overlay_reposition(shell::App& app);
// Whether the last state handed to post_overlay_state was "streaming".
bool streaming_shown();


// Main thread only.
void set_overlay_state(shell::App& app, const std::string& state);
void hide_recording_overlay(shell::App& app);
void replace_meeting_pill(shell::App& app);
// The state the pill shows; none while it is hidden.
std::optional<std::string> overlay_state();

// What the pill reads of its neighbours: whether a transcription is still running, whether the
// recording manager records, and whether a meeting records. Managed as
// std::shared_ptr<OverlayNeighbours>; without one, all three are false.
class OverlayNeighbours {
 public:
  virtual ~OverlayNeighbours() = default;
  virtual bool transcription_busy() const = 0;
  virtual bool recorder_recording() const = 0;
  virtual bool meeting_recording() const = 0;
};

// The watch thread: once a second it brings back, moves or hides the meeting pill. Started once
// (later calls do nothing); never ends.
void start_overlay_watch(shell::App& app);
// One pass of it, without the wait.
void overlay_watch_pass(shell::App& app);

// ---- for tests

// The clock every timer of the pill reads (null: the system's).
void set_overlay_clock(const base::Clock* clock);
// Called for every event sent to the pill page, besides the page itself.
using PillEventObserver = std::function<void(std::string_view event, std::string_view json)>;
void set_pill_event_observer(PillEventObserver observer);
// Called with every state a dictation hands to the pill, and with "ended" when its session ends.
using PillStateObserver = std::function<void(std::string_view state)>;
void set_pill_state_observer(PillStateObserver observer);
// Replaces the error sound (null: the feedback sound of the settings).
void set_error_sound(std::function<void(shell::App&)> sound);
// Blocks until no notice timer or delayed hide runs.
void wait_for_overlay_timers();
// Blocks until every running timer sleeps on `clock` (the overlay's clock) with its deadline
// still ahead: a test may then advance the clock.
void wait_for_overlay_timers_asleep(const base::ManualClock& clock);
// Timer threads running right now.
int running_overlay_timers();
// Back to the state of a fresh process.
void reset_overlay_state();

}  // namespace vimse::overlay
