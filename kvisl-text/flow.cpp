/*
 * Mends the punctuation of a dictation held as parallel arrays of words and marks, changing marks
 * but not words. A mark stands after its word, a pause before it. Words are reduced to keys and
 * looked up in the lists below; abbreviations, short dotted keys and day numbers are flagged once,
 * so that their dots do not end a sentence. The passes then run in order on the marks left by the
 * one before: misplaced stops, opinion commas, short fragments, and last the sentences that begin
 * with a clause opener. A separate test tells whether a span of words is filler.
 */
#include "flow.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "abbreviations.hpp"
#include "base/unicode.hpp"
#include "word_lookup.hpp"
#include "word_tests.hpp"

namespace kvisl_text {
namespace {

namespace uc = base::unicode;

// Compares bytes exactly, so list entries must be in the form flow_word_key gives: lower case,
// without hyphens or outer dots.
bool in(std::span<const std::string_view> list, std::string_view key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

constexpr std::string_view kFlowPronouns[] = {"eg",  "du",  "ho",  "vi",  "me",   "de",   "jeg",  "han",  "hun",
                            "dei", "det", "den", "man", "dere", "alle", "noen", "dette"};
constexpr std::string_view kFiniteVerbs[] = {
    "er",     "var",   "har",     "hadde",  "blir",   "ble",    "vart",     "kan",     "kunne",   "skal",
    "skulle", "vil",   "ville",   "må",     "måtte",  "bør",    "burde",    "får",     "fikk",    "går",
    "gikk",   "kommer", "kom",    "sa",     "sier",   "tror",   "trodde",   "vet",     "visste",  "veit",
    "synes",  "syns",  "syntes",  "heter",  "het",    "stemmer", "gjør",    "gjorde",  "liker",   "likte",
    "ser",    "tenker", "mener",  "betyr",  "finnes", "fins",   "trenger",  "bor",     "står",    "ligger",
    "funker", "fungerer", "hjelper", "passer", "holder"};
constexpr std::string_view kDiscourseOpeners[] = {"ja",  "jo",  "ok",   "og",   "da",   "at",  "nei",   "men",   "så",   "nå",    "vel",
                                    "som", "tja", "hei",  "nja",  "okei", "jaha", "eller", "fordi", "javel", "jøss", "altså"};
constexpr std::string_view kQuestionWords[] = {"hva", "kva",    "kor",     "hvor",    "hvem",    "når",     "kven",
                                 "hvilke", "kvifor", "hvorfor", "hvordan", "hvilken", "hvilket", "korleis"};
constexpr std::string_view kClosingWords[] = {"ha",   "hei",    "mvh",   "god",    "ses",     "takk",   "sees",
                                "hallo", "beste", "hilsen", "kjære", "heisann", "vennlig"};
constexpr std::string_view kNumberWords[] = {"en", "ei", "to", "ni", "ti", "ett", "én", "tre", "fem", "sju", "syv", "fire", "seks", "åtte"};
constexpr std::string_view kNoStopAfter[] = {"og", "at", "å", "men", "som", "enn", "hvis", "samt", "eller", "fordi", "både", "dersom"};
constexpr std::string_view kArticles[] = {"en", "et", "ei", "ein", "eit"};
constexpr std::string_view kAsideAfterSom[] = {"lova", "sagt", "lovet", "nevnt", "kjent", "regel", "avtalt", "avtala", "nevnte"};
constexpr std::string_view kAsidePronouns[] = {"jeg", "dei", "han", "hun", "man", "dere", "du", "eg", "vi", "me", "de", "ho"};
constexpr std::string_view kAsideVerbs[] = {"sa",     "jo",     "vet",     "ser",    "så",      "nok",     "sier",
                              "sagt",   "veit",   "skrev",   "snakka", "nevnte",  "nevner",  "avtala",
                              "hørte",  "hører",  "husker",  "snakket", "snakker", "avtalte", "skriver",
                              "kjenner", "kanskje", "sikkert", "allerede", "skjønner"};
constexpr std::string_view kClauseOpeners[] = {"og", "så", "men", "eller", "altså"};
constexpr std::string_view kFragmentConjunctions[] = {"og", "at", "da", "så", "men", "som", "eller", "fordi"};

constexpr std::string_view kModalWords[] = {"er", "må", "kan", "vil", "var", "skal", "bør", "kunne", "ville", "burde", "skulle"};
constexpr std::string_view kOpinionPronouns[] = {"vi", "de", "dere", "jeg", "han", "hun", "man", "det"};
constexpr std::string_view kOpinionClauseVerbs[] = {"sa",    "har",    "ble",    "tror",   "blir",    "fikk",    "får",
                                "synes", "gjør",   "føler",  "tenker", "tenkte",  "trenger", "prøver"};

constexpr std::size_t kJoinedSentenceLimit = 20;
constexpr std::size_t kFragmentLimit = 3;
// A key with an inner dot is protected when it has fewer characters than this: "14.30" (five) is,
// "kvisl.no" (eight) is not.
constexpr std::size_t kAbbreviationChars = 7;

// An empty key passes too, which is why the fragment pass tests for emptiness beside it.
bool digits_only(std::string_view key) {
  return std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool has_any(std::string_view s, std::string_view chars) { return s.find_first_of(chars) != std::string_view::npos; }

bool is_sentence_opener(std::string_view key) {
  return in(kFlowPronouns, key) || in(kFiniteVerbs, key) || in(kDiscourseOpeners, key) || in(kQuestionWords, key) ||
         in(kClosingWords, key);
}

void remove_stop(std::string& punct) { std::erase(punct, '.'); }

// `end` is inclusive and must lie within `keys`. Comparing the lengths first keeps the loop from
// reading past it.
bool span_is(std::span<const std::string> keys, std::size_t start, std::size_t end,
             const std::vector<std::string_view>& words) {
  if (end - start + 1 != words.size()) return false;
  std::size_t k = start;
  for (std::string_view w : words)
    if (keys[k++] != w) return false;
  return true;
}

}  // namespace

// Dots survive only between other kept characters: "F.eks." gives "f.eks", "e-post" gives "epost",
// and a token of dots or other marks alone gives an empty key.
std::string flow_word_key(std::string_view word) {
  const std::string lower = uc::to_lower(word);
  std::string key;
  std::size_t pos = 0;
  while (pos < lower.size()) {
    const char32_t c = uc::next_char(lower, pos);
    if (c == U'.' || uc::is_alphanumeric(c)) uc::append_utf8(key, c);
  }
  const std::size_t b = key.find_first_not_of('.');
  if (b == std::string::npos) return {};
  const std::size_t e = key.find_last_not_of('.');
  return key.substr(b, e - b + 1);
}

// The two pairs catch abbreviations dictated as separate words, "bl. a." and "f. eks.", whose
// second half is judged by the word before it.
bool is_abbreviation_token(std::string_view previous, std::string_view word) {
  const std::string key = flow_word_key(word);
  const std::string prev = flow_word_key(previous);
  if (key == "a" && prev == "bl") return true;
  if (key == "eks" && prev == "f") return true;
  return is_abbreviation(key);
}

// Protection covers only the dot: an abbreviation followed by "?" or "!" still ends its sentence.
bool ends_sentence(std::string_view punct, bool is_protected) {
  if (has_any(punct, "!?")) return true;
  return punct.find('.') != std::string_view::npos && !is_protected;
}

bool ends_with_full_stop(std::span<const bool> protected_flags, std::span<const std::string> punct, std::size_t i) {
  return punct[i].find('.') != std::string::npos && !has_any(punct[i], "?!") && !protected_flags[i];
}

// Both ends of a range are inclusive, and the ranges follow one another without gaps. The last
// word closes a range whatever its mark, so words without a final stop are not lost.
std::vector<SentenceRange> sentence_ranges(std::span<const std::string> punct, std::span<const bool> protected_flags,
                                           std::size_t n) {
  std::vector<SentenceRange> ranges;
  std::size_t first = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (ends_sentence(punct[i], protected_flags[i]) || i + 1 == n) {
      ranges.push_back({first, i});
      first = i + 1;
    }
  }
  return ranges;
}

// Looks at the bare marks without the protection flags, so the dot of an abbreviation counts as a
// stop here.
bool continues_sentence(std::span<const std::string> punct, std::size_t b) {
  return b != 0 && !has_any(punct[b - 1], ".!?");
}

void flow_punctuation(std::span<const std::string> words, std::vector<std::string>& punct,
                      std::span<const std::uint32_t> pauses) {
  const std::size_t n = std::min(words.size(), punct.size());
  if (n < 2) return;
  // Missing pause data reads as 0, that is, as words spoken without a break.
  auto pause = [&](std::size_t t) -> std::uint32_t { return t < pauses.size() ? pauses[t] : 0; };
  // A view of punct's own elements: the assignments below show through it, and it stays valid
  // because the vector is not resized.
  const std::span<const std::string> marks(punct.data(), n);

  std::vector<std::string> key(n);
  for (std::size_t i = 0; i < n; ++i) key[i] = flow_word_key(words[i]);
  std::vector<char> prot_store(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const bool abbreviation = is_abbreviation(key[i]) ||
                              (key[i].find('.') != std::string::npos && uc::char_count(key[i]) < kAbbreviationChars);
    const bool after = i > 0 && is_abbreviation_token(words[i - 1], words[i]);
    // A number before a month name is a day, so the dot in "3. mai" does not split the date.
    const bool date = digits_only(key[i]) && i + 1 < n && listed(kMonthNames, key[i + 1]);
    prot_store[i] = abbreviation || after || date;
  }
  // std::vector<bool> packs its bits and cannot back a span of bool, hence a plain array.
  std::unique_ptr<bool[]> prot_array(new bool[n]);
  for (std::size_t i = 0; i < n; ++i) prot_array[i] = prot_store[i] != 0;
  const std::span<const bool> prot(prot_array.get(), n);

  // Seam stops.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (!ends_with_full_stop(prot, marks, i) || pause(i + 1) >= kSentencePauseMs) continue;
    const std::string& cur = key[i];
    const std::string& next = key[i + 1];
    // "som sagt" and "som jeg sa" open an aside rather than a relative clause, so the stop before
    // them is kept.
    const bool aside = next == "som" && ((i + 2 < n && in(kAsideAfterSom, key[i + 2])) ||
                                         (i + 2 < n && in(kAsidePronouns, key[i + 2]) && i + 3 < n &&
                                          in(kAsideVerbs, key[i + 3])));
    if (in(kNoStopAfter, cur)) {
      remove_stop(punct[i]);
      continue;
    }
    // After an article the stop goes, unless the next word can open a sentence ("en. bil" is
    // joined, "en. jeg" is not) or the sentence that follows ends with a question mark.
    if (in(kArticles, cur) && !is_sentence_opener(next)) {
      bool question = false;
      for (std::size_t t = i + 1; t < n; ++t) {
        if (ends_sentence(punct[t], prot[t])) {
          question = punct[t].find('?') != std::string::npos;
          break;
        }
      }
      if (!question) {
        remove_stop(punct[i]);
        continue;
      }
    }
    if ((next == "som" && !aside) || next == "enn" || next == "fordi" || next == "at") remove_stop(punct[i]);
    else if (next == "da" || next == "då") punct[i] = ",";
  }

