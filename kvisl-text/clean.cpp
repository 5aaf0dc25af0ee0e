#include "clean.hpp"

#include <algorithm>
#include <optional>

#include "builtin_pattern.hpp"
#include "tokens.hpp"
#include "unicode.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

std::string assemble(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}

const PatternSlot WHOLE_WORD_FILLER("WHOLE_WORD_FILLER", [] {
  return compile_builtin_pattern(assemble({"^(?:", FILLER_SOUND, "|", SHORT_FILLER, ")$"}));
});
const PatternSlot COMMA_FLANKED_FILLER("COMMA_FLANKED_FILLER", [] {
  return compile_builtin_pattern(
      assemble({R"(([\p{L}\p{N}]+), (?:)", FILLER_SOUND, "|", SHORT_FILLER, R"(), ([\p{L}\p{N}]+))"}));
});
const PatternSlot FILLER_CHAIN("FILLER_CHAIN", [] {
  return compile_builtin_pattern(
      assemble({R"(\b((?:)", FILLER_SOUND, "|", SHORT_FILLER, "))(?:-(?:", FILLER_SOUND, "|", SHORT_FILLER, R"())+\b)"}));
});
const PatternSlot SENTENCE_INITIAL_FILLER("SENTENCE_INITIAL_FILLER", [] {
  return compile_builtin_pattern(assemble({R"((^|[.!?]\s+|\n)(?:)", FILLER_SOUND, R"()(?:[,.!?…]+|\s*-)?\s+)"}));
});
const PatternSlot ANY_FILLER("ANY_FILLER", [] {
  return compile_builtin_pattern(assemble({R"(\s*,?\s*\b(?:)", FILLER_SOUND, R"()\b([,.]?))"}));
});
const PatternSlot FILLER_ONLY("FILLER_ONLY", [] {
  return compile_builtin_pattern(assemble({R"(^\s*(?:)", FILLER_SOUND, R"()[\s,.!?…]*$)"}));
});

constexpr std::string_view kOpinionVerbs[] = {"tror",   "syns",   "synes", "antar",  "trodde",
                                              "syntes", "håper", "håpet", "tenker", "tenkte"};
constexpr std::string_view kSubjectPronouns[] = {"jeg", "du", "han", "hun", "vi",  "de",
                                                 "dere", "man", "den", "det", "eg", "me"};
constexpr std::string_view kContinuationWords[] = {
    "på",    "i",     "til",   "av",   "for",   "med",   "om",      "fra",  "hos",  "under", "over",
    "etter", "før",   "mot",   "uten", "ved",   "mellom", "en",     "et",   "ei",   "den",   "det",
    "de",    "har",   "er",    "var",  "tror",  "mener", "vet",     "synes", "må",  "skal",  "kan",
    "vil",   "bør",   "og",    "men",  "eller", "at",    "som",     "å",    "fikk", "får",   "blir",
    "ble",   "trenger", "sa",  "sier", "heter", "the",   "to",      "min",  "mitt", "mine",  "din",
    "ditt",  "dine",  "vår",   "vårt", "våre",  "hans",  "hennes",  "deres"};
constexpr std::string_view kClauseVerbs[] = {"må",    "skal",   "kan",      "vil",     "bør",     "er",   "var",
                                             "har",   "hadde",  "blir",     "ble",     "kommer",  "kom",  "går",
                                             "gikk",  "trenger", "fikk",    "får",     "lekker",  "virker", "fungerer",
                                             "mangler", "står", "ligger",   "sa",      "sier",    "tror", "vet"};
static_assert(std::size(kContinuationWords) == 63 && std::size(kClauseVerbs) == 28);

