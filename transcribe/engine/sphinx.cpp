#include "engine/sphinx.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core.hpp"
#include "engine/result.hpp"

#if KVISL_HAVE_SPHINX
#include "base/module.hpp"
#include "engine/sphinx_recogniser.hpp"
#endif

namespace transcribe::engine {

namespace {

// A silence of the recogniser this long between two words starts a new segment.
constexpr std::int64_t kSegmentPauseMs = 250;

}  // namespace

void sphinx_assemble(const std::vector<SphinxWord>& words, std::uint32_t timestamp_kind, RunResult& out) {
  clear_result(out, timestamp_kind);
  for (const SphinxWord& w : words) {
    if (out.segments.empty() || w.t0_ms - out.words.back().t1_ms >= kSegmentPauseMs) {
      ResultSegment seg;
      seg.first_word = static_cast<std::int32_t>(out.words.size());
      seg.t0_ms = w.t0_ms;
      out.segments.push_back(std::move(seg));
    }
    ResultSegment& seg = out.segments.back();
    ResultWord rw;
    rw.t0_ms = w.t0_ms;
    rw.t1_ms = w.t1_ms;
    rw.seg_index = static_cast<std::int32_t>(out.segments.size() - 1);
    rw.p = 1.0f;
    rw.text = w.text;
    if (seg.n_words > 0) seg.text += ' ';
    seg.text += w.text;
    seg.t1_ms = w.t1_ms;
    seg.n_words += 1;
    out.words.push_back(std::move(rw));
  }
  for (const auto& seg : out.segments) {
    if (!out.text.empty()) out.text += ' ';
    out.text += seg.text;
  }
  out.raw_text = out.text;
  if (timestamp_kind < TRANSCRIBE_TIMESTAMPS_WORD) {
    out.words.clear();
    for (auto& s : out.segments) s.first_word = s.n_words = 0;
  }
  if (timestamp_kind < TRANSCRIBE_TIMESTAMPS_SEGMENT) {
    for (auto& s : out.segments) s.t0_ms = s.t1_ms = 0;
  }
}


namespace {

constexpr std::int64_t kFrameSamples = 160;  // 10 ms
// A pause is this many quiet frames; it closes the utterance before it.
constexpr int kPauseFrames = 30;
// An utterance with fewer loud frames than this holds no speech and is not decoded.
constexpr int kSpeechFrames = 10;
// Speech without such a pause is cut anyway after this long, at the quietest frame of its last
// second, so that no utterance, and no wait at the end of a take, grows without bound.
constexpr std::size_t kLongestFrames = 2000;
constexpr std::size_t kQuietestWithin = 100;
// A frame is quiet well below the speech level of late (a peak falling 5 dB a second), or close
// to the quietest level of the take so far.
constexpr float kBelowPeakDb = 30.0f, kAboveFloorDb = 12.0f, kPeakFallDb = 0.05f, kLowestDb = -90.0f;

}  // namespace

void SphinxCutter::feed(const float* samples, std::int64_t n, std::vector<Piece>& closed) {
  for (std::int64_t i = 0; i < n; ++i) {
    const float x = std::isfinite(samples[i]) ? samples[i] : 0.0f;
    energy_ += static_cast<double>(x) * x;
    ++received_;
    if (++fill_ == kFrameSamples) end_frame(closed);
  }
}

SphinxCutter::Piece SphinxCutter::open() const { return Piece{begin_, received_, speech_frames_ >= kSpeechFrames}; }

void SphinxCutter::end_frame(std::vector<Piece>& closed) {
  const float db = std::max(kLowestDb, static_cast<float>(10.0 * std::log10(energy_ / kFrameSamples + 1e-12)));
  energy_ = 0;
  fill_ = 0;
  if (!primed_) {
    floor_db_ = peak_db_ = db;
    primed_ = true;
  }
  floor_db_ = std::min(floor_db_, db);
  peak_db_ = std::max(db, peak_db_ - kPeakFallDb);
  const bool quiet = db < std::max(floor_db_ + kAboveFloorDb, peak_db_ - kBelowPeakDb);
  frames_.push_back({db, quiet});
  if (quiet) {
    ++quiet_run_;
  } else {
    quiet_run_ = 0;
    ++speech_frames_;
  }
  if (quiet_run_ >= kPauseFrames) {
    cut_at(frames_.size(), closed);
  } else if (frames_.size() >= kLongestFrames) {
    std::size_t quietest = frames_.size() - kQuietestWithin;
    for (std::size_t f = quietest; f < frames_.size(); ++f)
      if (frames_[f].db < frames_[quietest].db) quietest = f;
    cut_at(quietest + 1, closed);
  }
}

// Closes the open piece after its first `frames` frames; a piece without speech is only dropped.
void SphinxCutter::cut_at(std::size_t frames, std::vector<Piece>& closed) {
  int speech = 0;
  for (std::size_t f = 0; f < frames; ++f) speech += frames_[f].quiet ? 0 : 1;
  const std::int64_t end = begin_ + static_cast<std::int64_t>(frames) * kFrameSamples;
  closed.push_back(Piece{begin_, end, speech >= kSpeechFrames});
  begin_ = end;
  frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(frames));
  speech_frames_ -= speech;
  quiet_run_ = 0;
  for (auto f = frames_.rbegin(); f != frames_.rend() && f->quiet; ++f) ++quiet_run_;
}

