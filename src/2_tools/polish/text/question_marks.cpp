#include "2_tools/polish/text/question_marks.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "builtin_pattern.hpp"
#include "base/unicode.hpp"

namespace kvisl {
namespace {

namespace uni = base::unicode;

const kvisl_text::PatternSlot LEADING_DISCOURSE_PATTERN(
    "polish.text.leading_discourse", R"((?i)^(?:(?:og|men|altså|ok|okei|okay|ja|nei|hei|heisann|hallo)[,.]?\s+)+)");
const kvisl_text::PatternSlot VOCATIVE_PATTERN("polish.text.vocative", R"(^[A-ZÆØÅ][\p{L}\p{N}_-]*, ([a-zæøå]))");
const kvisl_text::PatternSlot TAG_QUESTION_PATTERN(
    "polish.text.tag_question",
    R"((?i)(?:,? eller\??|,? ikke sant\??|,? ikke\?|,? eller hva\??|,? hva\?|,? ja\?|,? eller\?)\s*\z)");
const kvisl_text::PatternSlot WORD_PATTERN("polish.text.word", R"([\p{L}\p{N}_-]+)");

constexpr std::array<std::string_view, 15> kQuestionWords = {"hva",    "kva",    "kor",    "hvem",    "hvor",
                                                             "når",    "kven",   "kvar",   "hvilke",  "kvifor",
                                                             "hvorfor", "hvordan", "hvilken", "hvilket", "korleis"};
constexpr std::array<std::string_view, 19> kAddresseeWords = {"du",  "vi",  "de",   "eg",   "me",    "ho",   "jeg",
                                                              "han", "hun", "man",  "det",  "den",   "dei",  "dere",
                                                              "noen", "alle", "dette", "denne", "claude"};
constexpr std::array<std::string_view, 47> kQuestionVerbs = {
    "kan",     "kunne",  "vil",      "ville",   "skal",     "skulle",   "må",       "måtte",  "bør",    "burde",
    "har",     "hadde",  "er",       "var",     "blir",     "ble",      "får",      "fikk",   "gjør",   "gjorde",
    "vet",     "veit",   "tror",     "synes",   "syns",     "mener",    "tenker",   "ser",    "går",    "funker",
    "fungerer", "stemmer", "gidder",  "husker",  "liker",    "trenger",  "finnes",   "fins",   "holder", "kommer",
    "hører",   "forstår", "skjønner", "ønsker",  "passer",   "virker",   "rekker"};
constexpr std::array<std::string_view, 58> kCommandVerbs = {
    "lag",     "skriv",   "sjekk",    "finn",      "sett",     "legg",     "fiks",     "bygg",   "kjør",    "send",
    "les",     "start",   "test",     "oppdater",  "endre",    "fjern",    "slett",    "sørg",   "husk",    "prøv",
    "bruk",    "gi",      "ta",       "vis",       "hent",     "åpne",     "push",     "deploy", "commit",  "gjør",
    "lagre",   "flytt",   "kopier",   "lim",       "svar",     "ring",     "book",     "bestill", "forklar", "oppsummer",
    "beskriv", "list",    "regn",     "spør",      "tenk",     "fortsett", "stopp",    "vent",   "gå",      "kjøp",
    "velg",    "si",      "gjennomgå", "analyser", "undersøk", "research", "planlegg", "skjekk"};
constexpr std::array<std::string_view, 34> kStatementVerbs = {
    "vil",    "ønsker", "trenger", "lurer", "tenker", "tror",   "mener",  "skal",   "må",       "har",  "er",   "kommer",
    "prøver", "holder", "sitter",  "jobber", "lager", "bygger", "gjør",   "vet",    "synes",    "liker", "hadde", "var",
    "ville",  "fikk",   "får",     "driver", "begynner", "så",  "sa",     "føler",  "håper",    "regner"};
constexpr std::array<std::string_view, 4> kFirstPerson = {"vi", "eg", "me", "jeg"};

template <std::size_t N>
bool in(const std::array<std::string_view, N>& table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

bool is_end_mark(char c) { return c == '.' || c == '!' || c == '?'; }

SentenceKind first_person(std::string_view w0, std::string_view w1) {
  return in(kFirstPerson, w0) && in(kStatementVerbs, w1) ? SentenceKind::Statement : SentenceKind::Undecided;
}

}  // namespace

SentenceKind classify_sentence(std::string_view sentence) {
  const std::string_view t = uni::trim(sentence);
  std::string_view core = t;
  while (!core.empty() && is_end_mark(core.back())) core.remove_suffix(1);
  core = uni::trim(core);
  const std::string c1 = LEADING_DISCOURSE_PATTERN.get().replace(core, "");
  const std::string c2 = VOCATIVE_PATTERN.get().replace(c1, "$1");
  if (TAG_QUESTION_PATTERN.get().is_match(t)) return SentenceKind::Question;

  const base::Regex& word = WORD_PATTERN.get();
  const auto first = word.find(c2);
  if (!first) return SentenceKind::Undecided;
  const std::string w0 = uni::to_lower(first->text);
  const auto second = word.find(c2, first->end);
  const std::string w1 = second ? uni::to_lower(second->text) : std::string();
  const bool addressed = in(kAddresseeWords, w1);

  if (in(kQuestionWords, w0)) {
    if (!addressed) return w1.empty() ? SentenceKind::Undecided : SentenceKind::Question;
    if (c2.find(',') != std::string::npos) return SentenceKind::Undecided;
    return w0 == "hva" || w0 == "hvem" ? SentenceKind::Question : SentenceKind::Undecided;
  }
  if (in(kQuestionVerbs, w0)) {
    if (addressed) return SentenceKind::Question;
    if (in(kCommandVerbs, w0)) return SentenceKind::Statement;
    return first_person(w0, w1);
  }
  if (in(kCommandVerbs, w0) && !addressed) return SentenceKind::Statement;
  return first_person(w0, w1);
}

std::string decide_question_marks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  std::size_t pos = 0;
  char32_t previous = 0;
  auto act = [&](std::string_view s) {
    std::string sentence(s);
    if (!sentence.empty()) {
      switch (classify_sentence(sentence)) {
        case SentenceKind::Statement:
          if (sentence.back() == '?') sentence.back() = '.';
          break;
        case SentenceKind::Question:
          if (sentence.back() == '.' && !sentence.ends_with("...") && base::unicode::count_words(sentence) >= 3) sentence.back() = '?';
          break;
        case SentenceKind::Undecided:
          break;
      }
    }
    out += sentence;
  };
  while (pos < text.size()) {
    const std::size_t here = pos;
    const char32_t c = uni::next_char(text, pos);
    if (here > 0 && uni::is_white_space(c) && (previous == U'.' || previous == U'!' || previous == U'?')) {
      act(text.substr(start, here - start));
      // The separator is the whole run of white space.
      std::size_t end = pos;
      while (end < text.size()) {
        std::size_t next = end;
        if (!uni::is_white_space(uni::next_char(text, next))) break;
        end = next;
      }
      out.append(text.substr(here, end - here));
      start = end;
      pos = end;
      previous = 0;
      continue;
    }
    previous = c;
  }
  act(text.substr(start));
  return out;
}

}  // namespace kvisl
