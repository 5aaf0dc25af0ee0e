/*
 * Finds where a speaker starts over by comparing lower-cased words and the text between them, then
 * cuts the earlier attempt out. lowered_words gives the words with byte ranges into the text as
 * given, and splice_text gives the gap between two of them without pause markers.
 * remove_restarted_phrases runs resolve_one again on its own result, one correction at a time. The
 * two sentence rules match whole sentences against a pattern and build the line anew from those
 * they keep. apply_restart_corrections goes through the text once and takes no tally.
 */
#include "restart.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "builtin_pattern.hpp"
#include "layout.hpp"
#include "text_chars.hpp"
#include "base/unicode.hpp"
#include "word_forms.hpp"
#include "word_lookup.hpp"
#include "word_tests.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

// A hyphen or an apostrophe ends a word: "e-post" gives "e" and "post" with the gap "-", which
// passes_separator_test turns down. lowered_words must cut words just where this pattern does.
const PatternSlot RESTART_WORD("RESTART_WORD", R"([\p{L}\p{N}]+)");
const PatternSlot RESTATED_SENTENCE(
    "RESTATED_SENTENCE", R"((?i)^(.+?), (?:eller nei|nei vent|nei forresten|jeg mener|eller rettere sagt), (.+)$)");
// The third group may hold full stops, so it also takes the one that ends the sentence: "i stedet
// for Pål." gives "Pål.", and strip_trailing_dots removes the stop. An ending "!" is not among the
// group's characters and is left to the last part of the pattern.
const PatternSlot INSTEAD_OF_SENTENCE(
    "INSTEAD_OF_SENTENCE",
    R"((?i)^(?:nei vent|nei forresten|eller nei),? ([\p{L}]+) ([\p{L}\p{N}._-]+) i stedet for ([\p{L}\p{N}._-]+)[.!]?$)");

// kind sets how much proof resolve_one wants. Kind 0 takes a single repeated word if it is a
// nearby preposition or opens the attempt. Kind 1 wants a space or ", " before the phrase, and a
// single repeated word must be a preposition at most two words back. Kind 2 wants ", " before it
// and at least two repeated words, starting at the left edge of the window.
struct Phrase {
  std::initializer_list<std::string_view> words;
  int kind;
};

// Tried in this order: longer phrases before the ones they begin with.
const Phrase kCorrectionPhrases[] = {
    {{"nei", "vent", "jeg", "mener"}, 0},
    {{"nei", "vent"}, 0},
    {{"nei", "forresten"}, 0},
    {{"eller", "nei"}, 0},
    {{"nei", "unnskyld"}, 1},
    {{"eller", "rettere", "sagt"}, 1},
    {{"rettere", "sagt"}, 1},
    {{"unnskyld"}, 1},
    {{"sorry"}, 1},
    {{"beklager"}, 1},
    {{"korreksjon"}, 1},
    {{"jeg", "mener"}, 2},
    {{"nei"}, 2},
};
// The index of the "beklager" row, counted from 0. A row added or removed above it must change
// this number too, or the stricter rule for one repeated word lands on another phrase.
constexpr std::size_t kBeklagerRow = 9;
constexpr int kMaxPasses = 6;

// Every phrase holds one of these, so a line without any needs no word split.
constexpr std::string_view kHintWords[] = {"nei", "unnskyld", "sorry", "beklager", "rettere", "korreksjon", "mener"};
constexpr std::string_view kCorrectionPrepositions[] = {
    "i",   "om",  "av",   "til",  "på",    "for",   "med",   "fra",   "hos",    "ved",
    "mot", "før", "over", "uten", "etter", "under", "rundt", "innen", "mellom", "gjennom"};
constexpr std::string_view kOpeningStopWords[] = {"ja", "og", "at", "å", "da", "nei", "men", "så", "som", "eller"};