namespace {

// The recogniser's side of a take, below: one utterance at a time, begun, searched in blocks (or
// whole) and ended with its words (times in the take, the utterance starting `offset` samples into
// it).
transcribe_status begin_utterance(SphinxDecoder& d, bool take_begins);
transcribe_status search_audio(SphinxDecoder& d, const float* samples, std::int64_t n, bool whole);
transcribe_status end_utterance(SphinxDecoder& d, std::int64_t offset, std::vector<SphinxWord>* words);
std::string hypothesis(SphinxDecoder& d);
// The utterance is then searched from the channel mean of these samples (its own first ones).
transcribe_status prime_channel(SphinxDecoder& d, const float* samples, std::int64_t n);

// The open utterance reaches the recogniser in blocks of this many samples from its first one (the
// last block of an utterance may be shorter), so that how the take arrives changes nothing it hears;
// at most a block is left to search when the utterance closes.
constexpr std::int64_t kSearchBlock = 800;  // 50 ms
// A piece this long may still be cut back at the quietest frame of its last second; audio beyond
// this much of the open piece waits until that cut is known.
constexpr std::int64_t kSurelyInPiece = static_cast<std::int64_t>(kLongestFrames - kQuietestWithin) * kFrameSamples;

// A stream's first utterance cannot wait for its whole decode, whose channel mean is the whole
// utterance's. It is searched for its preview, once its first second is in, from the mean of that
// second; once its first 4 s are in it is heard again from its start, from the mean of those 4 s,
// and searched on as it arrives: its words are those, and key-up leaves only its last block. (From
// the recogniser's default mean a take's first utterance misses about one word in three; from the
// mean of its own first 4 s it hears within a point of its whole decode, from its first second
// some three points worse.) One that closes sooner is decoded whole.
constexpr std::int64_t kPreviewPrime = 16000;
constexpr std::int64_t kWordsPrime = 4 * 16000;

// Searches the open utterance up to `until` (a sample of the take), in whole blocks unless
// `closing`, starting it in the recogniser first when needed (a stream's first utterance from the
// mean of its first second).
transcribe_status search_open(SphinxDecoder& d, SphinxTake& t, std::int64_t until, bool closing) {
  if (!t.searching) {
    if (auto st = begin_utterance(d, !t.learnt)) return st;
    if (!t.learnt) {
      if (auto st = prime_channel(d, t.held.data(), std::min(kPreviewPrime, until - t.held_begin))) return st;
    }
    t.searching = true;
    t.heard = 0;
  }
  const std::int64_t available = until - t.held_begin;
  while (t.heard < available) {
    const std::int64_t n = std::min(kSearchBlock, available - t.heard);
    if (n < kSearchBlock && !closing) break;
    if (auto st = search_audio(d, t.held.data() + t.heard, n, false)) return st;
    t.heard += n;
  }
  return TRANSCRIBE_OK;
}

// Hears a stream's open first utterance again from its start, from the mean of its first 4 s.
transcribe_status search_primed(SphinxDecoder& d, SphinxTake& t) {
  if (t.searching) {
    t.searching = false;
    if (auto st = end_utterance(d, t.held_begin, nullptr)) return st;
  }
  if (auto st = begin_utterance(d, true)) return st;
  if (auto st = prime_channel(d, t.held.data(), kWordsPrime)) return st;
  t.searching = true;
  t.primed = true;
  t.heard = 0;
  return TRANSCRIBE_OK;
}

// Closes the open utterance at `piece` (which begins at held_begin): its words join the take's when
// it holds speech; a piece without speech that was never searched costs nothing. The take's first
// utterance with speech is decoded whole, afresh (but a stream's searched from its own first 4 s,
// above): the recogniser's channel mean is then that utterance's own, which the later utterances,
// searched as they come, start from. (Searched as it comes from the default mean, the first would
// be heard with a mean that knows nothing of this voice and microphone.)
transcribe_status close_piece(SphinxDecoder& d, SphinxTake& t, const SphinxCutter::Piece& piece) {
  if (piece.speech && !t.learnt && !t.primed) {
    if (t.searching) {
      t.searching = false;
      if (auto st = end_utterance(d, piece.begin, nullptr)) return st;
    }
    if (auto st = begin_utterance(d, true)) return st;
    if (auto st = search_audio(d, t.held.data(), piece.end - piece.begin, true)) return st;
    if (auto st = end_utterance(d, piece.begin, &t.words)) return st;
    t.learnt = true;
  } else if (piece.speech || t.searching) {
    if (piece.speech) {
      if (auto st = search_open(d, t, piece.end, true)) return st;
    }
    t.searching = false;
    if (auto st = end_utterance(d, piece.begin, piece.speech ? &t.words : nullptr)) return st;
    if (piece.speech) t.learnt = true;
  }
  t.primed = false;
  t.held.erase(t.held.begin(), t.held.begin() + static_cast<std::ptrdiff_t>(piece.end - t.held_begin));
  t.held_begin = piece.end;
  t.heard = 0;
  return TRANSCRIBE_OK;
}

}  // namespace

