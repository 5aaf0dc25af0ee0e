// The verdict on every edit group of an alignment: which of the model's edits may stand.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "2_tools/polish/helhet/base.hpp"
#include "2_tools/polish/helhet/guard_fault.hpp"
#include "2_tools/polish/helhet/span_words.hpp"
#include "innebygd.hpp"
#include "2_tools/polish/helhet/salvage_context.hpp"
#include "2_tools/polish/punct/hesitation.hpp"
#include "base/unicode.hpp"
#include "word_lookup.hpp"
#include "word_tests.hpp"

namespace kvisl::helhet {
namespace {

using Words = std::vector<std::string>;

constexpr std::string_view kPronouns[] = {
    "vi",  "du",   "de",   "jeg", "meg", "min",  "oss",  "deg",   "din",   "han",    "ham",   "hun", "dem",
    "mitt", "mine", "vår", "ditt", "dine", "dere", "hans", "vårt", "våre", "deres", "henne", "hennes",
};

// Trimmed replacements try at most this many words off either end.
constexpr std::size_t kMaxTrim = 8;
constexpr double kTermSimilarity = 0.4;
constexpr double kLengthChangeSimilarity = 0.75;
// How far back a negation's second part looks for its first.
constexpr std::uint64_t kPartnerReach = 16;

EditVerdict accept_clean() { return {}; }
EditVerdict accept_near(std::uint64_t changes, double score) { return {std::nullopt, changes, score, true}; }
EditVerdict refuse(std::string_view reason) { return {reason, 0, 1.0, false}; }

bool any_negation(const Words& words) { return kvisl_text::count_negation_words(words) > 0; }

bool any_number(const Words& words) {
  return std::any_of(words.begin(), words.end(), [](const std::string& w) { return is_number_like(w); });
}

// Endings that inflect one stem: the present, past, perfect and infinitive of a verb, and the
// definite and plural forms of a noun.
constexpr std::string_view kEndings[] = {"", "e", "er", "et", "te", "de", "t", "r", "en", "ene", "a"};

bool is_ending(std::string_view tail) { return std::find(std::begin(kEndings), std::end(kEndings), tail) != std::end(kEndings); }

// The same stem with two different endings, a doubled consonant counted once (*kommer*, *kom*).
bool is_other_ending(std::string_view a, std::string_view b) {
  const std::string x = collapse_repeats(a);
  const std::string y = collapse_repeats(b);
  if (x == y) return false;
  std::size_t common = 0;
  while (common < x.size() && common < y.size() && x[common] == y[common]) ++common;
  if (common < 2) return false;
  for (std::size_t stem = common; stem >= 2; --stem) {
    if (is_ending(std::string_view(x).substr(stem)) && is_ending(std::string_view(y).substr(stem))) return true;
  }
  return false;
}

bool starts_sentence(const std::vector<std::string>& gaps, std::uint64_t index) {
  if (index == 0) return true;
  return checked_at(gaps, index - 1).find_first_of(".!?:\n") != std::string::npos;
}

// A name or place: a capital inside a sentence, or, at the start of one, a word of the built-in
// names, places and products, also where it is a common word as well («Hamar», «Sola», «Liv»).
bool capitalised_inside(const std::vector<WordToken>& words, const std::vector<std::string>& lower,
                        const std::vector<std::string>& gaps, std::uint64_t i) {
  if (!starts_uppercase(checked_at(words, i).text)) return false;
  return !starts_sentence(gaps, i) || kvisl_text::is_builtin_name(checked_at(lower, i));
}

std::u32string code_points(std::string_view word) {
  std::u32string out;
  for (std::size_t at = 0; at < word.size();) out += base::unicode::next_char(word, at);
  return out;
}

// The verbs whose tenses share neither a stem and an ending nor a changed vowel before a present
// in -r: the preterite-presents and «være».
constexpr std::string_view kIrregularVerbs[] = {
    "kan kunne kunnet", "vil ville villet", "skal skulle skullet", "må måtte måttet",
    "er var vært være", "vet visste visst vite",
};

// One form in the two written norms: the radical a-ending and the moderate -en or -et of the same
// stem (*uka*, *uken*; *kasta*, *kastet*), short words included.
bool is_written_norm_pair(std::string_view a, std::string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (a.size() < 3 || a.back() != 'a' || b.size() != a.size() + 1) return false;
  const std::string_view stem = a.substr(0, a.size() - 1);
  return b.starts_with(stem) && (b.ends_with("en") || b.ends_with("et"));
}

// One word in another inflection: a verb in another tense (a present in -r against a form with
// another vowel after the same onset, any prefix of a compound included: *flyr*, *fløy*; *forstår*,
// *forsto*; *forsvinner*, *forsvant*; or two forms of a verb that follows no pattern), or a verb or
// noun with another ending of its stem (*sender*, *sendte*; *bilen*, *bilene*). One form in its two
// written norms is no other inflection.
bool is_other_inflection(std::string_view a, std::string_view b) {
  if (a == b || is_written_norm_pair(a, b)) return false;
  if (is_other_ending(a, b)) return true;
  if (std::any_of(std::begin(kIrregularVerbs), std::end(kIrregularVerbs),
                  [&](std::string_view forms) { return word_in_list(forms, a) && word_in_list(forms, b); }))
    return true;
  const std::u32string x = code_points(a);
  const std::u32string y = code_points(b);
  std::size_t common = 0;
  while (common < x.size() && common < y.size() && x[common] == y[common]) ++common;
  if (common == 0 || is_vowel(x[common - 1]) || common == x.size() || common == y.size()) return false;
  if (!is_vowel(x[common]) || !is_vowel(y[common])) return false;
  const bool x_present = x.back() == U'r';
  const bool y_present = y.back() == U'r';
  return x_present != y_present;
}

// Whether a near-change verdict rests on a swap that must be backed by the hearing.
bool has_telling_swap(const WordAlignment& a, const EditGroup& group, const Words& d, const Words& m) {
  auto capital = [&](std::size_t k, bool answer_side) {
    if (answer_side)
      return k < group.model.size() && capitalised_inside(a.model_words, a.model_lower, a.model_gaps, group.model[k]);
    return k < group.dictated.size() &&
           capitalised_inside(a.dictated_words, a.dictated_lower, a.dictated_gaps, group.dictated[k]);
  };
  if (d.size() == m.size()) {
    for (std::size_t k = 0; k < d.size(); ++k) {
      const bool name = capital(k, false) || capital(k, true);
      // The a-ending swap is the written norm's, but not in a name («Sola», not «Solen»). A name
      // that is a common word as well is that word where only the start of a sentence gives it
      // its capital («Sola skinte», «Stranda var full»).
      const bool common_at_start = k < group.dictated.size() && starts_sentence(a.dictated_gaps, group.dictated[k]) &&
                                   !capital(k, true) && kvisl_text::is_builtin_name_and_word(d[k]);
      if (d[k] == m[k] || (is_a_ending_form(d[k], m[k]) && (!name || common_at_start))) continue;
      if (is_telling_swap(d[k], m[k], name)) return true;
    }
    return false;
  }
  // A length change: any word that only one side has.
  for (std::size_t k = 0; k < d.size(); ++k) {
    if (std::find(m.begin(), m.end(), d[k]) == m.end() && is_telling_swap(d[k], d[k], capital(k, false))) return true;
  }
  for (std::size_t k = 0; k < m.size(); ++k) {
    if (std::find(d.begin(), d.end(), m[k]) == d.end() && is_telling_swap(m[k], m[k], capital(k, true))) return true;
  }
  return false;
}


// One word is the other with a prefix that turns it into its opposite (*enig*, *uenig*;
// *fornøyd*, *misfornøyd*).
bool is_negated_form(std::string_view a, std::string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  for (std::string_view prefix : {"u", "mis"}) {
    if (b.size() == prefix.size() + a.size() && b.starts_with(prefix) && b.ends_with(a) &&
        base::unicode::char_count(a) >= 3)
      return true;
  }
  return false;
}

// What no hearing may back: a word turned into its opposite or a negation's second part lost, or
// the word after a number (what the number counts: its unit) swapped for another word or dropped.
std::optional<std::string_view> meaning_flip(const WordAlignment& a, const EditGroup& group, const Words& d,
                                             const Words& m) {
  for (const std::string& x : d)
    for (const std::string& y : m)
      if (is_negated_form(x, y)) return reasons::negation;
  const auto kept = [&](const std::string& word) {
    return std::any_of(m.begin(), m.end(), [&](const std::string& w) { return w == word || is_other_ending(word, w); });
  };
  // The word that makes a negation two-part (*verken … eller*) goes with the negation before it in
  // the sentence.
  for (std::uint64_t i : group.dictated) {
    const std::string& word = checked_at(a.dictated_lower, i);
    for (std::uint64_t j = i; j > 0 && i - j < kPartnerReach && !starts_sentence(a.dictated_gaps, j); --j) {
      if (kvisl_text::negation_partner(checked_at(a.dictated_lower, j - 1)) == word && !kept(word))
        return reasons::negation;
    }
  }
  // A compound split or joined is the same words.
  if (joined_form(d) == joined_form(m)) return std::nullopt;
  const std::vector<std::string>& lower = a.dictated_lower;
  for (std::uint64_t i : group.dictated) {
    const std::string& word = checked_at(lower, i);
    if (i == 0 || !is_number_like(checked_at(lower, i - 1)) || is_number_like(word) || is_hesitation_sound(word) ||
        word == "liksom" || word == "altså")
      continue;
    // A word said twice after the number keeps its unit in the other copy.
    if (i + 1 < lower.size() && lower[i + 1] == word) continue;
    if (!kept(word)) return reasons::unit_changed;
  }
  return std::nullopt;
}

EditVerdict classify_term_phrase(const Words& d, const Words& m, const TermIndex& terms) {
  bool heard = false;
  if (auto it = terms.terms_by_heard_words.find(d); it != terms.terms_by_heard_words.end()) {
    heard = it->second.contains(m);
  }
  if (number_tokens(d) != number_tokens(m) && !heard) return refuse(reasons::number_changed);
  if (heard) return accept_clean();
  double s = std::max(levenshtein_ratio(joined_form(d), joined_form(m)), phrase_similarity(d, m));
  return s >= kTermSimilarity ? accept_clean() : refuse(reasons::changed_term);
}

EditVerdict classify_equal_counts(const Words& d, const Words& m, const TermIndex& terms) {
  std::optional<std::string_view> failure;
  std::uint64_t changes = 0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    const std::string& a = d[i];
    const std::string& b = m[i];
    std::optional<std::string_view> fails;
    if (is_number_like(a) || is_number_like(b)) {
      fails = reasons::number_changed;
    } else if (is_negation(a) || is_negation(b)) {
      fails = reasons::negation;
    } else if (terms.term_words.contains(b)) {
      if (std::max(levenshtein_ratio(a, b), word_similarity(a, b)) < kTermSimilarity) fails = reasons::changed;
    } else if (is_a_ending_form(a, b) || sounds_close(a, b)) {
      ++changes;
    } else {
      fails = reasons::changed;
    }
    if (fails && !failure) failure = fails;
  }
  if (failure) return refuse(*failure);
  if (changes == 0) return accept_clean();
  double score = 1.0;
  for (std::size_t i = 0; i < d.size(); ++i) score = std::min(score, word_similarity(d[i], m[i]));
  return accept_near(changes, score);
}

Words slice(const Words& words, std::size_t from, std::size_t to) {
  return Words(words.begin() + static_cast<std::ptrdiff_t>(from), words.begin() + static_cast<std::ptrdiff_t>(to));
}

EditVerdict plain_group_verdict(WordAlignment& alignment, const EditGroup& group, const Words& d, const Words& m,
                                const TermIndex& terms);

EditVerdict group_verdict(WordAlignment& alignment, const EditGroup& group, const TermIndex& terms,
                          const HearingBackedPairs& hearing_backed_pairs) {
  Words d;
  Words m;
  for (std::uint64_t i : group.dictated) d.push_back(checked_at(alignment.dictated_lower, i));
  for (std::uint64_t i : group.model) m.push_back(checked_at(alignment.model_lower, i));

  if (const auto flip = meaning_flip(alignment, group, d, m)) return refuse(*flip);
  // The hearing backs a swap of words, never a negation it drops or adds.
  if (!hearing_backed_pairs.empty() && hearing_backed_pairs.contains({d, m}) && kvisl_text::count_negation_words(d) == kvisl_text::count_negation_words(m))
    return accept_clean();
  EditVerdict verdict = plain_group_verdict(alignment, group, d, m, terms);
  if (!verdict.accepted || verdict.changes == 0) return verdict;
  if (hearing_backed_pairs.contradicted.contains({d, m})) return refuse(reasons::hearing_contradicts);
  if (has_telling_swap(alignment, group, d, m)) return refuse(reasons::sound_swap);
  return verdict;
}

EditVerdict plain_group_verdict(WordAlignment& alignment, const EditGroup& group, const Words& d, const Words& m,
                                const TermIndex& terms) {
  if (pronoun_swapped(d, m)) return refuse(reasons::pronoun_changed);
  if (d.empty()) return refuse(reasons::words_added);
  const std::uint64_t first = group.dictated.front();
  const std::uint64_t last = group.dictated.back() + 1;
  if (m.empty()) {
    SpanVerdict span = judge_removed_span(alignment.context, first, last, false);
    return span.accepted ? accept_clean() : refuse(span.reason);
  }
  // A piece of an abbreviation changed («f.o.m.» to «f.i m.») is a changed word of its own: the
  // dots around it would read as sentence ends.
  if (std::any_of(group.dictated.begin(), group.dictated.end(), [&](std::uint64_t i) {
        return is_abbreviation_at(alignment.dictated_lower, alignment.dictated_gaps, i);
      }))
    return refuse(reasons::changed);
  EditVerdict verdict = classify_replacement(d, m, terms);
  if (verdict.accepted || m.size() >= d.size()) return verdict;

  // A shorter replacement with dropped words at one end; the shortest trim wins, front first.
  const std::size_t n = d.size();
  for (std::size_t trim = 1; trim <= std::min(n - 1, kMaxTrim); ++trim) {
    EditVerdict front = classify_replacement(slice(d, trim, n), m, terms);
    if (front.accepted && judge_removed_span(alignment.context, first, first + trim, false).accepted) return front;
    EditVerdict back = classify_replacement(slice(d, 0, n - trim), m, terms);
    if (back.accepted && judge_removed_span(alignment.context, last - trim, last, false).accepted) return back;
  }
  return verdict;
}

}  // namespace

