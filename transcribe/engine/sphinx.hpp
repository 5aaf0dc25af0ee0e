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
  std::int64_t t0_ms = 0, t1_ms = 0;  // in the take
};

// Checks the model's folders and starts its first decoder: 3 when a folder or file is missing, 4
// when the recogniser cannot start on them, 5 when this build has no recogniser.
transcribe_status sphinx_load(Model& model);
// A decoder for a session's runs and streams; 8 when none can be started.
transcribe_status sphinx_acquire(const Model& model, std::shared_ptr<SphinxDecoder>& out);

// Cuts a take into utterances at its pauses. It judges the audio alone, 10 ms at a time from the
// take's first sample, so a take that arrives in blocks of any size is cut where a run over the
// whole take cuts it; the recogniser then hears the same utterances either way.
class SphinxCutter {
 public:
  struct Piece {
    std::int64_t begin = 0, end = 0;  // samples in the take
    bool speech = false;              // worth decoding: it holds more than a click
  };
  // Adds samples; appends the pieces they close, in order.
  void feed(const float* samples, std::int64_t n, std::vector<Piece>& closed);
  // The open piece, up to the last sample fed.
  Piece open() const;

 private:
  void end_frame(std::vector<Piece>& closed);
  void cut_at(std::size_t frames, std::vector<Piece>& closed);

  std::int64_t received_ = 0, begin_ = 0;
  double energy_ = 0;
  int fill_ = 0;
  bool primed_ = false;
  float floor_db_ = 0, peak_db_ = 0;
  int quiet_run_ = 0, speech_frames_ = 0;
  struct Frame {
    float db;
    bool quiet;
  };
  std::vector<Frame> frames_;  // the open piece's frames
};

// A take decoded an utterance at a time. A run decodes the first utterance with speech whole when
// its pause (or the end of the take) closes it, which teaches the recogniser the take's channel; a
// stream searches it as it arrives, from the channel mean of its own first 4 s (sphinx.cpp), so
// that key-up does not wait for its whole decode. Every later one is searched while its audio
// arrives, so that closing it costs only the audio not yet heard. The recogniser hears each
// utterance in the same blocks, counted from the utterance's first sample, however the take
// arrives: two streams (or two runs) over the same audio give the same words, and a stream and a
// run differ only in the first utterance. Nothing of an earlier take carries over.
struct SphinxTake {
  SphinxCutter cutter;
  std::vector<float> held;    // samples from held_begin on: the open utterance
  std::int64_t held_begin = 0;
  std::int64_t heard = 0;     // samples of the open utterance the recogniser has searched
  bool searching = false;     // the open utterance is in the recogniser
  bool learnt = false;        // the first utterance with speech is decoded
  bool preview = false;       // a stream's: the first utterance is searched as it comes
  bool primed = false;        // the open first utterance is searched from its first 4 s
  std::vector<SphinxWord> words;  // of the closed utterances
};

// Adds samples to the take, searches the open utterance as far as it can be sure of it, and ends
// the utterances they close; `cuts` (when given) gets the sample positions where utterances ended.
// 8 when the recogniser fails.
transcribe_status sphinx_take_feed(SphinxDecoder& decoder, SphinxTake& take, const float* samples, std::int64_t n,
                                   std::vector<std::int64_t>* cuts);
// Ends the open utterance: the take's words are then complete.
transcribe_status sphinx_take_finish(SphinxDecoder& decoder, SphinxTake& take);
// The recogniser's best hypothesis of the open utterance so far; empty when it is not searched yet.
std::string sphinx_take_hypothesis(SphinxDecoder& decoder, const SphinxTake& take);

// The result records of the decoded words: a silence of 250 ms or more between two words starts a
// segment; words keep their times (no tokens: the recogniser's finest times are words).
void sphinx_assemble(const std::vector<SphinxWord>& words, std::uint32_t timestamp_kind, RunResult& out);

}  // namespace transcribe::engine
