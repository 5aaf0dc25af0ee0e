#include "2_tools/polish/text/rules.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <utility>

#include "2_tools/polish/text/numeral_one.hpp"
#include "2_tools/polish/text/question_marks.hpp"
#include "2_tools/polish/text/text_tests.hpp"
#include "2_tools/polish/text/walk.hpp"
#include "base/unicode.hpp"

namespace kvisl {

const kvisl_text::PatternSlot THINK_PATTERN("polish.text.think", R"((?s)^<think>.*?</think>\s*)");
const kvisl_text::PatternSlot TEKST_TAG_PATTERN("polish.text.tekst_tag", R"(^</?tekst>\s*|\s*</?tekst>$)");
const kvisl_text::PatternSlot ANSWER_LABEL_PATTERN("polish.text.answer_label",
                                                   R"((?i)^(?:Svar|Tekst|Ferdig tekst|Ut)\s*:\s*)");

namespace {

namespace uni = base::unicode;

#define KV_FILLER "(?:eh+m*|ehm+|øh+m*|æh+m*|hm+|mm+|mhm|em+)"

const kvisl_text::PatternSlot LEADING_FILLER_PATTERN("polish.text.leading_filler",
                                                     R"((?i)^\s*)" KV_FILLER R"([.,!?]*\s+)");
const kvisl_text::PatternSlot PARAGRAPH_FILLER_PATTERN("polish.text.paragraph_filler",
                                                       R"((?i)(\n\n))" KV_FILLER R"([.,!?]*\s+)");
#undef KV_FILLER
const kvisl_text::PatternSlot ELLIPSIS_PATTERN("polish.text.ellipsis", R"(\s*(?:\.\.\.+|…)\s*)");

struct UnitRule {
  base::Regex pattern;
  std::string replacement;
};
const kvisl_text::BuiltinSlot<std::vector<UnitRule>> UNIT_ABBREVIATIONS("polish.text.units", [] {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kUnits = {{
      {"kilogram|kilo", "kg"},
      {"milligram", "mg"},
      {"gram", "g"},
      {"desiliter", "dl"},
      {"milliliter", "ml"},
      {"centiliter", "cl"},
  }};
  std::vector<UnitRule> rules;
  for (auto [spoken, unit] : kUnits) {
    rules.push_back({kvisl_text::compile_builtin_pattern(std::string(R"((?i)(\d)\s+(?:)") + std::string(spoken) + R"()\b)"),
                     "${1} " + std::string(unit)});
  }
  return rules;
});

const kvisl_text::PatternSlot UNIT_NUMBER_PATTERN(
    "polish.text.unit_number",
    R"((?i)(dag|uke|runde|fase|steg|trinn|punkt|versjon|kapittel|nummer|sprint|pulje|modul|nivå|episode|sesong|test|klipp|del) )"
    R"((null|en|én|ett|to|tre|fire|fem|seks|sju|syv|åtte|ni|ti|elleve|tolv)(?:[^\p{L}\p{N}_-]|$))");
const kvisl_text::PatternSlot YEAR_PATTERN(
    "polish.text.year",
    R"((?i)(i|år|året|fra|til|siden|innen|før|etter|høsten|våren|sommeren|vinteren|julen|starten av|slutten av|)"
    R"(januar|februar|mars|april|mai|juni|juli|august|september|oktober|november|desember) (1|2) (\d{3}))");
const kvisl_text::PatternSlot SIGN_OFF_BLANK_PATTERN("polish.text.sign_off_blank",
                                                     R"((?m)^(Hilsen|Vennlig hilsen|Med vennlig hilsen|Mvh\.?)\n\n)");
const kvisl_text::PatternSlot BULLET_PATTERN("polish.text.bullet", R"((?m)^[*•] )");
const kvisl_text::PatternSlot SIGN_OFF_END_PATTERN(
    "polish.text.sign_off_end", R"(\n(?:Hilsen|Vennlig hilsen|Med vennlig hilsen|Mvh\.?)\n[^\n]+\n?\z)");

constexpr std::array<std::pair<std::string_view, int>, 17> kNumberValues = {{
    {"null", 0}, {"en", 1},  {"én", 1},   {"ett", 1},    {"ein", 1},    {"to", 2},   {"tre", 3},  {"fire", 4}, {"fem", 5},
    {"seks", 6}, {"sju", 7}, {"syv", 7},  {"åtte", 8},   {"ni", 9},     {"ti", 10},  {"elleve", 11}, {"tolv", 12},
}};
const std::vector<std::string_view> kOneFollowers = {" og", " eller", " til", " er", " blir", " skal", " var", " så"};

std::optional<int> number_value(std::string_view word) {
  const std::string lower = uni::to_lower(word);
  for (auto [w, v] : kNumberValues) {
    if (w == lower) return v;
  }
  return std::nullopt;
}

bool is_follow_up(char32_t c) {
  static constexpr std::u32string_view kFollowUp = U".,!?:;/)\u2013-";
  return kFollowUp.find(c) != std::u32string_view::npos;
}

// The part of `after` that goes with a small number: a follow-up mark, or white space and the
// word behind it.
std::string_view number_suffix(std::string_view after) {
  if (uni::trim(after).empty()) return {};
  std::size_t pos = 0;
  if (is_follow_up(uni::next_char(after, pos))) return after.substr(0, pos);
  const std::size_t space_end = after.size() - uni::trim_start(after).size();
  if (space_end == 0) return {};
  std::size_t end = space_end;
  while (end < after.size()) {
    std::size_t next = end;
    if (!is_polish_word_char(uni::next_char(after, next))) break;
    end = next;
  }
  return end > space_end ? after.substr(0, end) : std::string_view();
}

std::string unit_numbers(std::string_view text) {
  return walk_pattern(text, UNIT_NUMBER_PATTERN.get(), [&](const base::Captures& caps) -> std::optional<WalkReplacement> {
    const base::Match m = caps.whole();
    if (!is_word_start(text, m.start)) return std::nullopt;
    const base::Match unit = *caps.get(1);
    const base::Match number = *caps.get(2);
    const std::string_view suffix = number_suffix(text.substr(number.end));
    const std::size_t end = number.end + suffix.size();
    const int value = number_value(number.text).value_or(-1);
    bool counts = value >= 0;
    if (value == 1) {
      counts = suffix.empty() || is_follow_up(uni::char_at(suffix, 0)) || starts_with_listed_word(suffix, kOneFollowers);
    }
    std::string replacement = counts ? std::string(unit.text) + " " + std::to_string(value) + std::string(suffix)
                                     : std::string(text.substr(unit.start, end - unit.start));
    return WalkReplacement{unit.start, end, std::move(replacement)};
  });
}

// Amounts after a split year mean the digits are a sum, not a year.
bool amount_follows(std::string_view text, std::size_t p) {
  for (;;) {
    const std::string_view rest = text.substr(p);
    if (starts_with_ignore_case(rest, "kroner") || starts_with_ignore_case(rest, "nok") ||
        starts_with_ignore_case(rest, "millioner") || starts_with_word_ignore_case(rest, "kr") ||
        starts_with_word_ignore_case(rest, "g") || starts_with_word_ignore_case(rest, "kg") || rest.starts_with('%')) {
      return true;
    }
    if (rest.empty()) return false;
    if (rest[0] == ' ' || (rest[0] >= '0' && rest[0] <= '9')) {
      ++p;
      continue;
    }
    return false;
  }
}

std::string join_years(std::string_view text) {
  return walk_pattern(text, YEAR_PATTERN.get(), [&](const base::Captures& caps) -> std::optional<WalkReplacement> {
    const base::Match m = caps.whole();
    const base::Match word = *caps.get(1);
    if (!is_word_start(text, word.start)) return std::nullopt;
    WalkReplacement same{m.start, m.end, std::string(m.text)};
    if (amount_follows(text, m.end)) return same;
    const std::string digits = std::string(caps.get(2)->text) + std::string(caps.get(3)->text);
    int year = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), year);
    if (year < 1900 || year > 2099) return same;
    return WalkReplacement{m.start, m.end, std::string(word.text) + " " + digits};
  });
}

