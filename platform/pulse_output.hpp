#pragma once
// The audio output over a PulseAudio server: its sinks, its default sink, a sound played to its
// end on a sink, and the default sink's mute. Every call opens a connection of its own, so a
// server that restarts is simply met again by the next call.
#include <memory>

#include "platform/audio_output.hpp"

namespace platform {

std::shared_ptr<AudioOutput> make_pulse_audio_output();

}  // namespace platform
