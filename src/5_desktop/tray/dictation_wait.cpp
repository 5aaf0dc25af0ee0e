#include "5_desktop/tray/dictation_wait.hpp"

#include <chrono>

#include "shell/application.hpp"
#include "5_desktop/tray/tray_state.hpp"

namespace vimse::history {

bool wait_while_dictating(shell::App& app, const std::atomic<bool>& cancel, const base::Clock& clock) {
  if (cancel.load()) return false;
  for (;;) {
    auto managed = app.try_state<tray::ManagedTrayState>();
    if (!managed || !*managed) return true;
    bool recording;
    {
      auto state = tray::lock_tray_state(**managed);
      recording = state->dictation_recording();
    }
    if (!recording) return true;
    clock.sleep_for(std::chrono::milliseconds(200));
    if (cancel.load()) return false;
  }
}

}  // namespace vimse::history
