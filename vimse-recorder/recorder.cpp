/*
 * Runs a recorder's life from open to close across the calling thread, a device thread and a
 * delivery thread. Open starts the device thread, waits for its answer, then moves the delivery
 * state it got back into a new delivery thread. Start and stop send commands to the delivery
 * thread, stop waiting for its answer through a promise; close asks both threads to end and waits
 * for their exit channels to close. The first failure is latched in the shared state: it refuses
 * later starts and takes precedence over later errors. The recorder's state goes Idle, Active,
 * Stopping and back to Idle.
 */
#include "recorder.hpp"

#include <chrono>
#include <future>
#include <limits>
#include <mutex>
#include <utility>

#include "capture/stream_start.hpp"
#include "capture/watchdog.hpp"
#include "base/log.hpp"

namespace vimse_recorder {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view recorder_log_target = "vimse_recorder::capture::engine";

// Who got the stream of an open: the caller, or (after the caller gave up) the device thread,
// which then releases it. The state moves once, under the lock, so exactly one of them does.
struct OpenHandshake {
  enum class State : std::uint8_t { Waiting = 0, Delivered = 1, Abandoned = 2 };
  std::mutex mutex;
  // Read and written only with the mutex held.
  State state = State::Waiting;
};

// What a successful open hands from the device thread to the caller. The stream itself is not in
// it: it stays with the device thread, while `delivery` goes on to the delivery thread.
struct OpenSuccess {
  StreamInfo info;
  DeliveryState delivery;
};
using OpenResult = base::Result<OpenSuccess, RecorderError>;

// Everything the device thread needs, moved into it as one value. The shared pointers keep the
// backend, the shared state and the handshake alive for a thread that was detached and outlives
// the open call.
struct DeviceThreadParts {
  RecorderConfig config;
  RecorderTimings timings;
  std::shared_ptr<CaptureBackend> backend;
  std::shared_ptr<CaptureShared> shared;
  std::shared_ptr<OpenHandshake> handshake;
  base::Sender<OpenResult> result;
  base::Receiver<DeviceCommand> commands;
  base::Sender<DeviceCommand> stream_errors;
  base::Sender<ExitSignal> exit_signal;
  std::unique_ptr<FailureHandler> handler;
};

// The device thread's whole body: opens the stream, settles with the caller who owns it, then
// stays in the watchdog loop until that returns. Taking `parts` by value ties the channel ends to
// this call, so they close when it ends.
void run_device_thread(DeviceThreadParts parts) {
  auto started = start_capture_stream(*parts.backend, parts.config, parts.shared, std::move(parts.stream_errors),
                                      parts.timings.pause_ack_bound);
  // Locked only after the platform call is over. Holding it during a slow open would block the
  // caller in its timeout path, which takes the same lock.
  std::unique_lock lock(parts.handshake->mutex);
  if (!started) {
    // A failed open leaves no stream to release, so an earlier Abandoned needs no check here.
    parts.handshake->state = OpenHandshake::State::Delivered;
    // A caller that has gone drops the error with the channel.
    (void)parts.result.send(base::err(std::move(started.error())));
    return;
  }
  if (parts.handshake->state == OpenHandshake::State::Abandoned) {
    // The caller is already gone; the release may take long and needs no lock.
    lock.unlock();
    base::log::warn(recorder_log_target, "the platform finished opening a stream after open timed out; releasing it");
    started->stream.reset();
    base::log::debug(recorder_log_target, "released the late-opened stream");
    return;
  }
  // The state and the answer change under one lock: a caller that finds Delivered after its
  // timeout can rely on the answer being in the channel.
  parts.handshake->state = OpenHandshake::State::Delivered;
  std::unique_ptr<CaptureStream> stream = std::move(started->stream);
  (void)parts.result.send(OpenSuccess{std::move(started->info), std::move(started->delivery)});
  lock.unlock();
  { auto sent = std::move(parts.result); }
  capture_watchdog(std::move(stream), *parts.backend, parts.commands, parts.timings, parts.shared,
                   std::move(parts.handler));
  // Returning drops the exit signal's sender, which is what close waits for.
}

RecorderError with_detail(const CaptureShared& shared, RecorderErrorKind kind, std::string detail) {
  RecorderError error = make_recorder_error(shared, kind);
  error.detail = std::move(detail);
  return error;
}

// Waits on the clock for the delivery thread's answer.
bool wait_for_reply(std::future<StopReport>& reply, const base::Clock& clock, base::Instant deadline) {
  // Each round reads the recorder's clock anew. With 25 ms left and both clocks at the same pace,
  // the waits are 10, 10 and 5 ms; then one last look without waiting still accepts an answer that
  // came right at the deadline.
  for (;;) {
    const base::Nanos left = deadline - clock.monotonic();
    if (left <= base::Nanos::zero()) return reply.wait_for(0s) == std::future_status::ready;
    // The future waits in real time; short slices let a test's clock end the wait.
    if (reply.wait_for(std::min<base::Nanos>(left, 10ms)) == std::future_status::ready) return true;
  }
}

}  // namespace

