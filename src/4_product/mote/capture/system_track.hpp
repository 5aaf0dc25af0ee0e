#pragma once
// The writer thread of a meeting's system-audio track, `kvisl-mote-systemlyd`: it takes the
// loopback capture's blocks (and the guard's silence), keeps the track's counters, and writes
// every block to system.wav. It ends, closing the file, when every sender of the channel is gone.
#include <memory>
#include <system_error>

#include "base/channel.hpp"
#include "4_product/mote/capture/meeting_wav.hpp"
#include "4_product/mote/capture/teller.hpp"
#include "4_product/mote/systemlyd/loopback.hpp"
#include "base/result.hpp"
#include "base/thread.hpp"

namespace kvisl::mote {

inline constexpr const char* system_track_thread_name = "kvisl-mote-systemlyd";

using systemlyd::SampleBlock;

// The thread's body. A refused write is reported once per recording; later blocks are still
// counted and offered.
void write_system_track(base::Receiver<SampleBlock> blocks, std::unique_ptr<MeetingWavWriter> wav,
                        std::shared_ptr<OpptakTeller> teller);

base::Result<base::Thread, std::error_code> spawn_system_track_writer(base::Receiver<SampleBlock> blocks,
                                                                      std::unique_ptr<MeetingWavWriter> wav,
                                                                      std::shared_ptr<OpptakTeller> teller);

}  // namespace kvisl::mote
