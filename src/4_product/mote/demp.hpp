#pragma once
// The pill's meeting form and the mute shortcut: every meeting start, stop and deletion of the
// recording meeting tells the pill and the shortcut through set_pill_meeting_state. The pill and
// the shortcut handler live above this floor; the start-up fills the hook that reaches them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace shell {
class App;
}

namespace kvisl::mote {

// True from a meeting's start to its end as far as the mute shortcut is concerned.
inline std::atomic<bool> meeting_flag{false};

inline constexpr std::string_view kMuteShortcut = "ctrl+alt+shift+m";
inline constexpr std::string_view kMuteBindingId = "mote_demp";

// What the pill shows as a recording ends: nothing, that the meeting was saved, or that its record
// could not be written.
enum class PillNotice : std::uint8_t { none, saved, not_saved };

// What the pill and the shortcut do when a meeting begins or ends, filled by the start-up:
// `pill` clears the starting flag, tells the pill page and shows or hides the pill; `sync_mute`
// brings the mute shortcut in line with meeting_flag (it runs its work as a task of its own).
struct PillMeetingHooks {
  std::function<void(shell::App&, bool meeting_on, PillNotice notice)> pill;
  std::function<void(shell::App&)> sync_mute;
};
void set_pill_meeting_hooks(PillMeetingHooks hooks);

// Forgets the meters' last poll, tells the pill, stores the meeting flag, syncs the mute shortcut
// and asks for a tray update. Never fails towards its caller.
void set_pill_meeting_state(shell::App& app, bool meeting_on, PillNotice notice);

// Brings the mute shortcut in line with the meeting flag again: for the shortcut layer once it is
// up, since a meeting that started before it could not register the shortcut.
void sync_mute_shortcut(shell::App& app);

// The canonical keys of a shortcut text: split at "+", trimmed, lower-cased, aliases folded
// (alt: option; cmd, win, meta, super, windows: command; control: ctrl), sorted, no duplicates.
std::set<std::string> shortcut_key_set(std::string_view text);

}  // namespace kvisl::mote
