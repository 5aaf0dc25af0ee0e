/*
 * Sorts Norwegian words into classes, pulls the words that count out of a dictated range, and
 * compares two word sequences. The class tests build on each other: a content word is what remains
 * once the closed lists, hesitation sounds and negations are ruled out. The range functions share
 * one filter, which also checks the bounds, so they agree on which words count. The comparisons
 * rest on the content test and the spelling test. Nothing here keeps state, and the context is
 * only read.
 */
#include "2_tools/polish/helhet/span_words.hpp"

#include <algorithm>
#include <iterator>

#include "2_tools/polish/helhet/guard_fault.hpp"
#include "2_tools/polish/punct/hesitation.hpp"
#include "base/unicode.hpp"
#include "word_tests.hpp"

namespace kvisl::helhet {
namespace {

template <std::size_t N>
bool one_of(const std::string_view (&set)[N], std::string_view word) {
  return std::find(std::begin(set), std::end(set), word) != std::end(set);
}

}  // namespace

bool contains_word(const std::vector<std::string_view>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool is_closed_class_word(std::string_view word) {
  using namespace word_lists;
  for (std::string_view list : {aux_words, pron_words, det_words, konj_words, prep_words, adv_words}) {
    if (word_in_list(list, word)) return true;
  }
  return false;
}

bool is_negation(std::string_view word) { return kvisl_text::is_negation_word(word); }
bool is_marker_word(std::string_view word) { return one_of(kMarkerWords, word); }
bool is_number_word(std::string_view word) { return is_number_like(word) || word == "ett"; }

// Numbers are not ruled out here, so a digit or number word outside the closed lists counts as
// content.
bool is_content_word(std::string_view word) {
  return !is_closed_class_word(word) && !is_hesitation_sound(word) && !is_negation(word);
}

bool is_marker_pair(std::string_view first, std::string_view second) {
  return (first == "jeg" && second == "mener") || (first == "nei" && second == "vent");
}

std::optional<std::string_view> word_class(std::optional<std::string_view> word) {
  using namespace word_lists;
  if (!word) return std::nullopt;
  // Tested before the lists, so a word that passes as a number is "num" even if a list holds it
  // too.
  if (is_number_word(*word)) return "num";
  const std::pair<std::string_view, std::string_view> classes[] = {
      {aux_words, "aux"},   {pron_words, "pron"}, {det_words, "det"},
      {konj_words, "konj"}, {prep_words, "prep"}, {adv_words, "adv"},
  };
  for (const auto& [list, tag] : classes) {
    if (word_in_list(list, *word)) return tag;
  }
  // Wider than is_content_word: a negation or hesitation sound found on no list also ends up here.
  return "innhold";
}

std::vector<std::uint64_t> span_word_indexes(const GuardContext& ctx, std::uint64_t from, std::uint64_t to,
                                             bool skip_liksom) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = from; i < to; ++i) {
    // The bounds check comes before the skips, so an index past the end faults whatever the
    // filters say. An empty range, from >= to, checks nothing and gives an empty result.
    const std::string& w = checked_at(ctx.dictated_lower, i);
    if (is_hesitation_sound(w) || ctx.fragment_words.contains(i)) continue;
    if (skip_liksom && w == "liksom") continue;
    out.push_back(i);
  }
  return out;
}

// The views point into ctx.dictated_lower and dangle once its strings are changed or destroyed;
// span_word_copies gives words that outlive them.
std::vector<std::string_view> span_words(const GuardContext& ctx, std::uint64_t from, std::uint64_t to,
                                         bool skip_liksom) {
  std::vector<std::string_view> out;
  for (std::uint64_t i : span_word_indexes(ctx, from, to, skip_liksom)) out.emplace_back(ctx.dictated_lower[i]);
  return out;
}

std::vector<std::string> span_word_copies(const GuardContext& ctx, std::uint64_t from, std::uint64_t to,
                                          bool skip_liksom) {
  std::vector<std::string> out;
  for (std::uint64_t i : span_word_indexes(ctx, from, to, skip_liksom)) out.push_back(ctx.dictated_lower[i]);
  return out;
}

// Unlike the span functions, running off the end is no fault: the result is just shorter than n,
// or empty. Hesitation sounds stay in unless `skip` catches them.
std::vector<std::string> next_words_after(const GuardContext& ctx, std::uint64_t start, std::size_t n,
                                          const std::function<bool(std::string_view)>& skip) {
  std::vector<std::string> out;
  for (std::uint64_t i = start; i < ctx.dictated_lower.size() && out.size() < n; ++i) {
    const std::string& w = ctx.dictated_lower[i];
    if (skip(w) || ctx.fragment_words.contains(i)) continue;
    out.push_back(w);
  }
  return out;
}

std::vector<std::string_view> content_words(const std::vector<std::string_view>& words) {
  std::vector<std::string_view> out;
  std::copy_if(words.begin(), words.end(), std::back_inserter(out), is_content_word);
  return out;
}

// A word of x may stand anywhere in y when spelled the same, but a respelling is looked for only
// at the same position. With x = {"rødt", "hus"} and y = {"rødt"}, "hus" at position 1 has no
// counterpart, so the result is true.
bool has_new_content_word(const std::vector<std::string_view>& x, const std::vector<std::string_view>& y) {
  for (std::size_t p = 0; p < x.size(); ++p) {
    std::string_view w = x[p];
    if (!is_content_word(w) || contains_word(y, w)) continue;
    if ((w == "evt" && contains_word(y, "eventuelt")) || (w == "ca" && contains_word(y, "cirka"))) continue;
    if (p >= y.size()) return true;
    if (!is_spelling_variant(w, y[p])) return true;
  }
  return false;
}

bool shares_early_word(const std::vector<std::string_view>& x, const std::vector<std::string_view>& y) {
  // The min keeps the end iterator inside y when it has fewer than three words; an empty y gives
  // false.
  std::vector<std::string_view> early(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, y.size())));
  return std::any_of(x.begin(), x.end(), [&](std::string_view w) { return contains_word(early, w); });
}

// Not symmetric: the closed-class, negation and hyphen tests look at a alone, and the prefix rules
// apply only when a is the shorter word. Swapping the arguments can change the answer.
bool is_spelling_variant(std::string_view a, std::string_view b) {
  if (is_closed_class_word(a)) return false;
  // Numbers are never respellings of each other, so has_new_content_word reports a changed number
  // as new.
  if (is_number_word(a) || is_number_word(b)) return false;
  if (is_negation(a)) return false;
  std::size_t a_chars = base::unicode::char_count(a);
  if (a_chars < base::unicode::char_count(b)) {
    // A longer b that starts with a is settled here, without the sound test. "bil" to "bilen"
    // leaves "en", a listed ending, so it is refused; "bil" to "bilvask" leaves "vask" and is
    // accepted.
    if (b.starts_with(a)) return !word_in_list(word_lists::inflection_endings, b.substr(a.size()));
    std::size_t shared = common_prefix_chars(a, b);
    // At least four shared characters are needed, and the 60 % share raises that for longer words:
    // with seven characters in a, 4.2 means five.
    if (shared > 3 && static_cast<double>(shared) >= 0.6 * static_cast<double>(a_chars)) return true;
  }
  if (std::size_t hyphen = a.find('-'); hyphen != std::string_view::npos) {
    // Accepts a dropped hyphen ending: "tv-en" against "tv" compares the part before the first
    // hyphen.
    if (b == a.substr(0, hyphen)) return true;
  }
  return sounds_close(a, b);
}

}  // namespace kvisl::helhet
