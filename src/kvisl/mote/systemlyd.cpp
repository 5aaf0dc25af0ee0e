#include "kvisl/mote/systemlyd.hpp"

#include <cmath>

#include "log.hpp"

namespace kvisl::mote {

void run_system_audio_writer(base::Receiver<SystemAudioBlock> blocks, std::unique_ptr<MeetingWavWriter> wav,
                             std::shared_ptr<SystemTrackStats> stats) {
  while (auto block = blocks.recv()) {
    float block_peak = 0.0f;
    std::uint64_t loud = 0;
    for (const float sample : *block) {
      const float magnitude = std::fabs(sample);
      // A NaN compares false both times: it raises neither the peak nor the loud count.
      if (magnitude > block_peak) block_peak = magnitude;
      if (magnitude > 0.0001f) ++loud;
    }
    if (block_peak > stats->peak.load()) stats->peak.store(block_peak);
    stats->samples.fetch_add(block->size());
    stats->loud_samples.fetch_add(loud);
    if (!wav->write(*block) && !stats->write_failed.exchange(true))
      base::log::warn("vimse_app_lib::kvisl::mote::opptak",
                      "Meeting: the disk refused the audio; the rest is not saved");
  }
  close_meeting_wav(std::move(wav));
}

base::Result<base::Thread, std::error_code> spawn_system_audio_writer(base::Receiver<SystemAudioBlock> blocks,
                                                                      std::unique_ptr<MeetingWavWriter> wav,
                                                                      std::shared_ptr<SystemTrackStats> stats) {
  struct Parts {
    base::Receiver<SystemAudioBlock> blocks;
    std::unique_ptr<MeetingWavWriter> wav;
    std::shared_ptr<SystemTrackStats> stats;
  };
  // The thread function must be copyable; the parts move in once, through one shared holder.
  auto parts = std::make_shared<Parts>(Parts{std::move(blocks), std::move(wav), std::move(stats)});
  return base::spawn_thread(system_audio_thread_name, 0, [parts] {
    run_system_audio_writer(std::move(parts->blocks), std::move(parts->wav), std::move(parts->stats));
  });
}

}  // namespace kvisl::mote