transcribe_status sphinx_take_feed(SphinxDecoder& d, SphinxTake& t, const float* samples, std::int64_t n,
                                   std::vector<std::int64_t>* cuts) {
  if (n <= 0) return TRANSCRIBE_OK;
  t.held.insert(t.held.end(), samples, samples + n);
  std::vector<SphinxCutter::Piece> closed;
  t.cutter.feed(samples, n, closed);
  for (const auto& piece : closed) {
    if (cuts) cuts->push_back(piece.end);
    if (auto st = close_piece(d, t, piece)) return st;
  }
  // The open piece is searched once it holds speech: silence that a pause closes on its own never
  // reaches the recogniser. A run decodes its first utterance whole; a stream searches it as above.
  const SphinxCutter::Piece open = t.cutter.open();
  if (!open.speech || !(t.learnt || t.preview)) return TRANSCRIBE_OK;
  if (!t.learnt && open.end - open.begin < kPreviewPrime) return TRANSCRIBE_OK;
  if (!t.learnt && !t.primed && open.end - open.begin >= kWordsPrime) {
    if (auto st = search_primed(d, t)) return st;
  }
  return search_open(d, t, std::min(open.end, open.begin + kSurelyInPiece), false);
}

transcribe_status sphinx_take_finish(SphinxDecoder& d, SphinxTake& t) {
  const SphinxCutter::Piece last = t.cutter.open();
  if (auto st = close_piece(d, t, last)) return st;
  t.held.clear();
  return TRANSCRIBE_OK;
}

