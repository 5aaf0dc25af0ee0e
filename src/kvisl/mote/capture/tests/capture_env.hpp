#pragma once
// The capture's environment as a test hands it over: its own microphones and loopback host, the
// system clock, and no mute input of the meeting or of a dictation, so no block is silenced.
#include <memory>
#include <utility>

#include "kvisl/mote/capture/setup.hpp"

namespace kvisl::mote::testing {

inline CaptureEnv unmuted_capture_env(std::shared_ptr<vimse_recorder::CaptureBackend> backend,
                                      std::shared_ptr<vimse_capture::loopback::LoopbackHost> host) {
  CaptureEnv env;
  env.backend = std::move(backend);
  env.host = std::move(host);
  env.mute = MicMuteInputs{nullptr, nullptr, nullptr, {}};
  return env;
}

}  // namespace kvisl::mote::testing
