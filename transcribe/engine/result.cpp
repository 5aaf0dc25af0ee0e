/*
 * Turns recognised words into the text, segments, words and tokens of a result, and can first
 * distort the word list through knobs. assemble builds everything in full detail in one pass,
 * derives the joined texts from the segments, and only then strips the timing the caller did not
 * ask for. apply_word_knobs works on the raw words, so its changes show up in a result only if it
 * runs before assemble.
 */
#include "engine/result.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "tone_code.hpp"

namespace transcribe::engine {

std::int64_t samples_to_ms(std::int64_t samples) {
  // Adding half the rate rounds to the nearest millisecond. At a rate of 16000, 24 samples give
  // (24000 + 8000) / 16000 = 2.
  return (samples * 1000 + tone::kSampleRate / 2) / tone::kSampleRate;
}

namespace {

// Whisper-style timestamp tokens: seconds within the 30 s window the segment starts in.
std::string timestamp_token(std::int64_t ms, std::int64_t window_ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "<|%.2f|>", static_cast<double>(ms - window_ms) / 1000.0);
  return buf;
}

}  // namespace

void clear_result(RunResult& out, std::uint32_t timestamp_kind) {
  out.text.clear();
  out.raw_text.clear();
  out.segments.clear();
  out.words.clear();
  out.tokens.clear();
  out.speakers.clear();
  out.timestamp_kind = timestamp_kind;
}

void assemble(const std::vector<RawWord>& words, const RenderOptions& o, RunResult& out) {
  clear_result(out, o.timestamp_kind);

  bool open_sentence = true;
  for (const RawWord& raw : words) {
    // Noted before the empty check, so when a sentence's opening word is skipped, the next word
    // written opens the segment.
    if (raw.sentence_start) open_sentence = true;
    auto glyphs = render_word(raw, o.marks);
    if (glyphs.empty()) continue;  // a word of punctuation alone, written without marks
    if (open_sentence || out.segments.empty()) {
      ResultSegment seg;
      // The present sizes are the indexes that this word and its first token are about to get.
      seg.first_word = static_cast<std::int32_t>(out.words.size());
      seg.first_token = static_cast<std::int32_t>(out.tokens.size());
      seg.t0_ms = samples_to_ms(raw.start());
      out.segments.push_back(std::move(seg));
      open_sentence = false;
    }
    ResultSegment& seg = out.segments.back();
    const auto seg_index = static_cast<std::int32_t>(out.segments.size() - 1);

    ResultWord w;
    w.t0_ms = samples_to_ms(raw.start());
    w.t1_ms = samples_to_ms(raw.end());
    w.seg_index = seg_index;
    w.first_token = static_cast<std::int32_t>(out.tokens.size());
    w.n_tokens = static_cast<std::int32_t>(glyphs.size());
    w.p = 1.0f;
    const auto word_index = static_cast<std::int32_t>(out.words.size());
    for (std::size_t g = 0; g < glyphs.size(); ++g) {
      ResultToken t;
      t.id = glyphs[g].id;
      t.p = glyphs[g].p;
      t.t0_ms = samples_to_ms(glyphs[g].start);
      t.t1_ms = samples_to_ms(glyphs[g].end);
      t.seg_index = seg_index;
      t.word_index = word_index;
      // The space goes before each word but the first of the whole result, so joined tokens keep
      // words apart across segments too.
      t.text = (g == 0 && !out.words.empty() ? " " : "") + glyphs[g].text;
      w.text += glyphs[g].text;
      // A word is as sure as its weakest glyph: 0.9, 0.6 and 0.8 give 0.6.
      w.p = std::min(w.p, glyphs[g].p);
      out.tokens.push_back(std::move(t));
    }
    if (seg.n_words > 0) seg.text += ' ';
    seg.text += w.text;
    seg.t1_ms = w.t1_ms;
    seg.n_words += 1;
    seg.n_tokens += w.n_tokens;
    out.words.push_back(std::move(w));
  }

  for (const auto& seg : out.segments) {
    if (!out.text.empty()) out.text += ' ';
    out.text += seg.text;
    if (o.diarize) {
      out.speakers.push_back({seg.t0_ms, seg.t1_ms, 0, std::numeric_limits<float>::quiet_NaN()});
    }
  }
  if (o.ts_tokens) {
    for (const auto& seg : out.segments) {
      // Integer division finds the window: a start of 31500 ms gives 30000 and prints 1.50. The
      // end uses the same window, so 61000 prints 31.00. This must come before the times are
      // zeroed below.
      const std::int64_t window = seg.t0_ms / 30000 * 30000;
      out.raw_text += timestamp_token(seg.t0_ms, window) + seg.text + timestamp_token(seg.t1_ms, window);
    }
  } else {
    out.raw_text = out.text;
  }

  // Keep only the timing detail asked for.
  if (o.timestamp_kind < 4) {
    // The three steps add up: 4 keeps all, 3 loses tokens, 2 also words, and less also the times.
    // Indexes and counts are zeroed with each list so that none points into an emptied one; the
    // text stays.
    out.tokens.clear();
    for (auto& w : out.words) w.first_token = w.n_tokens = 0;
    for (auto& s : out.segments) s.first_token = s.n_tokens = 0;
  }
  if (o.timestamp_kind < 3) {
    out.words.clear();
    for (auto& s : out.segments) s.first_word = s.n_words = 0;
  }
  if (o.timestamp_kind < 2) {
    for (auto& s : out.segments) s.t0_ms = s.t1_ms = 0;
    for (auto& s : out.speakers) s.t0_ms = s.t1_ms = 0;
  }
}

void apply_word_knobs(std::vector<RawWord>& words, const ModelKnobs& k) {
  if (k.drop_every > 0) {
    // A dropped word that opened a sentence hands that on, so the sentences stay as heard.
    std::vector<RawWord> kept;
    bool opens = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
      opens = opens || words[i].sentence_start;
      // Counting starts at one: a value of 3 drops the third, sixth and ninth word, and 1 drops
      // them all.
      if ((static_cast<std::int64_t>(i) + 1) % k.drop_every == 0) continue;
      words[i].sentence_start = opens;
      opens = false;
      kept.push_back(std::move(words[i]));
    }
    words = std::move(kept);
  }
  if (k.drop_lead > 0 && !words.empty()) {
    // As if the run began late: the first words are gone, and the first one kept opens the sentence
    // a dropped word opened.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(k.drop_lead), words.size());
    bool opens = false;
    // n is capped at the word count, so a large drop_lead empties the list.
    for (std::size_t i = 0; i < n; ++i) opens = opens || words[i].sentence_start;
    words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(n));
    if (!words.empty()) words.front().sentence_start = words.front().sentence_start || opens;
  }
  // A negative value sets no limit and 0 removes every word. The size test means resize can only
  // shrink the list.
  if (k.keep_words >= 0 && static_cast<std::size_t>(k.keep_words) < words.size()) {
    words.resize(static_cast<std::size_t>(k.keep_words));
  }
  if (k.repeat > 0 && !words.empty()) {
    const std::size_t group = std::min<std::size_t>(4, words.size());
    // The tail is a copy because inserting may move the words' storage. Six words with repeat 2
    // become 6 + 2 * 4 = 14. The copies keep their original times and, with the flag cleared, stay
    // in the last segment.
    std::vector<RawWord> tail(words.end() - static_cast<std::ptrdiff_t>(group), words.end());
    for (auto& w : tail) w.sentence_start = false;
    for (std::int64_t r = 0; r < k.repeat; ++r) words.insert(words.end(), tail.begin(), tail.end());
  }
}

}  // namespace transcribe::engine
