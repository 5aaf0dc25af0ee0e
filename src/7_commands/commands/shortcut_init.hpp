#pragma once
// The two set-up steps that the pages call once onboarding and the permissions are done (and the
// dictation-key guard when the pages did not): the input simulator that the paste's key chords
// use, and the registration of every shortcut with the configured keyboard back end. Both are
// idempotent.
#include <memory>
#include <string>

#include "6_dictation/paste_tx/input_state.hpp"
#include "base/result.hpp"

namespace shell {
class App;
}

namespace vimse::commands {

base::Result<void, std::string> initialize_input_simulation(shell::App& app);
// Never fails: an own hook that cannot start falls back to the framework's service, stored.
base::Result<void, std::string> initialize_shortcuts(shell::App& app);

}  // namespace vimse::commands
