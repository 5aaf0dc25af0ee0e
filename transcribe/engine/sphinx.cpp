#include "engine/sphinx.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/core.hpp"
#include "engine/result.hpp"

#if KVISL_HAVE_SPHINX
#include <cmn.h>
#include <err.h>
#include <feat.h>
#include <pocketsphinx.h>

#include <cstdio>
#include <mutex>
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

// The open utterance reaches the recogniser in blocks of this many samples from its first one (the
// last block of an utterance may be shorter), so that how the take arrives changes nothing it hears;
// at most a block is left to search when the utterance closes.
constexpr std::int64_t kSearchBlock = 800;  // 50 ms
// A piece this long may still be cut back at the quietest frame of its last second; audio beyond
// this much of the open piece waits until that cut is known.
constexpr std::int64_t kSurelyInPiece = static_cast<std::int64_t>(kLongestFrames - kQuietestWithin) * kFrameSamples;

// Searches the open utterance up to `until` (a sample of the take), in whole blocks unless
// `closing`, starting it in the recogniser first when needed.
transcribe_status search_open(SphinxDecoder& d, SphinxTake& t, std::int64_t until, bool closing) {
  if (!t.searching) {
    if (auto st = begin_utterance(d, !t.learnt)) return st;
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

// Closes the open utterance at `piece` (which begins at held_begin): its words join the take's when
// it holds speech; a piece without speech that was never searched costs nothing. The take's first
// utterance with speech is decoded whole, afresh: the recogniser's channel mean is then that
// utterance's own, which the later utterances, searched as they come, start from. (Searched as it
// comes, the first would be heard with a mean that knows nothing of this voice and microphone.)
transcribe_status close_piece(SphinxDecoder& d, SphinxTake& t, const SphinxCutter::Piece& piece) {
  if (piece.speech && !t.learnt) {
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
  }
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
  // reaches the recogniser. The first utterance is searched only for a preview.
  const SphinxCutter::Piece open = t.cutter.open();
  if (!open.speech || !(t.learnt || t.preview)) return TRANSCRIBE_OK;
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

// The recogniser's search settings: a single forward pass over at most 3000 active models a
// frame, which keeps decoding well ahead of real time on one core and on this model hears as well
// as the slower, wider search.
constexpr const char* kSearchFlags[][2] = {
    {"-fwdflat", "no"},
    {"-bestpath", "no"},
    // Silence stays in the features, so that frame numbers are times in the take.
    {"-remove_silence", "no"},
};
constexpr long kMaxModelsPerFrame = 3000;
constexpr int kFramesPerSecond = 100;

// The recogniser logs through a process-wide hook; it goes to the library's log callback at
// debug level and never to standard output, which carries the worker's frames.
void recogniser_log(void*, err_lvl_t, const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  log(TRANSCRIBE_LOG_DEBUG, "sphinx: %s", buf);
}

ssize_t recogniser_stream_write(void*, const char* data, size_t size) {
  // Configuration dumps arrive here in blocks; hand them on a line at a time.
  std::string_view text(data, size);
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    if (!line.empty()) log(TRANSCRIBE_LOG_DEBUG, "sphinx: %.*s\n", static_cast<int>(line.size()), line.data());
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return static_cast<ssize_t>(size);
}

void route_recogniser_log() {
  static std::once_flag once;
  std::call_once(once, [] {
    cookie_io_functions_t io{};
    io.write = recogniser_stream_write;
    FILE* stream = fopencookie(nullptr, "w", io);
    if (stream) {
      setvbuf(stream, nullptr, _IOLBF, 0);
      err_set_logfp(stream);
    }
    err_set_callback(recogniser_log, nullptr);
  });
}

std::int16_t to_pcm16(float x) {
  if (!std::isfinite(x)) return 0;
  const float scaled = std::clamp(x, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::lrint(scaled));
}

std::vector<std::int16_t> to_pcm16(const float* samples, std::int64_t n) {
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) pcm[static_cast<std::size_t>(i)] = to_pcm16(samples[i]);
  return pcm;
}

// "forward(2)" is the dictionary's second pronunciation of "forward".
std::string base_word(const char* word) {
  std::string w(word ? word : "");
  const auto paren = w.find('(');
  if (paren != std::string::npos && paren > 0 && w.back() == ')') w.resize(paren);
  return w;
}

bool is_filler(const std::string& w) {
  return w.empty() || w.front() == '<' || w.front() == '[' || w.rfind("++", 0) == 0;
}

}  // namespace

struct SphinxPool {
  cmd_ln_t* config = nullptr;
  // What a fresh decoder starts with, where each take starts again: the live cepstral mean, and the
  // kind of mean normalisation (a search in blocks turns a whole-utterance one into the live one
  // for good).
  std::vector<mfcc_t> fresh_mean;
  cmn_type_t fresh_cmn = CMN_NONE;
  std::mutex mutex;
  std::vector<ps_decoder_t*> idle;

  ~SphinxPool() {
    for (ps_decoder_t* d : idle) ps_free(d);
    if (config) cmd_ln_free_r(config);
  }
};

struct SphinxDecoder {
  std::shared_ptr<SphinxPool> pool;
  ps_decoder_t* ps = nullptr;
  bool in_utterance = false;

  ~SphinxDecoder() {
    if (!ps) return;
    if (in_utterance) ps_end_utt(ps);
    std::lock_guard lock(pool->mutex);
    pool->idle.push_back(ps);
  }
};

namespace {

ps_decoder_t* start_decoder(SphinxPool& pool) {
  // ps_init keeps its own reference to the configuration.
  return ps_init(pool.config);
}

bool exists(const std::string& path, bool folder) {
  std::error_code ec;
  return folder ? std::filesystem::is_directory(path, ec) : std::filesystem::is_regular_file(path, ec);
}

}  // namespace

transcribe_status sphinx_load(Model& m) {
  route_recogniser_log();
  const struct {
    const std::string& path;
    bool folder;
    const char* what;
  } parts[] = {{m.sphinx_acoustic, true, "acoustic model folder"},
               {m.sphinx_language_model, false, "language model"},
               {m.sphinx_dictionary, false, "dictionary"}};
  for (const auto& p : parts) {
    if (!exists(p.path, p.folder)) {
      log(TRANSCRIBE_LOG_ERROR, "sphinx: the %s %s is missing\n", p.what, p.path.c_str());
      return TRANSCRIBE_ERR_FILE_NOT_FOUND;
    }
  }
  auto pool = std::make_shared<SphinxPool>();
  pool->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", m.sphinx_acoustic.c_str(), "-lm",
                             m.sphinx_language_model.c_str(), "-dict", m.sphinx_dictionary.c_str(), nullptr);
  if (!pool->config) {
    log(TRANSCRIBE_LOG_ERROR, "sphinx: the recogniser refused its configuration\n");
    return TRANSCRIBE_ERR_INVALID_MODEL_FILE;
  }
  for (const auto& flag : kSearchFlags) cmd_ln_set_boolean_r(pool->config, flag[0], std::string_view(flag[1]) == "yes");
  cmd_ln_set_int_r(pool->config, "-maxhmmpf", kMaxModelsPerFrame);
  ps_decoder_t* first = start_decoder(*pool);
  if (!first) {
    log(TRANSCRIBE_LOG_ERROR, "sphinx: the decoder could not start on %s\n", m.sphinx_acoustic.c_str());
    return TRANSCRIBE_ERR_INVALID_MODEL_FILE;
  }
  pool->fresh_cmn = ps_get_feat(first)->cmn;
  cmn_t* cmn = ps_get_feat(first)->cmn_struct;
  pool->fresh_mean.resize(static_cast<std::size_t>(cmn->veclen));
  cmn_live_get(cmn, pool->fresh_mean.data());
  pool->idle.push_back(first);
  m.sphinx_pool = std::move(pool);
  return TRANSCRIBE_OK;
}

