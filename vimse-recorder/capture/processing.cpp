/*
 * Carries samples from the ring to the recording's sink: blocks are split at the places where the
 * ring lost frames, silence is put in there, and the result goes through the optional resampler
 * into chunks of fixed size. ring_frames_read_ counts the frames of every block, discarded ones
 * too, and is the scale on which losses are placed. The resampler, its fills and the open chunk
 * outlive a recording, so reset() must run before the next one. finish_recording_audio comes after
 * the last block and pushes out what is still held back.
 */
#include "capture/processing.hpp"

#include <algorithm>
#include <exception>
#include <limits>

#include "base/debug_fmt.hpp"
#include "base/log.hpp"

namespace vimse_recorder {
namespace {

constexpr std::string_view processing_log_target = "vimse_recorder::capture::delivery";

// What a sink threw, as the log and the outcome name it.
std::string panic_message(std::exception_ptr error) {
  // An exception_ptr shows its type only when it is thrown again.
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s;
  } catch (...) {
    return "non-string panic payload";
  }
}

}  // namespace

ProcessingState ProcessingState::create(std::uint16_t channels, std::uint32_t input_rate, std::uint32_t output_rate,
                                        std::size_t frames_per_chunk, std::optional<FftResampler> resampler) {
  ProcessingState s;
  // Frame counts are found by dividing by the channels, so zero is raised to one.
  s.channels = std::max<std::uint16_t>(channels, 1);
  s.input_rate = input_rate;
  s.output_rate = output_rate;
  s.frames_per_chunk = frames_per_chunk;
  if (resampler) {
    // Holds exactly one resampler chunk; feed runs the resampler each time it is full.
    s.resampler_input.assign(resampler->chunk_frames() * s.channels, 0.0f);
    s.resampler_output.assign(resampler->max_output_frames() * s.channels, 0.0f);
  }
  // Moved only now, as the buffer sizes above are read from it.
  s.resampler = std::move(resampler);
  s.chunk.assign(frames_per_chunk * s.channels, 0.0f);
  return s;
}

// Only the fills and counts go back to zero; old samples stay in the buffers and are overwritten.
// first_audio_logged stays set, so the first audio is logged once per processor, not per
// recording.
void ProcessingState::reset() {
  if (resampler) resampler->reset();
  resampler_input_fill = 0;
  frames_fed = 0;
  frames_produced = 0;
  chunk_fill = 0;
}

BlockProcessor::BlockProcessor(ProcessingState state, std::shared_ptr<CaptureShared> shared, base::Instant thread_start)
    : state_(std::move(state)), shared_(std::move(shared)), thread_start_(thread_start) {}

// With 1000 frames read so far, a block of 480 and a loss of 50 at frame 1200, it processes 200
// frames, puts in 50 of silence and processes the other 280. When discarding, the frames are still
// counted and the losses still taken off, so later ones stay in place.
void BlockProcessor::process_ring_block(Recording* recording, bool discard, std::span<const float> samples) {
  if (!state_.first_audio_logged && !samples.empty()) {
    state_.first_audio_logged = true;
    base::log::debug(processing_log_target, "first audio arrived {} after the stream started",
                     base::format_duration(shared_->clock.monotonic() - thread_start_));
  }
  const std::size_t ch = state_.channels;
  const bool into = !discard && recording != nullptr;
  // Each loss goes where the ring lost it: between the frames before and after it.
  for (;;) {
    const std::optional<RingLoss> loss = peek_loss();
    const std::uint64_t frames = samples.size() / ch;
    // A loss exactly at the block's end is not before any of its frames; place_losses below takes
    // it.
    if (!loss || loss->frame >= ring_frames_read_ + frames) break;
    const auto before = static_cast<std::size_t>(loss->frame > ring_frames_read_ ? loss->frame - ring_frames_read_ : 0);
    if (before > 0) {
      process_frames(into ? recording : nullptr, samples.first(before * ch));
      samples = samples.subspan(before * ch);
    }
    // peek_loss returned a copy, so the slot can be given back before the loss is used.
    pop_loss();
    if (into) fill_lost(*recording, loss->frames);
  }
  if (!samples.empty()) process_frames(into ? recording : nullptr, samples);
  place_losses(into ? recording : nullptr);
}

void BlockProcessor::place_losses(Recording* recording) {
  // Takes the losses at or before the read position and leaves later ones until their frames have
  // been read.
  while (const std::optional<RingLoss> loss = peek_loss()) {
    if (loss->frame > ring_frames_read_) break;
    pop_loss();
    if (recording != nullptr) fill_lost(*recording, loss->frames);
  }
}

