#include "4_product/mote/capture/guard.hpp"

#include "4_product/mote/capture/mic_track.hpp"
#include "base/log.hpp"

namespace kvisl::mote {
namespace {

using namespace std::chrono_literals;
constexpr std::uint32_t kStallPasses = 3;
constexpr base::Nanos kRestartPause = 100ms;

}  // namespace

void run_system_audio_guard(GuardClosure g) {
  const base::Clock& clock = *g.env.clock;
  OpptakTeller& t = *g.teller;
  // A stall is judged by what the capture's streams gave, not by the track's length, which the
  // capture's fill grows while a stream gets nothing.
  const auto delivered = g.env.delivered ? g.env.delivered : std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint32_t stalls = 0;
  std::uint64_t previous_mic = 0;
  std::uint64_t previous_delivered = 0;
  // No stall is counted until the streams give more than this. A capture that has given nothing
  // since it started may be silent by design (a back end gives nothing while nothing plays), and a
  // restart would not change that. A pass that wakes a tick or more past its deadline finds the
  // program or the machine stood still: the microphone's backlog may come in before the capture's
  // threads have run again, so the count starts afresh from the capture's first block after it.
  std::uint64_t counted_from = 0;
  for (;;) {
    const base::Instant deadline = clock.monotonic() + g.tick;
    auto got = g.stop.recv_until(clock, deadline);
    if (got || got.error() == base::RecvError::Closed) break;
    const bool stood_still = clock.monotonic() - deadline >= g.tick;

    const std::uint64_t m = t.mikrofon_lengde.load();
    const std::uint64_t d = delivered->load();
    if (stood_still) counted_from = d;
    ++stalls;
    if (m <= previous_mic || d != previous_delivered || d == counted_from) stalls = 0;

    bool asked = false;
    bool restart = false;
    if (!g.loopback) {
      asked = t.system_igjen.exchange(false);
      restart = true;
    } else {
      const bool ended = g.loopback->ended->load();
      asked = t.system_igjen.exchange(false);
      if (ended || asked) {
        restart = true;
      } else {
        previous_mic = m;
        previous_delivered = d;
        restart = stalls >= kStallPasses;
      }
    }
    if (!restart) continue;

    if (auto old = std::exchange(g.loopback, std::nullopt)) {
      systemlyd::stop_loopback(std::move(*old));
      if (asked)
        base::log::info(opptak_target, "Meeting: the system audio starts again (asked for)");
      else
        base::log::warn(opptak_target, "Meeting: the system audio stopped; starting it again");
      t.system_borte.store(true);
    }
    clock.sleep_for(kRestartPause);
    // The time without a capture is silence on the track's own timeline; the new capture goes on
    // from there by its instants.
    systemlyd::send_silence_up_to(g.env, g.samples, clock.monotonic());
    counted_from = delivered->load();
    auto started = systemlyd::start_loopback(g.samples, g.env);
    if (started) {
      g.loopback = std::move(*started);
      t.system_borte.store(false);
      t.system_omstartet.fetch_add(1);
      base::log::info(opptak_target, "Meeting: the system audio is back");
    } else {
      base::log::info(opptak_target, "Meeting: the system audio did not start again ({})", started.error());
    }
    stalls = 0;
    previous_mic = m;
    previous_delivered = d;
  }
  // A capture's stop fills the track up to its end; without one the guard does.
  if (g.loopback)
    systemlyd::stop_loopback(std::move(*g.loopback));
  else
    systemlyd::send_silence_up_to(g.env, g.samples, clock.monotonic());
}

}  // namespace kvisl::mote
