#pragma once
// A run's result as the session keeps it, and its assembly from decoded words.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/sim.hpp"
#include "engine/tone_decoder.hpp"

namespace transcribe::engine {

struct ResultSegment {
  std::int64_t t0_ms = 0, t1_ms = 0;
  std::int32_t first_word = 0, n_words = 0, first_token = 0, n_tokens = 0;
  std::string text;
  std::int32_t speaker_id = 0;
};

struct ResultWord {
  std::int64_t t0_ms = 0, t1_ms = 0;
  std::int32_t seg_index = 0, first_token = 0, n_tokens = 0;
  float p = 0;
  std::string text;
};

struct ResultToken {
  std::int32_t id = 0;
  float p = 0;
  std::int64_t t0_ms = 0, t1_ms = 0;
  std::int32_t seg_index = 0, word_index = 0;
  std::string text;
};

struct ResultSpeakerSegment {
  std::int64_t t0_ms = 0, t1_ms = 0;
  std::int32_t speaker_id = 0;
  float p = 0;
};

struct RunResult {
  std::string text;
  std::string raw_text;
  std::optional<std::string> language;
  std::uint32_t timestamp_kind = 0;
  std::vector<ResultSegment> segments;
  std::vector<ResultWord> words;
  std::vector<ResultToken> tokens;
  std::vector<ResultSpeakerSegment> speakers;
  float load_ms = 0, mel_ms = 0, encode_ms = 0, decode_ms = 0;
};

struct RenderOptions {
  bool marks = false;
  std::uint32_t timestamp_kind = 4;  // already resolved: never Auto
  bool diarize = false;
  bool ts_tokens = false;
};

std::int64_t samples_to_ms(std::int64_t samples);

// Texts, segments (one per sentence), words and tokens of the decoded words.
// Empties a result for a new run whose times are of the given kind.
void clear_result(RunResult& out, std::uint32_t timestamp_kind);

void assemble(const std::vector<RawWord>& words, const RenderOptions& options, RunResult& out);

// The word knobs of the simulation: keep the first N, drop every K-th, repeat the last ones.
void apply_word_knobs(std::vector<RawWord>& words, const ModelKnobs& knobs);

}  // namespace transcribe::engine
