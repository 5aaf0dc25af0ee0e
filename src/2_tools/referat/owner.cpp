#include "2_tools/referat/owner.hpp"

#include <algorithm>
#include <vector>

#include "2_tools/referat/filters.hpp"
#include "2_tools/referat/finish.hpp"
#include "2_tools/referat/patterns.hpp"
#include "2_tools/referat/quote_check.hpp"
#include "2_tools/referat/stems.hpp"
#include "base/unicode.hpp"

namespace kvisl::referat {

namespace {

// Words that open a question or a clause, not a commitment, before an inverted «tar jeg».
constexpr std::array<std::string_view, 16> kLeadQuestionWords{
    "om",    "hva",    "her",     "der",     "hvem",    "hvor",     "når",      "hvis",
    "hvilke", "dersom", "først", "hvordan", "hvorfor", "hvilken", "deretter", "etterpå"};

// After «det tar …»: words that are no person.
constexpr std::array<std::string_view, 23> kItDoesStopWords{
    "vi",  "du",  "jo",  "en",  "jeg", "seg", "vel",  "nok",  "tid",  "noe",   "meg",   "oss",
    "det", "den", "man", "ikke", "dere", "ofte", "lang", "godt", "vondt", "alltid", "ingenting"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

std::string lower(std::string_view text) { return base::unicode::to_lower(text); }

std::string group(const base::Captures& c, std::size_t i) {
  const std::optional<base::Match> m = c.get(i);
  return m ? std::string(m->text) : std::string();
}

// A pattern built from a name; one that does not compile matches nothing.
bool name_pattern_matches(const std::string& pattern_text, std::string_view transcript) {
  const auto compiled = base::Regex::compile(pattern_text);
  return compiled && compiled->is_match(transcript);
}

// Rule A: a question to someone answered yes, about the point.
OwnerEvidence question_answered_yes(std::string_view line, std::string_view text, std::string_view transcript,
                                    std::span<const Deltaker> participants) {
  for (const base::Captures& c : pattern(Pattern::question_yes).captures_iter(line)) {
    const std::string_view body = c.get(3) ? c.get(3)->text : std::string_view();
    if (!shares_a_stem(text, body) || matches(Pattern::hedge, body)) continue;
    const base::Match whole = c.whole();
    std::string name;
    if (auto before = pattern(Pattern::addressed_name_before).captures(line.substr(0, whole.start))) {
      name = group(*before, 1);
    } else if (auto after = pattern(Pattern::addressed_name_after).captures(whole.text)) {
      name = group(*after, 1);
    }
    if (!name.empty() && is_person_name(name, transcript, participants)) return name;
    return std::string();
  }
  return std::nullopt;
}

// The sentence of the line around a position: after the last mark before it, through the first
// mark at or after it.
std::string_view sentence_around(std::string_view line, std::size_t at) {
  std::size_t begin = 0;
  if (at > 0) {
    const std::size_t mark = line.find_last_of(".!?", at - 1);
    if (mark != std::string_view::npos) begin = mark + 1;
  }
  const std::size_t mark = line.find_first_of(".!?", at);
  const std::size_t end = mark == std::string_view::npos ? line.size() : mark + 1;
  return base::unicode::trim(line.substr(begin, end - begin));
}

// Rule B: «Kari, du sender …», «Kari sa at hun sender …».
OwnerEvidence named_commitment(std::string_view line, std::string_view text, std::string_view transcript,
                               std::span<const Deltaker> participants) {
  for (Pattern p : {Pattern::name_you_will, Pattern::name_said_will}) {
    for (const base::Captures& c : pattern(p).captures_iter(line)) {
      const std::string name = group(c, 1);
      const std::string_view sentence = sentence_around(line, c.whole().start);
      if (is_person_name(name, transcript, participants) && !not_actionable(sentence) &&
          shares_a_stem(text, sentence))
        return name;
    }
  }
  return std::nullopt;
}

// The sentence answers a question: it stands in the line right after a «?».
bool answers_question(std::string_view sentence, std::string_view line) {
  const std::size_t at = line.find(sentence);
  return at != std::string_view::npos && base::unicode::trim_end(line.substr(0, at)).ends_with('?');
}

// Rules C1 to C3: a first-person promise, which names nobody.
bool first_person_promise(std::string_view s, bool cue) {
  if (auto c = pattern(Pattern::i_we_do).captures(s)) {
    const std::string pronoun = lower(group(*c, 1));
    if (pronoun == "jeg" || (pronoun == "vi" && cue)) return true;
  }
  if (auto c = pattern(Pattern::i_we_shall).captures(s)) {
    const std::string verb = lower(group(*c, 3));
    const bool strong = cue || (lower(group(*c, 1)) == "jeg" && lower(group(*c, 2)) == "skal");
    if (strong && !is_non_action_verb(verb) && verb != "ikke") return true;
  }
  for (const base::Captures& c : pattern(Pattern::inverted_i_we).captures_iter(s)) {
    const std::string pronoun = lower(group(c, 3));
    const std::string lead = lower(group(c, 1));
    if (pronoun == "vi" && !cue) continue;
    if (listed(kLeadQuestionWords, lead)) continue;
    if (pronoun == "vi" && (lead == "da" || lead == "så" || lead == "nå")) continue;
    return true;
  }
  return false;
}

// Rules D to G on one sentence of the quote.
OwnerEvidence named_in_sentence(std::string_view s, std::string_view line, std::string_view transcript,
                                std::span<const Deltaker> participants) {
  for (Pattern p : {Pattern::then_verb_name, Pattern::name_verb}) {
    for (const base::Captures& c : pattern(p).captures_iter(s)) {
      std::string name = group(c, 1);
      if (is_person_name(name, transcript, participants)) return name;
    }
  }
  if (auto c = pattern(Pattern::it_does_x).captures(s)) {
    // «Det tar Kari.» only as the answer to a «hvem» asked before it.
    const std::size_t at = line.find(s);
    if (at != std::string_view::npos && lower(line.substr(0, at)).find("hvem") != std::string::npos) {
      const std::string x = group(*c, 2);
      if (!listed(kItDoesStopWords, lower(x))) {
        std::size_t pos = 0;
        const bool capital = !x.empty() && base::unicode::is_uppercase(base::unicode::next_char(x, pos));
        return capital && is_person_name(x, transcript, participants) ? x : std::string();
      }
    }
  }
  if (matches(Pattern::passive_future, s) && matches(Pattern::deadline_phrase, s)) return std::string();
  return std::nullopt;
}

}  // namespace

bool is_not_a_name_word(std::string_view word) { return listed(kNotANameWords, word); }

bool is_non_action_verb(std::string_view lower_word) { return listed(kNonActionVerbs, lower_word); }

OwnerEvidence commitment_owner(std::string_view quote, std::string_view line, std::string_view text,
                               std::string_view transcript, std::span<const Deltaker> participants) {
  if (OwnerEvidence e = question_answered_yes(line, text, transcript, participants)) return e;
  if (OwnerEvidence e = named_commitment(line, text, transcript, participants)) return e;
  const bool decision = is_decision_statement(quote);
  for (std::string_view s : split_sentences(quote)) {
    if (s.ends_with('?') || not_actionable(s)) continue;
    const bool cue = matches(Pattern::deadline_phrase, s) || answers_question(s, line);
    if (first_person_promise(s, cue)) return std::string();
    if (decision) continue;
    if (OwnerEvidence e = named_in_sentence(s, line, transcript, participants)) return e;
  }
  return std::nullopt;
}

bool is_person_name(std::string_view name, std::string_view transcript, std::span<const Deltaker> participants) {
  if (is_not_a_name_word(name)) return false;
  const std::string lowered = lower(name);
  for (const Deltaker& p : participants) {
    const std::vector<std::string> words = cleaned_words(p.navn);
    if (std::find(words.begin(), words.end(), lowered) != words.end()) return true;
  }
  const std::string n = base::regex_escape(name);
  // The name addressing someone or saying who spoke.
  const std::string addressed = R"(((^|[.!?]\s+|\b[Oo]g |\b[Ss]å )()" + n + R"(),|,\s*)" + n + R"([?.!]|\b(sa|takk,?|hei,?) )" +
                                n + R"(\b|\b)" + n + R"( (sa|sier|lovet|lover)\b))";
  if (name_pattern_matches(addressed, transcript)) return true;
  // Capitalised inside a sentence, but not inside a run of capitalised words (a place, a firm).
  const std::string inside = R"([\p{Ll},;:]\s+)" + n + R"(\b)";
  const std::string in_run = R"([\p{Ll},;:]\s+\p{Lu}[\p{L}-]*\s+)" + n + R"(\b|\b)" + n + R"(\s+\p{Lu})";
  return name_pattern_matches(inside, transcript) && !name_pattern_matches(in_run, transcript);
}

}  // namespace kvisl::referat