std::string sphinx_take_hypothesis(SphinxDecoder& d, const SphinxTake& t) {
  return t.searching ? hypothesis(d) : std::string();
}

#if KVISL_HAVE_SPHINX

namespace {

void log_line(std::uint32_t level, const char* line) { log(level, "%s", line); }

// The recogniser module, opened from the program's own folder on the first sphinx model and kept;
// a module that does not load fails every sphinx load with its reason.
struct LoadedRecogniser {
  const SphinxRecogniser* recogniser = nullptr;
  std::string error;
};

const LoadedRecogniser& loaded_recogniser() {
  static const LoadedRecogniser loaded = [] {
    LoadedRecogniser out;
    const base::OpenedModule module = base::open_module(kSphinxModuleFile, kSphinxModuleEntry);
    if (!module.entry) {
      out.error = module.error;
      return out;
    }
    out.recogniser = reinterpret_cast<SphinxModuleEntry>(module.entry)(&log_line);
    if (!out.recogniser) out.error = std::string(kSphinxModuleFile) + " could not be loaded: its entry point gave nothing";
    return out;
  }();
  return loaded;
}

const SphinxRecogniser* recogniser() { return loaded_recogniser().recogniser; }

}  // namespace

transcribe_status sphinx_load(Model& m) {
  const LoadedRecogniser& r = loaded_recogniser();
  if (!r.recogniser) {
    log(TRANSCRIBE_LOG_ERROR, "%s\n", r.error.c_str());
    return TRANSCRIBE_ERR_UNSUPPORTED_ARCH;
  }
  return r.recogniser->load(m);
}

// A decoder exists only once a model loaded, so the module is there for everything below.
transcribe_status sphinx_acquire(const Model& m, std::shared_ptr<SphinxDecoder>& out) {
  if (!m.sphinx_pool) return TRANSCRIBE_ERR_INVALID_STATE;
  return recogniser()->acquire(m, out);
}

namespace {
transcribe_status begin_utterance(SphinxDecoder& d, bool take_begins) {
  return recogniser()->begin_utterance(d, take_begins);
}
transcribe_status search_audio(SphinxDecoder& d, const float* samples, std::int64_t n, bool whole) {
  return recogniser()->search_audio(d, samples, n, whole);
}
transcribe_status end_utterance(SphinxDecoder& d, std::int64_t offset, std::vector<SphinxWord>* words) {
  return recogniser()->end_utterance(d, offset, words);
}
std::string hypothesis(SphinxDecoder& d) { return recogniser()->hypothesis(d); }
transcribe_status prime_channel(SphinxDecoder& d, const float* samples, std::int64_t n) {
  return recogniser()->prime_channel(d, samples, n);
}
}  // namespace

#else  // a build without the recogniser refuses the family

struct SphinxPool {};
struct SphinxDecoder {};

transcribe_status sphinx_load(Model&) {
  log(TRANSCRIBE_LOG_ERROR, "sphinx: this build has no speech recogniser\n");
  return TRANSCRIBE_ERR_UNSUPPORTED_ARCH;
}
transcribe_status sphinx_acquire(const Model&, std::shared_ptr<SphinxDecoder>&) { return TRANSCRIBE_ERR_NOT_IMPLEMENTED; }
namespace {
transcribe_status begin_utterance(SphinxDecoder&, bool) { return TRANSCRIBE_ERR_NOT_IMPLEMENTED; }
transcribe_status search_audio(SphinxDecoder&, const float*, std::int64_t, bool) { return TRANSCRIBE_ERR_NOT_IMPLEMENTED; }
transcribe_status end_utterance(SphinxDecoder&, std::int64_t, std::vector<SphinxWord>*) {
  return TRANSCRIBE_ERR_NOT_IMPLEMENTED;
}
std::string hypothesis(SphinxDecoder&) { return {}; }
transcribe_status prime_channel(SphinxDecoder&, const float*, std::int64_t) { return TRANSCRIBE_ERR_NOT_IMPLEMENTED; }
}  // namespace

#endif

}  // namespace transcribe::engine