std::optional<RingLoss> BlockProcessor::peek_loss() const {
  const std::uint64_t read = shared_->losses_read.load(std::memory_order_relaxed);
  // Acquire, so that the slot is read after the count that covers it.
  if (shared_->losses_written.load(std::memory_order_acquire) == read) return std::nullopt;
  // Both counters only run on; the remainder picks the slot.
  return shared_->losses[read % CaptureShared::kLossSlots];
}

// Release, so that the copy out of the slot is complete before the slot shows as free.
void BlockProcessor::pop_loss() { shared_->losses_read.fetch_add(1, std::memory_order_release); }

// ring_frames_read_ is kept, since losses are numbered on the ring's count and not from the
// recording's start.
void BlockProcessor::reset() {
  state_.reset();
  // Losses among audio read before the start belong to no recording.
  place_losses(nullptr);
}

// Puts silence in for the lost frames, so that later audio keeps its place in time. It calls feed
// directly: the silence counts neither as frames received nor as silence of the device.
void BlockProcessor::fill_lost(Recording& recording, std::uint64_t input_frames) {
  note_lost(recording, input_frames);
  if (input_frames > 0)
    recording.losses_fed.push_back(RingLoss{recording.frames_received + recording.lost_input, input_frames});
  // Added after the entry is stored, whose frame is where the loss begins: with 1000 frames
  // received and 50 lost before, a new loss begins at fed frame 1050.
  recording.lost_input += input_frames;
  const std::size_t ch = state_.channels;
  static const std::vector<float> zeros(4096, 0.0f);
  // Pieces are whole frames: six channels give 682 frames, or 4092 of the 4096 zeros. The loop
  // also ends once the sink or the resampler has ended the recording.
  const std::size_t piece_frames = zeros.size() / ch;
  for (std::uint64_t left = input_frames; left > 0 && recording.in_progress();) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece_frames));
    feed(recording, std::span<const float>(zeros).first(n * ch));
    left -= n;
  }
}

void BlockProcessor::process_frames(Recording* recording, std::span<const float> samples) {
  const std::size_t ch = state_.channels;
  // Taken before the count moves on, as it is the number of this block's first frame.
  const std::uint64_t at = ring_frames_read_;
  ring_frames_read_ += samples.size() / std::max<std::size_t>(ch, 1);
  if (recording == nullptr) return;
  if (!recording->first_ring_frame) recording->first_ring_frame = at;
  recording->frames_received += samples.size() / ch;
  track_silence(*recording, samples);
  feed(*recording, samples);
}

// Gathers samples until the resampler's input is full; a remainder waits there for the next block
// or for finish_recording_audio.
void BlockProcessor::feed(Recording& rec, std::span<const float> samples) {
  Recording* recording = &rec;
  const std::size_t ch = state_.channels;
  if (!state_.resampler) {
    append_output(*recording, samples);
    return;
  }
  FftResampler& resampler = *state_.resampler;
  state_.frames_fed += samples.size() / ch;
  std::size_t offset = 0;
  while (offset < samples.size()) {
    const std::size_t take =
        std::min(samples.size() - offset, state_.resampler_input.size() - state_.resampler_input_fill);
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(offset), take,
                state_.resampler_input.begin() + static_cast<std::ptrdiff_t>(state_.resampler_input_fill));
    state_.resampler_input_fill += take;
    offset += take;
    if (state_.resampler_input_fill < state_.resampler_input.size()) break;
    // Cleared before the call, so that input the resampler failed on is not fed to it again at the
    // finish.
    state_.resampler_input_fill = 0;
    auto produced = resampler.process(state_.resampler_input, state_.resampler_output);
    if (!produced) {
      fail_processing(recording, fmt::format("resampler error: {}", produced.error().message));
      return;
    }
    state_.frames_produced += *produced;
    append_output(*recording, std::span<const float>(state_.resampler_output).first(*produced * ch));
  }
}

// A frame is silent only if all its channels are zero. After 300 silent frames, one with signal
// and 200 silent ones, longest_silent_run is 300 and silent_run 200; the run still open at the end
// is not folded in, so a reader must take the larger of the two.
void BlockProcessor::track_silence(Recording& recording, std::span<const float> samples) const {
  const std::size_t ch = state_.channels;
  for (std::size_t i = 0; i + ch <= samples.size(); i += ch) {
    bool silent = true;
    // -0.0 == 0.0 counts as silence; a NaN compares unequal and counts as signal.
    for (std::size_t c = 0; c < ch; ++c) silent = silent && samples[i + c] == 0.0f;
    if (silent) {
      ++recording.silent_run;
    } else {
      recording.heard_signal = true;
      recording.longest_silent_run = std::max(recording.longest_silent_run, recording.silent_run);
      recording.silent_run = 0;
    }
  }
}

