/*
 * Reduces short texts to sets of rough word stems and compares texts by the stems they share.
 * Cleaned words pass the stop list and a length test, lose at most one ending and are cut to a
 * fixed length. The comparisons rest on two such sets and the size of their intersection, while
 * the decision and main clause tests work on the raw text. No set is cached, so functions that
 * take text build theirs anew on each call.
 */
#include "2_tools/referat/stems.hpp"

#include <algorithm>
#include <array>

#include "2_tools/referat/patterns.hpp"
#include "2_tools/referat/quote_check.hpp"
#include "base/unicode.hpp"

namespace kvisl::referat {

namespace {

// 120 entries; "sitt" stands twice in the list as the rules give it.
constexpr std::array<std::string_view, 120> kStopWords{
    "og",      "i",         "på",      "at",       "det",      "er",          "som",    "en",     "et",
    "ei",      "til",       "for",     "med",      "av",       "om",          "skal",   "blir",   "ble",
    "bli",     "har",       "hadde",   "de",       "den",      "dem",         "vi",     "oss",    "jeg",
    "meg",     "du",        "deg",     "han",      "hun",      "seg",         "sin",    "sitt",   "sine",
    "man",     "kan",       "må",      "vil",      "var",      "være",        "vært",   "ikke",   "så",
    "da",      "nå",        "men",     "eller",    "også",     "bare",        "fra",    "etter",  "før",
    "over",    "under",     "ut",      "inn",      "opp",      "ned",         "hva",    "hvem",   "hvor",
    "når",     "hvis",      "møtet",   "møte",     "enige",    "enig",        "bestemt", "besluttet", "vedtatt",
    "avtalt",  "går",       "gjør",    "tar",      "får",      "sier",        "mener",  "alle",   "noe",
    "noen",    "mer",       "mye",     "litt",     "helt",     "veldig",      "jo",     "vel",    "nok",
    "dette",   "disse",     "denne",   "sånn",     "slik",     "ja",          "nei",    "ok",     "greit",
    "bra",     "fint",      "der",     "her",      "hele",     "sammen",      "ett",    "én",     "sitt",
    "deres",   "vår",       "våre",    "enighet",  "tok",      "tatt",        "valgt",  "valgte", "bestemte",
    "vedtok",  "beslutning", "beslutninger"};

// Tried in this order; the first that fits and leaves more than three characters is cut.
constexpr std::array<std::string_view, 9> kEndings{"ene", "ane", "et", "en", "er", "es", "ar", "a", "e"};

constexpr std::size_t kFewestCharacters = 3;
// The strict limit protects short roots: «huset» would keep only three characters without «et» and
// stays whole, while «planene» loses «ene» and «planen» loses «en», so both become «plan».
constexpr std::size_t kLeftAfterEnding = 3;  // more than this must be left
constexpr std::size_t kStemCharacters = 6;

bool is_stop_word(std::string_view w) {
  return std::find(kStopWords.begin(), kStopWords.end(), w) != kStopWords.end();
}

bool all_ascii_digits(std::string_view w) {
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string stem_of(std::string_view word) {
  const std::size_t chars = base::unicode::char_count(word);
  // The subtraction below cannot wrap under zero: it is reached only when the word ends with the
  // ending, and so has at least as many characters.
  for (std::string_view ending : kEndings) {
    // The endings are ASCII, so their bytes are their characters.
    if (word.ends_with(ending) && chars - ending.size() > kLeftAfterEnding) {
      word.remove_suffix(ending.size());
      break;
    }
  }
  // Cut by characters and not bytes, so that a letter such as «ø» is not split. «budsjettet» loses
  // «et», «budsjetter» loses «er», and both end as «budsje».
  return std::string(base::unicode::truncate_chars(word, kStemCharacters));
}

StemSet section_bag(const Seksjon& section) {
  StemSet bag = stem_set(section.tittel);
  for (const Linje& line : section.punkter) bag.merge(stem_set(line.tekst));
  return bag;
}

}  // namespace

StemSet stem_set(std::string_view text) {
  StemSet stems;
  for (const std::string& word : cleaned_words(text)) {
    if (is_stop_word(word)) continue;
    // Digits are taken before the length test and do not reach stem_of, so «12» counts although it
    // is short, and a long number is kept in full.
    const bool digits = all_ascii_digits(word);
    if (digits) {
      stems.insert(word);
      continue;
    }
    if (base::unicode::char_count(word) < kFewestCharacters) continue;
    stems.insert(stem_of(word));
  }
  return stems;
}

std::size_t overlap_count(const StemSet& a, const StemSet& b) {
  const StemSet& smaller = a.size() <= b.size() ? a : b;
  const StemSet& other = a.size() <= b.size() ? b : a;
  std::size_t n = 0;
  for (const std::string& s : smaller) n += other.count(s);
  return n;
}

StemOverlap stem_overlap(const StemSet& a, const StemSet& b) {
  // Without this, a text of nothing but stop words would lead to a division by zero.
  if (a.empty() || b.empty()) return {};
  const std::size_t count = overlap_count(a, b);
  return {count, static_cast<double>(count) / static_cast<double>(std::min(a.size(), b.size()))};
}

bool shares_a_stem(std::string_view a, std::string_view b) {
  const StemSet sa = stem_set(a);
  if (sa.empty()) return false;
  const StemSet sb = stem_set(b);
  return !sb.empty() && overlap_count(sa, sb) > 0;
}

bool near_duplicate_text(std::string_view a, std::string_view b) {
  const StemOverlap o = stem_overlap(stem_set(a), stem_set(b));
  // Both limits matter: two equal sets of two stems reach ratio 1.0 but share too few, and 3
  // shared of 5 gives only 0.6, while 3 of 4 gives 0.75 and passes.
  return o.count > 2 && o.ratio >= 0.7;
}

bool is_decision_statement(std::string_view text) {
  const std::string without_relatives = pattern(Pattern::decision_relative).replace_all(text, " ");
  return matches(Pattern::decision_marker, without_relatives);
}

// The result is a view into the argument, so it must not outlive that text.
std::string_view head_before_at(std::string_view text) {
  const std::size_t at = text.find(" at ");
  return at == std::string_view::npos ? text : text.substr(0, at);
}

SectionNeighbours section_neighbours(const std::vector<Seksjon>& sections, std::size_t i) {
  SectionNeighbours n;
  if (i >= sections.size()) return n;
  const StemSet bag = section_bag(sections[i]);
  const auto similarity = [&](std::size_t j) { return stem_overlap(bag, section_bag(sections[j])).ratio; };
  // The flag tells a missing neighbour from one that shares no stem, since the ratio is 0.0 in
  // both cases.
  if (i > 0) n.has_previous = true, n.previous_ratio = similarity(i - 1);
  if (i + 1 < sections.size()) n.has_next = true, n.next_ratio = similarity(i + 1);
  return n;
}

}  // namespace kvisl::referat
