#include "tokens.hpp"

#include <string>

#include "builtin_pattern.hpp"
#include "unicode.hpp"

namespace kvisl_text {
namespace {

// The eight phrases, in the order they are tried.
constexpr std::string_view kSilencePhrases[] = {
    "takk for at (?:du|dere) (?:så på|har sett på)(?: videoen| denne videoen| videoen min)?",
    "takk for å se på",
    // A credit needs a name after "av": a word with a capital letter or a digit first (letter
    // case counts here), then at most three more words.
    "(?:teksting|tekstet|undertekster|undertekst|undertekstet|tekst|oversatt|oversettelse|norske tekster) av"
    " (?-i:[A-ZÆØÅÄÖÉ0-9])\\w*(?: \\w+){0,3}",
    "tekst(?:ing)? nrk(?: \\w+)?",
    "(?:nrk )?tekst(?:ing)? (?:nrk|tv 2|tv2)",
    "abonner på kanalen(?: min| vår)?",
    "husk å abonnere(?: på kanalen)?(?: min| vår)?",
    "lik og abonner",
};

const base::Regex& silence_phrase_pattern() {
  static const base::Regex pattern = [] {
    std::string alternation;
    for (std::string_view phrase : kSilencePhrases) {
      if (!alternation.empty()) alternation += '|';
      alternation += phrase;
    }
    const std::string group = "(?:" + alternation + ")";
    return compile_builtin_pattern("(?i)^" + group + "(?: " + group + ")*$");
  }();
  return pattern;
}

const base::Regex& non_word_pattern() {
  static const base::Regex pattern = compile_builtin_pattern(R"([^\w\s]|_)");
  return pattern;
}

const base::Regex& blank_run_pattern() {
  static const base::Regex pattern = compile_builtin_pattern(R"(\s+)");
  return pattern;
}

}  // namespace

bool is_silence_phrase(std::string_view text) {
  if (base::unicode::trim(text).empty()) return false;
  const std::string blanked = non_word_pattern().replace_all(text, " ");
  const std::string collapsed = blank_run_pattern().replace_all(blanked, " ");
  const std::string_view reduced = base::unicode::trim(collapsed);
  if (reduced.empty()) return true;
  return silence_phrase_pattern().is_match(reduced);
}

}  // namespace kvisl_text