// "er det som" must stay first: apply_restart_corrections knows it by index 0 and asks for a word
// of kSearchLeadWords before the broken word. A phrase with a new first word also needs that word
// in the quick test at the top of that loop.
const std::initializer_list<std::string_view> kSearchPhrases[] = {
    {"er", "det", "som"},
    {"hva", "heter", "det"},
    {"det", "vil", "si"},
    {"altså"},
};
constexpr std::string_view kSearchLeadWords[] = {"og", "at", "men", "så"};
constexpr std::string_view kDeterminerWords[] = {"de",   "en",   "et",   "ei",  "den",   "det",   "min",   "hele", "mitt",
                                                 "mine", "vår",  "selve", "denne", "dette", "disse", "vårt", "våre"};
constexpr std::string_view kFunctionWords[] = {"i",   "å",   "og",  "at",  "en",  "et",  "ei",  "vi",
                                               "du",  "av",  "om",  "på",  "som", "til", "for", "med",
                                               "jeg", "han", "hun", "men", "så",  "fra", "der", "når"};
static_assert(std::size(kFunctionWords) == 24 && std::size(kDeterminerWords) == 17 &&
              std::size(kCorrectionPrepositions) == 20 && std::size(kOpeningStopWords) == 10);

using Word = LoweredWord;

bool is_separator_punctuation(char32_t c) { return c == ',' || c == '.' || c == '!' || c == '?' || c == U'…'; }

// A separator around a phrase: not empty, ends with a space, and at most two marks besides.
bool passes_separator_test(std::string_view gap) {
  if (gap.empty() || gap.back() != ' ') return false;
  const std::string_view core = uni::trim(gap);
  std::size_t marks = 0;
  for (std::size_t at = 0; at < core.size();) {
    if (!is_separator_punctuation(uni::next_char(core, at))) return false;
    ++marks;
  }
  return marks <= 2;
}

bool is_sentence_mark_char(char32_t c) { return c == '.' || c == '!' || c == '?' || c == U'…'; }

std::string lower_first_char(std::string_view text) { return lowercase_first_letter(text); }

