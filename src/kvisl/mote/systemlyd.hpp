#pragma once
// The writer thread of a meeting's system-audio track, `kvisl-mote-systemlyd`: it takes the
// loopback capture's blocks, keeps the track's live statistics for the page, and writes every block
// to the meeting folder's system.wav. It ends when the capture side drops its end of the channel.
#include <atomic>
#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

#include "channel.hpp"
#include "kvisl/mote/meeting_wav.hpp"
#include "result.hpp"
#include "thread.hpp"

namespace kvisl::mote {

inline constexpr const char* system_audio_thread_name = "kvisl-mote-systemlyd";

// Shared with the meeting recording, which reads them for its status and resets the peak when it
// polls.
struct SystemTrackStats {
  std::atomic<float> peak{0.0f};
  std::atomic<std::uint64_t> samples{0};
  // Samples whose magnitude is above 0.0001.
  std::atomic<std::uint64_t> loud_samples{0};
  std::atomic<bool> write_failed{false};
};

using SystemAudioBlock = std::vector<float>;

// The thread's body. A refused write is reported once; later blocks are still measured.
void run_system_audio_writer(base::Receiver<SystemAudioBlock> blocks, std::unique_ptr<MeetingWavWriter> wav,
                             std::shared_ptr<SystemTrackStats> stats);

base::Result<base::Thread, std::error_code> spawn_system_audio_writer(base::Receiver<SystemAudioBlock> blocks,
                                                                      std::unique_ptr<MeetingWavWriter> wav,
                                                                      std::shared_ptr<SystemTrackStats> stats);

}  // namespace kvisl::mote
