/*
 * A thread drains the channel of sample blocks, folds each block into the shared atomics and then
 * hands it to the track's file. The channel sets its life: once recv gives nothing, the file is
 * closed and the thread ends.
 */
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
    // The peak is raised at most once per block, from a local maximum, so the inner loop touches
    // no atomics.
    if (block_peak > stats->peak.load()) stats->peak.store(block_peak);
    stats->samples.fetch_add(block->size());
    stats->loud_samples.fetch_add(loud);
    // exchange returns the flag's old value, so the first refusal logs and later ones find it
    // already true.
    if (!wav->write(*block) && !stats->write_failed.exchange(true))
      base::log::warn("vimse_app_lib::kvisl::mote::opptak",
                      "Meeting: the disk refused the audio; the rest is not saved");
  }
  close_meeting_wav(std::move(wav));
}

base::Result<base::Thread, std::error_code> spawn_system_audio_writer(base::Receiver<SystemAudioBlock> blocks,
                                                                      std::unique_ptr<MeetingWavWriter> wav,
                                                                      std::shared_ptr<SystemTrackStats> stats) {
  return base::spawn_thread(system_audio_thread_name, 0,
                            [blocks = std::move(blocks), wav = std::move(wav), stats = std::move(stats)]() mutable {
                              // Moving the captures on needs the mutable lambda; the body can run
                              // once.
                              run_system_audio_writer(std::move(blocks), std::move(wav), std::move(stats));
                            });
}

}  // namespace kvisl::mote
