#include "8_startup/startup/audio_system.hpp"

#include <chrono>
#include <memory>

#include "platform/audio_output.hpp"
#include "backend/pulse_backend.hpp"
#include "backend/wasapi_backend.hpp"
#include "base/log.hpp"
#include "platform/pulse_output.hpp"
#include "platform/pulse_session.hpp"

namespace vimse {

bool choose_audio_system() {
  using namespace std::chrono_literals;
  // A local server answers at once; a refused or missing socket fails at once too.
  if (!platform::pulse::server_answers(3s)) {
    base::log::info("vimse_app_lib", "No PulseAudio server answers; recording from the simulated microphone");
    return false;
  }
  vimse_capture::install_default_capture_backend(std::make_shared<vimse_capture::PulseBackend>());
  platform::set_audio_output(platform::make_pulse_audio_output());
  base::log::info("vimse_app_lib", "Recording and playing through PulseAudio");
  return true;
}

}  // namespace vimse