base::Result<std::unique_ptr<Recorder>, RecorderError> Recorder::open(std::shared_ptr<CaptureBackend> backend,
                                                                      const RecorderConfig& config,
                                                                      std::unique_ptr<FailureHandler> handler,
                                                                      const RecorderTimings& timings,
                                                                      const base::Clock& clock) {
  const base::Instant began = clock.monotonic();
  // A stop that gave up before the pause handshake could end would report a stalled sink for a
  // wait that was still within its bound.
  if (timings.stop_deadline <= timings.pause_ack_bound)
    base::panic("stop's deadline must exceed the pause-acknowledgement bound");
  if (auto valid = validate_recorder_config(config); !valid) return base::err(std::move(valid.error()));

  // Copies of this sender go to the shared state, to the stream for its errors and to the
  // recorder's threads, so requests and stream errors reach the device loop through one queue.
  auto [device_tx, device_rx] = base::make_channel<DeviceCommand>();
  auto shared = std::make_shared<CaptureShared>(device_tx, clock);
  auto [device_exit_tx, device_exit_rx] = base::make_channel<ExitSignal>();
  auto [result_tx, result_rx] = base::make_channel<OpenResult>();
  auto handshake = std::make_shared<OpenHandshake>();

  DeviceThreadParts parts{config, timings, backend, shared, handshake, std::move(result_tx), std::move(device_rx),
                          device_tx, std::move(device_exit_tx), std::move(handler)};
  auto device_thread = base::spawn_thread(device_thread_name, 0, [parts = std::move(parts)]() mutable {
    run_device_thread(std::move(parts));
  });
  if (!device_thread)
    return base::err(with_detail(*shared, RecorderErrorKind::Backend,
                                 fmt::format("cannot spawn a thread: {}", device_thread.error().message())));

  // Only for paths where the device thread has answered or ended; joining it while the platform
  // call still runs would wait without bound.
  auto failed_open = [&](RecorderError error) {
    // The device thread ends right after it answers.
    device_thread->join();
    base::log::warn(recorder_log_target, "open failed: {}", error.text());
    return base::err(std::move(error));
  };

  auto received = result_rx.recv_until(clock, deadline_after(clock.monotonic(), timings.open_deadline));
  if (!received && received.error() == base::RecvError::Timeout) {
    // The timeout alone does not decide: the answer may be on its way. Whoever takes the lock
    // first settles who owns the stream.
    std::unique_lock lock(handshake->mutex);
    if (handshake->state == OpenHandshake::State::Delivered) {
      // The answer came between the deadline and the lock: it is in the channel.
      lock.unlock();
      received = result_rx.try_recv();
    } else {
      // From here the device thread releases the stream itself if the open still succeeds.
      handshake->state = OpenHandshake::State::Abandoned;
      lock.unlock();
      RecorderError timed_out = with_detail(*shared, RecorderErrorKind::OpenTimedOut,
                                            fmt::format("no result within {} s", seconds_1(timings.open_deadline)));
      base::log::warn(recorder_log_target,
                      "{}; the opening thread is detached and will release the stream if the platform call ever "
                      "completes",
                      timed_out.text());
      // Not joined, since the platform call may not return.
      device_thread->detach();
      return base::err(std::move(timed_out));
    }
  }
  if (!received)
    return failed_open(with_detail(*shared, RecorderErrorKind::Processing, "the device thread exited during open"));
  if (!*received) return failed_open(std::move(received->error()));
  OpenSuccess opened = std::move(**received);

  auto [delivery_tx, delivery_rx] = base::make_channel<DeliveryCommand>();
  auto [delivery_exit_tx, delivery_exit_rx] = base::make_channel<ExitSignal>();
  auto delivery_thread =
      spawn_delivery_thread(std::move(opened.delivery), std::move(delivery_rx), std::move(delivery_exit_tx), shared);
  // The stream is already open at this point, so the device loop is told to release it; the caller
  // does not wait for that.
  if (!delivery_thread) {
    (void)device_tx.send(DeviceRelease{});
    device_thread->detach();
    return base::err(with_detail(*shared, RecorderErrorKind::Backend,
                                 fmt::format("cannot spawn a thread: {}", delivery_thread.error().message())));
  }

  const StreamInfo& info = opened.info;
  base::log::info(recorder_log_target, "opened {} ({}) in {} ms at {} Hz, {} ch; delivering {} Hz, {} ch, {}-frame chunks",
                  info.device.name, info.device.host,
                  std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - began).count(),
                  info.device_rate, info.device_channels, info.delivery_rate, info.delivery_channels,
                  info.frames_per_chunk);

  RecorderThreads threads{std::move(device_exit_rx), std::move(delivery_exit_rx), device_tx, std::move(*device_thread),
                          std::move(*delivery_thread)};
  return std::make_unique<Recorder>(std::move(delivery_tx), std::move(opened.info), timings, std::move(shared),
                                    std::move(backend), std::move(threads), config.pause_when_idle);
}

