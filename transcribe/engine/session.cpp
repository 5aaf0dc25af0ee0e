/*
 * Runs batch transcriptions and one live stream per session, both ending in a result stored on the
 * session. A batch run scans all samples into tones, groups them into words and assembles them at
 * once. A stream buffers audio, decodes again from the last commit position on each due feed, and
 * moves words from tentative to committed as its policy allows; finishing commits the rest and
 * assembles the result. The sphinx family goes through a take that holds its audio and words
 * instead. A stream must be begun before it is fed or finalized, and a batch run is refused while
 * one is active.
 */
#include "engine/session.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tone_code.hpp"

namespace transcribe::engine {

namespace {

using Clock = std::chrono::steady_clock;

float ms_since(Clock::time_point t) {
  return std::chrono::duration<float, std::milli>(Clock::now() - t).count();
}

// The real-time factor knob: a slow device takes at least rtf x the audio's duration.
void pace(const ModelKnobs& k, std::int64_t samples, Clock::time_point started) {
  // A zero factor means no pacing. Work already done counts: with rtf 0.5 and 10 s of audio the
  // call returns 5 s after started at the earliest, without sleeping if that moment has passed.
  if (k.rtf <= 0) return;
  auto due = started + std::chrono::duration<double>(k.rtf * static_cast<double>(samples) / tone::kSampleRate);
  std::this_thread::sleep_until(due);
}

// The hold knob: a run or a stream feed stays out while the test keeps its file, so that whatever
// is to meet it running (a cancel) does, however slow the machine.
void hold_run(const ModelKnobs& k) {
  // With an error code, exists reports a failure as false instead of throwing, so a path that
  // cannot be checked ends the wait.
  std::error_code ec;
  while (!k.hold.empty() && std::filesystem::exists(k.hold, ec)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// A simulated GPU fault on a run; returns the status to give, or 0.
transcribe_status gpu_run_fault(const Model& m) {
  if (!m.on_gpu) return TRANSCRIBE_OK;
  switch (m.knobs.gpu_run) {
    case FaultAction::None: return TRANSCRIBE_OK;
    case FaultAction::Status:
      log(TRANSCRIBE_LOG_ERROR, "%s: device lost during compute (simulated)\n", m.backend.c_str());
      return TRANSCRIBE_ERR_BACKEND;
    // sim_crash aborts the process, so control never reaches the Hang case below.
    case FaultAction::Crash: sim_crash();
    case FaultAction::Hang: sim_hang();
  }
  return TRANSCRIBE_OK;
}

std::string join_words(const std::vector<RawWord>& words, std::size_t from, bool marks) {
  std::string text;
  for (std::size_t i = from; i < words.size(); ++i) {
    std::string w = word_text(words[i], marks);
    if (w.empty()) continue;
    if (!text.empty()) text += ' ';
    text += w;
  }
  return text;
}

// One decode of the audio from the commit position on; the three vectors run in parallel, one
// entry per word.
struct Window {
  std::vector<RawWord> words;
  std::vector<bool> complete;
  std::vector<std::int64_t> gap_after;  // silence after each word, as far as the audio tells
  std::int64_t boundary = 0;            // settled audio ends here
};

// Decodes everything after the last commit afresh, so a word cut by the end of one feed is read
// whole in a later one. Positions stay absolute because the scan is told where its first sample
// lies in the stream.
Window decode_window(const StreamState& st, bool final) {
  Window w;
  const std::int64_t begin = st.commit_pos;
  // The buffer starts at audio_base, not at zero, so stream positions are shifted: commit_pos
  // 50000 with audio_base 34000 is index 16000.
  const float* x = st.audio.data() + (begin - st.audio_base);
  ToneScan scan = scan_tones(x, st.received - begin, begin, final);
  w.boundary = scan.settled_end;
  w.words = group_words(scan.tones, st.last_end);
  const std::int64_t word_break = tone::ms_to_samples(tone::kWordBreakMs);
  for (std::size_t i = 0; i < w.words.size(); ++i) {
    const bool last = i + 1 == w.words.size();
    // The last word has no successor, so its silence is measured only to the end of the settled
    // audio and may still grow.
    const std::int64_t next = last ? w.boundary : w.words[i + 1].start();
    w.gap_after.push_back(next - w.words[i].end());
    // Only the last word can be incomplete: it may go on until a word break's worth of silence
    // follows it or the audio ends.
    w.complete.push_back(final || !last || w.gap_after.back() >= word_break);
  }
  return w;
}

// Returns how many words from the front of the window may be committed. Committed text is only
// ever appended to, so everything doubtful must stay out of the count.
std::size_t words_to_commit(StreamState& st, const Window& w, bool final) {
  if (final) return w.words.size();
  const std::int64_t sentence_break = tone::ms_to_samples(tone::kSentenceBreakMs);
  switch (st.policy) {
    case TRANSCRIBE_COMMIT_ON_FINALIZE: return 0;
    case TRANSCRIBE_COMMIT_STABLE_PREFIX: {
      std::vector<std::pair<std::string, std::int64_t>> hyp;
      // Each hypothesis pairs a word's text with its start, so the same word heard at another
      // place does not count as agreement.
      for (std::size_t i = 0; i < w.words.size() && w.complete[i]; ++i)
        hyp.emplace_back(word_text(w.words[i], st.run.marks), w.words[i].start());
      st.history.push_back(std::move(hyp));
      while (st.history.size() > st.agreement) st.history.pop_front();
      if (st.history.size() < st.agreement) return 0;
      std::size_t k = st.history.front().size();
      for (const auto& h : st.history) {
        std::size_t same = 0;
        while (same < k && same < h.size() && h[same] == st.history.front()[same]) ++same;
        // k shrinks to the prefix shared by all hypotheses: with a first one of 5 words, a second
        // that matches 3 and a third that matches 4, it goes 5, 3, 3.
        k = same;
      }
      return k;
    }
    default: {  // Auto: whole sentences, once the silence after them is long enough
      std::size_t k = 0;
      // A later long silence commits everything before it: with gaps long, short, long, short, k
      // ends at 3 and the fourth word waits.
      for (std::size_t i = 0; i < w.words.size() && w.complete[i]; ++i)
        if (w.gap_after[i] >= sentence_break) k = i + 1;
      return k;
    }
  }
}

struct Changes {
  bool committed = false, tentative = false, full = false;
};

// Commits the first k words, makes the rest pending and rebuilds the texts. Changes are found by
// comparing with the texts saved at the start, so a decode that yields the same words reports
// nothing and keeps the revision.
Changes apply_window(StreamState& st, Window& w, std::size_t k, bool final) {
  const std::string old_committed = st.committed_text, old_tentative = st.tentative_text, old_full = st.full_text;
  for (std::size_t i = 0; i < k; ++i) {
    std::string t = word_text(w.words[i], st.run.marks);
    if (!t.empty()) {
      if (!st.committed_text.empty()) st.committed_text += ' ';
      st.committed_text += t;
    }
    st.committed.push_back(w.words[i]);
  }
  if (k > 0) {
    st.last_end = w.words[k - 1].end();
    const std::int64_t next = k < w.words.size() ? w.words[k].start() : w.boundary;
    // Resuming halfway into the silence keeps both neighbours whole: a word ending at sample 16000
    // and the next starting at 24000 give 20000. The maxima keep the position from moving
    // backwards or before the word's end.
    st.commit_pos = std::max(st.commit_pos, st.last_end + std::max<std::int64_t>(0, (next - st.last_end) / 2));
    // The next window starts after these words, so they must leave the older hypotheses too, or
    // the prefixes would no longer line up.
    for (auto& h : st.history) h.erase(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(std::min(k, h.size())));
  }
  // A finished stream has nothing left to decode, which brings buffered_ms down to zero in the
  // update.
  if (final) st.commit_pos = st.received;
  st.pending.assign(w.words.begin() + static_cast<std::ptrdiff_t>(k), w.words.end());
  st.tentative_text = join_words(st.pending, 0, st.run.marks);
  st.full_text = st.committed_text;
  if (!st.full_text.empty() && !st.tentative_text.empty()) st.full_text += ' ';
  st.full_text += st.tentative_text;

  // Samples well before the resume point are not needed again.
  const std::int64_t keep_from = st.commit_pos - tone::kSampleRate;
  // Erasing shifts the whole buffer, so it waits until more than two seconds can go; audio_base
  // moves with it to keep the indexes right.
  if (keep_from - st.audio_base > 2 * tone::kSampleRate) {
    st.audio.erase(st.audio.begin(), st.audio.begin() + static_cast<std::ptrdiff_t>(keep_from - st.audio_base));
    st.audio_base = keep_from;
  }

  Changes c{st.committed_text != old_committed, st.tentative_text != old_tentative, st.full_text != old_full};
  if (c.committed || c.tentative || c.full) ++st.revision;
  return c;
}

void fill_update(const StreamState& st, const Changes& c, bool is_final, transcribe_stream_update* u) {
  u->result_changed = c.full;
  u->is_final = is_final;
  u->revision = st.revision;
  u->input_received_ms = samples_to_ms(st.received);
  u->audio_committed_ms = samples_to_ms(st.commit_pos);
  u->buffered_ms = u->input_received_ms - u->audio_committed_ms;
  u->committed_changed = c.committed;
  u->tentative_changed = c.tentative;
}

// The final decode commits every word whatever the policy, and must come before assemble, which
// sees committed words only.
Changes finish_stream(transcribe_session& s, std::uint32_t end_state) {
  StreamState& st = *s.stream;
  Window w = decode_window(st, true);
  Changes c = apply_window(st, w, w.words.size(), true);
  assemble(st.committed, render_options(*s.model, st.run), s.result);
  s.result.language = result_language(*s.model, st.run);
  s.stream_state = end_state;
  return c;
}

// The kind at index 2 picks the record type to check. Where a record carries a decode interval, a
// negative one becomes 0, which means no waiting between decodes.
transcribe_status check_stream_ext(const void* ext, std::int32_t& min_interval) {
  const auto* head = static_cast<const std::uint32_t*>(ext);
  switch (head[2]) {
    case TRANSCRIBE_EXT_PARAKEET_STREAM:
      return check_record(static_cast<const transcribe_parakeet_stream_ext*>(ext));
    case TRANSCRIBE_EXT_PARAKEET_BUFFERED_STREAM:
      return check_record(static_cast<const transcribe_parakeet_buffered_stream_ext*>(ext));
    case TRANSCRIBE_EXT_MOONSHINE_STREAMING_STREAM: {
      const auto* e = static_cast<const transcribe_moonshine_streaming_stream_ext*>(ext);
      if (auto st = check_record(e)) return st;
      min_interval = std::max(0, e->min_decode_interval_ms);
      return TRANSCRIBE_OK;
    }
    case TRANSCRIBE_EXT_VOXTRAL_REALTIME_STREAM: {
      const auto* e = static_cast<const transcribe_voxtral_realtime_stream_ext*>(ext);
      if (auto st = check_record(e)) return st;
      min_interval = std::max(0, e->min_decode_interval_ms);
      return TRANSCRIBE_OK;
    }
    default: return TRANSCRIBE_ERR_UNSUPPORTED_OPTION;
  }
}

transcribe_status run_sphinx(transcribe_session& s, const float* samples, std::int32_t n, const RunConfig& c,
                             bool partial, std::uint32_t status) {
  const Model& m = *s.model;
  const auto t0 = Clock::now();
  SphinxTake take;
  transcribe_status rc = sphinx_take_feed(*s.sphinx, take, samples, n, nullptr);
  if (!rc) rc = sphinx_take_finish(*s.sphinx, take);
  // A failed take empties the result, so no text of an earlier run stays behind.
  if (rc) {
    s.result = RunResult{};
    return rc;
  }
  std::vector<SphinxWord>& words = take.words;
  if (partial) words.resize(words.size() / 2);
  sphinx_assemble(words, c.timestamps, s.result);
  s.result.language = result_language(m, c);
  s.result.load_ms = m.load_ms;
  s.result.mel_ms = s.result.encode_ms = 0;
  s.result.decode_ms = ms_since(t0);
  pace(m.knobs, n, t0);
  hold_run(m.knobs);
  log(TRANSCRIBE_LOG_DEBUG, "run: %d samples, %zu segments, %zu words in %.1f ms\n", n, s.result.segments.size(),
      s.result.words.size(), static_cast<double>(s.result.decode_ms));
  return status;
}

std::string join_sphinx_words(const std::vector<SphinxWord>& words) {
  std::string text;
  for (const auto& w : words) {
    if (!text.empty()) text += ' ';
    text += w.text;
  }
  return text;
}

// Sets the stream's texts; the changes since the last call.
Changes set_sphinx_texts(StreamState& st, std::string tentative) {
  std::string committed = join_sphinx_words(st.sphinx.words);
  std::string full = committed;
  if (!full.empty() && !tentative.empty()) full += ' ';
  full += tentative;
  Changes c{committed != st.committed_text, tentative != st.tentative_text, full != st.full_text};
  st.committed_text = std::move(committed);
  st.tentative_text = std::move(tentative);
  st.full_text = std::move(full);
  if (c.committed || c.tentative || c.full) ++st.revision;
  return c;
}

// A sphinx stream cuts and decodes the take as a run does, but searches its first utterance as it
// comes (from the channel mean of its own first seconds) where a run decodes it whole; an utterance
// that a pause closes is committed, and the best hypothesis of the open one so far is the tentative
// text.
Changes sphinx_feed(transcribe_session& s, const float* samples, std::int32_t n, transcribe_status& rc) {
  StreamState& st = *s.stream;
  st.sphinx.preview = true;
  std::vector<std::int64_t> cuts;
  rc = sphinx_take_feed(*s.sphinx, st.sphinx, samples, n, &cuts);
  if (rc) return {};
  st.commit_pos = st.sphinx.held_begin;
  // A closed utterance is reported at once; otherwise the texts wait for the interval. The audio
  // itself has gone into the take above either way.
  const bool due = !cuts.empty() || st.min_decode_interval_ms <= 0 ||
                   samples_to_ms(st.received - st.decoded_at) >= st.min_decode_interval_ms;
  if (!due) return {};
  st.decoded_at = st.received;
  return set_sphinx_texts(st, sphinx_take_hypothesis(*s.sphinx, st.sphinx));
}

// The end of a sphinx stream only ends the open utterance, most of which is searched already (but
// for a first utterance shorter than 4 s, decoded whole), so the wait grows neither with the take
// nor with the utterance.
Changes finish_sphinx_stream(transcribe_session& s, std::uint32_t end_state, transcribe_status& rc) {
  StreamState& st = *s.stream;
  rc = sphinx_take_finish(*s.sphinx, st.sphinx);
  if (rc) return {};
  sphinx_assemble(st.sphinx.words, st.run.timestamps, s.result);
  s.result.language = result_language(*s.model, st.run);
  st.commit_pos = st.received;
  Changes c = set_sphinx_texts(st, std::string());
  s.stream_state = end_state;
  return c;
}

}  // namespace

// Checks come in a fixed order: simulated device loss, active stream, parameters, then audio. A
// planned fault status applies only once all of these pass, and until then the previous result
// stays untouched.
transcribe_status run_batch(transcribe_session& s, const float* samples, std::int32_t n,
                            const transcribe_run_params* params) {
  const Model& m = *s.model;
  FaultHit hit = sim_call("run", m.path);
  if (auto st = gpu_run_fault(m)) return st;
  if (s.stream_state == TRANSCRIBE_STREAM_ACTIVE) return TRANSCRIBE_ERR_INVALID_STATE;
  RunConfig c;
  if (auto st = parse_run_params(m, params, c)) return st;
  if (n < 0 || (n > 0 && !samples)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (n == 0) return TRANSCRIBE_ERR_INPUT_TOO_SHORT;
  // A run exactly as long as the limit is accepted, while a stream that reaches it is ended.
  if (m.max_audio_ms > 0 && static_cast<std::uint64_t>(samples_to_ms(n)) > m.max_audio_ms)
    return TRANSCRIBE_ERR_INPUT_TOO_LONG;

  const std::uint32_t status = hit.action == FaultAction::Status ? hit.status : static_cast<std::uint32_t>(TRANSCRIBE_OK);
  // These three statuses come with a result: the run goes on, keeps the first half of its words,
  // rounded down (7 become 3), and still returns the status. Any other fault status clears the
  // result.
  const bool partial = status == TRANSCRIBE_ERR_ABORTED || status == TRANSCRIBE_ERR_OUTPUT_TRUNCATED ||
                       status == TRANSCRIBE_ERR_OUTPUT_REPEATING;
  if (status != TRANSCRIBE_OK && !partial) {
    s.result = RunResult{};
    return status;
  }

  sim_print("run");
  if (m.family == Family::Sphinx) return run_sphinx(s, samples, n, c, partial, status);
  const auto t0 = Clock::now();
  ToneScan scan = scan_tones(samples, n, 0, true);
  const float scan_ms = ms_since(t0);
  const auto t1 = Clock::now();
  std::vector<RawWord> words = group_words(scan.tones, -1);
  apply_word_knobs(words, m.knobs);
  if (partial) words.resize(words.size() / 2);
  assemble(words, render_options(m, c), s.result);
  s.result.language = result_language(m, c);
  s.result.load_ms = m.load_ms;
  s.result.mel_ms = scan_ms;
  s.result.encode_ms = 0;
  s.result.decode_ms = ms_since(t1);
  // Pacing and holding come after the timings are taken, so neither counts in decode_ms, though
  // the total logged below includes both.
  pace(m.knobs, n, t0);
  hold_run(m.knobs);
  log(TRANSCRIBE_LOG_DEBUG, "run: %d samples, %zu segments, %zu words in %.1f ms\n", n, s.result.segments.size(),
      s.result.words.size(), static_cast<double>(ms_since(t0)));
  return status;
}

// All checks work on a fresh StreamState that replaces the old one only at the end, so a failed
// begin keeps an earlier finished stream and its texts readable.
transcribe_status stream_begin(transcribe_session& s, const transcribe_run_params* run,
                               const transcribe_stream_params* params) {
  const Model& m = *s.model;
  FaultHit hit = sim_call("stream_begin", m.path);
  if (hit.action == FaultAction::Status) return hit.status;
  if (m.family == Family::Vad) return TRANSCRIBE_ERR_NOT_IMPLEMENTED;
  if (!m.streaming) return TRANSCRIBE_ERR_STREAMING_UNSUPPORTED;
  if (s.stream_state == TRANSCRIBE_STREAM_ACTIVE) return TRANSCRIBE_ERR_INVALID_STATE;
  auto st = std::make_unique<StreamState>();
  if (auto rc = parse_run_params(m, run, st->run)) return rc;
  if (auto rc = check_record(params)) return rc;
  if (params->commit_policy > TRANSCRIBE_COMMIT_STABLE_PREFIX) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (params->family_ext) {
    if (auto rc = check_stream_ext(params->family_ext, st->min_decode_interval_ms)) return rc;
  }
  st->policy = params->commit_policy;
  // Zero asks for the default of two agreeing decodes; one would commit every complete word
  // straight away.
  st->agreement = params->stable_prefix_agreement_n == 0 ? 2 : params->stable_prefix_agreement_n;
  s.stream = std::move(st);
  s.stream_state = TRANSCRIBE_STREAM_ACTIVE;
  s.result = RunResult{};
  return TRANSCRIBE_OK;
}

transcribe_status stream_feed(transcribe_session& s, const float* samples, std::int32_t n,
                              transcribe_stream_update* u) {
  const Model& m = *s.model;
  FaultHit hit = sim_call("stream_feed", m.path);
  if (auto rc = gpu_run_fault(m)) return rc;
  if (hit.action == FaultAction::Status) return hit.status;
  if (!s.stream || s.stream_state != TRANSCRIBE_STREAM_ACTIVE) return TRANSCRIBE_ERR_INVALID_STATE;
  if (auto rc = check_record(u)) return rc;
  if (n < 0 || (n > 0 && !samples)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;

  const auto started = Clock::now();
  StreamState& st = *s.stream;
  // The sphinx take holds only the audio it has yet to decode.
  if (m.family != Family::Sphinx) st.audio.insert(st.audio.end(), samples, samples + n);
  // Counted before decoding, since both the interval and the window's length are measured against
  // received.
  st.received += n;

  Changes c;
  // Outside the sphinx family an early feed only adds audio: with a 500 ms interval and 200 ms
  // feeds, every third one decodes.
  const bool due = st.min_decode_interval_ms <= 0 ||
                   samples_to_ms(st.received - st.decoded_at) >= st.min_decode_interval_ms;
  if (m.family == Family::Sphinx) {
    transcribe_status rc = TRANSCRIBE_OK;
    c = sphinx_feed(s, samples, n, rc);
    if (rc) return rc;
  } else if (due) {
    Window w = decode_window(st, false);
    c = apply_window(st, w, words_to_commit(st, w, false), false);
    st.decoded_at = st.received;
  }
  pace(m.knobs, n, started);
  hold_run(m.knobs);

  // Reaching the limit ends the stream within this feed. The uncommitted audio is decoded once
  // more as final, and the changes of both steps are merged so that one update tells of them all.
  if (m.max_audio_ms > 0 && static_cast<std::uint64_t>(samples_to_ms(st.received)) >= m.max_audio_ms) {
    transcribe_status rc = TRANSCRIBE_OK;
    Changes end = m.family == Family::Sphinx ? finish_sphinx_stream(s, TRANSCRIBE_STREAM_ENDED, rc)
                                             : finish_stream(s, TRANSCRIBE_STREAM_ENDED);
    if (rc) return rc;
    c.committed |= end.committed;
    c.tentative |= end.tentative;
    c.full |= end.full;
    log(TRANSCRIBE_LOG_INFO, "stream reached the model's longest audio (%llu ms) and ended\n",
        static_cast<unsigned long long>(m.max_audio_ms));
    fill_update(st, c, true, u);
    return TRANSCRIBE_OK;
  }
  fill_update(st, c, false, u);
  return TRANSCRIBE_OK;
}

// Also accepted on a stream already ended or finalized, where it reports the last state with no
// changes and leaves the result as it is.
transcribe_status stream_finalize(transcribe_session& s, transcribe_stream_update* u) {
  FaultHit hit = sim_call("stream_finalize", s.model->path);
  if (hit.action == FaultAction::Status) return hit.status;
  if (!s.stream || s.stream_state == TRANSCRIBE_STREAM_IDLE) return TRANSCRIBE_ERR_INVALID_STATE;
  if (auto rc = check_record(u)) return rc;
  Changes c;
  if (s.stream_state == TRANSCRIBE_STREAM_ACTIVE) {
    if (s.model->family == Family::Sphinx) {
      transcribe_status rc = TRANSCRIBE_OK;
      c = finish_sphinx_stream(s, TRANSCRIBE_STREAM_FINALIZED, rc);
      if (rc) return rc;
    } else {
      c = finish_stream(s, TRANSCRIBE_STREAM_FINALIZED);
    }
  }
  fill_update(*s.stream, c, true, u);
  return TRANSCRIBE_OK;
}

// Drops the stream and its texts but leaves the session's result.
void stream_reset(transcribe_session& s) {
  s.stream.reset();
  s.stream_state = TRANSCRIBE_STREAM_IDLE;
}

// The pointers are borrowed from the stream's own strings, so they hold only until a feed,
// finalize, begin or reset changes or frees them. After a finalize the texts stay readable until a
// new begin or a reset.
transcribe_status stream_text(const transcribe_session& s, transcribe_stream_text* t) {
  if (auto rc = check_record(t)) return rc;
  if (!s.stream) return TRANSCRIBE_ERR_INVALID_STATE;
  const StreamState& st = *s.stream;
  t->full = st.full_text.c_str();
  t->full_len = st.full_text.size();
  t->committed = st.committed_text.c_str();
  t->committed_len = st.committed_text.size();
  t->tentative = st.tentative_text.c_str();
  t->tentative_len = st.tentative_text.size();
  t->revision = st.revision;
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::engine
