#include "2_tools/referat/name_fix.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "base/ascii.hpp"
#include "base/regex.hpp"
#include "sounds_alike.hpp"
#include "base/unicode.hpp"
#include "vocabulary.hpp"
#include "word_split.hpp"

namespace kvisl::referat {

namespace {

bool is_word_char(char32_t c) { return c == U'_' || base::unicode::is_alphanumeric(c); }

// The folding of U+00E0 to U+00FF; "" drops the letter.
constexpr std::string_view kLatin1Fold[32] = {
    "a", "a", "a", "a", "a", "a", "ae", "c",  // à á â ã ä å æ ç
    "e", "e", "e", "e", "i", "i", "i",  "i",  // è é ê ë ì í î ï
    "",  "n", "o", "o", "o", "o", "o",  "",   // ð ñ ò ó ô õ ö ÷
    "o", "u", "u", "u", "u", "y", "",   "y",  // ø ù ú û ü ý þ ÿ
};

const base::Regex& sentence_end() {
  static const base::Regex re = base::Regex::must("[.!?:]$");
  return re;
}

struct KeyMatch {
  bool known = false;  // the window already is a listed name (or its inflected form)
  const NameCandidate* candidate = nullptr;
  double distance = 0.0;
};

std::optional<KeyMatch> match_key(const std::string& key, const std::vector<NameCandidate>& candidates) {
  for (const NameCandidate& c : candidates) {
    if (key.size() >= c.key.size() && key.compare(0, c.key.size(), c.key) == 0 && key.size() - c.key.size() <= 2)
      return KeyMatch{true, &c, 0.0};
  }
  const std::string code = soundex_code(key);
  std::optional<KeyMatch> best;
  double best_distance = 9.0;
  for (const NameCandidate& c : candidates) {
    const double la = static_cast<double>(key.size());
    const double lb = static_cast<double>(c.key.size());
    const double longer = std::max(la, lb);
    if (std::abs(la - lb) > std::max(0.25 * longer, 2.0)) continue;
    double d = static_cast<double>(base::ascii_edit_distance(key, c.key)) / longer;
    if (code == c.soundex) d *= 0.3;
    if (d < 0.18 && d < best_distance) {
      best_distance = d;
      best = KeyMatch{false, &c, d};
    }
  }
  return best;
}

// The largest distance of one word of a run from the listed name's word in its place.
constexpr double kWordDistance = 0.34;

bool words_match_name(const std::vector<WordEdges>& edges, std::string_view ending, const NameCandidate& candidate) {
  std::vector<std::string> name_words;
  for (std::string_view w : kvisl_text::split_words(candidate.name)) name_words.push_back(name_fold_key(w));
  // A run that joins or splits the name's words («Annemari Hansen» for «Anne Marie Hansen») has no
  // word to set against each of the name's: the distance of the whole key, judged already, stands.
  if (name_words.size() != edges.size()) return true;
  for (std::size_t k = 0; k < edges.size(); ++k) {
    std::string key = name_fold_key(edges[k].core);
    if (k + 1 == edges.size() && !ending.empty() && key.ends_with(ending)) key.resize(key.size() - ending.size());
    const std::string& own = name_words[k];
    const double longer = static_cast<double>(std::max(key.size(), own.size()));
    if (longer == 0) return false;
    double d = static_cast<double>(base::ascii_edit_distance(key, own)) / longer;
    if (soundex_code(key) == soundex_code(own)) d *= 0.3;
    if (d >= kWordDistance) return false;
  }
  return true;
}

bool starts_upper(std::string_view s) {
  if (s.empty()) return false;
  std::size_t pos = 0;
  return base::unicode::is_uppercase(base::unicode::next_char(s, pos));
}

TranscriptSegment correct_segment(const TranscriptSegment& seg, const std::vector<NameCandidate>& candidates,
                                  std::vector<NameFix>& fixes) {
  const std::vector<std::string_view> words = kvisl_text::split_words(seg.text);
  std::vector<std::string> out;
  out.reserve(words.size());

  struct Pending {
    bool keep = false;
    std::size_t count = 0;
    const NameCandidate* candidate = nullptr;
    double distance = 0.0;
    std::string_view ending;  // the genitive the window's last word carries, kept on the name
  };

  std::size_t pos = 0;
  while (pos < words.size()) {
    std::optional<Pending> pending;
    for (std::size_t size = 3; size >= 1; --size) {
      if (words.size() - pos < size) continue;
      std::vector<WordEdges> edges;
      edges.reserve(size);
      for (std::size_t k = 0; k < size; ++k) edges.push_back(split_word_edges(words[pos + k]));
      // A comma or full stop after a word ends a name of several words.
      bool joined = true;
      for (std::size_t k = 0; k + 1 < size; ++k) joined = joined && edges[k].suffix.empty();
      if (!joined) continue;
      // A name's words are written with capitals: a word in lower case after it is none of its
      // words, however close the run comes to a listed name.
      if (!std::all_of(edges.begin(), edges.end(), [](const WordEdges& e) { return starts_upper(e.core); })) continue;
      if (size > 1) {
        bool long_enough = true;
        for (const WordEdges& e : edges) long_enough = long_enough && base::unicode::char_count(e.core) >= 4;
        if (!long_enough) continue;
      } else {
        const bool sentence_start = pos == 0 || sentence_end().is_match(words[pos - 1]);
        if (sentence_start && kvisl_text::is_vocabulary_word(base::unicode::to_lower(edges[0].core))) continue;
      }
      std::string cores;
      for (const WordEdges& e : edges) cores += e.core;
      const std::string key = name_fold_key(cores);
      if (key.size() < 4) continue;
      auto match = match_key(key, candidates);
      std::string_view ending;
      // A genitive s is the speaker's ending, not part of the name: «Kari Nilsens» is «Karin
      // Nilsen» with its s, when the name comes closer without it.
      if (!(match && match->known) && key.size() > 4 && key.back() == 's' && edges.back().core.ends_with('s')) {
        const auto genitive = match_key(key.substr(0, key.size() - 1), candidates);
        if (genitive && !genitive->known && (!match || genitive->distance <= match->distance)) {
          match = genitive;
          ending = "s";
        }
      }
      if (!match) continue;
      // Each word of a run stands for the listed name's word in its place: a capitalised word
      // after a listed first name that is far from the name's own next word («Kristoffer Bergen»
      // against «Kristoffer Haugland») is another name or a word of its own.
      if (!match->known && size > 1 && !words_match_name(edges, ending, *match->candidate)) continue;
      // A listed name with an ending of its own («Kristofferens») is that name, ending and all.
      if (!match->known && match->candidate && ending.empty() && key.starts_with(match->candidate->key)) {
        match->known = true;
      }
      if (match->known) {
        pending = Pending{true, size, nullptr, 0.0, {}};
      } else if (!pending || match->distance < pending->distance) {
        pending = Pending{false, size, match->candidate, match->distance, ending};
      }
    }

    if (pending && !pending->keep) {
      const std::size_t w = pending->count;
      const WordEdges first = split_word_edges(words[pos]);
      const WordEdges last = split_word_edges(words[pos + w - 1]);
      std::string from;
      for (std::size_t k = 0; k < w; ++k) {
        if (k > 0) from += ' ';
        from += words[pos + k];
      }
      out.push_back(std::string(first.prefix) + pending->candidate->name + std::string(pending->ending) +
                    std::string(last.suffix));
      fixes.push_back(
          NameFix{seg.sid, std::move(from), pending->candidate->name, std::round(pending->distance * 1000.0) / 1000.0});
      pos += w;
    } else {
      const std::size_t w = pending ? pending->count : 1;
      for (std::size_t k = 0; k < w; ++k) out.emplace_back(words[pos + k]);
      pos += w;
    }
  }

  TranscriptSegment fixed;
  fixed.sid = seg.sid;
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (k > 0) fixed.text += ' ';
    fixed.text += out[k];
  }
  // The tag and its time stay; a line that lost its tag gets one built from the id, so the old
  // text does not stay beside the new.
  const std::size_t close = seg.line.find(']');
  fixed.line = close == std::string::npos ? "[" + seg.sid : seg.line.substr(0, close);
  fixed.line += "] ";
  fixed.line += fixed.text;
  return fixed;
}

}  // namespace

