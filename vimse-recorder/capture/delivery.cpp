#include "capture/delivery.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

#include "base/debug_fmt.hpp"
#include "base/log.hpp"

namespace vimse_recorder {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view target = "vimse_recorder::capture::delivery";
constexpr auto command_wait = 10ms;
constexpr auto stop_poll = 1ms;

std::string frames_as_seconds(std::uint64_t frames, std::uint32_t rate) {
  return fmt::format("{:.1f}", static_cast<double>(frames) / static_cast<double>(rate));
}

class DeliveryLoop {
 public:
  DeliveryLoop(DeliveryState state, base::Receiver<DeliveryCommand> commands, base::Sender<ExitSignal> exit_signal,
               std::shared_ptr<CaptureShared> shared)
      : ring_(std::move(state.ring)),
        channels_(std::max<std::uint16_t>(state.channels, 1)),
        input_rate_(state.input_rate),
        pause_ack_bound_(state.pause_ack_bound),
        budget_(channels_ * std::max<std::size_t>(1, input_rate_ / 20)),
        commands_(std::move(commands)),
        exit_signal_(std::move(exit_signal)),
        shared_(std::move(shared)),
        clock_(shared_->clock),
        processor_(std::move(state.processing), shared_, clock_.monotonic()) {}

  void run() {
    for (;;) {
      shared_->delivery_progress.fetch_add(1);
      auto command = ring_.readable() > 0 ? commands_.try_recv() : commands_.recv_timeout(command_wait);
      if (!command && command.error() == base::RecvError::Closed) break;
      if (command) {
        if (!handle(std::move(*command))) break;
        if (!handle_waiting_commands()) break;
      }

      if (shared_->failure.is_set() && recording_ && recording_->in_progress()) {
        RecorderError failure = *shared_->failure.get();
        drain_ring_into_recording();
        processor_.finish_recording_audio(recording());
        if (recording_->in_progress()) recording_->outcome = RecordingOutcome::failed(std::move(failure));
      }
      // Audio read while no recording runs is discarded. A start sent before that audio was
      // written must be seen first, or the recording would lose its first blocks.
      if (delivering()) {
        read_ring_block();
      } else {
        ring_.readable();
        if (!handle_waiting_commands()) break;
        read_seen(budget_);  // only what was written before the commands were looked at
      }
      account_dropped_frames(/*main_loop=*/true);
    }
    end();
  }

 private:
  Recording* recording() { return recording_ ? &*recording_ : nullptr; }
  bool delivering() const { return recording_ && recording_->in_progress(); }

  // False once the thread must end.
  bool handle_waiting_commands() {
    for (;;) {
      auto next = commands_.try_recv();
      if (!next) return next.error() != base::RecvError::Closed;
      if (!handle(std::move(*next))) return false;
    }
  }

  bool handle(DeliveryCommand command) {
    switch (command.kind) {
      case DeliveryCommand::Kind::Start: handle_start(std::move(command)); return true;
      case DeliveryCommand::Kind::Stop: handle_stop(std::move(command)); return true;
      case DeliveryCommand::Kind::Close: break;
    }
    handle_close();
    return false;
  }

  // One read of at most one budget; the samples go to the recording unless none is delivering.
  std::size_t read_ring_block() {
    ring_.readable();
    return read_seen(budget_);
  }

  // Reads what the last look at the write position showed, cut to whole frames. Every read counts
  // as progress for the watchdog, the drain's too.
  std::size_t read_seen(std::size_t requested) {
    shared_->delivery_progress.fetch_add(1);
    shared_->ring_reads.fetch_add(1, std::memory_order_relaxed);
    const bool discard = !delivering();
    return read_whole_frames(ring_, requested, budget_, channels_, [&](std::span<const float> samples) {
      processor_.process_ring_block(recording(), discard, samples);
    });
  }

  void drain_ring_into_recording() {
    // What the producer had published when the drain began; a stream that keeps writing cannot
    // hold the drain up.
    ring_.readable();
    while (read_seen(budget_) > 0) {
    }
    processor_.place_losses(delivering() ? recording() : nullptr);
    account_dropped_frames(/*main_loop=*/false);
  }

