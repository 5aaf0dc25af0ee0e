#pragma once
// Waiting out a dictation before a background job uses the engine or the network: the tray's state
// says whether a dictation records.
#include <atomic>

#include "base/clock.hpp"

namespace shell {
class App;
}

namespace vimse::history {

// True once no dictation records; false when the cancel flag is set. Polls every 200 ms.
bool wait_while_dictating(shell::App& app, const std::atomic<bool>& cancel, const base::Clock& clock = base::system_clock());

}  // namespace vimse::history
