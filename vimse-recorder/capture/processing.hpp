#pragma once
// What happens to every block the delivery thread reads from the ring: the recording's silence
// statistics, resampling to the delivered rate, and cutting the stream into fixed-size chunks for
// the sink. At the end of a recording the resampler's tail and the last partial chunk (padded with
// zeros) are pushed out, so that every captured frame reaches the sink.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/resampler.hpp"
#include "capture/shared.hpp"
#include "base/clock.hpp"
#include "sink.hpp"

namespace vimse_recorder {

// The recording in progress on the delivery thread.
struct Recording {
  std::unique_ptr<Sink> sink;
  // None while the recording is in progress; set once it ended early.
  std::optional<RecordingOutcome> outcome;
  base::Instant start;
  // From the start to the first chunk the sink accepted.
  std::optional<base::Nanos> first_audio;
  std::uint64_t dropped_total = 0;
  std::uint32_t overrun_events = 0;
  // Dropped frames at the output rate that the next chunk tells its sink of.
  std::uint64_t lost_pending = 0;
  // Frames the ring lost during the recording, at the input rate: their silence is in the
  // delivered frames, not in the ring's count.
  std::uint64_t lost_input = 0;
  // Each loss by where its silence begins in the input fed (ring frames and silence, from the
  // recording's first frame), oldest first: a chunk is placed by the losses before it alone, and
  // the resampler has taken a loss in before the chunks ahead of it are out. Those behind the
  // last chunk placed are folded into lost_behind.
  std::deque<RingLoss> losses_fed;
  std::uint64_t lost_behind = 0;
  // The ring frame its audio began at.
  std::optional<std::uint64_t> first_ring_frame;
  // At the input rate.
  std::uint64_t frames_received = 0;
  // Valid frames handed to the sink, at the output rate.
  std::uint64_t frames_delivered = 0;
  // Frames whose samples are all exactly 0.0, at the input rate.
  std::uint64_t silent_run = 0;
  std::uint64_t longest_silent_run = 0;
  bool heard_signal = false;

  bool in_progress() const { return !outcome.has_value(); }
};

// Prepared once per open and reused by every recording.
struct ProcessingState {
  std::uint16_t channels = 1;
  std::uint32_t input_rate = 0;
  std::uint32_t output_rate = 0;
  std::size_t frames_per_chunk = 0;
  std::optional<FftResampler> resampler;
  // Input samples collected until they make one resampler chunk.
  std::vector<float> resampler_input;
  std::size_t resampler_input_fill = 0;
  // Where the resampler writes its output.
  std::vector<float> resampler_output;
  std::uint64_t frames_fed = 0;
  std::uint64_t frames_produced = 0;
  std::vector<float> chunk;
  std::size_t chunk_fill = 0;
  // Once per delivery thread, not per recording.
  bool first_audio_logged = false;

  static ProcessingState create(std::uint16_t channels, std::uint32_t input_rate, std::uint32_t output_rate,
                                std::size_t frames_per_chunk, std::optional<FftResampler> resampler);
  // Clears everything a recording left behind.
  void reset();
};

class BlockProcessor {
 public:
  BlockProcessor(ProcessingState state, std::shared_ptr<CaptureShared> shared, base::Instant thread_start);

  // One contiguous run of whole frames from the ring. `recording` is null when none is in progress;
  // with `discard` the samples only count for the first-audio log.
  void process_ring_block(Recording* recording, bool discard, std::span<const float> samples);
  // The resampler's tail and the last partial chunk; once at the end of a recording's audio.
  void finish_recording_audio(Recording* recording);
  // Latches a Processing failure and ends the recording with the recorder's first failure.
  void fail_processing(Recording* recording, std::string detail);
  // Clears what a recording left behind, losses before the audio read so far among it.
  void reset();
  // Silence for the losses right after the last frame read (the end of a drain); with no
  // recording they are only taken.
  void place_losses(Recording* recording);

  const ProcessingState& state() const { return state_; }

 private:
  std::optional<RingLoss> peek_loss() const;
  void pop_loss();
  // Silence of the frames the ring lost (at the input rate) where they were lost, told to the
  // sink with the next chunk.
  void fill_lost(Recording& recording, std::uint64_t input_frames);
  void note_lost(Recording& recording, std::uint64_t input_frames) const;
  // Ring frames: counted, then fed on.
  void process_frames(Recording* recording, std::span<const float> samples);
  // Through the resampler into chunks.
  void feed(Recording& recording, std::span<const float> samples);

  void append_output(Recording& recording, std::span<const float> samples);
  void deliver_chunk(Recording& recording, std::size_t valid_frames);
  void track_silence(Recording& recording, std::span<const float> samples) const;

  // When the chunk about to go out was heard, once the device told an instant, and whether the
  // device's word may be early.
  struct Heard {
    base::Instant at;
    bool may_be_early = false;
  };
  std::optional<Heard> heard_of_next_chunk(Recording& recording);

  ProcessingState state_;
  std::shared_ptr<CaptureShared> shared_;
  base::Instant thread_start_;
  // Ring frames read so far, as the producer counts the ones it writes.
  std::uint64_t ring_frames_read_ = 0;
  // The last capture anchor taken from the queue.
  std::optional<CaptureAnchor> anchor_;
};

}  // namespace vimse_recorder
