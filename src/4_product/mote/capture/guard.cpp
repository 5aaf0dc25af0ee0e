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
  std::uint32_t stalls = 0;
  std::uint64_t previous_mic = 0;
  std::uint64_t previous_system = 0;
  for (;;) {
    auto got = g.stop.recv_until(clock, clock.monotonic() + g.tick);
    if (got || got.error() == base::RecvError::Closed) break;

    const std::uint64_t m = t.mikrofon_lengde.load();
    const std::uint64_t s = t.system_lengde.load();
    ++stalls;
    if (m <= previous_mic || s != previous_system) stalls = 0;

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
        previous_system = s;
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
    previous_system = s;
  }
  // A capture's stop fills the track up to its end; without one the guard does.
  if (g.loopback)
    systemlyd::stop_loopback(std::move(*g.loopback));
  else
    systemlyd::send_silence_up_to(g.env, g.samples, clock.monotonic());
}

}  // namespace kvisl::mote