bool is_a_ending_form(const std::string& a, const std::string& b) {
  if (base::unicode::char_count(a) < 4 || a.back() != 'a') return false;
  std::string_view stem(a.data(), a.size() - 1);
  for (std::string_view suffix : {"et", "en", "er"}) {
    if (b.size() == stem.size() + suffix.size() && b.starts_with(stem) && b.ends_with(suffix)) return true;
  }
  return false;
}

bool is_telling_swap(std::string_view dictated_lower, std::string_view answer_lower, bool capitalised) {
  if (capitalised) return true;
  for (std::string_view w : {dictated_lower, answer_lower}) {
    if (kvisl_text::is_calendar_word(w) || is_number_word(w)) return true;
  }
  // The infinitive marker lost to the conjunction; the other way round is the model's usual and
  // rightful fix of a hearing, left to the budget.
  const bool infinitive_lost = dictated_lower == "å" && answer_lower == "og";
  return infinitive_lost || is_other_inflection(dictated_lower, answer_lower);
}

std::set<std::string> pronoun_set(const std::vector<std::string>& words) {
  std::set<std::string> out;
  for (const std::string& w : words) {
    std::string lower = base::unicode::to_lower(w);
    if (std::find(std::begin(kPronouns), std::end(kPronouns), lower) != std::end(kPronouns)) out.insert(lower);
  }
  return out;
}

