#pragma once
// The audio system the program records from and plays on, chosen once at start: PulseAudio's
// microphone and output when a server answers, else the simulated capture host with no output.
namespace vimse {

// True when PulseAudio was chosen.
bool choose_audio_system();

}  // namespace vimse
