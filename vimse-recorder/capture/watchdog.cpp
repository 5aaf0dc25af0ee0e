#include "capture/watchdog.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <variant>

#include "base/log.hpp"

namespace vimse_recorder {
namespace {

constexpr std::string_view watchdog_target = "vimse_recorder::capture::watchdog";
constexpr std::string_view engine_target = "vimse_recorder::capture::engine";

base::Nanos at_least_zero(base::Nanos d) { return std::max(d, base::Nanos::zero()); }

// A step between two checks longer than this, with the machine awake, is a process that did not
// run (the checks come every poll interval).
constexpr base::Nanos kStoppedStep = std::chrono::seconds(2);

// How long the machine slept since a check: the monotonic clock stops in a system sleep and the
// boot-time clock does not, so a stopped or starved process, whose clocks both run, never sleeps.
base::Nanos slept_between(const WatchdogCheck& previous, base::Instant now, base::Instant uptime) {
  return at_least_zero(at_least_zero(uptime - previous.uptime) - at_least_zero(now - previous.at));
}

void latch_error(CaptureShared& shared, RecorderErrorKind kind, std::string detail) {
  RecorderError error = make_recorder_error(shared, kind);
  error.detail = std::move(detail);
  (void)latch_capture_failure(shared, std::move(error));
}

std::string suspended_during_recording(base::Nanos gap, base::Nanos bound) {
  return fmt::format("the process was suspended for {} s during a recording (system sleep?), so the audio has a gap "
                     "(bound {} s)",
                     seconds_1(gap), seconds_1(bound));
}

void log_failure(const RecorderError& failure) {
  base::log::log(kind_log_level(failure.kind), engine_target, "recorder failed: {}", failure.text());
}

}  // namespace

CaptureWatchdog::CaptureWatchdog(CaptureShared& shared, const RecorderTimings& timings)
    : shared_(shared), timings_(timings) {
  const base::Instant now = shared_.clock.monotonic();
  *shared_.watchdog.lock() = WatchdogCheck{now, shared_.clock.boot_time()};
  no_audio_since_ = now;
  callbacks_changed_at_ = now;
  progress_changed_at_ = now;
}

void CaptureWatchdog::latch(RecorderErrorKind kind, std::string detail) {
  latch_error(shared_, kind, std::move(detail));
}

void CaptureWatchdog::check(CaptureStream* stream) {
  // The recording start has its own lock, taken before the watchdog lock and never inside it.
  const std::optional<base::Instant> recording = *shared_.recording_start.lock();
  const base::Instant now = shared_.clock.monotonic();
  const base::Instant uptime = shared_.clock.boot_time();

  bool suspended_in_recording = false;
  std::optional<base::Nanos> idle_suspension;
  base::Nanos awake_since_last{0};
  {
    auto last = shared_.watchdog.lock();
    const WatchdogCheck previous = last->value_or(WatchdogCheck{now, uptime});
    const base::Nanos gap = at_least_zero(uptime - previous.uptime);
    awake_since_last = std::min(at_least_zero(now - previous.at), gap);
    *last = WatchdogCheck{now, uptime};
    if (slept_between(previous, now, uptime) >= timings_.suspend_bound) {
      if (recording && *recording <= previous.at) {
        suspended_in_recording = true;
        // Latched under the lock, so stop's own check cannot blame the same gap twice.
        latch(RecorderErrorKind::Stalled, suspended_during_recording(gap, timings_.suspend_bound));
      } else {
        idle_suspension = gap;
      }
    }
  }
  if (!idle_suspension && !suspended_in_recording && awake_since_last > kStoppedStep) {
    // The process did not run (stopped, or starved of the processor) while the machine was awake:
    // the stream did not run either and the sound server keeps its audio. That time counts as no
    // stall; the stream has the bounds from now on to deliver again.
    base::log::debug(watchdog_target, "the process did not run for {} s (not a system sleep)",
                     seconds_1(awake_since_last));
    callbacks_changed_at_ = callbacks_changed_at_ + awake_since_last;
    progress_changed_at_ = progress_changed_at_ + awake_since_last;
  }
  if (idle_suspension) {
    base::log::info(watchdog_target, "the process was suspended for {} s while idle (system sleep?)",
                    seconds_1(*idle_suspension));
    // The time between the two checks counts neither as silence nor as a stall. That is the part
    // of the gap the monotonic clock saw: all of it where that clock runs through a sleep, only
    // the waking moments where it stops.
    no_audio_since_ = no_audio_since_ + awake_since_last;
    callbacks_changed_at_ = callbacks_changed_at_ + awake_since_last;
    progress_changed_at_ = progress_changed_at_ + awake_since_last;
  }

  const std::uint64_t callbacks = shared_.audio_callbacks.load();
  if (callbacks != seen_callbacks_) {
    if (idle_gap_)
      base::log::debug(watchdog_target, "audio callbacks resumed after {} s", seconds_1(now - callbacks_changed_at_));
    if (held_)
      base::log::info(watchdog_target, "the sound server runs again after {} s", seconds_1(now - callbacks_changed_at_));
    idle_gap_ = false;
    held_ = false;
    held_asked_at_.reset();
    seen_callbacks_ = callbacks;
    callbacks_changed_at_ = now;
  }
  const std::uint64_t progress = shared_.delivery_progress.load();
  if (progress != seen_progress_) {
    seen_progress_ = progress;
    progress_changed_at_ = now;
  }
  if (suspended_in_recording) return;

  if (callbacks == 0) {
    const base::Nanos silent = now - no_audio_since_;
    if (silent >= timings_.no_audio_bound) {
      latch(RecorderErrorKind::NoAudio, fmt::format("no audio {} s after the stream started (bound {} s)",
                                                    seconds_1(silent), seconds_1(timings_.no_audio_bound)));
      return;
    }
  } else if (!recording) {
    const base::Nanos quiet = now - callbacks_changed_at_;
    if (quiet >= timings_.suspend_bound && !idle_gap_) {
      idle_gap_ = true;
      base::log::debug(watchdog_target,
                       "no audio callbacks for {} s while idle (system sleep?); not a failure unless it lasts into a "
                       "recording",
                       seconds_1(quiet));
    }
  } else {
    const base::Nanos quiet = now - std::max(callbacks_changed_at_, *recording);
    // A server that stands still is asked again once a second; it answers when it runs.
    if (quiet >= timings_.suspend_bound && stream != nullptr &&
        (!held_asked_at_ || now - *held_asked_at_ >= std::chrono::seconds(1))) {
      held_asked_at_ = now;
      const bool was_held = held_;
      held_ = stream->held_by_server();
      if (held_ && !was_held)
        base::log::warn(watchdog_target, "no audio callback for {} s: the sound server does not answer; waiting for it",
                        seconds_1(quiet));
      // A server that answers again has the bounds from now on to deliver the stream again, as
      // a process that did not run has.
      if (was_held && !held_) {
        base::log::info(watchdog_target, "the sound server answers again after {} s", seconds_1(quiet));
        callbacks_changed_at_ = now;
        return;
      }
    }
    if (quiet >= timings_.suspend_bound && !held_) {
      latch(RecorderErrorKind::Stalled,
            fmt::format("no audio callback for {} s during a recording, after {} callbacks (bound {} s)",
                        seconds_1(quiet), callbacks, seconds_1(timings_.suspend_bound)));
      return;
    }
  }

  const base::Nanos stuck = now - progress_changed_at_;
  if (stuck >= timings_.progress_bound)
    latch(RecorderErrorKind::SinkStalled, fmt::format("the delivery thread made no progress for {} s (bound {} s)",
                                                      seconds_1(stuck), seconds_1(timings_.progress_bound)));
}

void check_capture_watchdog(CaptureShared& shared, base::Nanos bound) {
  const std::optional<base::Instant> recording = *shared.recording_start.lock();
  if (shared.failure.is_set() || !recording) return;
  auto last = shared.watchdog.lock();
  if (!last->has_value()) return;
  const base::Instant uptime = shared.clock.boot_time();
  const base::Nanos gap = at_least_zero(uptime - (*last)->uptime);
  if (slept_between(**last, shared.clock.monotonic(), uptime) >= bound && *recording <= (*last)->at)
    latch_error(shared, RecorderErrorKind::Stalled, suspended_during_recording(gap, bound));
}

void capture_watchdog(std::unique_ptr<CaptureStream> stream, CaptureBackend& backend,
                      const base::Receiver<DeviceCommand>& commands, const RecorderTimings& timings,
                      const std::shared_ptr<CaptureShared>& shared, std::unique_ptr<FailureHandler> handler) {
  const base::Clock& clock = shared->clock;
  try {
    CaptureWatchdog watchdog(*shared, timings);
    for (;;) {
      auto command = commands.recv_until(clock, deadline_after(clock.monotonic(), timings.poll_interval));
      if (!command && command.error() == base::RecvError::Closed) break;
      if (command) {
        if (std::holds_alternative<DeviceRelease>(*command)) break;
        if (const auto* reported = std::get_if<DeviceStreamError>(&*command)) {
          // An error that arrives after the release belongs to a stream that is gone.
          if (stream) (void)latch_capture_failure(*shared, map_stream_error(backend, *shared, reported->error));
        } else if (const auto* running = std::get_if<DeviceSetRunning>(&*command)) {
          if (stream) (void)stream->set_running(running->running);
        }
      }
      if (stream && !shared->failure.is_set()) {
        watchdog.check(stream.get());
        if (!shared->failure.is_set()) {
          if (auto pending = stream->take_pending_error())
            (void)latch_capture_failure(*shared, map_stream_error(backend, *shared, *pending));
        }
      }
      if (stream && shared->failure.is_set()) {
        const RecorderError first = *shared->failure.get();
        log_failure(first);
        // The device is given back at once, even while the engine still waits for its user.
        release_stream(std::move(stream), clock);
        if (handler) notify_failure(std::move(handler), first);
      }
    }
  } catch (...) {
    std::string what = "non-string panic payload";
    try {
      throw;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    const bool latched_before = shared->failure.is_set();
    RecorderError panicked = make_recorder_error(*shared, RecorderErrorKind::Processing);
    panicked.detail = fmt::format("the device thread panicked: {}", what);
    const RecorderError first = latch_capture_failure(*shared, std::move(panicked));
    if (!latched_before || stream) base::log::error(engine_target, "recorder failed: {}", first.text());
    if (stream) {
      try {
        release_stream(std::move(stream), clock);
      } catch (...) {
        base::log::error(engine_target, "releasing the stream panicked");
      }
    }
    if (handler) notify_failure(std::move(handler), first);
    return;
  }
  if (stream) release_stream(std::move(stream), clock);
  // A handler never called goes with the loop.
}

}  // namespace vimse_recorder
