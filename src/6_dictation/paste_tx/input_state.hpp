#pragma once
// The application's input simulator as the paste reaches it: shared, behind a lock that the
// main-thread requests hold for a whole request and the paste window only tries.
#include <memory>

#include "platform/input.hpp"
#include "base/poison.hpp"

namespace shell {
class App;
}

namespace vimse {

// The managed input simulator; every event it injects carries SIMULATED_INPUT_MARKER.
struct InputSimulatorState {
  std::shared_ptr<base::PoisonMutex<std::unique_ptr<platform::InputSimulator>>> simulator;
};

}  // namespace vimse

namespace vimse::paste_tx {

using SharedInputSimulator = std::shared_ptr<base::PoisonMutex<std::unique_ptr<platform::InputSimulator>>>;

// None until the pages have asked for input simulation.
SharedInputSimulator shared_input_simulator(shell::App& app);

}  // namespace vimse::paste_tx
