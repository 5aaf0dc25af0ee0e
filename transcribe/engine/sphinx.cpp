#include "engine/sphinx.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/core.hpp"
#include "engine/result.hpp"

#if KVISL_HAVE_SPHINX
#include <err.h>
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
transcribe_status decode_piece(SphinxDecoder& d, const float* samples, std::int64_t n, std::int64_t offset,
                               std::vector<SphinxWord>& words);
}

transcribe_status sphinx_take_feed(SphinxDecoder& d, SphinxTake& t, const float* samples, std::int64_t n,
                                   std::vector<std::int64_t>* cuts) {
  if (n <= 0) return TRANSCRIBE_OK;
  t.held.insert(t.held.end(), samples, samples + n);
  std::vector<SphinxCutter::Piece> closed;
  t.cutter.feed(samples, n, closed);
  for (const auto& piece : closed) {
    if (cuts) cuts->push_back(piece.end);
    if (!piece.speech) continue;
    if (auto st = decode_piece(d, t.held.data() + (piece.begin - t.held_begin), piece.end - piece.begin, piece.begin,
                               t.words))
      return st;
  }
  if (!closed.empty()) {
    const std::int64_t keep = closed.back().end;
    t.held.erase(t.held.begin(), t.held.begin() + static_cast<std::ptrdiff_t>(keep - t.held_begin));
    t.held_begin = keep;
  }
  return TRANSCRIBE_OK;
}

transcribe_status sphinx_take_finish(SphinxDecoder& d, SphinxTake& t) {
  const SphinxCutter::Piece last = t.cutter.open();
  if (last.speech) {
    if (auto st = decode_piece(d, t.held.data() + (last.begin - t.held_begin), last.end - last.begin, last.begin,
                               t.words))
      return st;
  }
  t.held.clear();
  t.held_begin = last.end;
  return TRANSCRIBE_OK;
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
  std::mutex mutex;
  // Live decoding leaves state behind in a decoder that changes what a later whole-utterance
  // decode hears, so decoders that streamed are kept apart from those that run.
  std::vector<ps_decoder_t*> idle, idle_live;

  ~SphinxPool() {
    for (ps_decoder_t* d : idle) ps_free(d);
    for (ps_decoder_t* d : idle_live) ps_free(d);
    if (config) cmd_ln_free_r(config);
  }
};

struct SphinxDecoder {
  std::shared_ptr<SphinxPool> pool;
  ps_decoder_t* ps = nullptr;
  bool live = false;
  bool in_utterance = false;

  ~SphinxDecoder() {
    if (!ps) return;
    if (in_utterance) ps_end_utt(ps);
    std::lock_guard lock(pool->mutex);
    (live ? pool->idle_live : pool->idle).push_back(ps);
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
  pool->idle.push_back(first);
  m.sphinx_pool = std::move(pool);
  return TRANSCRIBE_OK;
}

transcribe_status sphinx_acquire(const Model& m, bool live, std::shared_ptr<SphinxDecoder>& out) {
  if (!m.sphinx_pool) return TRANSCRIBE_ERR_INVALID_STATE;
  auto d = std::make_shared<SphinxDecoder>();
  d->pool = m.sphinx_pool;
  d->live = live;
  {
    std::lock_guard lock(d->pool->mutex);
    auto& idle = live ? d->pool->idle_live : d->pool->idle;
    if (!idle.empty()) {
      d->ps = idle.back();
      idle.pop_back();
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

transcribe_status sphinx_live_begin(SphinxDecoder& d) {
  if (d.in_utterance) {
    ps_end_utt(d.ps);
    d.in_utterance = false;
  }
  if (ps_start_utt(d.ps) < 0) {
    log(TRANSCRIBE_LOG_ERROR, "sphinx: the utterance could not start\n");
    return TRANSCRIBE_ERR_BACKEND;
  }
  d.in_utterance = true;
  return TRANSCRIBE_OK;
}

transcribe_status sphinx_live_feed(SphinxDecoder& d, const float* samples, std::int64_t n) {
  if (!d.in_utterance) return TRANSCRIBE_ERR_INVALID_STATE;
  if (n <= 0) return TRANSCRIBE_OK;
  const auto pcm = to_pcm16(samples, n);
  if (ps_process_raw(d.ps, pcm.data(), pcm.size(), FALSE, FALSE) < 0) {
    log(TRANSCRIBE_LOG_ERROR, "sphinx: the recogniser failed on the audio\n");
    return TRANSCRIBE_ERR_BACKEND;
  }
  return TRANSCRIBE_OK;
}

std::string sphinx_live_hypothesis(SphinxDecoder& d) {
  if (!d.in_utterance) return {};
  int32 score = 0;
  const char* hyp = ps_get_hyp(d.ps, &score);
  return hyp ? std::string(hyp) : std::string();
}

void sphinx_live_end(SphinxDecoder& d) {
  if (!d.in_utterance) return;
  ps_end_utt(d.ps);
  d.in_utterance = false;
}

namespace {

// One utterance decoded whole: a single forward search over it, its words with their times in the
// take (the utterance starts `offset` samples into it).
transcribe_status decode_piece(SphinxDecoder& d, const float* samples, std::int64_t n, std::int64_t offset,
                               std::vector<SphinxWord>& words) {
  if (auto st = sphinx_live_begin(d)) return st;
  const auto pcm = to_pcm16(samples, n);
  const int searched = ps_process_raw(d.ps, pcm.data(), pcm.size(), FALSE, TRUE);
  const int ended = ps_end_utt(d.ps);
  d.in_utterance = false;
  if (searched < 0 || ended < 0) {
    log(TRANSCRIBE_LOG_ERROR, "sphinx: the recogniser failed on the audio\n");
    return TRANSCRIBE_ERR_BACKEND;
  }
  const std::int64_t offset_ms = offset * 1000 / 16000;
  for (ps_seg_t* seg = ps_seg_iter(d.ps); seg; seg = ps_seg_next(seg)) {
    int sf = 0, ef = 0;
    ps_seg_frames(seg, &sf, &ef);
    std::string w = base_word(ps_seg_word(seg));
    if (is_filler(w)) continue;
    SphinxWord word;
    word.text = std::move(w);
    word.t0_ms = offset_ms + static_cast<std::int64_t>(sf) * 1000 / kFramesPerSecond;
    word.t1_ms = offset_ms + static_cast<std::int64_t>(ef + 1) * 1000 / kFramesPerSecond;
    words.push_back(std::move(word));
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
transcribe_status sphinx_acquire(const Model&, bool, std::shared_ptr<SphinxDecoder>&) { return TRANSCRIBE_ERR_NOT_IMPLEMENTED; }
namespace {
transcribe_status decode_piece(SphinxDecoder&, const float*, std::int64_t, std::int64_t, std::vector<SphinxWord>&) {
  return TRANSCRIBE_ERR_NOT_IMPLEMENTED;
}
}  // namespace
transcribe_status sphinx_live_begin(SphinxDecoder&) { return TRANSCRIBE_ERR_NOT_IMPLEMENTED; }
transcribe_status sphinx_live_feed(SphinxDecoder&, const float*, std::int64_t) { return TRANSCRIBE_ERR_NOT_IMPLEMENTED; }
std::string sphinx_live_hypothesis(SphinxDecoder&) { return {}; }
void sphinx_live_end(SphinxDecoder&) {}

#endif

}  // namespace transcribe::engine