// Cuts the output into full chunks, whatever the size of the pieces coming in. One call may
// deliver several chunks or none.
void BlockProcessor::append_output(Recording& recording, std::span<const float> samples) {
  std::size_t offset = 0;
  while (offset < samples.size()) {
    const std::size_t take = std::min(samples.size() - offset, state_.chunk.size() - state_.chunk_fill);
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(offset), take,
                state_.chunk.begin() + static_cast<std::ptrdiff_t>(state_.chunk_fill));
    state_.chunk_fill += take;
    offset += take;
    if (state_.chunk_fill == state_.chunk.size()) {
      state_.chunk_fill = 0;
      deliver_chunk(recording, state_.frames_per_chunk);
    }
  }
}

// Works out when the next chunk's first frame was heard, by tracing it back to a ring frame. From
// 48000 to 16000 Hz with 1600 frames delivered and a delay of 100, output frame 1500 is fed frame
// 4500; a loss of 300 before it makes that the 4200th frame after first_ring_frame.
std::optional<BlockProcessor::Heard> BlockProcessor::heard_of_next_chunk(Recording& recording) {
  if (!recording.first_ring_frame) return std::nullopt;
  // The chunk's first frame in the input fed: the resampler's output runs its delay behind it.
  const std::int64_t in = std::max<std::uint32_t>(state_.input_rate, 1);
  const std::int64_t out = std::max<std::uint32_t>(state_.output_rate, 1);
  const std::int64_t delay = state_.resampler ? static_cast<std::int64_t>(state_.resampler->output_delay()) : 0;
  // Signed, because it is negative while less than the delay has been delivered.
  const auto output_frame = static_cast<std::int64_t>(recording.frames_delivered) - delay;
  const std::int64_t fed = output_frame * in / out;
  // The silence put in for lost frames is no ring frame: only the losses before the chunk count.
  // A chunk that begins inside a loss's silence is placed from the frame after the loss, which
  // was heard when the lost ones would have ended.
  while (!recording.losses_fed.empty() &&
         static_cast<std::int64_t>(recording.losses_fed.front().frame + recording.losses_fed.front().frames) <= fed) {
    // A passed loss can be dropped for good, as frames_delivered never goes back.
    recording.lost_behind += recording.losses_fed.front().frames;
    recording.losses_fed.pop_front();
  }
  auto before = static_cast<std::int64_t>(recording.lost_behind);
  std::int64_t inside = 0;
  if (!recording.losses_fed.empty() && static_cast<std::int64_t>(recording.losses_fed.front().frame) < fed) {
    const RingLoss& loss = recording.losses_fed.front();
    // For a loss of 300 at fed frame 1000 and a chunk beginning at 1100, before grows by 100 and
    // inside is 200: the chunk was heard 200 frames ahead of the frame after the loss.
    before += fed - static_cast<std::int64_t>(loss.frame);
    inside = static_cast<std::int64_t>(loss.frame + loss.frames) - fed;
  }
  const auto ring_frame = static_cast<std::int64_t>(*recording.first_ring_frame) + fed - before;
  const auto anchor = capture_anchor_for(*shared_, anchor_, static_cast<std::uint64_t>(std::max<std::int64_t>(ring_frame, 0)));
  if (!anchor) return std::nullopt;
  // Ring frame f was heard (f - anchor) / rate after the anchor's instant.
  const auto offset = static_cast<std::int64_t>(*recording.first_ring_frame) - static_cast<std::int64_t>(anchor->frame) -
                      before - inside;
  // The chunk's own position is turned into time at the output rate, so the rounding in fed does
  // not shift the instant.
  return Heard{anchor->captured + base::Nanos{offset * 1'000'000'000 / in} + base::Nanos{output_frame * 1'000'000'000 / out},
               anchor->may_be_early};
}

// Counts the loss in output frames, which the next chunk reports: 480 frames lost at 48000 Hz are
// 160 at 16000 Hz.
void BlockProcessor::note_lost(Recording& recording, std::uint64_t input_frames) const {
  const std::uint64_t in = std::max<std::uint32_t>(state_.input_rate, 1);
  const std::uint64_t out = state_.output_rate;
  // Split so that no product overflows; a count that large saturates.
  const long double frames = static_cast<long double>(input_frames) * static_cast<long double>(out) / in;
  const long double room = static_cast<long double>(std::numeric_limits<std::uint64_t>::max() - recording.lost_pending);
  // Compared before the cast, since converting a floating value too large for the integer type is
  // undefined.
  recording.lost_pending += frames >= room ? std::numeric_limits<std::uint64_t>::max() - recording.lost_pending
                                           : static_cast<std::uint64_t>(frames);
}

