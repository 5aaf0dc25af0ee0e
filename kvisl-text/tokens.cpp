#include "tokens.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "unicode.hpp"
#include "word_tests.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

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

constexpr std::string_view kHalfScaleNumbers[] = {"en",  "ett", "to",   "tre", "fire", "fem",    "seks",
                                                  "sju", "syv", "åtte", "ni",  "ti",   "elleve", "tolv"};

const PatternSlot NON_WORD_CHAR("NON_WORD_CHAR", R"([^\w\s]|_)");
const PatternSlot WHITE_SPACE_RUN("WHITE_SPACE_RUN", R"(\s+)");
const PatternSlot EN_BEFORE_SMALL_NUMBER(
    "EN_BEFORE_SMALL_NUMBER", R"(\b([Ee])n (eller|til) (to|tre|fire|fem|seks|sju|syv|åtte|ni|ti|flere|2|3|4|5)\b)");
const PatternSlot EN_ONE_MORE("EN_ONE_MORE", R"(\b(bare|kun|akkurat) en ([a-zæøå]+) til\b([.!?,]|$))");
const PatternSlot EN_ONCE_MORE("EN_ONCE_MORE", R"(\ben gang til\b([.!?,]|$))");

std::string_view group(const base::Captures& caps, std::size_t i) {
  const auto m = caps.get(i);
  return m ? m->text : std::string_view();
}

bool is_word_char(char32_t c) {
  if (c < 0x80) return (c >= U'0' && c <= U'9') || ((c | 0x20) >= U'a' && (c | 0x20) <= U'z') || c == U'-' || c == U'_';
  return uni::is_alphanumeric(c);
}

}  // namespace

const PatternSlot HALF_SCALE_PATTERN("HALF_SCALE_PATTERN", [] {
  std::vector<std::string_view> words(std::begin(kHalfScaleNumbers), std::end(kHalfScaleNumbers));
  std::sort(words.begin(), words.end(), [](std::string_view a, std::string_view b) {
    const std::size_t ca = uni::char_count(a), cb = uni::char_count(b);
    return ca != cb ? ca > cb : a < b;
  });
  std::string alternation;
  for (std::string_view w : words) {
    if (!alternation.empty()) alternation += '|';
    alternation += w;
  }
  return compile_builtin_pattern(R"((?i)\b()" + alternation +
                                 R"() og en halv (million|millioner|milliard|milliarder)\b)");
});

const PatternSlot SILENCE_PHRASE_PATTERN("SILENCE_PHRASE_PATTERN", [] {
  std::string alternation;
  for (std::string_view phrase : kSilencePhrases) {
    if (!alternation.empty()) alternation += '|';
    alternation += phrase;
  }
  const std::string wrapped = "(?:" + alternation + ")";
  return compile_builtin_pattern("(?i)^" + wrapped + "(?: " + wrapped + ")*$");
});

std::string replace_captures(const base::Regex& pattern, std::string_view text, const CaptureRule& rule) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t copied = 0;
  bool changed = false;
  for (const base::Captures& caps : pattern.captures_iter(text)) {
    const base::Match whole = caps.whole();
    std::optional<std::string> replacement = rule(caps);
    if (!replacement) continue;
    out.append(text.substr(copied, whole.start - copied)).append(*replacement);
    copied = whole.end;
    changed = true;
  }
  if (!changed) return std::string(text);
  return out.append(text.substr(copied));
}

bool at_word_boundaries(std::string_view text, std::size_t start, std::size_t end) {
  if (start > 0) {
    std::size_t before = start - 1;
    while (before > 0 && (static_cast<unsigned char>(text[before]) & 0xC0) == 0x80) --before;
    if (is_word_char(uni::next_char(text, before))) return false;
  }
  if (end >= text.size()) return true;
  return !is_word_char(uni::next_char(text, end));
}

std::string mark_stressed_en(std::string_view text) {
  std::string out = replace_captures(EN_BEFORE_SMALL_NUMBER.get(), text, [](const base::Captures& c) {
    return std::string(group(c, 1) == "E" ? "Én" : "én") + " " + std::string(group(c, 2)) + " " +
           std::string(group(c, 3));
  });
  out = replace_captures(EN_ONE_MORE.get(), out, [](const base::Captures& c) {
    return std::string(group(c, 1)) + " én " + std::string(group(c, 2)) + " til" + std::string(group(c, 3));
  });
  return replace_captures(EN_ONCE_MORE.get(), out,
                          [](const base::Captures& c) { return "én gang til" + std::string(group(c, 1)); });
}

std::string apply_initial_case(std::string_view text, const PipelineOptions& options) {
  switch (options.style) {
    case 0: {
      std::string out(text);
      std::replace(out.begin(), out.end(), '!', '.');
      return out;
    }
    case 2:
      if (options.kind_code == 2 && options.chat_lowercase != 0) return lowercase_first_letter(text);
      return std::string(text);
    default: return std::string(text);
  }
}

bool is_silence_phrase(std::string_view text) {
  if (uni::trim(text).empty()) return false;
  const std::string blanked = NON_WORD_CHAR.get().replace_all(text, " ");
  const std::string collapsed = WHITE_SPACE_RUN.get().replace_all(blanked, " ");
  const std::string_view reduced = uni::trim(collapsed);
  if (reduced.empty()) return true;
  return SILENCE_PHRASE_PATTERN.get().is_match(reduced);
}

}  // namespace kvisl_text