  void account_dropped_frames(bool main_loop) {
    const std::uint64_t dropped = shared_->dropped_frames.exchange(0);
    if (dropped == 0 || !recording_) return;
    if (main_loop && !recording_->in_progress()) return;
    Recording& r = *recording_;
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - r.dropped_total;
    r.dropped_total += std::min(dropped, room);
    if (r.overrun_events < std::numeric_limits<std::uint32_t>::max()) ++r.overrun_events;
    if (r.overrun_events == 1)
      base::log::warn(target, "microphone capture ring dropped {} frames; continuing the active recording", dropped);
  }

  void handle_start(DeliveryCommand start) {
    const base::Instant now = clock_.monotonic();
    base::log::debug(target, "start processed {} after it was sent; the recording begins with {} audio",
                     base::format_duration(now - start.sent_at), ring_.readable() > 0 ? "the queued" : "the next");
    shared_->dropped_frames.store(0);
    shared_->xrun_count.store(0);
    processor_.reset();
    std::optional<RecordingOutcome> outcome;
    if (const auto* failure = shared_->failure.get()) outcome = RecordingOutcome::failed(*failure);
    // A recording still in progress goes with its sink, without a report.
    recording_.reset();
    recording_.emplace();
    recording_->sink = std::move(start.sink);
    recording_->outcome = std::move(outcome);
    recording_->start = now;
  }

  void handle_stop(DeliveryCommand stop) {
    if (!recording_) return;  // the unanswered reply tells the engine there was nothing to stop
    if (recording_->in_progress()) {
      account_dropped_frames(/*main_loop=*/false);
      if (shared_->failure.is_set()) {
        drain_ring_into_recording();
        processor_.finish_recording_audio(recording());
      } else {
        if (stop.heard_until) read_on_until(*stop.heard_until);
        pause_handshake();
      }
    }
    RecordingOutcome outcome;
    if (recording_->outcome) {
      outcome = *recording_->outcome;
    } else if (const auto* failure = shared_->failure.get()) {
      outcome = RecordingOutcome::failed(*failure);
    }
    log_report(*recording_, outcome);
    StopReport report{std::move(recording_->sink), std::move(outcome), recording_->dropped_total};
    recording_.reset();
    // If the engine has stopped waiting, the report and its sink go with the reply.
    stop.reply.set_value(std::move(report));
  }

  // Reads on until the stream has put in the ring all it captured before `until`: the sound
  // server hands audio on tens of milliseconds after it was heard, and a pause asked for at the
  // stop's instant would leave that out. Bounded, as a stalled server may never send it; a stream
  // that tells no instants cannot say, and is paused at once.
  void read_on_until(base::Instant until) {
    const base::Instant t0 = clock_.monotonic();
    for (;;) {
      const std::int64_t heard = shared_->heard_until_ns.load();
      if (heard == CaptureShared::kNotHeard || heard >= until.since_origin.count() || shared_->failure.is_set()) return;
      if (clock_.monotonic() - t0 >= kReadOnBound) {
        base::log::warn(target, "the audio heard up to the stop did not come within {} s; {} ms of it is missing",
                        seconds_1(kReadOnBound), (until.since_origin.count() - heard) / 1'000'000);
        return;
      }
      if (read_ring_block() == 0) clock_.sleep_for(stop_poll);
    }
  }

  // Stops the capture callback's writing so that the recording ends exactly where the callback
  // confirmed the pause.
  void pause_handshake() {
    shared_->pause_acknowledged.store(false);
    shared_->pause_requested.store(true);
    const base::Instant t0 = clock_.monotonic();
    for (;;) {
      if (shared_->pause_acknowledged.load()) {
        drain_ring_into_recording();
        processor_.finish_recording_audio(recording());
        // The request goes first: a callback that still sees it set cannot acknowledge afresh.
        shared_->pause_requested.store(false);
        shared_->pause_acknowledged.store(false);
        return;
      }
      if (shared_->failure.is_set()) break;
      if (clock_.monotonic() - t0 >= pause_ack_bound_) {
        RecorderError stalled = make_recorder_error(*shared_, RecorderErrorKind::Stalled);
        stalled.detail =
            fmt::format("the audio callback did not run for {} s while stopping", seconds_1(pause_ack_bound_));
        (void)latch_capture_failure(*shared_, std::move(stalled));
        break;
      }
      if (read_ring_block() == 0) clock_.sleep_for(stop_poll);
    }
    // The request stays set: the failed stream is not resumed.
    drain_ring_into_recording();
    processor_.finish_recording_audio(recording());
  }

