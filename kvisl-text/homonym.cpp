/*
 * Decides from the words around one ordinary word whether it stands there as a program's name.
 * homonym_context_allows wraps the context in Neighbours, which reads words by their distance from
 * the tested one, and then tries a series of patterns built on the word tables. The first pattern
 * that fits answers true, and used_as_program has the last say. A lookup by distance gives nothing
 * as soon as anything but one space lies between, so a pattern built on it needs an unbroken run
 * of words.
 */
#include "homonym.hpp"

#include <algorithm>
#include <optional>

#include "near.hpp"
#include "text_chars.hpp"
#include "base/unicode.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

using HomonymList = std::span<const std::string_view>;

// The entries of all these tables are in lower case, since in() compares them exactly with words
// that lower() has converted.
constexpr std::string_view kComparisonWords[] = {"vs", "mot", "imot", "eller", "versus", "kontra"};
constexpr std::string_view kPossessives[] = {"sin", "sitt", "sine"};
constexpr std::string_view kClauseOpeningWords[] = {"i",    "på",     "med",  "til",  "av",      "om",   "for",   "fra",
                                      "hos",  "ved",    "bak",  "etter", "før",    "under", "over", "uten",
                                      "gjennom", "blant", "at", "som",  "hvis",    "når",  "fordi", "siden",
                                      "mellom", "ifølge", "hva", "hvor", "kanskje"};
constexpr std::string_view kTestVerbs[] = {"test",       "teste",       "testa",       "testet",       "tester",     "testar",
                             "måle",       "målt",        "måler",       "kjøre",        "kjørt",      "kjører",
                             "kjørte",     "prøve",       "prøvd",       "prøver",       "prøvde",     "sammenlign",
                             "sammenligne", "sammenligna", "sammenlignet", "sammenligner", "sammenlignar"};
constexpr std::string_view kControlVerbs[] = {"lukk",    "lukke",     "åpne",      "restart",     "restarte",
                                "avslutt", "avslutte",  "oppdater",  "oppdatere",   "installer",
                                "installere", "avinstaller", "avinstallere"};
// Words that may stand before a control verb, as in "du må lukke", and still let the verb count as
// opening its clause.
constexpr std::string_view kVerbMarkers[] = {"å",    "du",   "og",    "kan",   "vil",   "må",    "så",
                               "skal", "bør",  "bare",  "husk",  "glem",  "ikke",  "kunne",
                               "ville", "burde", "snart", "prøv", "skulle", "først", "gidder"};
constexpr std::string_view kFollowUpAdverbs[] = {"nå", "så", "først", "igjen"};
constexpr std::string_view kVerbsAfterComparedTerm[] = {"er",     "var",    "har",    "kan",    "vil",    "mot",
                                          "skal",   "vant",   "taper",  "tapte",  "feiler", "sliter",
                                          "funker", "vinner", "versus", "fungerer"};
constexpr std::string_view kQuestionOpeners[] = {"om", "hvor", "enten", "både", "mellom", "hvordan"};
constexpr std::string_view kReportingWords[] = {"at",    "som",   "ser",   "tror",  "hvis",   "når",
                                  "synes", "mener", "fordi", "siden", "tenker", "merker"};
constexpr std::string_view kCopulas[] = {"er", "var", "ble", "blir"};
constexpr std::string_view kProductNouns[] = {"program",    "produkt",    "verktøy",   "tjeneste",    "produktet",
                                "tjenesten",  "programmet", "verktøyet", "programvare", "programvaren"};
// Each of these ends the search for a product noun after a copula: "er kjent for" stops at "for".
constexpr std::string_view kStopWords[] = {"i",   "av", "om",  "og",  "at",  "på",  "for",  "med",
                             "til", "fra", "enn", "som", "men", "når", "hvis", "eller"};
constexpr std::string_view kWritingVerbs[] = {"skrev", "skriver"};
constexpr std::string_view kFailureVerbs[] = {"tolker", "krasjer", "krasjet", "krasjar", "hallusinerer", "hallusinerte",
                                "transkriberer"};
// Subjects that come after the verb when another word opens the sentence: in "tydelig skrev du" it
// is "du" who writes, not a program.
constexpr std::string_view kHomonymSubjectPronouns[] = {"du", "vi", "de", "dere", "jeg", "han", "hun", "man"};
constexpr std::string_view kObjectPronouns[] = {"du", "vi", "de", "dere", "jeg", "han", "hun", "man", "den", "det", "meg", "deg"};
constexpr std::string_view kTranscribingVerbs[] = {"transkribere", "gjenkjenne", "tolke"};
constexpr std::string_view kUseVerbs[] = {"bruk",   "bruke",    "bruker",    "brukte",    "brukt",      "brukar",    "lage",
                            "laga",   "lagd",     "laget",     "lager",     "prøv",       "prøve",     "prøvd",
                            "prøvde", "anbefale", "anbefalt",  "anbefaler", "anbefalte",  "installert", "installerte"};
