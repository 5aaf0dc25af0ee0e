/*
 * Rewrites dictated Norwegian text in separate stages, from raw characters to final punctuation
 * and sign-off. A stage takes a view of the text and hands back a new string, so they share
 * nothing but the constant patterns, and the caller sets the order. The order matters in places: a
 * stray U+E000 must be cleaned out before pause markers go in, or it would pass for a pause, and
 * the closing full stop looks for a marker at the end of the text. Matches are byte offsets into
 * UTF-8, while pause positions count characters.
 */
#include "norm.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "base/ascii.hpp"
#include "builtin_pattern.hpp"
#include "layout.hpp"
#include "numbers/reader.hpp"
#include "text_chars.hpp"
#include "tokens.hpp"
#include "typo.hpp"
#include "base/unicode.hpp"
#include "word_forms.hpp"
#include "word_lookup.hpp"
#include "word_split.hpp"
#include "word_tests.hpp"

namespace kvisl_text {
namespace {

namespace uc = base::unicode;

// A group that took no part in the match reads as empty, which the filler rules use to tell the
// start or end of the text from a neighbouring word.
std::string group_string(const base::Captures& c, std::size_t i) {
  const auto m = c.get(i);
  return m ? std::string(m->text) : std::string();
}
bool has_group(const base::Captures& c, std::size_t i) { return c.get(i).has_value(); }

// Compares exactly, so callers lower-case the word first.
bool contains(std::span<const std::string_view> list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

std::string_view trim_end_ws(std::string_view s) { return uc::trim_end(s); }


// Gives copies, because the line stages edit lines in place before they join them again.
std::vector<std::string> split_lines(std::string_view text) {
  const std::vector<std::string_view> lines = split_at(text, "\n");
  return {lines.begin(), lines.end()};
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Callers dereference the result without a test, so they must first make sure the text is not
// empty.
std::optional<char32_t> last_char(std::string_view text) { return char_before(text, text.size()); }

// Runs `rule` over every match of `pattern`; a rule that gives nothing keeps the match.
std::string replace_each(const PatternSlot& pattern, std::string_view text, const CaptureRule& rule) {
  return replace_captures(pattern.get(), text, rule);
}

// The names go into the DATE pattern unescaped, so a name added to the list must hold no pattern
// characters.
std::string weekday_group() {
  std::string s;
  for (std::string_view w : kWeekdayNames) {
    if (!s.empty()) s += '|';
    s += w;
  }
  return s;
}

// Line breaks count as white space here too, so folding puts the text on one line.
const PatternSlot WHITE_SPACE_RUN("NORM_WHITE_SPACE", R"([\s\x{a0}\x{202f}]+)");
// Group 1 is the start of the text or the end mark and space of the sentence before; group 2 is
// the style word.
const PatternSlot STYLE_COMMAND(
    "NORM_STYLE_COMMAND",
    R"((?i)(^|[.!?] )(?:(?:eh|ehm|øh|og)[, ]+)?(?:kan du )?(?:skriv|gjør|lag) (?:det|dette|denne|den|teksten|meldingen|e-posten|mailen)(?: litt)?(?: mer)? (formelt|formell|uformelt|uformell|høfligere|høflig|vennligere|kortere)[.!]?)");
// Anchored at both ends, like the next two, so a sentence that merely begins with the command,
// such as "Stryk det fra lista.", stays ordinary text.
const PatternSlot DELETE_LAST("NORM_DELETE_LAST", R"((?i)^(?:stryk|slett) det(?: siste)?[.!]?$)");
const PatternSlot DELETE_ALL("NORM_DELETE_ALL", R"((?i)^(?:(?:start|begynn) på nytt|stryk alt|slett alt)[.!]?$)");
const PatternSlot FORGET_IT("NORM_FORGET_IT", R"((?i)^glem det[.!]?$)");
// Group 1 is lazy so that the hyphen stays out of it: "nitti-tallet" gives "nitti" and "tallet".
const PatternSlot DECADE_WORD("NORM_DECADE_WORD", R"((?i)\b([a-zæøå]+?)-?(tallet|tallets|talls|åra|årene)\b)");
// Groups: 1 weekday or "den", 2 day, 3 month, 4 a period after the month, 5 a word for the hour, 6
// a white space character if one was taken. render_dates uses these numbers, so a new capturing
// group would shift them.
const PatternSlot DATE("NORM_DATE", [] {
  return compile_builtin_pattern("(?i)\\b(" + weekday_group() +
                                 R"(|den) (\d{1,2})\.(\d{1,2})(\.)?(?: ((?:klokka|klokken|kl\.)))?(\b|\s|$))");
});
const PatternSlot LETTER_WORD("NORM_LETTER_WORD", R"([\p{L}]+)");
// The filler sits in a doubled group, so the text after it is group 4. That holds as long as
// FILLER_SOUND has no capturing group of its own.
const PatternSlot FILLER_COMMA("NORM_FILLER_COMMA", [] {
  return compile_builtin_pattern("(^|[\\p{L}\\p{N}] )((" + std::string(FILLER_SOUND) + "))( [\\p{L}\\p{N}]|$)");
});
const PatternSlot FILLER_BETWEEN("NORM_FILLER_BETWEEN", [] {
  return compile_builtin_pattern("([\\p{L}\\p{N}]+) " + std::string(FILLER_SOUND) + " ([\\p{L}\\p{N}]+)");
});
const PatternSlot STRAIGHT_QUOTES("NORM_STRAIGHT_QUOTES", R"x("([^"\n]*)")x");
const PatternSlot INNER_QUOTES("NORM_INNER_QUOTES", R"(«([^»]*?)'([^'»]+)'([^»]*)»)");
const PatternSlot DASH_TYPED("NORM_DASH_TYPED", R"( (?:-|—|--) )");
const PatternSlot DASH_PLAIN("NORM_DASH_PLAIN", R"( - )");
const PatternSlot EM_DASH("NORM_EM_DASH", R"(\s*—\s*)");
// The last optional dot takes in one that is already typed, so that it is not doubled.
const PatternSlot ABBREVIATION_PAIR("NORM_ABBREVIATION_PAIR", R"((?i)\b(bl|f|m|o|t)\.? (a|eks|fl|s|o|v)\b\.?)");
// Its words stand again in fix_abbreviation_dots, which looks for them before it scans.
const PatternSlot ABBREVIATION_WORD("NORM_ABBREVIATION_WORD", R"(\b(osv|mvh|ca|evt|inkl|ekskl|tlf|pga|ift)\b(\.)?)");
const PatternSlot SIGN_OFF_ENDING("NORM_SIGN_OFF_ENDING", [] {
  return compile_builtin_pattern("\\n\\n" + std::string(CLOSING_PHRASE) + "\\n[^\\n]+$");
});
const PatternSlot SIGN_OFF_LINE("NORM_SIGN_OFF_LINE", [] {
  return compile_builtin_pattern("^" + std::string(CLOSING_PHRASE) + "\\n");
});
const PatternSlot GREETING_START("NORM_GREETING_START", R"(^(?:Hei|Hallo|Heisann|Kjære)\b)");
// At most 40 characters may follow the greeting, so a longer first line does not count as one.
const PatternSlot SHORT_GREETING("NORM_SHORT_GREETING",
                                 R"(^(?i:Heisann|Hei hei|Hei|Hallo|God morgen|God dag|God kveld)\b[^\n.!?:]{0,40}$)");
// In this pattern and the next, groups 1, 2 and 3 are body, sign-off and name. Here the name
// stands on the line below the sign-off; in the next one both share a line after a blank line.
const PatternSlot SIGN_OFF_BLOCK_BREAK("NORM_SIGN_OFF_BLOCK_BREAK", [] {
  return compile_builtin_pattern("(?s)^(.*?)(?:\\n\\n|[ \\t]+)(" + std::string(SIGNOFF) +
                                 ")[ \\t]*[.,]?[ \\t]*\\n[ \\t]*(" + std::string(SIGNOFF_NAME) + ")[.!]?[ \\t]*$");
});
const PatternSlot SIGN_OFF_BLOCK_INLINE("NORM_SIGN_OFF_BLOCK_INLINE", [] {
  return compile_builtin_pattern("(?s)^(.*?)\\n\\n(" + std::string(SIGNOFF) + ") (" + std::string(SIGNOFF_NAME) +
                                 ")[.!]?[ \\t]*$");
});
const PatternSlot SIGN_OFF_ONLY("NORM_SIGN_OFF_ONLY", [] {
  return compile_builtin_pattern("(?s)^(" + std::string(SIGNOFF) + ")[ \\t]*[\\n ][ \\t]*(" +
                                 std::string(SIGNOFF_NAME) + ")[.!]?$");
});

std::string lower(std::string_view s) { return uc::to_lower(s); }

}  // namespace

// Works on decoded characters, so U+E000 in the input is caught whole and cannot later be mistaken
// for a marker from insert_pause_markers. Line feeds are kept, as the line stages depend on them.
std::string sanitize_raw_text(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t pos = 0;
  while (pos < raw.size()) {
    char32_t c = uc::next_char(raw, pos);
    if ((c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r') || c == 0xE000) c = U' ';
    uc::append_utf8(out, c);
  }
  return out;
}

// Walks the text and the sorted positions side by side. In "æ vet" position 2 is the "v", though
// its byte offset is 3. Two pauses at one position give two markers, and a position at or past the
// number of characters gives none.
std::string insert_pause_markers(std::string_view text, std::span<const PauseMark> pauses) {
  std::vector<std::uint64_t> kept;
  for (const PauseMark& p : pauses)
    if (p.duration_ms >= kLongPauseMs) kept.push_back(p.position);
  if (kept.empty()) return std::string(text);
  // The walk moves forward only, so a smaller position behind a larger one would be missed and
  // would block those after it.
  std::sort(kept.begin(), kept.end());
  std::string out;
  // A marker takes five bytes: a space, the three bytes of U+E000 and a space.
  out.reserve(text.size() + kept.size() * 5);
  std::size_t k = 0;
  std::uint64_t index = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    uc::next_char(text, pos);
    for (; k < kept.size() && kept[k] == index; ++k) {
      out += ' ';
      out += PAUSE_MARKER;
      out += ' ';
    }
    out.append(text.substr(start, pos - start));
    ++index;
  }
  return out;
}

std::string fold_white_space(std::string_view text) {
  return std::string(uc::trim(WHITE_SPACE_RUN.get().replace_all(text, " ")));
}

// Empty text gives false, and other marks, such as a colon, do not matter. A first letter like "å"
// lies outside a to z and goes through the Unicode test.
bool is_unpunctuated_lowercase(std::string_view text) {
  if (text.find_first_of("!,.?") != std::string_view::npos) return false;
  const auto c = char_at(text, 0);
  return c && ((*c >= 'a' && *c <= 'z') || (*c >= 0xAA && uc::is_lowercase(*c)));
}

// Cuts out the whole match and puts group 1 back, since the match has taken the previous
// sentence's end mark with it: "Hei. Skriv det mer formelt." leaves "Hei." and the formal signal.
StyleCommand apply_style_command(std::string_view text) {
  const auto c = STYLE_COMMAND.get().captures(text);
  if (!c) return {std::string(text), std::nullopt};
  const std::string word = lower(group_string(*c, 2));
  // This value stays for "vennligere" and "kortere", which the tests below do not name.
  PipelineSignal signal = PipelineSignal::StyleNoytral;
  if (word.starts_with("uformel")) signal = PipelineSignal::StyleUformell;
  else if (word.starts_with("formel") || word.starts_with("høflig")) signal = PipelineSignal::StyleFormell;
  const base::Match whole = c->whole();
  std::string out(text.substr(0, whole.start));
  out += group_string(*c, 1);
  out.append(text.substr(whole.end));
  return {std::string(uc::trim(out)), signal};
}

// Replays the sentences onto a list that the commands shorten, so a command acts on what is left
// at that moment: "stryk det" twice in a row removes two sentences. Single spaces join the result,
// whatever white space stood between the sentences.
std::string apply_editing_commands(std::string_view text, bool forget_command) {
  std::vector<std::string> kept;
  bool changed = false;
  for (std::string_view raw : split_sentences(text)) {
    const std::string_view sentence = uc::trim(raw);
    if (DELETE_LAST.get().is_match(sentence)) {
      // With nothing left to remove, the command itself still disappears from the text.
      if (!kept.empty()) kept.pop_back();
      changed = true;
    } else if (DELETE_ALL.get().is_match(sentence) || (forget_command && FORGET_IT.get().is_match(sentence))) {
      kept.clear();
      changed = true;
    } else {
      kept.emplace_back(sentence);
    }
  }
  (void)changed;
  return join(kept, " ");
}

// Reads the part before the ending with parse_number_word. Small values pass, large ones just when
// they are a multiple of 10: "nittenåttiåra" reads as 1980 and gives "1980-åra". Ordinals and lone
// scale words stay, so "hundretallet" is untouched.
std::string render_decade_words(std::string_view text) {
  return replace_each(DECADE_WORD, text, [](const base::Captures& c) -> std::optional<std::string> {
    // The vocabulary is in lower case, while the pattern ignores case.
    const auto reading = parse_number_word(lower(group_string(c, 1)));
    if (!reading) return std::nullopt;
    const bool small = reading->kind == NumberWordValue::Kind::Small;
    const bool large = reading->kind == NumberWordValue::Kind::Large && reading->value % 10 == 0;
    if (!small && !large) return std::nullopt;
    return std::to_string(reading->value) + "-" + group_string(c, 2);
  });
}

std::string render_dates(std::string_view text) {
  return replace_each(DATE, text, [text](const base::Captures& c) -> std::optional<std::string> {
    const std::string d = group_string(c, 2), m = group_string(c, 3);
    // Both start at 0, which the range check rejects, and one or two digits cannot overflow.
    int day = 0, month = 0;
    std::from_chars(d.data(), d.data() + d.size(), day);
    std::from_chars(m.data(), m.data() + m.size(), month);
    if (day < 1 || day > 31 || month < 1 || month > 12) return std::nullopt;
    const std::string g1 = group_string(c, 1);
    const bool period = has_group(c, 4);
    // Without a period after the month, "den 17.5" can also be read as a decimal number, so it
    // stays; "den 17.5." gives "den 17. mai".
    if (lower(g1) == "den" && !period) return std::nullopt;
    std::string out = g1 + " " + std::to_string(day) + ". " + std::string(kMonthNames[month - 1]);
    // The match has swallowed the period after the month. It comes back when a capital follows:
    // "mandag 17.5. Vi ses" gives "mandag 17. mai. Vi ses". Before a small letter it is dropped.
    if (period && !has_group(c, 5)) {
      const auto next = char_at(text, c.whole().end);
      if (next && is_upper_letter(*next)) out += '.';
    }
    if (has_group(c, 5)) out += " " + lower(group_string(c, 5));
    out += group_string(c, 6);
    return out;
  });
}

// Decides first whether the text holds dialect markers, then rewrites it word by word. Forms that
// could also be something else, like "ka" or "e", are touched just when a strong marker is
// present. "Æ trur det e du" gives "Jeg tror det er du".
std::string map_dialect_words(std::string_view text) {
  const std::string lowered = lower(text);
  std::vector<std::string> words;
  for (const base::Match& m : LETTER_WORD.get().find_iter(lowered))
    if (m.len() < 8) words.emplace_back(m.text);
  auto has_any = [&](std::span<const std::string_view> markers) {
    return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return contains(markers, w); });
  };
  static constexpr std::array<std::string_view, 6> kStrong = {"æ", "itj", "mæ", "dæ", "gutan", "jentan"};
  // The three words added here are weaker evidence. A text with "ikkje" alone comes back
  // unchanged, since that word is rewritten under a strong marker, while "sæ" becomes "seg" either
  // way.
  static constexpr std::array<std::string_view, 9> kWeak = {"æ",    "itj",   "mæ",    "dæ",    "sæ",
                                                            "ikkj", "ikkje", "gutan", "jentan"};
  const bool strong = has_any(kStrong);
  if (!strong && !has_any(kWeak)) return std::string(text);
  static constexpr std::array<std::string_view, 19> kAfterE = {
      "æ",   "du",  "vi",  "de",   "hu",   "jeg", "han",   "hun",   "det",    "den",
      "dem", "dere", "alle", "æsj", "dette", "denne", "gutan", "ingen", "guttene"};
  // A second scan, over the text itself: its offsets are used for copying, and lower-casing can
  // change the length of a letter in bytes.
  const auto matches = LETTER_WORD.get().find_iter(text);
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    const base::Match& m = matches[i];
    if (m.len() >= 8) continue;
    // A word with a hyphen right after it is part of a compound and stays as it is.
    if (m.end < text.size() && text[m.end] == '-') continue;
    const std::string w = lower(m.text);
    std::string written;
    if (w == "æ") written = "jeg";
    else if (w == "itj") written = "ikke";
    else if (w == "mæ") written = "meg";
    else if (w == "dæ") written = "deg";
    else if (w == "sæ") written = "seg";
    else if (w == "gutan") written = "guttene";
    else if (w == "jentan") written = "jentene";
    else if (strong) {
      if (w == "ikkj" || w == "ikkje") written = "ikke";
      else if (w == "kor") written = "hvor";
      else if (w == "trur") written = "tror";
      else if (w == "ka") written = "hva";
      else if (w == "e" && i + 1 < matches.size() && contains(kAfterE, lower(matches[i + 1].text))) {
        const auto next = char_at(text, m.end);
        if (!next || (*next != '.' && *next != ',')) written = "er";
      }
    }
    if (written.empty()) continue;
    // "Æ" takes its capital from its place in the sentence, not from how it was typed; the other
    // words keep a typed capital.
    if (w == "æ") {
      const std::string_view before = trim_end_ws(text.substr(0, m.start));
      const bool starts = before.empty() || before.back() == '.' || before.back() == '!' || before.back() == '?' ||
                          before.back() == '\n';
      if (starts) written = "Jeg";
    } else if (starts_upper(m.text)) {
      written = capitalize_first_letter(written);
    }
    out.append(text.substr(copied, m.start - copied));
    out += written;
    copied = m.end;
  }
  // A match is at least one letter long, so copied is still 0 when nothing was replaced.
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// Makes up to two passes, because a match takes in one character on either side of the filler. In
// "a eh b eh c" the first match uses up the "b", so the second filler is met on the next pass.
std::string add_filler_commas(std::string_view text) {
  std::string current(text);
  for (int run = 0; run < 2; ++run) {
    std::string next = replace_each(FILLER_COMMA, current, [](const base::Captures& c) -> std::optional<std::string> {
      const std::string g1 = group_string(c, 1), g2 = group_string(c, 2), g3 = group_string(c, 4);
      // At the start of the text there is no word to set the filler off from, so it gets just the
      // comma behind it.
      if (g1.empty()) return g2 + "," + g3;
      const std::string head(uc::trim_end(g1));
      if (g3.empty()) return head + ", " + g2;
      return head + ", " + g2 + "," + g3;
    });
    if (next == current) break;
    current = std::move(next);
  }
  return current;
}

// Puts the two neighbours back with a space or a comma. "ja eh jeg kommer" gives "ja, jeg kommer",
// but after a joiner the clause runs on, so "at eh jeg" gives "at jeg".
std::string drop_fillers_between_words(std::string_view text) {
  static constexpr std::array<std::string_view, 11> kPronouns = {"du",   "vi",  "de",  "eg",  "me", "dere",
                                                                 "jeg", "han", "hun", "den", "man"};
  static constexpr std::array<std::string_view, 7> kJoiners = {"eller", "men", "så", "som", "og", "at", "om"};
  return replace_each(FILLER_BETWEEN, text, [](const base::Captures& c) -> std::optional<std::string> {
    const std::string a = group_string(c, 1), b = group_string(c, 2);
    const bool comma = contains(kPronouns, lower(b)) && !contains(kJoiners, lower(a));
    return a + (comma ? ", " : " ") + b;
  });
}

// The order of the two rules matters: the second looks for single quotes inside « », which the
// first has just written. "han sa 'ja'" in straight double quotes ends as «han sa ‘ja’».
std::string fix_quotes(std::string_view text, std::uint8_t kind_code) {
  if (kind_code != 0) {
    std::string out = replace_each(STRAIGHT_QUOTES, text, [](const base::Captures& c) -> std::optional<std::string> {
      return "«" + group_string(c, 1) + "»";
    });
    return replace_each(INNER_QUOTES, out, [](const base::Captures& c) -> std::optional<std::string> {
      return "«" + group_string(c, 1) + "‘" + group_string(c, 2) + "’" + group_string(c, 3) + "»";
    });
  }
  // The way back goes character by character and needs no pairs, so a lone quote is converted too.
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t ch = uc::next_char(text, pos);
    if (ch == U'«' || ch == U'»') out += '"';
    else if (ch == U'‘' || ch == U'’') out += '\'';
    else out.append(text.substr(start, pos - start));
  }
  return out;
}

// A hyphen without spaces, as in "e-post", is left alone, while an em dash is replaced with or
// without them. For kind code 0 a spaced "--" survives, since DASH_PLAIN takes the single hyphen
// alone.
std::string fix_dashes(std::string_view text, std::uint8_t kind_code) {
  const std::string out = (kind_code != 0 ? DASH_TYPED : DASH_PLAIN).get().replace_all(text, " – ");
  return EM_DASH.get().replace_all(out, " – ");
}

std::string fix_abbreviation_dots(std::string_view text) {
  // The pattern combines its two word lists freely and so also matches pairs like "m s"; a pair
  // that is not listed here stays as typed.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kPairs = {
      {{"bl", "a"}, {"o", "a"}, {"m", "a"}, {"m", "fl"}, {"f", "eks"}, {"t", "o"}}};
  const std::string out =
      replace_each(ABBREVIATION_PAIR, text, [](const base::Captures& c) -> std::optional<std::string> {
        const std::string a = lower(group_string(c, 1)), b = lower(group_string(c, 2));
        if (std::find(kPairs.begin(), kPairs.end(), std::pair<std::string_view, std::string_view>(a, b)) ==
            kPairs.end())
          return std::nullopt;
        std::string written = a + "." + b + ".";
        // The pair was lower-cased for the lookup, so a leading capital is restored: "F eks" gives
        // "F.eks.".
        if (starts_upper(c.whole().text)) written = capitalize_first_letter(written);
        return written;
      });
  // A plain search that spares the pattern scan when none of the words occurs. A hit inside a
  // longer word costs a scan but changes nothing, as the pattern wants whole words. A word added
  // to the pattern alone would be missed in texts without one of these.
  constexpr std::string_view kAbbreviationWords[] = {"osv", "mvh", "ca", "evt", "inkl", "ekskl", "tlf", "pga", "ift"};
  if (std::none_of(std::begin(kAbbreviationWords), std::end(kAbbreviationWords),
                   [&](std::string_view w) { return out.find(w) != std::string::npos; }))
    return out;
  return replace_each(ABBREVIATION_WORD, out,
                      [](const base::Captures& c) -> std::optional<std::string> { return group_string(c, 1) + "."; });
}

// Judges a capital by the text before it: at the start of the text or of a sentence it is kept,
// elsewhere it is lowered.
std::string lowercase_common_names(std::string_view text) {
  if (!could_hold_capitalised_common_word(text)) return std::string(text);
  const auto matches = CAPITALISED_COMMON_WORDS.get().find_iter(text);
  if (matches.empty()) return std::string(text);
  std::string out;
  std::size_t copied = 0;
  for (const base::Match& m : matches) {
    const std::string_view before = trim_end_ws(text.substr(0, m.start));
    if (before.empty()) continue;
    const char last = before.back();
    // The last byte is enough to recognise these ASCII marks; « takes two bytes in UTF-8 and needs
    // ends_with.
    const bool sentence_start = std::string_view("\n!\".:?").find(last) != std::string_view::npos ||
                                before.ends_with("«");
    if (sentence_start) {
      // A period after "kl" or after a digit does not end a sentence here, so "17. Mai" becomes
      // "17. mai".
      const bool after_kl = before.ends_with("kl.");
      const bool ordinal = last == '.' && before.size() >= 2 && before[before.size() - 2] >= '0' &&
                           before[before.size() - 2] <= '9';
      if (!after_kl && !ordinal) continue;
    }
    out.append(text.substr(copied, m.start - copied));
    out += lower(m.text);
    copied = m.end;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

namespace {

// A list has more than one line and opens with "- " or with digits before ". ", as in "1. melk".
bool is_list_text(std::string_view text) {
  if (text.find('\n') == std::string_view::npos) return false;
  const std::string_view first = text.substr(0, text.find('\n'));
  if (first.starts_with("- ")) return true;
  const std::size_t stop = first.find(". ");
  const std::string_view head = first.substr(0, stop == std::string_view::npos ? first.size() : stop);
  return std::all_of(head.begin(), head.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// SIGN_OFF_LINE ends in a line feed, which the split has removed. Adding it back makes the phrase
// fill the whole line.
bool is_sign_off_line(std::string_view line) { return SIGN_OFF_LINE.get().is_match(std::string(line) + "\n"); }

}  // namespace

// Works in two steps: first the end of the whole text, then, when lowercase_flag is set, the ends
// of the lines before the last one.
std::string add_closing_full_stop(std::string_view text, bool lowercase_flag, std::uint8_t kind_code) {
  std::string out(text);
  bool skip_whole = false;
  // A name under a closing phrase takes no full stop, so dots already at the end are removed.
  if (kind_code == 1 && SIGN_OFF_ENDING.get().is_match(out)) {
    while (!out.empty() && out.back() == '.') out.pop_back();
    skip_whole = true;
  }
  if (!skip_whole && !out.empty()) {
    const char32_t c = *last_char(out);
    static constexpr std::u32string_view kClosing = U":;!\").?»…";
    if (kClosing.find(c) == std::u32string_view::npos) {
      // The flag overrides needs_closing_full_stop, but a list, a trailing pause marker and, for
      // kind code 1, a greeting line still go without a stop.
      const bool blocked = is_list_text(out) || (!lowercase_flag && !needs_closing_full_stop(out)) ||
                           out.ends_with(PAUSE_MARKER) || (kind_code == 1 && GREETING_LINE.get().is_match(out));
      if (!blocked) out += '.';
    }
  }
  if (!lowercase_flag || out.find('\n') == std::string::npos) return out;
  std::vector<std::string> lines = split_lines(out);
  // A line can be exempt because of its neighbour: the one after a sign-off is taken as the name,
  // and the one before a list item leads into the list. The marks are therefore gathered before
  // lines change.
  std::vector<bool> no_stop(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (is_sign_off_line(lines[i])) {
      no_stop[i] = true;
      if (i + 1 < lines.size()) no_stop[i + 1] = true;
    }
    if (is_list_item_text(lines[i])) {
      no_stop[i] = true;
      if (i > 0) no_stop[i - 1] = true;
    }
  }
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty() || no_stop[i]) continue;
    const char32_t c = *last_char(line);
    if (std::u32string_view(U".!?:;…,").find(c) != std::u32string_view::npos) continue;
    // A greeting of up to three words, like "Hei alle sammen", gets no stop. A longer one is
    // treated as a sentence unless GREETING_LINE matches it.
    if (GREETING_START.get().is_match(line)) {
      std::size_t words = 0;
      for (std::size_t p = 0; p < line.size();) {
        while (p < line.size() && line[p] == ' ') ++p;
        if (p >= line.size()) break;
        ++words;
        while (p < line.size() && line[p] != ' ') ++p;
      }
      if (words <= 3 || GREETING_LINE.get().is_match(line)) continue;
    }
    lines[i] += '.';
  }
  return join(lines, "\n");
}

// Uses the following lines to decide whether a comma ended a sentence. It stays when the next line
// goes on in a small letter with no blank line between. "Takk for sist,", a blank line and "vi
// sees" become "Takk for sist." and "Vi sees" around the same blank line.
std::string fix_comma_ended_lines(std::string_view text) {
  std::vector<std::string> lines = split_lines(text);
  auto blank = [](const std::string& l) { return uc::trim(l).empty(); };
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string t(trim_end_ws(lines[i]));
    if (!t.ends_with(',') || uc::char_count(t) < 3 || t.starts_with("- ")) continue;
    const std::size_t stop = t.find(". ");
    if (stop != std::string::npos && stop > 0 &&
        std::all_of(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(stop), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::size_t next = i + 1;
    while (next < lines.size() && blank(lines[next])) ++next;
    if (next == lines.size()) continue;
    const std::string bare(base::ascii_trim_end(t, ","));
    // A short greeting on the first line loses its comma and gets no period in its place.
    if (i == 0 && SHORT_GREETING.get().is_match(bare)) {
      lines[i] = bare;
      continue;
    }
    const bool blank_after = blank(lines[i + 1]);
    const auto first = char_at(lines[next], 0);
    if (blank_after || (first && (is_upper_letter(*first) || (*first >= '0' && *first <= '9')))) {
      lines[i] = bare + ".";
      if (blank_after) lines[next] = capitalize_first_letter(lines[next]);
    }
  }
  return join(lines, "\n");
}

// Tries the layouts in turn and passes over one whose body is empty. The rebuilt text is body,
// blank line, sign-off and name, with the name on its own line.
std::string rebuild_sign_off_block(std::string_view text) {
  for (const PatternSlot* slot : {&SIGN_OFF_BLOCK_BREAK, &SIGN_OFF_BLOCK_INLINE}) {
    const auto c = slot->get().captures(text);
    if (!c) continue;
    const std::string body(base::ascii_trim_end(trim_end_ws(group_string(*c, 1)), ","));
    if (body.empty()) continue;
    std::string out = body;
    const char32_t last = *last_char(body);
    if (std::u32string_view(U"!).:?»").find(last) == std::u32string_view::npos) out += '.';
    out += "\n\n" + normalize_sign_off_phrase(group_string(*c, 2)) + "\n" + group_string(*c, 3);
    return out;
  }
  // Without a body there is nothing to set the sign-off apart from, so no blank line is written.
  if (const auto c = SIGN_OFF_ONLY.get().captures(text))
    return normalize_sign_off_phrase(group_string(*c, 1)) + "\n" + group_string(*c, 2);
  return std::string(text);
}

// Unchanged characters are copied as their own bytes. No replacement is longer than what it
// replaces, so the reserved size is enough.
std::string plain_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = uc::next_char(text, pos);
    if (c == 0xA0 || c == 0x202F) out += ' ';
    else if (c == U'…') out += "...";
    else out.append(text.substr(start, pos - start));
  }
  return out;
}

std::string capitalize_first_word(std::string_view text, const PipelineOptions& options) {
  if (!starts_lower(text)) return std::string(text);
  const std::size_t end = text.find_first_of(" \t\n\r");
  // Without white space, end is npos and the whole text is tested as one token. A technical token
  // keeps its case.
  if (is_technical_token(text.substr(0, end))) return std::string(text);
  if ((options.level == 2 || options.level == 3) && options.chat_lowercase && options.style == 2)
    return std::string(text);
  return capitalize_first_letter(text);
}

// The rules run one after another on the same string, so a later rule sees what an earlier one
// wrote and their order matters.
std::string apply_replacement_rules(std::string_view text, std::span<const CapitalizedForm> rules) {
  std::string out(text);
  for (const CapitalizedForm& rule : rules) {
    if (!rule.pattern.is_match(out)) continue;
    out = rule.pattern.replace_all_with(out, [&](const base::Captures& c) { return rule.written + group_string(c, 1); });
  }
  return out;
}

}  // namespace kvisl_text