std::string replace_ellipses(std::string_view text) {
  return walk_pattern(text, ELLIPSIS_PATTERN.get(), [&](const base::Captures& caps) -> std::optional<WalkReplacement> {
    const base::Match m = caps.whole();
    if (m.empty()) return std::nullopt;
    const bool capital_or_end = m.end == text.size() || [&] {
      const char32_t c = uni::char_at(text, m.end);
      return (c >= U'A' && c <= U'Z') || uni::is_uppercase(c);
    }();
    return WalkReplacement{m.start, m.end, capital_or_end ? ". " : " "};
  });
}

std::string sign_off_blank_lines(std::string_view text) {
  return walk_pattern(text, SIGN_OFF_BLANK_PATTERN.get(), [&](const base::Captures& caps) -> std::optional<WalkReplacement> {
    const base::Match m = caps.whole();
    if (m.end >= text.size() || uni::is_white_space(uni::char_at(text, m.end))) return std::nullopt;
    return WalkReplacement{m.start, m.end, std::string(caps.get(1)->text) + "\n"};
  });
}

void replace_all_in_place(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

}  // namespace

std::string clean_model_answer(std::string_view answer) {
  std::string text(uni::trim(answer));
  text = THINK_PATTERN.get().replace(text, "");
  text = TEKST_TAG_PATTERN.get().replace_all(text, "");
  text = std::string(uni::trim(text));
  return ANSWER_LABEL_PATTERN.get().replace(text, "");
}

bool needs_final_mark(std::string_view text) {
  if (text.empty()) return false;
  const std::size_t start = uni::char_boundary_floor(text, text.size() - 1);
  const char32_t last = uni::char_at(text, start);
  static constexpr std::u32string_view kFinal = U".!?:)\u00BB";
  return kFinal.find(last) == std::u32string_view::npos;
}

bool starts_with_listed_word(std::string_view text, const std::vector<std::string_view>& words) {
  for (std::string_view w : words) {
    if (!text.starts_with(w)) continue;
    if (text.size() == w.size() || !is_polish_word_char(uni::char_at(text, w.size()))) return true;
  }
  return false;
}

std::string apply_text_rules(std::string_view input) {
  std::string text = LEADING_FILLER_PATTERN.get().replace(input, "");
  text = PARAGRAPH_FILLER_PATTERN.get().replace_all(text, "$1");
  text = replace_ellipses(text);
  text = std::string(uni::trim(text));
  for (const UnitRule& unit : UNIT_ABBREVIATIONS.get()) text = unit.pattern.replace_all(text, unit.replacement);
  text = unit_numbers(text);
  text = join_years(text);
  text = mark_numeral_one(text);
  text = sign_off_blank_lines(text);
  text = BULLET_PATTERN.get().replace_all(text, "- ");

  const bool signed_off = SIGN_OFF_END_PATTERN.get().is_match(text);
  if (signed_off) {
    if (text.ends_with('.')) {
      text.pop_back();
    } else if (text.ends_with(".\n")) {
      text.erase(text.size() - 2, 1);
    }
  } else if (needs_final_mark(text)) {
    text += '.';
  }
  text = decide_question_marks(text);
  if (!signed_off && needs_final_mark(text)) text += '.';
  replace_all_in_place(text, "\u2014", "\u2013");
  return text;
}

}  // namespace kvisl
