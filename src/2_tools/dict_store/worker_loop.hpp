#pragma once
// The loop of a background worker that a channel wakes: wait for a wake-up or the first delay,
// take every queued wake-up, run, then wait for a wake-up or the period, until the channel closes.
// Waits read the given clock, so a test's manual clock drives them. A run that throws ends only
// that run: the loop logs it and waits again.
#include <exception>
#include <functional>
#include <optional>
#include <string_view>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace kvisl {

// One run of a worker: an exception ends that run only and is logged.
template <class Run>
void run_logged(std::string_view log_target, std::string_view log_prefix, Run&& run) {
  try {
    run();
  } catch (const std::exception& e) {
    base::log::error(log_target, "{}run ended by an exception: {}", log_prefix, e.what());
  } catch (...) {
    base::log::error(log_target, "{}run ended by an unknown exception", log_prefix);
  }
}

// Wakes the worker whose channel the slot keeps once; does nothing before it has started. A
// closed channel has no worker left to wake.
template <class Wake>
void nudge_worker(base::PoisonMutex<std::optional<base::Sender<Wake>>>& slot, Wake wake) {
  auto sender = slot.lock();
  if (*sender) (void)(*sender)->send(std::move(wake));
}

template <class Wake, class Run>
void run_worker_loop(const base::Receiver<Wake>& wake, const base::Clock& clock, base::Nanos first,
                     base::Nanos period, std::string_view log_target, std::string_view log_prefix, Run&& run) {
  base::Nanos wait = first;
  for (;;) {
    auto got = wake.recv_until(clock, clock.monotonic() + wait);
    if (!got && got.error() == base::RecvError::Closed) return;
    while (wake.try_recv()) {
    }
    run_logged(log_target, log_prefix, run);
    wait = period;
  }
}

// A page command's run at once: `run` on the blocking pool of the runtime it is awaited on (else
// the shared one); true only when it succeeded with a change, false for any failure or a job
// that ended by an exception.
base::Task<bool> changed_on_blocking_pool(std::function<base::Result<bool, std::string_view>()> run);

}  // namespace kvisl
