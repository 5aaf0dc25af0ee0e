#pragma once
// The sphinx family: real English speech through the system's speech recogniser. A model of this
// family names the recogniser's acoustic model folder, language model and dictionary; the
// recogniser itself is found at build time (KVISL_HAVE_SPHINX) and the family is refused without it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transcribe.h"

namespace transcribe::engine {

struct Model;
struct RunResult;

// Default paths of the recogniser's US English model as the system installs it.
inline constexpr const char* kSphinxDefaultAcoustic = "/usr/share/pocketsphinx/model/en-us/en-us";
inline constexpr const char* kSphinxDefaultLanguageModel = "/usr/share/pocketsphinx/model/en-us/en-us.lm.bin";
inline constexpr const char* kSphinxDefaultDictionary = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict";

// The decoders of one loaded model: decoders are costly to start, so a freed session hands its
// decoder back for the next one.
struct SphinxPool;
// One session's decoder, returned to its pool when the session goes.
struct SphinxDecoder;

struct SphinxWord {
  std::string text;
  std::int64_t t0_ms = 0, t1_ms = 0;
  bool opens_segment = false;  // the recogniser heard a pause before it
};

// Checks the model's folders and starts its first decoder: 3 when a folder or file is missing, 4
// when the recogniser cannot start on them, 5 when this build has no recogniser.
transcribe_status sphinx_load(Model& model);
// A decoder for a session's runs, or for live decoding in a stream; 8 when none can be started.
transcribe_status sphinx_acquire(const Model& model, bool live, std::shared_ptr<SphinxDecoder>& out);

// One utterance over the whole audio; 8 when the recogniser fails.
transcribe_status sphinx_decode(SphinxDecoder& decoder, const float* samples, std::int64_t n,
                                std::vector<SphinxWord>& words);

// Live decoding for a stream: begin an utterance, feed audio, read the best hypothesis so far.
transcribe_status sphinx_live_begin(SphinxDecoder& decoder);
transcribe_status sphinx_live_feed(SphinxDecoder& decoder, const float* samples, std::int64_t n);
std::string sphinx_live_hypothesis(SphinxDecoder& decoder);
void sphinx_live_end(SphinxDecoder& decoder);

// The result records of the decoded words: segments at pauses, words with their times (no
// tokens: the recogniser's finest times are words).
void sphinx_assemble(const std::vector<SphinxWord>& words, std::uint32_t timestamp_kind, RunResult& out);

}  // namespace transcribe::engine