bool pronoun_swapped(const std::vector<std::string>& dictated, const std::vector<std::string>& answer) {
  std::set<std::string> q = pronoun_set(answer);
  return !q.empty() && pronoun_set(dictated) != q;
}

std::string joined_form(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (w[i] == '\'' || w[i] == '-') continue;
      if (w.compare(i, 3, "\xE2\x80\x99") == 0) {
        i += 2;
        continue;
      }
      out.push_back(w[i]);
    }
  }
  return out;
}

std::vector<std::string> number_tokens(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  std::copy_if(words.begin(), words.end(), std::back_inserter(out), [](const std::string& w) { return is_number_like(w); });
  std::sort(out.begin(), out.end());
  return out;
}

EditVerdict classify_replacement(const std::vector<std::string>& dictated, const std::vector<std::string>& answer,
                                 const TermIndex& terms) {
  const std::size_t nd = dictated.size();
  const std::size_t nm = answer.size();
  if (nd == 0) return refuse(reasons::words_added);
  if (nm <= nd && joined_form(dictated) == joined_form(answer)) return accept_clean();
  if (any_negation(dictated) || any_negation(answer)) return refuse(reasons::negation);
  if (terms.term_by_words.contains(answer)) return classify_term_phrase(dictated, answer, terms);
  if (nd == nm) return classify_equal_counts(dictated, answer, terms);
  if (any_number(dictated) || any_number(answer)) return refuse(reasons::number_changed);
  if ((nd > nm ? nd - nm : nm - nd) == 1) {
    double s = phrase_similarity(dictated, answer);
    if (s >= kLengthChangeSimilarity) return accept_near(1, s);
  }
  return refuse(nm < nd ? reasons::dropped : reasons::inserted);
}

std::vector<EditVerdict> edit_verdicts(WordAlignment& alignment, const TermIndex& terms,
                                       const HearingBackedPairs& hearing_backed_pairs) {
  std::vector<EditVerdict> out;
  out.reserve(alignment.groups.size());
  for (const EditGroup& group : alignment.groups) {
    out.push_back(group_verdict(alignment, group, terms, hearing_backed_pairs));
  }
  return out;
}

}  // namespace kvisl::helhet