// These count only with "ned" after them, as in "last ned".
constexpr std::string_view kDownloadVerbs[] = {"last", "laste", "lasta", "lastet"};
constexpr std::string_view kUseAdverbs[] = {"nå", "igjen", "også", "daglig", "fortsatt"};
constexpr std::string_view kTimesAfterI[] = {"dag", "går", "kveld", "morges", "helgen"};
constexpr std::string_view kTimesAfterHver[] = {"dag", "uke", "gang", "kveld", "morgen"};

// A missing neighbour is in no list, so callers may pass the results of previous() and next()
// unchecked.
bool in(HomonymList list, const std::optional<std::string>& word) {
  return word && std::ranges::find(list, std::string_view(*word)) != list.end();
}

// Positions are indexes into the context's words, and i_ is the word under test. lower, gap and
// the tests built on gap check no range: the caller has to know that the word exists, and for a
// gap the word after it too.
class Neighbours {
 public:
  explicit Neighbours(const HomonymContext& c) : c_(c), i_(c.index), n_(c.words.size()) {}

  std::string lower(std::size_t k) const {
    return uni::to_lower(c_.text.substr(c_.words[k].start, c_.words[k].end - c_.words[k].start));
  }
  // The text between word k and word k + 1.
  std::string_view gap(std::size_t k) const {
    return c_.text.substr(c_.words[k].end, c_.words[k + 1].start - c_.words[k].end);
  }
  bool single_space(std::size_t k) const { return gap(k) == " "; }
  bool sentence_break(std::size_t k) const { return gap(k).find_first_of("\n!.:;?") != std::string_view::npos; }
  bool clause_break(std::size_t k) const { return gap(k).find_first_of("\n!.:;?,") != std::string_view::npos; }

  // Word i - k, when only single spaces lie between it and the word under test.
  std::optional<std::string> previous(std::size_t k) const {
    // Tested before the subtraction, which would wrap round in an unsigned index.
    if (i_ < k) return std::nullopt;
    for (std::size_t g = i_ - k; g < i_; ++g)
      if (!single_space(g)) return std::nullopt;
    return lower(i_ - k);
  }
  std::optional<std::string> next(std::size_t k) const {
    if (i_ + k >= n_) return std::nullopt;
    // For k = 2 both gaps on the way are tested, so in "tydelig, er det" next(2) gives nothing,
    // just as next(1) does.
    for (std::size_t g = i_; g < i_ + k; ++g)
      if (!single_space(g)) return std::nullopt;
    return lower(i_ + k);
  }

  // Spaces and closing quotes are skipped in any mixture, which is why the round starts again
  // after each hit: a word followed by "» ." ends its clause. The end of the text counts as an end
  // too.
  bool clause_ends_after(std::size_t j) const {
    std::string_view rest = c_.text.substr(c_.words[j].end);
    for (bool skipped = true; skipped;) {
      skipped = false;
      for (std::string_view skip : {" ", "\"", "»", "”"}) {
        if (rest.starts_with(skip)) {
          rest.remove_prefix(skip.size());
          skipped = true;
        }
      }
    }
    return rest.empty() || std::string_view("!,.;?:)\n").find(rest.front()) != std::string_view::npos;
  }

  // The bound is tested here, so a pattern may ask about i + 2 without knowing that it exists. A
  // name of fewer than four characters does not count as a term.
  bool term_at(std::size_t j) const {
    if (j >= n_) return false;
    const std::string word = lower(j);
    return uni::char_count(word) >= 4 && std::ranges::find(c_.capital_words, word) != c_.capital_words.end();
  }
  // Looks at the word alone; the gaps in front of it are for the caller to test.
  bool product_after_next() const {
    if (i_ + 2 >= n_) return false;
    return term_at(i_ + 2) || std::ranges::find(FLOW_PRODUCT_FORMS, std::string_view(lower(i_ + 2))) !=
                                  FLOW_PRODUCT_FORMS.end();
  }

  std::size_t i() const { return i_; }
  std::size_t size() const { return n_; }

 private:
  // A reference, so the context must outlive this object.
  const HomonymContext& c_;
  std::size_t i_;
  std::size_t n_;
};

bool is_product_noun(const std::optional<std::string>& word) {
  // The endings let compounds through, so "skriveappen" counts by its last part.
  return word && (in(kProductNouns, word) || word->ends_with("app") || word->ends_with("appen"));
}

