#pragma once
// SIGINT and SIGTERM end the desktop run through its shutdown; a second one, while that shutdown
// has not yet ended the process (a hung command, a stuck disk), ends it at once.
#include <functional>

namespace vimse {

// Installs the handlers once per process. `request` runs on a thread of its own ("signal-watch")
// after the first signal and asks the run to end. False when the watch cannot be set up; the
// signals then keep their default action. The signals are unblocked on the calling thread, which
// threads started from it inherit.
bool watch_exit_signals(std::function<void()> request);

// Holds SIGINT and SIGTERM back on the calling thread until `watch_exit_signals` takes them, so a
// signal that comes in between waits for the handler instead of killing the process. The entry
// calls it first, while the process has one thread.
void hold_exit_signals();
// Gives the signals their default delivery again, for a mode that never watches them (the engine
// worker, the MCP server): one that came while they were held acts now.
void release_exit_signals();

}  // namespace vimse
