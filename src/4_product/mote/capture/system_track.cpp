#include "4_product/mote/capture/system_track.hpp"

#include <cmath>

#include "base/log.hpp"

namespace kvisl::mote {

void note_write_failure(OpptakTeller& teller) {
  if (!teller.skrivefeil.exchange(true))
    base::log::warn("vimse_app_lib::kvisl::mote::opptak", "Meeting: the disk refused the audio; the rest is not saved");
}

void write_system_track(base::Receiver<SampleBlock> blocks, std::unique_ptr<MeetingWavWriter> wav,
                        std::shared_ptr<OpptakTeller> teller) {
  while (auto block = blocks.recv()) {
    // What the capture placed after the stop's instant is past the meeting's end.
    block->resize(static_cast<std::size_t>(room_before_end(*teller, teller->system_lengde.load(), block->size())));
    if (block->empty()) continue;
    float block_peak = 0.0f;
    std::uint64_t loud = 0;
    for (const float sample : *block) {
      const float magnitude = std::fabs(sample);
      // A NaN compares false both times: it raises neither the peak nor the loud count.
      if (magnitude > block_peak) block_peak = magnitude;
      if (magnitude > 0.0001f) ++loud;
    }
    raise_peak(teller->system_topp, block_peak);
    teller->system_lengde.fetch_add(block->size());
    teller->system_med_lyd.fetch_add(loud);
    if (!wav->write(*block)) note_write_failure(*teller);
  }
  // And silence up to it where the capture's last fill fell short.
  if (const std::uint64_t end = teller->slutt.load(); end != OpptakTeller::kNoEnd) {
    if (const std::uint64_t held = teller->system_lengde.load(); held < end) {
      teller->system_lengde.fetch_add(end - held);
      const SampleBlock silence(static_cast<std::size_t>(end - held), 0.0f);
      if (!wav->write(silence)) note_write_failure(*teller);
    }
  }
  close_meeting_wav(std::move(wav));
}

base::Result<base::Thread, std::error_code> spawn_system_track_writer(base::Receiver<SampleBlock> blocks,
                                                                      std::unique_ptr<MeetingWavWriter> wav,
                                                                      std::shared_ptr<OpptakTeller> teller) {
  return base::spawn_thread(system_track_thread_name, 0,
                            [blocks = std::move(blocks), wav = std::move(wav), teller = std::move(teller)]() mutable {
                              write_system_track(std::move(blocks), std::move(wav), std::move(teller));
                            });
}

}  // namespace kvisl::mote
