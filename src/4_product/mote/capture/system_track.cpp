/*
 * Writes the system-audio track and keeps its counters in the shared teller. Each block is trimmed
 * to the room left before the stop's instant, measured, counted and then written. When the channel
 * closes, end_track_at_stop brings the track to exactly that instant, and only then is the file
 * closed.
 */
#include "4_product/mote/capture/system_track.hpp"

#include <cmath>

#include "base/log.hpp"

namespace kvisl::mote {

void note_write_failure(OpptakTeller& teller) {
  if (!teller.skrivefeil.exchange(true))
    base::log::warn("vimse_app_lib::kvisl::mote::opptak", "Meeting: the disk refused the audio; the rest is not saved");
}

// Gives the number of silent samples added, and 0 when the track was cut, already fitted or has no
// stop set. With an end of 40000, a track holding 15000 gets 25000 samples of silence, written as
// 16000 and then 9000; one holding 40100 is cut to 40000.
std::uint64_t end_track_at_stop(OpptakTeller& teller, std::atomic<std::uint64_t>& length, MeetingWavWriter* writer) {
  const std::uint64_t end = teller.slutt.load();
  if (end == OpptakTeller::kNoEnd) return 0;
  const std::uint64_t held = length.load();
  if (held > end) {
    length.store(end);
    if (writer != nullptr && !writer->cut_to(end)) note_write_failure(teller);
    return 0;
  }
  // The counter takes the whole gap at once, so it reaches the end even without a writer or when a
  // write is refused.
  length.fetch_add(end - held);
  if (writer == nullptr) return end - held;
  const SampleBlock silence(static_cast<std::size_t>(std::min<std::uint64_t>(end - held, 16'000)), 0.0f);
  for (std::uint64_t left = end - held; left > 0;) {
    const std::uint64_t piece = std::min<std::uint64_t>(left, silence.size());
    if (!writer->write(std::span<const float>(silence).first(static_cast<std::size_t>(piece)))) {
      note_write_failure(teller);
      break;
    }
    left -= piece;
  }
  return end - held;
}

void write_system_track(base::Receiver<SampleBlock> blocks, std::unique_ptr<MeetingWavWriter> wav,
                        std::shared_ptr<OpptakTeller> teller) {
  while (auto block = blocks.recv()) {
    // What the capture placed after the stop's instant is past the meeting's end.
    block->resize(static_cast<std::size_t>(room_before_end(*teller, teller->system_lengde.load(), block->size())));
    // Blocks wholly past the end are still received, so the loop runs on until the channel closes.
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
    // Counted before the write and whatever its outcome: the next block's room is worked out from
    // this length.
    teller->system_lengde.fetch_add(block->size());
    teller->system_med_lyd.fetch_add(loud);
    if (!wav->write(*block)) note_write_failure(*teller);
  }
  // And silence up to it where the capture's last fill fell short.
  (void)end_track_at_stop(*teller, teller->system_lengde, wav.get());
  close_meeting_wav(std::move(wav));
}

base::Result<base::Thread, std::error_code> spawn_system_track_writer(base::Receiver<SampleBlock> blocks,
                                                                      std::unique_ptr<MeetingWavWriter> wav,
                                                                      std::shared_ptr<OpptakTeller> teller) {
  // The thread takes over the receiver and the file; the lambda is mutable so that its body can
  // move them out.
  return base::spawn_thread(system_track_thread_name, 0,
                            [blocks = std::move(blocks), wav = std::move(wav), teller = std::move(teller)]() mutable {
                              write_system_track(std::move(blocks), std::move(wav), std::move(teller));
                            });
}

}  // namespace kvisl::mote
