#pragma once
// The system-audio guard, the thread `kvisl-mote-systemvakt`: once a tick it compares the growth
// of the microphone track with what the system audio's streams gave, and looks at the loopback's
// end flag and the page's restart request; when the system audio has stopped it stops the
// loopback, fills the system track with silence for the time no capture runs and starts a new
// loopback, which places its audio by its own instants on the meeting's timeline, as the first did.
#include <memory>
#include <optional>

#include "base/channel.hpp"
#include "4_product/mote/capture/teller.hpp"
#include "4_product/mote/systemlyd/loopback.hpp"

namespace kvisl::mote {

inline constexpr const char* guard_thread_name = "kvisl-mote-systemvakt";

struct GuardClosure {
  // The end of the recording: a message, or the channel closing.
  base::Receiver<systemlyd::Unit> stop;
  systemlyd::SampleSender samples;
  std::optional<systemlyd::LoopbackHandle> loopback;
  base::Nanos tick = std::chrono::seconds(1);
  std::shared_ptr<OpptakTeller> teller;
  // The first capture's: the meeting's origin and the track's count, which every restart and the
  // guard's own silence go on from.
  systemlyd::LoopbackEnv env;
};

void run_system_audio_guard(GuardClosure g);

}  // namespace kvisl::mote