transcribe_status sphinx_acquire(const Model& m, std::shared_ptr<SphinxDecoder>& out) {
  if (!m.sphinx_pool) return TRANSCRIBE_ERR_INVALID_STATE;
  auto d = std::make_shared<SphinxDecoder>();
  d->pool = m.sphinx_pool;
  {
    std::lock_guard lock(d->pool->mutex);
    if (!d->pool->idle.empty()) {
      d->ps = d->pool->idle.back();
      d->pool->idle.pop_back();
    }
  }
  if (!d->ps) d->ps = start_decoder(*d->pool);
  if (!d->ps) {
    log(TRANSCRIBE_LOG_ERROR, "sphinx: no further decoder could start\n");
    return TRANSCRIBE_ERR_BACKEND;
  }
  out = std::move(d);
  return TRANSCRIBE_OK;
}

namespace {

transcribe_status begin_utterance(SphinxDecoder& d, bool take_begins) {
  if (d.in_utterance) {
    ps_end_utt(d.ps);
    d.in_utterance = false;
  }
  // A take starts the recogniser's estimates of the channel afresh (its noise level and its
  // cepstral mean), so that what earlier takes on this decoder held does not change what it hears.
  if (take_begins) {
    ps_start_stream(d.ps);
    feat_t* feat = ps_get_feat(d.ps);
    feat->cmn = d.pool->fresh_cmn;
    cmn_live_set(feat->cmn_struct, d.pool->fresh_mean.data());
  }
  if (ps_start_utt(d.ps) < 0) {
    log(TRANSCRIBE_LOG_ERROR, "sphinx: the utterance could not start\n");
    return TRANSCRIBE_ERR_BACKEND;
  }
  d.in_utterance = true;
  return TRANSCRIBE_OK;
}

transcribe_status search_audio(SphinxDecoder& d, const float* samples, std::int64_t n, bool whole) {
  if (!d.in_utterance) return TRANSCRIBE_ERR_INVALID_STATE;
  const auto pcm = to_pcm16(samples, n);
  if (ps_process_raw(d.ps, pcm.data(), pcm.size(), FALSE, whole ? TRUE : FALSE) < 0) {
    log(TRANSCRIBE_LOG_ERROR, "sphinx: the recogniser failed on the audio\n");
    return TRANSCRIBE_ERR_BACKEND;
  }
  return TRANSCRIBE_OK;
}

std::string hypothesis(SphinxDecoder& d) {
  if (!d.in_utterance) return {};
  int32 score = 0;
  const char* hyp = ps_get_hyp(d.ps, &score);
  return hyp ? std::string(hyp) : std::string();
}

transcribe_status end_utterance(SphinxDecoder& d, std::int64_t offset, std::vector<SphinxWord>* words) {
  if (!d.in_utterance) return TRANSCRIBE_ERR_INVALID_STATE;
  d.in_utterance = false;
  if (ps_end_utt(d.ps) < 0) {
    log(TRANSCRIBE_LOG_ERROR, "sphinx: the recogniser failed on the audio\n");
    return TRANSCRIBE_ERR_BACKEND;
  }
  if (!words) return TRANSCRIBE_OK;
  const std::int64_t offset_ms = offset * 1000 / 16000;
  // The segments cover the utterance from its first frame, but a decoder that searched earlier
  // utterances live numbers them on from where those ended: frames count from the first segment.
  bool first = true;
  int base = 0;
  for (ps_seg_t* seg = ps_seg_iter(d.ps); seg; seg = ps_seg_next(seg)) {
    int sf = 0, ef = 0;
    ps_seg_frames(seg, &sf, &ef);
    if (first) base = sf;
    first = false;
    sf -= base;
    ef -= base;
    std::string w = base_word(ps_seg_word(seg));
    if (is_filler(w)) continue;
    SphinxWord word;
    word.text = std::move(w);
    word.t0_ms = offset_ms + static_cast<std::int64_t>(sf) * 1000 / kFramesPerSecond;
    word.t1_ms = offset_ms + static_cast<std::int64_t>(ef + 1) * 1000 / kFramesPerSecond;
    words->push_back(std::move(word));
  }
  return TRANSCRIBE_OK;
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
}  // namespace

#endif

}  // namespace transcribe::engine