void BlockProcessor::deliver_chunk(Recording& recording, std::size_t valid_frames) {
  if (!recording.in_progress()) return;  // it ended early: nothing more reaches the sink
  const std::uint64_t lost = recording.lost_pending;
  recording.lost_pending = 0;
  // Must come before frames_delivered moves on, which still points at this chunk's first frame.
  const std::optional<Heard> heard = heard_of_next_chunk(recording);
  AudioChunk chunk{state_.chunk,
                   valid_frames,
                   state_.output_rate,
                   state_.channels,
                   lost,
                   heard ? std::optional(heard->at) : std::nullopt,
                   heard && heard->may_be_early};
  try {
    recording.sink->deliver(chunk);
  } catch (...) {
    std::string message = panic_message(std::current_exception());
    base::log::error(processing_log_target, "the sink panicked; ending the recording: {}", message);
    // Ends this recording only; unlike fail_processing it latches no failure for the whole
    // capture.
    recording.outcome = RecordingOutcome::sink_panicked(std::move(message));
    return;
  }
  if (!recording.first_audio) recording.first_audio = shared_->clock.monotonic() - recording.start;
  recording.frames_delivered += valid_frames;
}

// Flushes the resampler first and the open chunk last, as the flushed output still goes into that
// chunk.
void BlockProcessor::finish_recording_audio(Recording* recording) {
  if (recording == nullptr) return;
  const std::size_t ch = state_.channels;
  std::optional<std::string> detail;
  if (state_.resampler && state_.frames_fed > 0) {
    FftResampler& resampler = *state_.resampler;
    // The delay is added because the output's delayed beginning was delivered too: 48000 frames
    // fed at 48000 Hz, with 16000 Hz out and a delay of 100, must give 16100 frames.
    const auto expected = static_cast<std::int64_t>(state_.frames_fed * state_.output_rate / state_.input_rate +
                                                    resampler.output_delay());
    auto still_needed = [&] { return expected - static_cast<std::int64_t>(state_.frames_produced); };
    auto take_output = [&](std::size_t emerged) {
      const auto wanted = std::max<std::int64_t>(still_needed(), 0);
      // Output beyond the expected count comes from padding and is cut off.
      const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(wanted), emerged);
      state_.frames_produced += take;
      append_output(*recording, std::span<const float>(state_.resampler_output).first(take * ch));
    };
    if (state_.resampler_input_fill > 0) {
      auto emerged = resampler.process_partial(
          std::span<const float>(state_.resampler_input).first(state_.resampler_input_fill), state_.resampler_output);
      state_.resampler_input_fill = 0;
      if (emerged) {
        take_output(*emerged);
      } else {
        detail = fmt::format("resampler error: {}", emerged.error().message);
      }
    }
    // The tail: zeros pushed through until the delayed output has all emerged.
    for (int run = 0; !detail && still_needed() > 0 && run < 8; ++run) {
      // The runs are limited, so a resampler that yields nothing cannot hold the thread here.
      auto emerged = resampler.process_partial({}, state_.resampler_output);
      if (!emerged) {
        detail = fmt::format("resampler error: {}", emerged.error().message);
        break;
      }
      take_output(*emerged);
    }
    if (!detail && still_needed() > 0)
      detail = fmt::format("resampler tail incomplete: {} of {} frames emerged", state_.frames_produced, expected);
  }
  if (state_.chunk_fill > 0) {
    const std::size_t valid = state_.chunk_fill / ch;
    // The sink gets the whole buffer, so samples of the previous chunk are cleared from its unused
    // end.
    std::fill(state_.chunk.begin() + static_cast<std::ptrdiff_t>(state_.chunk_fill), state_.chunk.end(), 0.0f);
    state_.chunk_fill = 0;
    deliver_chunk(*recording, valid);
  }
  // Comes after the last chunk, because deliver_chunk passes nothing on once the recording has an
  // outcome.
  if (detail) fail_processing(recording, std::move(*detail));
}

void BlockProcessor::fail_processing(Recording* recording, std::string detail) {
  RecorderError error = make_recorder_error(*shared_, RecorderErrorKind::Processing);
  error.detail = std::move(detail);
  RecorderError first = latch_capture_failure(*shared_, std::move(error));
  // The recording takes the error the latch returned, not the one built here; an outcome already
  // set is kept.
  if (recording != nullptr && recording->in_progress()) recording->outcome = RecordingOutcome::failed(std::move(first));
}

}  // namespace vimse_recorder
