#pragma once
// The simulated desktop's side of the test desktop. With KVISL_TEST_DESKTOP=1 the program runs on
// the simulated desktop (keyboard hook chain, foreground window table) and on the simulated
// microphone (KVISL_TEST_MICROPHONE=pulse keeps PulseAudio's), and these endpoints drive and read
// it. They pass the page server's checks like every request (the run's secret above all); without
// KVISL_TEST_DESKTOP=1 each answers 409.
//
//   POST /test/keys        {"keys": [{"key": "ctrl_left", "down": true}, ...]} -> {"ok": true}
//                          physical key events in order, as the keyboard hook sees them. Names:
//                          ctrl_left ctrl_right shift_left shift_right alt_left alt_right
//                          super_left super_right (win_left, win_right), space return escape tab
//                          backspace, a to z, 0 to 9, f1 to f24.
//   GET  /test/hooked      -> {"ok": true} once the program's keyboard hook listens (504 after
//                          30 s): keys sent before it would pass by unseen.
//   POST /test/microphone  the bytes of a 16-bit PCM WAV file (any rate, one or two channels)
//                          -> {"ok": true, "seconds": s}: the simulated microphone delivers it in
//                          real time from the first frame it captures after the call, then
//                          silence. With ?wait=1 the answer comes once the last frame is
//                          delivered (at most the length plus a minute). 409 on the PulseAudio
//                          microphone.
//   POST /test/foreground  {"exe": "notepad.exe", "class": "Notepad"} -> {"ok": true, "window": h}
//                          a new application's window comes to the front; it takes what is typed
//                          and pasted while it has the focus.
//   GET  /test/foreground  -> {"window": h | null, "exe": name | null, "text": what the window
//                          took so far, line breaks as "\n"}
//   POST /test/clipboard   {"text": "..."} -> {"ok": true}: another program puts the text on the
//                          clipboard.
//   GET  /test/clipboard   -> {"text": the clipboard's text, or null}
#include <optional>

#include "shell/application.hpp"

namespace vimse::test_desktop {

// Before the application is built; does nothing without KVISL_TEST_DESKTOP=1.
void install_simulated_desktop();

std::optional<shell::TestRouteAnswer> desktop_route(const shell::TestRouteRequest& request);

}  // namespace vimse::test_desktop