  // A comma after a verb of thinking between a pronoun and the next clause.
  for (std::size_t k = 0; k + 2 < n; ++k) {
    if (punct[k + 1] == "," && is_opinion_verb(key[k + 1]) && in(kFlowPronouns, key[k]) &&
        (in(kFlowPronouns, key[k + 2]) || key[k + 2] == "at"))
      punct[k + 1].clear();
  }

  // Fragments, one join per pass.
  for (std::size_t pass = 0; pass < n; ++pass) {
    // The ranges are worked out anew in each pass because a join makes them stale. Each join takes
    // away one sentence end, so n passes are enough. With fewer than two ranges the last stage has
    // nothing to join either, hence the return.
    const std::vector<SentenceRange> ranges = sentence_ranges(marks, prot, n);
    if (ranges.size() < 2) return;
    bool joined = false;
    for (std::size_t g = 0; g < ranges.size() && !joined; ++g) {
      const auto [first, last] = ranges[g];
      const std::size_t size = last - first + 1;
      if (size > kFragmentLimit) continue;
      // Two or three words led by a number stay a sentence of their own.
      if (size > 1 && (in(kNumberWords, key[first]) || (!key[first].empty() && digits_only(key[first])))) continue;
      bool excluded = false;
      for (std::size_t t = first; t <= last; ++t) {
        // A finite verb marks a real sentence. So does a pronoun with a word after it, as in "vi
        // dro", while a pronoun in last place does not.
        if (in(kFiniteVerbs, key[t]) || (size > 1 && t != last && in(kFlowPronouns, key[t]))) excluded = true;
      }
      if (excluded || in(kClosingWords, key[first])) continue;
      if (punct[last].find('?') != std::string::npos && in(kQuestionWords, key[first])) continue;

      const bool blocked_forward =
          g + 1 == ranges.size() || pause(last + 1) >= kSentencePauseMs || has_any(punct[last], "!?");
      const bool backward_ok =
          g > 0 && ends_with_full_stop(prot, marks, ranges[g - 1].last) && pause(first) < kSentencePauseMs;
      const bool plain_start = !in(kDiscourseOpeners, key[first]);
      if (blocked_forward && !backward_ok) continue;
      // A fragment joins backward unless it starts with a discourse opener and can go forward. "Vi
      // dro. Til Oslo. Det regnet." becomes "Vi dro, til Oslo. Det regnet.", while "Men senere. Vi
      // dro." joins forward with a comma.
      if (backward_ok && (blocked_forward || plain_start)) {
        punct[ranges[g - 1].last] = ",";
      } else {
        if (in(kClosingWords, key[ranges[g + 1].first])) continue;
        // After a conjunction not even a comma is left: "Og så. Vi" becomes "Og så Vi", with the
        // capital untouched.
        punct[last] = in(kFragmentConjunctions, key[last]) ? "" : ",";
      }
      joined = true;
    }
    if (!joined) break;
  }

