/*
 * Looks up the application's managed simulator state and hands out its shared pointer, null
 * without it.
 */
#include "6_dictation/paste_tx/input_state.hpp"

#include "shell/application.hpp"

namespace vimse::paste_tx {

SharedInputSimulator shared_input_simulator(shell::App& app) {
  auto state = app.try_state<InputSimulatorState>();
  return state ? state->simulator : nullptr;
}

}  // namespace vimse::paste_tx
