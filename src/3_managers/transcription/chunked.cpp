/*
 * Turns long audio into a list of transcripts, piece by piece. push feeds samples to the chunker
 * and returns the chunks that are ready for transcribe_chunks, which appends transcripts in the
 * order given; finish decodes the remainder and hands over the list. The first failed decode is
 * kept in stop_: after it nothing more is decoded, and finish returns that error in place of the
 * transcripts.
 */
#include "3_managers/transcription/chunked.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/log.hpp"
#include "1_ground/engine_binding/transcription_limit.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "1_ground/settings/settings_enums.hpp"

namespace vimse {

audio_toolkit::VadDetectorFactory vad_detector_factory(VadBackend backend, vimse::ResourceResolver resources) {
  return [backend, resources = std::move(resources)]()
             -> base::Result<std::unique_ptr<audio_toolkit::ScoringVadDetector>, std::string> {
    // Checked when a detector is made, not when the factory is. Earshot is let through without a
    // resolver.
    if (!resources && backend != VadBackend::Earshot)
      return base::err(std::string("no resource folder to find the voice activity model in"));
    return audio_toolkit::create_vad_detector(backend, resources);
  };
}

ChunkedTranscriber::ChunkedTranscriber(std::shared_ptr<TranscriptionManager> manager, std::uint64_t generation,
                                       RunOptions options, std::string model_id, VadBackend vad_backend,
                                       vimse::ResourceResolver resources)
    : options_(std::move(options)),
      model_id_(std::move(model_id)),
      chunker_(kChunkedTarget, vad_detector_factory(vad_backend, std::move(resources))),
      manager_(std::move(manager)),
      generation_(generation) {}

std::vector<std::vector<float>> ChunkedTranscriber::push(std::span<const float> samples) {
  return chunker_.push_long_form_audio(samples);
}

void ChunkedTranscriber::transcribe_chunks(std::vector<std::vector<float>> chunks) {
  // No run is longer than the engine's 30 s window: a longer chunk is cut at its quietest moments.
  std::vector<std::vector<float>> runs;
  for (auto& chunk : chunks)
    for (auto& piece : audio_toolkit::split_long_chunk(std::move(chunk))) runs.push_back(std::move(piece));

  for (auto& chunk : runs) {
    if (stop_) return;
    // Taken before the chunk is moved into the decode, after which its size can no longer be
    // relied on.
    const double chunk_seconds = static_cast<double>(chunk.size()) / static_cast<double>(kTranscriptionRate);
    const auto started = std::chrono::steady_clock::now();
    auto heard = manager_->transcribe_once(generation_, std::move(chunk), options_, model_id_);
    if (!heard) {
      base::log::info(kTranscriptionLogTarget, "Chunk decoding stopped: {}", heard.error().to_string());
      stop_ = std::move(heard.error());
      return;
    }
    transcripts_.push_back(std::move(*heard));
    // Held to at least a microsecond, so the speed below never divides by zero.
    const double elapsed =
        std::max(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 0.000001);
    base::log::info(kTranscriptionLogTarget,
                    "Decoded long-form chunk {} ({:.1f}s of audio) in {:.2f}s ({:.1f}x real time)",
                    transcripts_.size(), chunk_seconds, elapsed, chunk_seconds / elapsed);
  }
}

base::Result<std::vector<Transcript>, DecodeStopped> ChunkedTranscriber::finish() && {
  // Checked before the last chunks are cut, so a stopped run does no further work.
  if (stop_) return base::err(std::move(*stop_));
  transcribe_chunks(chunker_.chunk_audio_by_vad());
  // transcribe_chunks returns nothing and reports a failure only through stop_, so it is checked
  // again.
  if (stop_) return base::err(std::move(*stop_));
  if (transcripts_.size() > 1)
    base::log::info(kTranscriptionLogTarget, "Decoded {:.1f}s of audio in {} chunks",
                    static_cast<double>(chunker_.total()) / static_cast<double>(kTranscriptionRate), transcripts_.size());
  // A member is not moved implicitly on return; without std::move the list would be copied.
  return std::move(transcripts_);
}

}  // namespace vimse
