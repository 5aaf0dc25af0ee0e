#pragma once
// The delivery thread `vimse-recorder-delivery`: it takes the engine's start, stop and close,
// reads the audio ring, feeds the recording's sink through the block processing, ends a recording
// with a pause handshake towards the capture callback so that it has an exact end, and logs a
// one-line report of every recording.
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <system_error>

#include "capture/processing.hpp"
#include "capture/shared.hpp"
#include "capture/transport.hpp"
#include "base/channel.hpp"
#include "base/clock.hpp"
#include "base/result.hpp"
#include "sink.hpp"
#include "base/thread.hpp"

namespace vimse_recorder {

// The engine's commands, in the order the thread must see them.
struct DeliveryCommand {
  enum class Kind { Start, Stop, Close };
  Kind kind = Kind::Close;
  // Start: the sink that receives the recording, and when the engine sent the command.
  std::unique_ptr<Sink> sink;
  base::Instant sent_at;
  // Stop: answered with the recording's report; dropped unanswered when no recording is in progress.
  std::promise<StopReport> reply;
  // Stop: the recording holds what was heard up to this instant (see Recorder::stop).
  std::optional<base::Instant> heard_until;

  static DeliveryCommand start(std::unique_ptr<Sink> sink, base::Instant sent_at) {
    DeliveryCommand c;
    c.kind = Kind::Start;
    c.sink = std::move(sink);
    c.sent_at = sent_at;
    return c;
  }
  static DeliveryCommand stop(std::promise<StopReport> reply, std::optional<base::Instant> heard_until = std::nullopt) {
    DeliveryCommand c;
    c.kind = Kind::Stop;
    c.reply = std::move(reply);
    c.heard_until = heard_until;
    return c;
  }
  static DeliveryCommand close() { return DeliveryCommand{}; }
};

// Never sent: the thread holds the sending end, so the channel closes when the thread has ended.
struct ExitSignal {};

// What the stream start prepares for the delivery thread.
struct DeliveryState {
  RingConsumer ring;
  // Samples per frame in the ring.
  std::uint16_t channels = 1;
  std::uint32_t input_rate = 0;
  std::uint32_t output_rate = 0;
  // How long a stop waits for the capture callback to acknowledge the pause.
  base::Nanos pause_ack_bound{0};
  ProcessingState processing;
};

inline constexpr const char* delivery_thread_name = "vimse-recorder-delivery";

// How long a stop with an end reads on for the audio heard before it, at most.
inline constexpr base::Nanos kReadOnBound = std::chrono::seconds(1);

// The thread body; returns after Close or once the command channel is closed.
void run_delivery_thread(DeliveryState state, base::Receiver<DeliveryCommand> commands,
                         base::Sender<ExitSignal> exit_signal, std::shared_ptr<CaptureShared> shared);

// Starts run_delivery_thread on a thread of its own; fails only when the system refuses the thread.
base::Result<base::Thread, std::error_code> spawn_delivery_thread(DeliveryState state,
                                                                  base::Receiver<DeliveryCommand> commands,
                                                                  base::Sender<ExitSignal> exit_signal,
                                                                  std::shared_ptr<CaptureShared> shared);

}  // namespace vimse_recorder