Recorder::Recorder(base::Sender<DeliveryCommand> delivery_commands, StreamInfo stream_info, RecorderTimings timings,
                   std::shared_ptr<CaptureShared> shared, std::shared_ptr<CaptureBackend> backend,
                   RecorderThreads threads, bool pause_when_idle)
    : delivery_commands_(std::move(delivery_commands)),
      stream_info_(std::move(stream_info)),
      timings_(timings),
      shared_(std::move(shared)),
      backend_(std::move(backend)),
      threads_(std::optional<RecorderThreads>(std::move(threads))),
      pause_when_idle_(pause_when_idle) {}

// After an explicit close the threads are already taken, and this does nothing more.
Recorder::~Recorder() {
  auto closed = close();
  if (!closed) base::log::warn("vimse_recorder", "closing the recorder on drop failed: {}", closed.error().text());
}

// Tells a call made from inside the sink, where waiting for the delivery thread would mean waiting
// for itself.
bool Recorder::on_delivery_thread() const { return std::this_thread::get_id() == shared_->delivery_thread.load(); }

RecorderError Recorder::fail(RecorderErrorKind kind, std::string detail) {
  return latch_capture_failure(*shared_, with_detail(*shared_, kind, std::move(detail)));
}

void Recorder::set_running(bool running) {
  // A device thread that has ended needs no command.
  (void)shared_->device_commands.send(DeviceSetRunning{running});
}

// Each refusal hands the sink back, so the caller can use it again. Stopping also counts as
// already recording: a start during another thread's stop is refused.
base::Result<void, StartError> Recorder::start(std::unique_ptr<Sink> sink) {
  // Held for the whole start, which never waits for a thread.
  auto state = state_.lock();
  if (*state != RecorderState::Idle)
    return base::err(StartError{RecorderError::of(RecorderErrorKind::AlreadyRecording), std::move(sink)});
  if (const RecorderError* failure = shared_->failure.get()) return base::err(StartError{*failure, std::move(sink)});
  // Only a definite Denied refuses. It is latched, so later starts fail at the check above without
  // asking again.
  if (backend_->checks_permission_at_start() && backend_->check_permission() == MicrophonePermission::Denied) {
    RecorderError denied = describe_access_denied(make_recorder_error(*shared_, RecorderErrorKind::PermissionDenied));
    return base::err(StartError{latch_capture_failure(*shared_, std::move(denied)), std::move(sink)});
  }
  auto sent = delivery_commands_.send(DeliveryCommand::start(std::move(sink), shared_->clock.monotonic()));
  if (!sent) {
    // A failed send returns the command, and the sink is taken back out of it.
    std::unique_ptr<Sink> back = std::move(sent.error().value.sink);
    return base::err(StartError{fail(RecorderErrorKind::Processing, "the delivery thread exited"), std::move(back)});
  }
  *state = RecorderState::Active;
  *shared_->recording_start.lock() = shared_->clock.monotonic();
  // Sent after the start command, so the sink is queued for delivery before the stream is asked to
  // run.
  if (pause_when_idle_) set_running(true);
  return {};
}

