// The sphinx family's recogniser: the system's speech recogniser behind the table of
// sphinx_recogniser.hpp. Built as a module of its own, loaded by the engine library on the first
// sphinx model, so that only the process that loads one maps the recogniser and its libraries.
#include "engine/sphinx_recogniser.hpp"

#include <cmn.h>
#include <err.h>
#include <fe.h>
#include <feat.h>
#include <pocketsphinx.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "engine/core.hpp"
#include "engine/sphinx.hpp"

namespace transcribe::engine {

namespace {

SphinxLogLine g_log_line = nullptr;

}  // namespace

// The module's own log(), as the library's: a formatted line to the library's callback.
void log(std::uint32_t level, const char* format, ...) {
  if (!g_log_line) return;
  char buf[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  g_log_line(level, buf);
}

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
  // The front end that measures a stream's first samples for their channel mean (under mutex).
  fe_t* measure = nullptr;

  ~SphinxPool() {
    if (measure) fe_free(measure);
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

// The channel mean of these samples' cepstra becomes the live mean the utterance is searched
// from: a stream cannot wait for the whole utterance, which the mean of a whole decode is of.
transcribe_status prime_channel(SphinxDecoder& d, const float* samples, std::int64_t n) {
  if (!d.in_utterance) return TRANSCRIBE_ERR_INVALID_STATE;
  feat_t* feat = ps_get_feat(d.ps);
  std::vector<mfcc_t> mean(static_cast<std::size_t>(feat->cmn_struct->veclen), 0);
  std::int32_t frames = 0;
  {
    const auto pcm = to_pcm16(samples, n);
    std::lock_guard lock(d.pool->mutex);
    if (!d.pool->measure) d.pool->measure = fe_init_auto_r(d.pool->config);
    fe_t* fe = d.pool->measure;
    if (!fe || fe_get_output_size(fe) != static_cast<int>(mean.size())) {
      log(TRANSCRIBE_LOG_ERROR, "sphinx: the channel of the take could not be measured\n");
      return TRANSCRIBE_ERR_BACKEND;
    }
    mfcc_t** cep = nullptr;
    fe_start_utt(fe);
    if (!pcm.empty() && fe_process_utt(fe, pcm.data(), pcm.size(), &cep, &frames) < 0) frames = 0;
    std::vector<double> sum(mean.size(), 0.0);
    for (std::int32_t f = 0; f < frames; ++f)
      for (std::size_t i = 0; i < mean.size(); ++i) sum[i] += static_cast<double>(MFCC2FLOAT(cep[f][i]));
    if (cep) fe_free_2d(cep);
    // The front end keeps a last partial frame until the utterance ends; it is not measured.
    std::vector<mfcc_t> last(mean.size());
    int32 left = 0;
    fe_end_utt(fe, last.data(), &left);
    for (std::size_t i = 0; i < mean.size() && frames > 0; ++i) mean[i] = FLOAT2MFCC(sum[i] / frames);
  }
  feat->cmn = CMN_LIVE;
  if (frames > 0) cmn_live_set(feat->cmn_struct, mean.data());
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


namespace {

const SphinxRecogniser kRecogniser = {
    &sphinx_load, &sphinx_acquire, &begin_utterance, &search_audio, &end_utterance, &hypothesis, &prime_channel,
};

}  // namespace

}  // namespace transcribe::engine

extern "C" __attribute__((visibility("default"))) const transcribe::engine::SphinxRecogniser*
transcribe_sphinx_recogniser(transcribe::engine::SphinxLogLine log) {
  transcribe::engine::g_log_line = log;
  return &transcribe::engine::kRecogniser;
}
