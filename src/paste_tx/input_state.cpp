/*
 * Looks up the managed input simulator and gives null when none is managed.
 */
#include "paste_tx/input_state.hpp"

#include "application.hpp"

namespace vimse::paste_tx {

SharedInputSimulator shared_input_simulator(shell::App& app) {
  auto state = app.try_state<SharedInputSimulator>();
  return state ? *state : nullptr;
}

}  // namespace vimse::paste_tx
