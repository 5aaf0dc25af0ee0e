#pragma once
// What a recording hands to its user: chunks of audio on the delivery thread, and at stop the sink
// back with how the recording ended.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/clock.hpp"
#include "recorder_error.hpp"

namespace vimse_recorder {

// One chunk: always channels x frames-per-chunk interleaved samples; only the first valid_frames
// frames are audio (the last chunk of a recording is padded with zeros). The samples belong to
// the recorder and are valid only during the call.
struct AudioChunk {
  std::span<const float> samples;
  std::size_t valid_frames = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  // Frames the ring lost since the chunk before, at this chunk's rate. Their silence is already in
  // the samples where they were lost, in this chunk or one before: this only tells of the loss.
  std::uint64_t lost_frames = 0;
  // When its first frame was heard, on the system's monotonic clock, where the device says.
  std::optional<base::Instant> heard;
  // The device said so while its queue was full and dropping (see CapturedBlock): the frame may
  // have been heard later.
  bool heard_may_be_early = false;
};

// The consumer of a recording. It lives on the delivery thread from start to stop; an exception
// from deliver ends that recording (and only that recording).
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void deliver(const AudioChunk& chunk) = 0;
};

struct RecordingOutcome {
  enum class Kind { Completed, Failed, SinkPanicked };
  Kind kind = Kind::Completed;
  // The failure that ended a Failed recording.
  std::optional<RecorderError> error;
  // What a SinkPanicked sink threw.
  std::string panic_message;

  static RecordingOutcome completed() { return {}; }
  static RecordingOutcome failed(RecorderError e) { return {Kind::Failed, std::move(e), {}}; }
  static RecordingOutcome sink_panicked(std::string message) {
    return {Kind::SinkPanicked, std::nullopt, std::move(message)};
  }
};

struct StopReport {
  std::unique_ptr<Sink> sink;
  RecordingOutcome outcome;
  // Frames the ring lost during the recording.
  std::uint64_t dropped_frames = 0;

  // The sink as the type the caller started the recording with.
  template <class S>
  std::unique_ptr<S> take_sink() {
    S* typed = dynamic_cast<S*>(sink.get());
    if (typed == nullptr) return nullptr;
    sink.release();
    return std::unique_ptr<S>(typed);
  }
};

}  // namespace vimse_recorder