  // Short sentences that open with a clause opener join the sentence before.
  const std::vector<SentenceRange> ranges = sentence_ranges(marks, prot, n);
  // The ranges are not merged as stops disappear, so this holds the length of the joined sentence
  // so far. With sizes 8, 7 and 6 the first two join (15 words), but the third would make 21, over
  // the limit of 20, and keeps its stop.
  std::size_t carried = 0;
  for (std::size_t x = 0; x + 1 < ranges.size(); ++x) {
    const SentenceRange& s = ranges[x];
    const SentenceRange& t = ranges[x + 1];
    const std::size_t length = carried != 0 ? carried : s.size();
    if (ends_with_full_stop(prot, marks, s.last) && in(kClauseOpeners, key[t.first]) &&
        pause(t.first) < kClausePauseMs && length + t.size() <= kJoinedSentenceLimit) {
      const std::string& opener = key[t.first];
      // A verb right after "og" or "eller" shares the subject before it, so "og kjørte" joins
      // without a comma and "og jeg" with one. The ending "te" stands in for past-tense verbs that
      // are not listed.
      const bool verb_follows =
          t.first + 1 < n && (in(kFiniteVerbs, key[t.first + 1]) ||
                              (key[t.first + 1].size() > 1 && key[t.first + 1].ends_with("te")));
      punct[s.last] = (opener == "og" || opener == "eller") && verb_follows ? "" : ",";
      carried = length + t.size();
    } else {
      carried = t.size();
    }
  }
}

bool is_filler_span(std::span<const std::string> keys, std::span<const std::string> punct, std::size_t start,
                    std::size_t end) {
  // `end` is inclusive. A mark inside the span rules it out; the mark after its last word is
  // judged by the cases below.
  if (end < start || end >= keys.size() || end >= punct.size()) return false;
  for (std::size_t k = start; k < end; ++k)
    if (!punct[k].empty()) return false;
  static const std::vector<std::vector<std::string_view>> kPhrases = {
      {"liksom"},           {"typ"},          {"ikke", "sant"},
      {"vet", "du"},        {"skjønner", "du"}, {"forstår", "du"},
      {"hva", "heter", "det"}, {"på", "en", "måte"}, {"hva", "heter", "det", "igjen"},
      {"hva", "skal", "jeg", "si"}, {"ser", "du"}};
  static const std::vector<std::vector<std::string_view>> kOpeners = {{"ok"},     {"okei"},      {"okay"},
                                               {"altså"}, {"ok", "da"}, {"okei", "da"}};
  const bool phrase = std::any_of(kPhrases.begin(), kPhrases.end(), [&](const std::vector<std::string_view>& p) { return span_is(keys, start, end, p); });
  // Most of these phrases also have a literal meaning, so they count only when set off by commas
  // on both sides.
  const bool enclosed = phrase && start > 0 && punct[start - 1] == "," && punct[end] == ",";
  const bool opener = std::any_of(kOpeners.begin(), kOpeners.end(), [&](const std::vector<std::string_view>& p) { return span_is(keys, start, end, p); }) &&
                      start == 0 && (punct[end].empty() || punct[end] == ",");
  const bool liksom = span_is(keys, start, end, {"liksom"});
  // Without commas, the phrase must follow a listed verb that has a word of its own sentence
  // before it: in "det er liksom bra" start is 2 and "det" fills that place.
  const bool modal = (liksom || span_is(keys, start, end, {"på", "en", "måte"})) && start >= 2 &&
                     in(kModalWords, keys[start - 1]) && !has_any(punct[start - 2], ".!?") &&
                     punct[start - 1].empty() && punct[end].empty();
  // The pronoun and verb must not open the sentence: "fordi jeg tror liksom" counts, with start at
  // 3, but "jeg tror liksom" at the beginning does not.
  const bool opinion = liksom && start >= 3 && in(kOpinionPronouns, keys[start - 2]) &&
                       in(kOpinionClauseVerbs, keys[start - 1]) && continues_sentence(punct, start - 2) &&
                       punct[start - 2].empty() && punct[start - 1].empty() && punct[end].empty();
  return enclosed || opener || modal || opinion;
}

}  // namespace kvisl_text