std::string name_fold_key(std::string_view text) {
  const std::string lower = base::unicode::to_lower(text);
  std::string key;
  key.reserve(lower.size());
  std::size_t pos = 0;
  while (pos < lower.size()) {
    const char32_t c = base::unicode::next_char(lower, pos);
    if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) {
      key += static_cast<char>(c);
    } else if (c >= 0xE0 && c <= 0xFF) {
      key += kLatin1Fold[c - 0xE0];
    }
  }
  return key;
}

WordEdges split_word_edges(std::string_view word) {
  std::size_t first = std::string_view::npos, last_end = 0;
  std::size_t pos = 0;
  while (pos < word.size()) {
    const std::size_t at = pos;
    if (is_word_char(base::unicode::next_char(word, pos))) {
      if (first == std::string_view::npos) first = at;
      last_end = pos;
    }
  }
  if (first == std::string_view::npos) return WordEdges{word, {}, {}};
  return WordEdges{word.substr(0, first), word.substr(first, last_end - first), word.substr(last_end)};
}

std::string soundex_code(std::string_view key) { return kvisl_text::soundex_code(key); }

std::vector<NameCandidate> name_candidates(const std::vector<std::string>& names) {
  std::vector<NameCandidate> out;
  for (const std::string& name : names) {
    std::string key = name_fold_key(name);
    if (key.size() < 5) continue;
    std::string code = soundex_code(key);
    out.push_back(NameCandidate{name, std::move(key), std::move(code)});
  }
  return out;
}

std::pair<std::vector<TranscriptSegment>, std::vector<NameFix>> correct_names_in_transcript(
    const std::vector<TranscriptSegment>& segments, const std::vector<std::string>& names) {
  const std::vector<NameCandidate> candidates = name_candidates(names);
  std::vector<NameFix> fixes;
  if (candidates.empty()) return {segments, std::move(fixes)};
  std::vector<TranscriptSegment> out;
  out.reserve(segments.size());
  for (const TranscriptSegment& seg : segments) out.push_back(correct_segment(seg, candidates, fixes));
  return {std::move(out), std::move(fixes)};
}

}  // namespace kvisl::referat
