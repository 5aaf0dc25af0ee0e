// The pill page's commands: its resting state, the menu and the key hint (which grow and shrink
// the window), the menu's actions, the edge it was dragged to, its clickable area, the microphone
// button and the «Starter møte …» notice. Window changes run on the main thread. Safe side by side:
// the menu and hint marks are flags swapped in one step, the stored choices are settings updates,
// and the window's changes take their turn on the main thread.
#include <atomic>
#include <optional>
#include <string>

#include "7_commands/commands/command_table.hpp"
#include "1_ground/application/window_show.hpp"
#include "base/log.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "5_desktop/overlay/placement.hpp"
#include "5_desktop/overlay/rest_pill.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/thread.hpp"
#include "5_desktop/tray/tray_services.hpp"

namespace vimse::commands {

namespace {

constexpr std::string_view kPillTarget = "vimse_app_lib::overlay";

bool resting() { return overlay::overlay_state() == "rest"; }

// Part 0.19's meeting slot and start flag, as the meetings subsystem fills them in.
bool meeting_records(const shell::App& app) {
  auto meetings = tray::tray_meetings(app);
  return meetings && meetings->recording_state().has_value();
}
bool meeting_start_running(const shell::App& app) {
  auto meetings = tray::tray_meetings(app);
  return meetings && meetings->start_in_progress();
}

void post_dropping_failure(shell::App& app, void (*task)(shell::App&)) {
  (void)app.post([&app, task] { task(app); });
}

// Outside the rest state the flag is forced off and nothing is resized.
void set_pill_flag(shell::App& app, std::atomic<bool>& flag, bool on) {
  const bool rests = resting();
  const bool value = on && rests;
  if (flag.exchange(value) != value && rests) post_dropping_failure(app, &overlay::resize_rest_pill);
}

std::optional<std::string> kvisl_pille_tilstand() {
  auto state = overlay::overlay_state();
  if (state == "rest" || state == "meeting" || state == "saved") return state;
  return std::nullopt;
}

void kvisl_pille_meny(shell::App& app, bool open) { set_pill_flag(app, overlay::pill_menu_open(), open); }
void kvisl_pille_hint(shell::App& app, bool open) { set_pill_flag(app, overlay::pill_hint_open(), open); }

// Only a click reaches this; the start runs on a thread of its own, and a failed start brings the
// main window forward there.
void kvisl_pille_start_mote(shell::App& app) {
  set_pill_flag(app, overlay::pill_menu_open(), false);
  if (meeting_start_running(app) || meeting_records(app)) return;
  auto meetings = tray::tray_meetings(app);
  if (!meetings) return;
  auto started = base::spawn_thread("", 0, [&app, meetings] { meetings->start_meeting_from_tray(app); });
  if (!started) base::log::error(kPillTarget, "Failed to start the meeting thread: {}", started.error().message());
  else started->detach();
}

void kvisl_pille_apne(shell::App& app) {
  set_pill_flag(app, overlay::pill_menu_open(), false);
  show_main_window(app);
}

// The pill follows the record, which holds the choice for this run even when its file was not
// written; that failure is the answer.
base::Result<void, std::string> kvisl_pille_skjul(shell::App& app) {
  set_pill_flag(app, overlay::pill_menu_open(), false);
  const StoredSettings stored = settings_of(app).update([](AppSettings& s) {
    auto& pille = s.kvisl.pille;
    if (!pille.alltid && pille.valgt) return false;
    pille.alltid = false;
    pille.valgt = true;
    return true;
  });
  app.emit("kvisl-pille-alltid", "false");
  overlay::post_overlay_hide(app);
  return stored.saved();
}

base::Result<void, std::string> kvisl_pille_kant(shell::App& app, bool hoyre) {
  const StoredSettings stored = settings_of(app).update([&](AppSettings& s) {
    if (s.kvisl.pille.hoyre == hoyre) return false;
    s.kvisl.pille.hoyre = hoyre;
    return true;
  });
  if (resting() && !overlay::overlay_showing().load()) {
    overlay::pill_menu_open().store(false);
    overlay::pill_hint_open().store(false);
    post_dropping_failure(app, &overlay::reshow_rest_pill);
  }
  return stored.saved();
}

void kvisl_pille_flate(shell::App& app, double x, double y, double w, double h) {
  overlay::set_pill_hit_area(app, x, y, w, h);
}

void kvisl_pille_dikter(shell::App& app) { send_binding_toggle(app, "transcribe", "pille"); }

void kvisl_pille_starter(shell::App& app, bool on) {
  if (overlay::meeting_starting_shown().exchange(on) == on) return;
  if (!on && meeting_records(app)) return;  // the meeting pill takes over
  if (resting() && !overlay::overlay_showing().load()) post_dropping_failure(app, &overlay::resize_rest_pill);
}

}  // namespace

void register_group(CommandTable& t, group::pill) {
  t.immediate<&kvisl_pille_tilstand>(
      "kvisl_pille_tilstand",
      " The state the overlay shows right now if it is a resting one (`rest`, `meeting` or `saved`),\n"
      " else null, so that an overlay page that loads late can catch up.");
  t.immediate<&kvisl_pille_meny>(
      "kvisl_pille_meny",
      " The resting pill's menu opens or closes: the overlay window grows to hold it, or goes back to\n"
      " the resting size, keeping the pill where it is.",
      "open");
  t.immediate<&kvisl_pille_hint>(
      "kvisl_pille_hint",
      " The mouse is over the resting pill: the overlay window grows to hold the key hint above it, or\n"
      " goes back to the resting size, keeping the pill where it is.",
      "open");
  t.immediate<&kvisl_pille_start_mote>(
      "kvisl_pille_start_mote",
      " \"Start møte\" in the pill's menu, a click that the fn key never produces: starts a meeting at\n"
      " once, as the tray's \"Nytt møte\" does; only a failed start opens the main window.");
  t.immediate<&kvisl_pille_apne>(
      "kvisl_pille_apne",
      " \"Åpne Kvisla\" in the pill's menu: opens the main window.");
  t.immediate<&kvisl_pille_skjul>(
      "kvisl_pille_skjul",
      " \"Skjul pillen\" in the pill's menu: turns the setting \"Vis Kvisla-pillen hele tida\" off, hides\n"
      " the resting pill and tells the main window with the event `kvisl-pille-alltid`.");
  t.immediate<&kvisl_pille_kant>(
      "kvisl_pille_kant",
      " The resting pill was dragged to the right edge (`hoyre` true) or back to the bottom (false); the\n"
      " choice is saved and the pill moves there.",
      "hoyre");
  t.immediate<&kvisl_pille_flate>(
      "kvisl_pille_flate",
      " The pill's clickable rectangle in the overlay window, in CSS pixels; an empty rectangle when\n"
      " nothing shows. The pointer watch lets every other click in that window pass through to the\n"
      " applications below.",
      "x", "y", "w", "h");
  t.immediate<&kvisl_pille_dikter>(
      "kvisl_pille_dikter",
      " The microphone button on the resting pill's hover form: a dictation as with the fn key,\n"
      " hands-free, ended with the ✓ button, the fn key or Esc.");
  t.immediate<&kvisl_pille_starter>(
      "kvisl_pille_starter",
      " The \"Starter møte …\" notice shows (`on` true) or went away. While it waits, the overlay window\n"
      " sits at the bottom centre, where the meeting pill will be, also when the resting pill lives at\n"
      " the right edge, so that the pill never jumps when the meeting starts.",
      "on");
}

}  // namespace vimse::commands