  void handle_close() {
    shared_->pause_requested.store(true);
    if (recording_) {
      recording_.reset();
      base::log::debug(target, "recorder closed during a recording; discarded it");
    }
  }

  void log_report(const Recording& r, const RecordingOutcome& outcome) {
    if (r.frames_received == 0 || r.heard_signal) {
      const std::uint64_t longest = std::max(r.longest_silent_run, r.silent_run);
      if (longest >= input_rate_)
        base::log::debug(target,
                         "the recording contained {} s of exact digital silence: a muted device or a stalled stream",
                         frames_as_seconds(longest, input_rate_));
    } else {
      base::log::warn(target,
                      "the whole recording ({} s) was exact digital silence: microphone access denied, a muted "
                      "device, or a stale stream",
                      frames_as_seconds(r.frames_received, input_rate_));
    }
    if (const std::uint64_t xruns = shared_->xrun_count.exchange(0); xruns != 0)
      base::log::warn(target,
                      "the platform reported {} xruns during the recording: audio may be missing before the library "
                      "received it, not counted in dropped_frames",
                      xruns);

    std::string summary =
        r.first_audio ? fmt::format("first audio after {} ms",
                                    std::chrono::duration_cast<std::chrono::milliseconds>(*r.first_audio).count())
                      : std::string("no audio");
    summary += fmt::format(", {} frames", r.frames_delivered);
    if (r.dropped_total != 0) summary += fmt::format(", {} dropped in {} overruns", r.dropped_total, r.overrun_events);

    const std::string length = seconds_1(clock_.monotonic() - r.start);
    switch (outcome.kind) {
      case RecordingOutcome::Kind::Completed:
        if (r.dropped_total == 0) {
          base::log::info(target, "recording stopped after {} s: {}", length, summary);
        } else {
          base::log::warn(target, "recording stopped after {} s with audio dropped: {}", length, summary);
        }
        break;
      case RecordingOutcome::Kind::Failed:
        base::log::warn(target, "recording ended early after {} s ({}): {}", length,
                        kind_name(outcome.error ? outcome.error->kind : RecorderErrorKind::Processing), summary);
        break;
      case RecordingOutcome::Kind::SinkPanicked:
        base::log::warn(target, "recording ended early after {} s (SinkPanicked): {}", length, summary);
        break;
    }
  }

  void end() {
    recording_.reset();
    // Lets go of the reader's side of the ring; the storage goes with the later of the two ends.
    { RingConsumer released = std::move(ring_); }
    { auto released = std::move(commands_); }
    { auto released = std::move(exit_signal_); }
  }

  RingConsumer ring_;
  const std::uint16_t channels_;
  const std::uint32_t input_rate_;
  const base::Nanos pause_ack_bound_;
  // Samples of one read: 50 ms of frames, at least one frame.
  const std::size_t budget_;
  base::Receiver<DeliveryCommand> commands_;
  base::Sender<ExitSignal> exit_signal_;
  std::shared_ptr<CaptureShared> shared_;
  const base::Clock& clock_;
  BlockProcessor processor_;
  std::optional<Recording> recording_;
};

}  // namespace

void run_delivery_thread(DeliveryState state, base::Receiver<DeliveryCommand> commands,
                         base::Sender<ExitSignal> exit_signal, std::shared_ptr<CaptureShared> shared) {
  shared->delivery_thread.store(std::this_thread::get_id());
  DeliveryLoop loop(std::move(state), std::move(commands), std::move(exit_signal), std::move(shared));
  loop.run();
}

base::Result<base::Thread, std::error_code> spawn_delivery_thread(DeliveryState state,
                                                                  base::Receiver<DeliveryCommand> commands,
                                                                  base::Sender<ExitSignal> exit_signal,
                                                                  std::shared_ptr<CaptureShared> shared) {
  return base::spawn_thread(delivery_thread_name, 0,
                            [state = std::move(state), commands = std::move(commands),
                             exit_signal = std::move(exit_signal), shared = std::move(shared)]() mutable {
                              run_delivery_thread(std::move(state), std::move(commands), std::move(exit_signal),
                                                  std::move(shared));
                            });
}

}  // namespace vimse_recorder
