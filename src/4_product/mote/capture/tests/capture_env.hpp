#pragma once
// The capture as a test drives it: the environment handed over (the test's own microphones and
// loopback host, the system clock, and no mute input of the meeting or of a dictation, so no block
// is silenced), and the microphone's pace.
#include <chrono>
#include <memory>
#include <utility>

#include "4_product/mote/capture/setup.hpp"
#include "testing/scripted_backend.hpp"

namespace kvisl::mote::testing {

inline CaptureEnv unmuted_capture_env(std::shared_ptr<vimse_recorder::CaptureBackend> backend,
                                      std::shared_ptr<vimse_capture::loopback::LoopbackHost> host) {
  CaptureEnv env;
  env.backend = std::move(backend);
  env.host = std::move(host);
  env.mute = MicMuteInputs{nullptr, nullptr, nullptr, {}};
  return env;
}

// The microphone's last stream calling back at its rate, as a sound server does: each packet says
// when it was heard and comes 40 ms after (a server's fragment and more), so that what was heard
// just before a stop is still on its way when the stop is asked for.
inline constexpr std::chrono::milliseconds kMicrophoneLag{40};
inline void pace_microphone(vimse_recorder::testing::ScriptedBackend& mics) {
  auto stream = mics.last_stream();
  stream->start_pacing(480, vimse_recorder::testing::sine(440, stream->format().sample_rate), kMicrophoneLag);
}

}  // namespace kvisl::mote::testing