template <std::size_t N>
bool among(const std::string_view (&words)[N], std::string_view word) {
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

bool is_letter_or_digit(char32_t c) { return uni::is_alphanumeric(c); }

char32_t char_before(std::string_view text, std::size_t pos) {
  std::size_t at = pos - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return uni::next_char(text, at);
}

// The first blank-separated token after `pos`, stripped of what is not a letter or digit at both
// ends and lower-cased.
std::string next_token(std::string_view text, std::size_t pos) {
  std::string_view rest = uni::trim_start(text.substr(pos));
  std::size_t end = 0;
  while (end < rest.size()) {
    std::size_t next = end;
    if (uni::is_white_space(uni::next_char(rest, next))) break;
    end = next;
  }
  std::string_view token = rest.substr(0, end);
  std::size_t first = 0;
  while (first < token.size()) {
    std::size_t next = first;
    if (is_letter_or_digit(uni::next_char(token, next))) break;
    first = next;
  }
  token.remove_prefix(first);
  while (!token.empty() && !is_letter_or_digit(char_before(token, token.size())))
    token = token.substr(0, uni::char_boundary_floor(token, token.size() - 1));
  return uni::to_lower(token);
}

std::string_view group(const base::Captures& caps, std::size_t i) {
  const auto m = caps.get(i);
  return m ? m->text : std::string_view();
}

std::string drop_comma_flanked(std::string_view text) {
  return replace_captures(COMMA_FLANKED_FILLER.get(), text, [&](const base::Captures& caps) {
    const std::string_view w1 = group(caps, 1), w2 = group(caps, 2);
    const std::string a = uni::to_lower(w1), b = uni::to_lower(w2);
    const std::string c = next_token(text, caps.whole().end);
    bool keep_comma;
    if (!among(kOpinionVerbs, a) && among(kSubjectPronouns, b)) keep_comma = true;
    else if (a == b) keep_comma = true;
    else if (among(kContinuationWords, a)) keep_comma = false;
    else keep_comma = among(kClauseVerbs, c);
    return std::string(w1) + (keep_comma ? ", " : " ") + std::string(w2);
  });
}

std::string drop_remaining(std::string_view text) {
  return replace_captures(ANY_FILLER.get(), text, [&](const base::Captures& caps) -> std::optional<std::string> {
    const std::size_t s = caps.whole().start, e = caps.whole().end;
    const std::string_view before = uni::trim_end(text.substr(0, s));
    // A filler right after a number may be a unit ("5 mm").
    if (!before.empty() && before.back() >= '0' && before.back() <= '9') return std::nullopt;
    if (e < text.size()) {
      std::size_t at = e;
      const char32_t next = uni::next_char(text, at);
      if (is_letter_or_digit(next) || next == U'-') return std::nullopt;
    }
    if (s > 0 && text[s - 1] == '-') return std::nullopt;
    if (group(caps, 1) == "." && !before.empty() && before.back() != '.' && before.back() != '!' &&
        before.back() != '?')
      return std::string(".");
    return std::string();
  });
}

}  // namespace

bool has_filler_word(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (!is_letter_or_digit(uni::next_char(text, pos))) continue;
    std::size_t end = pos;
    while (end < text.size()) {
      std::size_t next = end;
      if (!is_letter_or_digit(uni::next_char(text, next))) break;
      end = next;
    }
    // Longer runs are words, never tested.
    if (end - start <= 6 && WHOLE_WORD_FILLER.get().is_match(text.substr(start, end - start))) return true;
    pos = end;
  }
  return false;
}

bool is_letter_or_digit_char(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (is_letter_or_digit(uni::next_char(text, pos))) return true;
  return false;
}

std::string clean_small_words(std::string_view text) {
  if (!has_filler_word(text)) return std::string(text);
  std::string out = drop_comma_flanked(text);
  out = replace_captures(FILLER_CHAIN.get(), out, [](const base::Captures& caps) { return std::string(group(caps, 1)); });
  for (int round = 0; round < 3; ++round) {
    std::string next = replace_captures(SENTENCE_INITIAL_FILLER.get(), out,
                                        [](const base::Captures& caps) { return std::string(group(caps, 1)); });
    if (next == out) break;
    out = std::move(next);
  }
  out = drop_remaining(out);
  if (FILLER_ONLY.get().is_match(out)) return std::string();
  return out;
}

}  // namespace kvisl_text