std::string join_sentences(const std::vector<std::string>& sentences) {
  std::string out;
  for (const std::string& s : sentences) {
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}

std::string_view strip_trailing_dots(std::string_view s) {
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

// Whether the word that starts at `start` opens a sentence: nothing but white space before it, or
// a sentence mark before that white space.
bool starts_sentence(std::string_view text, std::size_t start) {
  const std::string_view before = uni::trim_end(text.substr(0, start));
  if (before.empty()) return true;
  const auto last = char_before(before, before.size());
  return last && is_sentence_mark_char(*last);
}

bool all_lowercase(std::string_view word, bool skip_first) {
  std::size_t at = 0;
  if (skip_first && !word.empty()) uni::next_char(word, at);
  while (at < word.size())
    if (!uni::is_lowercase(uni::next_char(word, at))) return false;
  return true;
}

bool all_alphabetic(std::string_view word) {
  for (std::size_t at = 0; at < word.size();)
    if (!uni::is_alphabetic(uni::next_char(word, at))) return false;
  return true;
}

// One pass of remove_restarted_phrases: the corrected text, or nothing when no phrase applies.
std::optional<std::string> resolve_one(const std::string& current) {
  const std::vector<Word> words = lowered_words(current);
  const std::size_t n_words = words.size();
  auto gap = [&](std::size_t a) { return splice_text(current, words[a].end, words[a + 1].start); };

  for (std::size_t t = 1; t < n_words; ++t) {
    for (std::size_t row = 0; row < std::size(kCorrectionPhrases); ++row) {
      const Phrase& phrase = kCorrectionPhrases[row];
      const std::size_t n = phrase.words.size();
      if (t + n >= n_words) continue;
      if (!std::equal(phrase.words.begin(), phrase.words.end(), words.begin() + static_cast<std::ptrdiff_t>(t),
                      [](std::string_view p, const Word& w) { return p == w.lower; }))
        continue;
      bool inner_ok = true;
      for (std::size_t k = t; k + 1 < t + n; ++k) {
        const std::string g = gap(k);
        if (g != " " && g != ", ") inner_ok = false;
      }
      if (!inner_ok) continue;
      const std::string before = gap(t - 1);
      const std::string after = gap(t + n - 1);
      if (!passes_separator_test(before) || !passes_separator_test(after)) continue;
      if (phrase.kind == 1 && before != " " && before != ", ") continue;
      if (phrase.kind == 2 && before != ", ") continue;

      // The window reaches at most 14 words back and 9 words forward, and stops at a sentence mark
      // on either side. The gap beside the phrase is not tested here, so "tre! Nei vent, ..."
      // still looks into the sentence before.
      std::size_t left = t - 1;
      while (left > 0 && t - left <= 13 && !contains_sentence_mark(gap(left - 1))) --left;
      std::size_t right = t + n;
      while (right + 1 < n_words && right - (t + n) <= 7 && !contains_sentence_mark(gap(right))) ++right;

      std::optional<std::size_t> best_start;
      std::size_t best_m = 0;
      // m counts the words repeated from start s, and d the words that would go before the phrase.
      // In "klokka tre, nei vent, klokka fire" t and n are 2. At s = 0 "klokka" matches but "tre"
      // and "fire" differ, so m is 1 and d is 2. Kind 0 accepts this because s is the left edge, d
      // is at most 6 and "klokka" is no stop word; "klokka fire" remains.
      for (std::size_t s = left; s < t; ++s) {
        std::size_t m = 0;
        while (s + m < t && t + n + m <= right && words[s + m].lower == words[t + n + m].lower) ++m;
        const std::size_t d = t - s;
        bool candidate = m >= 3 || (m == 2 && d <= 10);
        if (m == 1) {
          const std::string& w = words[s].lower;
          if (phrase.kind == 0)
            candidate = (listed(kCorrectionPrepositions, w) && d <= 4) ||
                        (s == left && d <= 6 && !listed(kOpeningStopWords, w));
          else if (phrase.kind == 1)
            candidate = listed(kCorrectionPrepositions, w) && d <= 2 && row != kBeklagerRow;
        }
        // Later starts win ties: the one closest to the phrase.
        if (candidate && m >= best_m) {
          best_m = m;
          best_start = s;
        }
      }
      if (!best_start) continue;
      if (phrase.kind == 2 && (best_m < 2 || *best_start != left)) continue;

      const std::size_t s = *best_start;
      const std::size_t keep_from = words[t + n].start;
      std::string rest = current.substr(keep_from);
      // "Møtet er tre! Nei vent, møtet er fire!" becomes "Møtet er fire.". Both signs take one
      // byte, so the offsets stay right while rest is edited in place.
      if (before.find('!') != std::string::npos) {
        // The corrected sentence takes a full stop where the earlier one shouted.
        for (std::size_t at = words[right].end - keep_from; at < rest.size();) {
          std::size_t next = at;
          const char32_t c = uni::next_char(rest, next);
          if (!is_sentence_mark_char(c)) break;
          if (c == '!') rest[at] = '.';
          at = next;
        }
      }
      rest = starts_upper(std::string_view(current).substr(words[s].start)) ? capitalize_first_letter(rest)
                                                                             : lower_first_char(rest);
      return current.substr(0, words[s].start) + rest;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string splice_text(std::string_view text, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t at = from; at < to;) {
    const std::size_t start = at;
    const char32_t c = uni::next_char(text, at);
    // Skipping the marker before the space test lets the spaces on its two sides meet, so a marker
    // between two spaces comes out as one space.
    if (c == 0xE000) continue;
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.append(text.substr(start, at - start));
  }
  return out;
}

// "…" needs its own search because find_first_of compares single bytes: its UTF-8 bytes E2 80 A6
// share the first two with "–" (E2 80 93), so a dash would count as a sentence mark.
bool contains_sentence_mark(std::string_view text) {
  return text.find_first_of(".!?\n") != std::string_view::npos || text.find("…") != std::string_view::npos;
}

std::string remove_restarted_phrases(std::string_view line, CleanupTally& tally) {
  std::string current(line);
  // Each correction drops the phrase and at least one word before it, so the line holds fewer
  // words every time. The words are read anew in each pass, since the old byte ranges no longer
  // fit.
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const std::string lower = uni::to_lower(current);
    if (std::none_of(std::begin(kHintWords), std::end(kHintWords),
                     [&](std::string_view w) { return lower.find(w) != std::string::npos; }))
      break;
    std::optional<std::string> next = resolve_one(current);
    if (!next) break;
    current = std::move(*next);
    tally.add();
  }
  return current;
}

std::string apply_restated_sentence_corrections(std::string_view line, CleanupTally& tally) {
  std::vector<std::string> kept;
  for (std::string_view raw : split_sentences(line)) {
    const std::string_view sentence = uni::trim(raw);
    const auto caps = RESTATED_SENTENCE.get().captures(sentence);
    if (caps) {
      const std::vector<Word> first = lowered_words(group(*caps, 1));
      const std::vector<Word> second = lowered_words(group(*caps, 2));
      // "Vi møtes tre, nei vent, vi møtes fire." keeps "Vi møtes fire.", while "Vi møtes tre, nei
      // vent, de kommer fire." stays whole. The size tests come first because both parts are read
      // at index 1.
      if (first.size() >= 2 && second.size() >= 2 && first[0].lower == second[0].lower &&
          first[1].lower == second[1].lower) {
        kept.push_back(capitalize_first_letter(group(*caps, 2)));
        tally.add();
        continue;
      }
    }
    kept.emplace_back(sentence);
  }
  return join_sentences(kept);
}

std::string apply_instead_of_corrections(std::string_view line, CleanupTally& tally) {
  std::vector<std::string> kept;
  for (std::string_view raw : split_sentences(line)) {
    const std::string_view sentence = uni::trim(raw);
    const auto caps = INSTEAD_OF_SENTENCE.get().captures(sentence);
    if (!caps || kept.empty()) {
      kept.emplace_back(sentence);
      continue;
    }
    const std::string_view replacement = strip_trailing_dots(group(*caps, 2));
    const std::string_view old = strip_trailing_dots(group(*caps, 3));
    // Case-sensitive on purpose: "per" in the sentence before is not the name "Per". A word made
    // of full stops alone names nothing to replace; an empty pattern would match anywhere.
    std::optional<base::Match> hit;
    if (!old.empty()) {
      const auto pattern = base::Regex::compile("\\b" + base::regex_escape(old) + "\\b");
      if (pattern) hit = pattern.value().find(kept.back());
    }
    if (!hit) {
      kept.emplace_back(sentence);
      continue;
    }
    // The instruction itself is not added to kept, so a second one right after it works on the
    // sentence just corrected. Without a hit it stays in the line as ordinary text.
    std::string& target = kept.back();
    target = target.substr(0, hit->start) + std::string(replacement) + target.substr(hit->end);
    tally.add();
  }
  return join_sentences(kept);
}

std::string apply_restart_corrections(std::string_view text) {
  const std::vector<Word> words = lowered_words(text);
  const std::size_t n_words = words.size();
  std::string out;
  // Text before this offset is settled, either written to out or dropped; the rest is copied at
  // the next correction or at the end.
  std::size_t copied = 0;
  auto gap_has_mark = [&](std::size_t a) { return contains_sentence_mark(splice_text(text, words[a].end, words[a + 1].start)); };

  std::size_t i = 0;
  while (i < n_words) {
    // Every search phrase begins with one of these words, right after the broken word.
    if (i + 1 >= n_words || !(words[i + 1].lower == "er" || words[i + 1].lower == "hva" || words[i + 1].lower == "det" ||
                              words[i + 1].lower == "altså")) {
      ++i;
      continue;
    }
    const Word& broken = words[i];
    const std::string_view written = text.substr(broken.start, broken.end - broken.start);
    const bool opens = starts_sentence(text, broken.start);
    // A capital counts against the word unless it opens a sentence, so a name in mid-sentence is
    // not taken for a broken word. Nor is a word after "å", which marks an infinitive, one under
    // four characters, or one with digits in it.
    const bool testable = all_lowercase(written, opens) && (i == 0 || words[i - 1].lower != "å") &&
                          uni::char_count(broken.lower) >= 4 && all_alphabetic(broken.lower);
    bool applied = false;
    if (testable) {
      const bool first = i == 0 || opens;
      for (std::size_t row = 0; row < std::size(kSearchPhrases) && !applied; ++row) {
        const auto& phrase = kSearchPhrases[row];
        const std::size_t n = phrase.size();
        if (row == 0 && (first || !listed(kSearchLeadWords, words[i - 1].lower))) continue;
        if (i + n >= n_words) continue;
        if (!std::equal(phrase.begin(), phrase.end(), words.begin() + static_cast<std::ptrdiff_t>(i + 1),
                        [](std::string_view p, const Word& w) { return p == w.lower; }))
          continue;
        // The whole word stands at a, right after the phrase, or up to two places later if only
        // determiners come between. In "en skru, hva heter det, skrutrekker" i is 1 and n is 3, so
        // a is 5, the place of "skrutrekker".
        const std::size_t a = i + n + 1;
        const std::size_t b = std::min(i + n + 3, n_words - 1);
        const std::size_t broken_chars = uni::char_count(broken.lower);
        for (std::size_t j = a; j <= b; ++j) {
          if (j > a && !listed(kDeterminerWords, words[j - 1].lower)) break;
          const std::string& whole = words[j].lower;
          // The whole word must be at least three characters longer: after "skru" (4), "skrue" (5)
          // does not count as its completion but "skrutrekker" (11) does.
          if (!whole.starts_with(broken.lower) || uni::char_count(whole) < broken_chars + 3) continue;
          bool marked = false;
          for (std::size_t k = i; k < j && !marked; ++k) marked = gap_has_mark(k);
          if (marked) break;
          out.append(text.substr(copied, broken.start - copied));
          // Copying resumes at the first word after the phrase, so determiners before the whole
          // word stay. That first word takes over the capital of a broken sentence opener: "Skru,
          // altså skrutrekker" gives "Skrutrekker".
          if (opens && starts_upper(written)) {
            out += capitalize_first_letter(text.substr(words[a].start, words[a].end - words[a].start));
            copied = words[a].end;
          } else {
            copied = words[a].start;
          }
          i = j + 1;
          applied = true;
          break;
        }
      }
    }
    if (!applied) ++i;
  }
  out.append(text.substr(copied));
  return out;
}

bool restart::is_function_word(std::string_view word) { return listed(kFunctionWords, word); }

namespace {

// Whether a character is a letter or a number (\p{L} or \p{N}) as RESTART_WORD reads them: 1
// yes, 0 no, -1 when only the pattern can tell (a mark that Unicode counts as alphabetic, such as
// a vowel sign, is neither).
int word_char_kind(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  if (c <= 0xFF) {
    // Latin-1: the letters U+00C0 to U+00FF but for the two signs, "ª", "µ" and "º", and the
    // superscript digits and fractions.
    if (c >= 0xC0) return c != 0xD7 && c != 0xF7;
    return c == 0xAA || c == 0xB5 || c == 0xBA || c == 0xB2 || c == 0xB3 || c == 0xB9 || (c >= 0xBC && c <= 0xBE);
  }
  if (c == 0xFFFD) return -1;
  if (uni::is_numeric(c)) return 1;
  // "æ", "ø" and "å" are Latin-1 and settled above, so ordinary Norwegian text does not get here.
  // A letter such as "š" (U+0161) gives -1 and sends lowered_words to the pattern.
  return uni::is_alphabetic(c) ? -1 : 0;
}

}  // namespace

std::vector<LoweredWord> lowered_words(std::string_view text) {
  std::vector<LoweredWord> words;
  // Read here rather than with RESTART_WORD, which the steps ask for the same text again and
  // again; a character only the pattern can judge hands the whole text to it.
  std::size_t start = std::string_view::npos;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t here = at;
    const int kind = word_char_kind(uni::next_char(text, at));
    if (kind < 0) {
      // The pattern reads the text from its beginning, so the words found so far must go or they
      // would be listed twice.
      words.clear();
      for (const base::Match& m : RESTART_WORD.get().find_iter(text)) words.push_back({m.start, m.end, lower_case_word(m.text)});
      return words;
    }
    if (kind == 1 && start == std::string_view::npos) start = here;
    if (kind == 0 && start != std::string_view::npos) {
      words.push_back({start, here, lower_case_word(text.substr(start, here - start))});
      start = std::string_view::npos;
    }
  }
  if (start != std::string_view::npos) words.push_back({start, text.size(), lower_case_word(text.substr(start))});
  return words;
}

}  // namespace kvisl_text
