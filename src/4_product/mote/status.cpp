/*
 * Builds one snapshot of the running recording from its slot, its capture's counters and the mute
 * flag. The peaks it takes pass through meter_level together with the levels of the read before,
 * kept in one process-wide memory, so one caller's poll affects what the next caller sees.
 * forget_meter_poll cuts that link.
 */
#include "4_product/mote/status.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "4_product/mote/capture/mute.hpp"
#include "4_product/mote/capture/setup.hpp"
#include "4_product/mote/recording.hpp"

namespace kvisl::mote {

namespace {

struct MeterMemory {
  std::optional<base::Instant> last;
  float mikrofon = 0.0f;
  float system = 0.0f;
};
base::PoisonMutex<MeterMemory>& meter_memory() {
  static auto* m = new base::PoisonMutex<MeterMemory>;
  return *m;
}

// std::clamp hands a NaN back unchanged, so it is turned into silence first.
float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

}  // namespace

float meter_level(float peak, std::optional<float> previous, double elapsed_s) {
  // A first read is clamped too: every meeting's first read is one, and the page wants 0..1.
  if (!previous) return clamp01(peak);
  // A previous level of 0.8 has halved twice after 0.36 s, to 0.2; a new peak of 0.1 then still
  // gives 0.2. A negative elapsed time counts as zero, so the decay cannot raise a level.
  const float decayed = static_cast<float>(*previous * std::exp2(-std::max(elapsed_s, 0.0) / 0.18));
  float level;
  if (std::isnan(peak)) level = decayed;
  else if (std::isnan(decayed)) level = peak;
  else level = std::max(peak, decayed);
  return clamp01(level);
}

std::optional<OpptakStatus> meeting_status(const base::Clock& clock) {
  // Held to the end of the function: `rec`, `capture` and `teller` are reached through the slot,
  // and a stop could otherwise take the meeting out while they are read.
  auto slot = recording_meeting().lock();
  if (!*slot || !(*slot)->capture) return std::nullopt;
  const RecordingMeeting& rec = **slot;
  const MeetingCapture& capture = *rec.capture;
  OpptakTeller* teller = capture.teller.get();
  const float mic_peak = teller ? teller->take_mikrofon_topp() : 0.0f;
  const float sys_peak = teller ? teller->take_system_topp() : 0.0f;
  OpptakStatus s;
  {
    auto memory = meter_memory().lock();
    const base::Instant now = clock.monotonic();
    std::optional<float> prev_mic, prev_sys;
    double elapsed = 0.0;
    if (memory->last) {
      prev_mic = memory->mikrofon;
      prev_sys = memory->system;
      elapsed = std::chrono::duration<double>(now - *memory->last).count();
    }
    // A microphone that is away (or gives only zeros) has no level: not the last peak it gave, nor
    // that peak decaying.
    const bool mic_away = teller && teller->mikrofon_stille.load();
    s.mikrofon = mic_away ? 0.0f : meter_level(mic_peak, prev_mic, elapsed);
    s.system = meter_level(sys_peak, prev_sys, elapsed);
    *memory = MeterMemory{now, s.mikrofon, s.system};
  }
  s.id = rec.meta.id;
  s.tittel = rec.meta.tittel;
  // The longer track sets the time, so the timer runs on while the other one lags.
  if (teller)
    s.sekunder = static_cast<double>(std::max(teller->mikrofon_lengde.load(), teller->system_lengde.load())) /
                 static_cast<double>(kMeetingRate);
  s.systemlyd = capture.systemlyd;
  if (s.systemlyd && teller) {
    const auto since = clock.monotonic() - capture.started;
    s.system_stille = since >= std::chrono::seconds(30) && teller->system_med_lyd.load() == 0;
  }
  s.dempet = meeting_mute_flag.load();
  if (teller) {
    s.skrivefeil = teller->skrivefeil.load();
    s.system_borte = s.systemlyd && teller->system_borte.load();
    s.mikrofon_stille = !s.dempet && teller->mikrofon_stille.load();
  }
  return s;
}

// Clearing the instant is enough: without it the stored levels are not read.
void forget_meter_poll() { meter_memory().lock()->last.reset(); }

}  // namespace kvisl::mote
