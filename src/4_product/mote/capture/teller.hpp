#pragma once
// OpptakTeller: the counters and flags of the meeting recording in progress, shared by the
// microphone sink, the system-track writer, the guard, the page's commands and the status, all
// through atomics and no common lock. Lengths count samples at 16,000 a second.
#include <algorithm>
#include <atomic>
#include <cstdint>

namespace kvisl::mote {

inline constexpr std::uint64_t kMeetingRate = 16000;

struct OpptakTeller {
  std::atomic<std::uint64_t> mikrofon_lengde{0};
  std::atomic<std::uint64_t> system_lengde{0};
  std::atomic<std::uint64_t> system_med_lyd{0};
  std::atomic<std::uint64_t> mikrofon_nullrekke{0};
  std::atomic<std::uint64_t> mikrofon_med_lyd{0};
  // The largest absolute sample since the status last read it.
  std::atomic<float> mikrofon_topp{0.0f};
  std::atomic<float> system_topp{0.0f};
  std::atomic<std::uint32_t> mikrofon_gjenapnet{0};
  std::atomic<std::uint32_t> tapte_sinker{0};
  std::atomic<std::uint32_t> system_omstartet{0};
  // A write to either track failed; never cleared.
  std::atomic<bool> skrivefeil{false};
  std::atomic<bool> system_borte{false};
  // A restart of the system audio is asked for; the guard takes it.
  std::atomic<bool> system_igjen{false};
  std::atomic<bool> mikrofon_stille{false};
  // Where both tracks end, in samples from the meeting's origin: set by the stop at its instant.
  // Neither track writes past it, and each is filled with silence up to it as it closes.
  static constexpr std::uint64_t kNoEnd = ~std::uint64_t{0};
  std::atomic<std::uint64_t> slutt{kNoEnd};

  // The status's read of the peaks: each swapped with 0.
  float take_mikrofon_topp() { return mikrofon_topp.exchange(0.0f); }
  float take_system_topp() { return system_topp.exchange(0.0f); }
};

// Raises the peak to `value` when that is larger (a plain load and store: the status's swap may
// race it harmlessly).
inline void raise_peak(std::atomic<float>& peak, float value) {
  if (value > peak.load()) peak.store(value);
}

// How much of `n` samples a track that holds `held` may still take before the stop's end.
inline std::uint64_t room_before_end(const OpptakTeller& teller, std::uint64_t held, std::uint64_t n) {
  const std::uint64_t end = teller.slutt.load();
  if (end == OpptakTeller::kNoEnd) return n;
  return held >= end ? 0 : std::min(n, end - held);
}

// The first failed write of a recording, on either track, logs the one disk warning.
void note_write_failure(OpptakTeller& teller);

class MeetingWavWriter;
// A track's end at the stop's instant (`slutt`), for the track of `length`: cut where it ran ahead
// of it (a monitor's audio is placed when its sink plays it, which may be after it came, so a track
// may hold audio placed after the stop before the stop was asked for), filled with silence where
// it falls short. Gives the silence filled; a recording without an end is left as it is.
std::uint64_t end_track_at_stop(OpptakTeller& teller, std::atomic<std::uint64_t>& length, MeetingWavWriter* writer);

}  // namespace kvisl::mote
