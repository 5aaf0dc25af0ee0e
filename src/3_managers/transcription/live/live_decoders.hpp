#pragma once
// The two live modes that decode a take while it records without showing text: the product's
// dictation models in pieces cut at pauses, other short-input models in windows cut by voice
// activity. Each counts the samples it was fed, so that a live result is only given for exactly
// the recorded take.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "2_tools/audio_toolkit/vad/vad.hpp"
#include "1_ground/engine_binding/options.hpp"
#include "3_managers/transcription/chunked.hpp"
#include "3_managers/transcription/dictation/decoder.hpp"
#include "3_managers/transcription/live_stream_slots.hpp"

namespace vimse {

class TranscriptionManager;
enum class VadBackend : std::uint8_t;

// What both decoders are made with.
struct LiveDecoderInputs {
  std::shared_ptr<TranscriptionManager> manager;
  RunOptions options;
  std::string model_id;
  std::uint64_t generation = 0;
  VadBackend vad_backend{};
  vimse::ResourceResolver resources;
};

class LivePieceDecoder {
 public:
  explicit LivePieceDecoder(const LiveDecoderInputs& inputs);
  // Adds a block and decodes the pieces it completes.
  void push(std::span<const float> block);
  // The answer to the end of a take of `total_samples`.
  LiveReply finish(std::uint64_t total_samples) &&;
  std::uint64_t fed() const { return fed_; }

 private:
  DictationDecoder decoder_;
  std::uint64_t fed_ = 0;
};

class LiveChunkDecoder {
 public:
  explicit LiveChunkDecoder(const LiveDecoderInputs& inputs);
  // Adds a block and decodes the windows it completes; after a failure blocks are dropped.
  void push(std::span<const float> block);
  LiveReply finish(std::uint64_t total_samples) &&;
  std::uint64_t fed() const { return fed_; }
  bool failed() const { return chunks_.stopped(); }

 private:
  ChunkedTranscriber chunks_;
  std::uint64_t fed_ = 0;
  std::size_t live_windows_ = 0;
};

std::unique_ptr<LivePieceDecoder> new_piece_decoder(const LiveDecoderInputs& inputs);
std::unique_ptr<LiveChunkDecoder> new_chunk_decoder(const LiveDecoderInputs& inputs);

}  // namespace vimse
