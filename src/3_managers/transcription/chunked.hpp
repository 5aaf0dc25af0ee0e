#pragma once
// Chunked transcription of long audio: the take is cut at pauses found by voice activity
// detection and each chunk gets one engine run; the first failure or cancel stops the take.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "2_tools/audio_toolkit/chunking.hpp"
#include "2_tools/audio_toolkit/vad/vad.hpp"
#include "1_ground/engine_binding/options.hpp"
#include "1_ground/engine_binding/records.hpp"
#include "2_tools/engine_supervisor/engine.hpp"
#include "base/result.hpp"

namespace vimse {

class TranscriptionManager;
enum class VadBackend : std::uint8_t;

// The chunk length this path aims at before it cuts (40 s at 16 kHz).
inline constexpr std::uint64_t kChunkedTarget = 640'000;

// Makes the detector of the backend on first use; without resources only the built-in one can be
// made, and asking for another fails the detection (the chunker then keeps the rest in one piece).
audio_toolkit::VadDetectorFactory vad_detector_factory(VadBackend backend, vimse::ResourceResolver resources);

class ChunkedTranscriber {
 public:
  // `resources` finds the voice activity model of the backend when the detector is first needed.
  ChunkedTranscriber(std::shared_ptr<TranscriptionManager> manager, std::uint64_t generation, RunOptions options,
                     std::string model_id, VadBackend vad_backend, vimse::ResourceResolver resources);

  // The chunks that can be cut now from the audio fed so far.
  std::vector<std::vector<float>> push(std::span<const float> samples);
  // Runs the chunks in order; once a run has failed, the rest are dropped.
  void transcribe_chunks(std::vector<std::vector<float>> chunks);
  // Cuts and runs what is left; the chunk transcripts in order, or what stopped them.
  base::Result<std::vector<Transcript>, DecodeStopped> finish() &&;

  // A chunk run failed or was cancelled; what follows is dropped.
  bool stopped() const { return stop_.has_value(); }
  // The chunks transcribed so far.
  std::size_t transcribed() const { return transcripts_.size(); }

 private:
  RunOptions options_;
  std::string model_id_;
  audio_toolkit::LongAudioChunker chunker_;
  std::vector<Transcript> transcripts_;
  std::optional<DecodeStopped> stop_;
  std::shared_ptr<TranscriptionManager> manager_;
  std::uint64_t generation_;
};

}  // namespace vimse