// Rule 7: the words after the word under test state something about a program.
bool states_about_program(const Neighbours& nb) {
  const auto n1 = nb.next(1);
  if (!n1) return false;
  const auto n2 = nb.next(2);
  if (in(kCopulas, n1)) {
    // In "tydelig er et godt verktøy" the words at 2 and 3 are passed and the one at 4 answers
    // true. A stop word, a break or the end of the text before that answers false.
    for (std::size_t k = 2; k <= 6; ++k) {
      const auto word = nb.next(k);
      if (!word || in(kStopWords, word)) return false;
      if (is_product_noun(word)) return true;
    }
    return false;
  }
  if (in(kWritingVerbs, n1)) return n2 && !in(kHomonymSubjectPronouns, n2);
  // Here nothing needs to follow the verb: "tydelig krasjer" is accepted, while "tydelig tolker
  // du" is not. The writing verbs above do need a word after them.
  if (in(kFailureVerbs, n1)) return !n2 || !in(kObjectPronouns, n2);
  // An absent neighbour equals no string, so the chain simply fails where the text ends.
  if (*n1 == "sliter") return n2 == "med" && nb.next(3) == "å" && in(kTranscribingVerbs, nb.next(4));
  if (*n1 == "lærer") return n2 == "av";
  return false;
}

// Rule 8: a verb of use before the word.
bool used_as_program(const Neighbours& nb) {
  const auto p1 = nb.previous(1);
  if (!p1) return false;
  if (!in(kUseVerbs, p1) && !(*p1 == "ned" && in(kDownloadVerbs, nb.previous(2)))) return false;
  const std::size_t i = nb.i();
  if (nb.clause_ends_after(i)) return true;
  const auto n1 = nb.next(1);
  // Finding n1 in the list proves that word i + 1 exists, which clause_ends_after relies on.
  if (in(kUseAdverbs, n1) && nb.clause_ends_after(i + 1)) return true;
  if (n1 == "i" && in(kTimesAfterI, nb.next(2))) return true;
  return n1 == "hver" && in(kTimesAfterHver, nb.next(2));
}

}  // namespace

// Each pattern either answers true or leaves the word to the next one, so a pattern added here can
// let more through but cannot take back an earlier answer. The comparison patterns accept a listed
// term one or two words before the comparison word, or directly after it.
bool homonym_context_allows(const HomonymContext& context) {
  if (context.index >= context.words.size()) return false;
  // Built after the range test, since the lookups rely on a valid index.
  const Neighbours nb(context);
  const std::size_t i = nb.i();
  const auto p1 = nb.previous(1);
  const auto n1 = nb.next(1);
  // Kept as written, because the capital test below needs the case that lower() removes.
  const std::string_view w = context.text.substr(context.words[i].start, context.words[i].end - context.words[i].start);

  // A capitalised name after a comparison word, at the end of its clause.
  std::size_t at = 0;
  if (!w.empty() && uni::is_uppercase(uni::next_char(w, at)) && in(kComparisonWords, p1) && nb.clause_ends_after(i))
    return true;

  bool skip_to_comparisons = false;
  // A possessive after the word, which opens its clause.
  if (in(kPossessives, n1)) {
    // The test for i == 0 must come first, as i - 1 would wrap round.
    if (i == 0 || nb.clause_break(i - 1)) return true;
    if (!p1) skip_to_comparisons = true;
    else if (in(kClauseOpeningWords, p1)) return true;
  }

  // A verb that takes a program as its object.
  if (!skip_to_comparisons && p1) {
    // product_after_next() has shown that word i + 2 exists before the gap in front of it is read.
    // The gap before word i + 1 is covered by n1 in the conditions below.
    const bool product_next = nb.product_after_next() && nb.single_space(i + 1);
    if (in(kTestVerbs, p1)) {
      // "eller" is in the comparison table but does not count after a test verb.
      if (n1 && *n1 != "eller" && in(kComparisonWords, n1) && product_next) return true;
      if (p1->starts_with("sammenlign") && n1 == "med" && product_next) return true;
    } else if (in(kControlVerbs, p1)) {
      // True when the verb is the first word of the text (i == 1), follows a clause break, or
      // follows a marker, as in "må lukke tydelig". The test i >= 2 keeps i - 2 from wrapping
      // round.
      const bool opens_clause =
          i == 1 || (i >= 2 && (nb.clause_break(i - 2) || (nb.single_space(i - 2) && in(kVerbMarkers, std::optional(nb.lower(i - 2))))));
      if (opens_clause && (nb.clause_ends_after(i) || (in(kFollowUpAdverbs, n1) && nb.clause_ends_after(i + 1))))
        return true;
    }
  }

  // Compared with a listed term before it.
  if (p1 && nb.previous(2) && (in(kComparisonWords, p1) || *p1 == "og") &&
      (nb.term_at(i - 2) || (i >= 3 && nb.single_space(i - 3) && nb.term_at(i - 3))) &&
      (nb.clause_ends_after(i) || in(kVerbsAfterComparedTerm, n1)))
    return true;

  // Compared with a listed term after it, at the start of a sentence or a question.
  if (in(kComparisonWords, n1) && nb.term_at(i + 2) && nb.single_space(i + 1) &&
      (i == 0 || nb.sentence_break(i - 1) || in(kQuestionOpeners, p1)))
    return true;

  // At the start of a clause, a statement about the program.
  if ((i == 0 || nb.sentence_break(i - 1) || in(kReportingWords, p1)) && states_about_program(nb)) return true;

  // Otherwise, whether the word is used as a program's name.
  return used_as_program(nb);
}

}  // namespace kvisl_text
