#pragma once
// The paste routine: puts a transcript into the focused application by the configured method,
// or answers "copy instead of pasting" when a guard refuses the key chord (a modifier that stays
// down, another window in front, an elevated application, a console that would run the lines).
#include <string>

#include "base/clock.hpp"
#include "base/result.hpp"

namespace shell {
class App;
}

namespace vimse::paste_tx {

// Ok when the text was pasted or there was nothing to do; else the error ("copy instead of
// pasting" asks the caller to copy). Two pastes never overlap.
base::Result<void, std::string> paste_transcript(shell::App& app, std::string text);

// The clock of the routine's waits (the modifiers, the legacy paste's delays, the reliable
// paste's answer, the external script) and of its reliable jobs; null puts the system's back.
void set_paste_clock(const base::Clock* clock);
const base::Clock& paste_clock();

}  // namespace vimse::paste_tx