base::Result<StopReport, RecorderError> Recorder::stop(std::optional<base::Instant> heard_until) {
  // Checked before the state changes, which is why the recording can go on as Active.
  if (on_delivery_thread()) {
    base::log::warn(recorder_log_target, "stop called from inside the sink; the recording continues");
    return base::err(RecorderError::of(RecorderErrorKind::StopFromSink));
  }
  {
    // The lock covers only the change to Stopping, not the wait. Meanwhile a second stop gets
    // NotRecording and a start gets AlreadyRecording.
    auto state = state_.lock();
    if (*state != RecorderState::Active) return base::err(RecorderError::of(RecorderErrorKind::NotRecording));
    *state = RecorderState::Stopping;
  }

  // Comes before the failure is read, so that a suspension found now counts. Only SinkStalled
  // skips the stop command; after other failures the delivery thread is still asked for its
  // report.
  check_capture_watchdog(*shared_, timings_.suspend_bound);
  std::optional<base::Result<StopReport, RecorderError>> result;
  const RecorderError* failure = shared_->failure.get();
  if (failure && failure->kind == RecorderErrorKind::SinkStalled) {
    // The delivery thread is held up in the sink: nothing would answer.
    result = base::err(*failure);
  } else {
    // If the delivery thread drops the promise unanswered, the future becomes ready with an error
    // instead of running into the deadline.
    std::promise<StopReport> reply;
    std::future<StopReport> report = reply.get_future();
    // Reading on for the audio heard before the end comes on top of the stop's own deadline.
    const base::Nanos deadline = heard_until && timings_.stop_deadline < base::Nanos::max() - kReadOnBound
                                     ? timings_.stop_deadline + kReadOnBound
                                     : timings_.stop_deadline;
    // The guard above keeps the sum from overflowing: a stop deadline of Nanos::max() stays as it
    // is, and deadline_after turns it into its far instant. The default 5 s grows by kReadOnBound
    // only when `heard_until` is given.
    if (!delivery_commands_.send(DeliveryCommand::stop(std::move(reply), heard_until))) {
      result = base::err(fail(RecorderErrorKind::Processing, "the delivery thread exited"));
    } else if (wait_for_reply(report, shared_->clock, deadline_after(shared_->clock.monotonic(), deadline))) {
      try {
        result = report.get();
      } catch (const std::future_error&) {
        // The reply went unanswered.
        if (const RecorderError* latched = shared_->failure.get()) {
          // The latched failure tells more than the missing reply, so it is preferred.
          result = base::err(*latched);
        } else {
          result = base::err(fail(RecorderErrorKind::Processing, "the delivery thread exited"));
        }
      }
    } else {
      RecorderError stalled =
          with_detail(*shared_, RecorderErrorKind::SinkStalled,
                      fmt::format("stop did not complete within {} s", seconds_1(timings_.stop_deadline)));
      RecorderError first = latch_capture_failure(*shared_, stalled);
      // An earlier failure of another kind is what the caller gets, so the lost recording would
      // otherwise go unmentioned.
      if (first.kind != RecorderErrorKind::SinkStalled)
        base::log::error(recorder_log_target, "recording lost: {}", stalled.text());
      result = base::err(std::move(first));
    }
    // A report that arrives from here on goes with its sink.
  }

  // Pausing waits until the stop is settled, so the stream can still supply the recording's last
  // audio. These last steps follow each outcome above, so a failed stop also returns to Idle.
  if (pause_when_idle_) set_running(false);
  *shared_->recording_start.lock() = std::nullopt;
  *state_.lock() = RecorderState::Idle;
  return std::move(*result);
}

// Takes the threads, asks both to end, then waits for one after the other. With the default
// timings the two waits add up to at most 5 s + 1 s = 6 s; from inside the sink the second one is
// skipped.
base::Result<void, RecorderError> Recorder::close() {
  std::optional<RecorderThreads> threads;
  {
    auto guard = threads_.lock();
    // Taking the threads out under the lock gives them to one caller. A second close returns
    // success at once, even while the first is still waiting.
    threads = std::exchange(*guard, std::nullopt);
  }
  if (!threads) return {};
  const base::Clock& clock = shared_->clock;

  (void)delivery_commands_.send(DeliveryCommand::close());
  (void)threads->device_commands.send(DeviceRelease{});

  // Kept instead of returned at once, because the delivery thread must still be joined or
  // detached.
  std::optional<RecorderError> error;
  auto device_end = threads->device_exit.recv_until(clock, deadline_after(clock.monotonic(), timings_.release_deadline));
  // Closed is the good outcome: the thread dropped its sender on its way out, so the join is
  // short. A timeout leads to the detach.
  if (!device_end && device_end.error() == base::RecvError::Closed) {
    threads->device_thread.join();
  } else {
    error = with_detail(
        *shared_, RecorderErrorKind::CloseTimedOut,
        fmt::format("the platform did not release the stream within {} s", seconds_1(timings_.release_deadline)));
    base::log::warn(recorder_log_target,
                    "{}; the device thread is detached and the stream may stay open until the process exits",
                    error->text());
    threads->device_thread.detach();
  }

  // Joining here would make the delivery thread wait for itself.
  if (on_delivery_thread()) {
    base::log::debug(recorder_log_target, "closed from inside the sink; the delivery thread exits after it returns");
    threads->delivery_thread.detach();
  } else {
    auto delivery_end =
        threads->delivery_exit.recv_until(clock, deadline_after(clock.monotonic(), timings_.delivery_exit_deadline));
    if (!delivery_end && delivery_end.error() == base::RecvError::Closed) {
      threads->delivery_thread.join();
    } else {
      // Only logged: close still succeeds if the device was released, since the result depends on
      // the device thread alone.
      base::log::warn(recorder_log_target, "the delivery thread is still inside the sink; it is detached");
      threads->delivery_thread.detach();
    }
  }

  if (!error) base::log::debug(recorder_log_target, "recorder closed");
  threads.reset();
  if (error) return base::err(std::move(*error));
  return {};
}

}  // namespace vimse_recorder
