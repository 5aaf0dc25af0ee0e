/*
 * Repairs short Norwegian texts in separate steps that a caller combines. One step gives known
 * names their capital and puts commas between neighbouring place names; another tidies spacing,
 * punctuation and sentence capitals; two small tests tell whether a text is a list item and
 * whether it should get a closing full stop. Both repair steps first scan the text cheaply and run
 * their regular expressions only where the scan finds something to do. Within a step the order of
 * repairs matters, since later patterns rely on the form that earlier ones leave behind.
 */
#include "typo.hpp"

#include <algorithm>
#include <initializer_list>

#include "text_chars.hpp"
#include "tokens.hpp"
#include "abbreviations.hpp"
#include "base/unicode.hpp"
#include "word_forms.hpp"
#include "word_lookup.hpp"
#include "word_tests.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

// Upper bound on the comma passes; the loop ends earlier once a pass changes nothing.
constexpr int kCommaPasses = 4;

bool in_list(std::span<const std::string> list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Compares exactly, so the caller must lower-case the word first.
bool in_gazetteer(std::string_view lower) {
  return std::find(GAZETTEER.begin(), GAZETTEER.end(), lower) != GAZETTEER.end();
}

// Whether either pass could change anything: a lower-case run of letters and hyphens that is a
// name as written, or two space-separated pieces that are names.
bool has_candidate(std::string_view text, std::span<const std::string> capital_words) {
  // Keys are lower-case, so the first scan looks a run up as written while the second lower-cases
  // each piece.
  const auto& names = PROPER_NAMES.get();
  for (std::size_t at = 0; at < text.size();) {
    std::size_t start = at;
    const char32_t c = uni::next_char(text, at);
    if (!(uni::is_alphabetic(c) || c == '-')) continue;
    const std::size_t end = run_end(text, at, [](char32_t d) { return uni::is_alphabetic(d) || d == '-'; });
    const std::string_view run = text.substr(start, end - start);
    // A run that opens with a hyphen or a capital can be passed over: a lower-case match inside it
    // would follow a hyphen or a letter, and blocks_fix_before rejects both.
    if (starts_lower(run) && (names.contains(std::string(run)) || in_list(capital_words, run))) return true;
    at = end;
  }
  if (text.find(' ') == std::string_view::npos) return false;
  int names_seen = 0;
  std::size_t at = 0;
  // The bound includes text.size() so that the empty piece after a trailing space is handled too;
  // the last piece sets at to size + 1, which ends the loop.
  while (at <= text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(at, end - at);
    // Strip what is not a letter at both ends.
    while (!piece.empty()) {
      const auto c = char_at(piece, 0);
      if (uni::is_alphabetic(*c)) break;
      piece.remove_prefix(after_char(piece, 0));
    }
    while (!piece.empty()) {
      const auto c = char_before(piece, piece.size());
      if (uni::is_alphabetic(*c)) break;
      // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so a whole character
      // goes. For a closing "»", two bytes long, last moves back one and two bytes are removed.
      std::size_t last = piece.size() - 1;
      while (last > 0 && (static_cast<unsigned char>(piece[last]) & 0xC0) == 0x80) --last;
      piece.remove_suffix(piece.size() - last);
    }
    // The two names need not be neighbours here; this is only a gate, and NAME_PAIR makes the
    // exact test later.
    if (!piece.empty() && names.contains(uni::to_lower(piece)) && ++names_seen >= 2) return true;
    at = end + 1;
  }
  return false;
}

// Characters that show a match to be the tail of something longer: a word, an address, a path or a
// compound. LOWERCASE_NAME_WORD has no word boundary, so in "McDonald" it matches from the "c";
// the "M" before it stops the change here.
bool blocks_fix_before(char32_t c) {
  return uni::is_alphanumeric(c) || c == '_' || c == '-' || c == '.' || c == '/' || c == '@' || c == '\\';
}

// A full stop is not in this set, though it is in the one above, so the name in "i oslo." still
// gets its capital.
bool blocks_fix_after(char32_t c) { return c == '/' || c == '@' || c == '_' || c == '\\'; }

}  // namespace

const PatternSlot LOWERCASE_NAME_WORD("LOWERCASE_NAME_WORD", R"([\p{Ll}][\p{L}-]*)");
// Takes exactly one space between the words, so a pair already parted by a comma or a line break
// does not match. Both words must have their capital, which is why the capital pass comes first.
const PatternSlot NAME_PAIR("NAME_PAIR", R"(\b(\p{Lu}[\p{L}-]+) (\p{Lu}[\p{L}-]+)\b)");

std::string capitalize_proper_names(std::string_view text, std::span<const std::string> capital_words,
                                    const WordSet& known_words) {
  if (!has_candidate(text, capital_words)) return std::string(text);
  const auto& names = PROPER_NAMES.get();

  std::string out;
  out.reserve(text.size() + 16);
  // Everything in text before this offset is already in out. A skipped match leaves it alone, so
  // its text is copied along with the next stretch.
  std::size_t copied = 0;
  for (const base::Match& word : LOWERCASE_NAME_WORD.get().find_iter(text)) {
    if (const auto before = char_before(text, word.start); before && blocks_fix_before(*before)) continue;
    if (const auto after = char_at(text, word.end); after && blocks_fix_after(*after)) continue;
    const std::string w(word.text);
    // The caller's capital_words win outright. A name from the general list is changed only if it
    // is not also an ordinary word in known_words.
    if (!in_list(capital_words, w) && !(names.contains(w) && !known_words.contains(w))) continue;
    out.append(text.substr(copied, word.start - copied)).append(capitalize_first_letter(w));
    copied = word.end;
  }
  out.append(text.substr(copied));

  // Matches do not overlap, so one pass can miss a pair. With three places, "Oslo Bergen Tromsø"
  // becomes "Oslo, Bergen Tromsø" because Bergen is used up by the first match; the next pass
  // gives "Oslo, Bergen, Tromsø", and the one after finds nothing and stops.
  for (int pass = 0; pass < kCommaPasses; ++pass) {
    bool changed = false;
    const std::string result = NAME_PAIR.get().replace_all_with(out, [&](const base::Captures& caps) {
      const std::string_view first = caps.get(1)->text, second = caps.get(2)->text;
      if (in_gazetteer(uni::to_lower(first)) && in_gazetteer(uni::to_lower(second))) {
        changed = true;
        return std::string(first) + ", " + std::string(second);
      }
      return std::string(caps.whole().text);
    });
    if (!changed) break;
    out = result;
  }
  return out;
}

}  // namespace kvisl_text

// ---------------------------------------------------------------------------------------------
// The typo pass.

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

const PatternSlot SPACE_RUN("SPACE_RUN", R"([ \t]+)");
const PatternSlot SPACE_BEFORE_MARK("SPACE_BEFORE_MARK", R"( +([,.!?:;]))");
const PatternSlot COMMA_RUN("COMMA_RUN", R"(,{2,})");
const PatternSlot COMMA_BEFORE_MARK("COMMA_BEFORE_MARK", R"(,([.!?]))");
const PatternSlot DOT_RUN("DOT_RUN", R"(\.{2,})");
const PatternSlot DOT_AFTER_MARK("DOT_AFTER_MARK", R"(([!?])\.)");
const PatternSlot NEWLINE_SPACES("NEWLINE_SPACES", R"( *\n *)");
const PatternSlot NEWLINE_RUN("NEWLINE_RUN", R"(\n{3,})");
// Group 1 is the opening, which is put back untouched; group 2 is the one letter that may be
// raised. A numbered line matches from its line break, so its opening is "\n1. " and not ". ".
const PatternSlot SENTENCE_START_LOWER("SENTENCE_START_LOWER", R"((^|[.!?]\s+|\n(?:- )?|\n\d+\. )([\p{Ll}]))");
// A capital word after a word and a full stop: the abbreviation list decides whether the dot is one.
const PatternSlot ABBREVIATION_CAPITAL_WORD("ABBREVIATION_CAPITAL_WORD",
                                            R"(\b((?:\p{L}+\.)*\p{L}+)\. (\p{Lu}\p{Ll}*)\b)");
const PatternSlot GREETING_OPENING("GREETING_OPENING", R"(^(?:Hei|Hallo|Heisann|Kjære)\b)");

// Words that carry on a sentence after an abbreviation. Entries must be lower-case, since the
// captured word is lower-cased before the lookup.
constexpr std::string_view kAbbreviationFollowWords[] = {
    "på",     "i",      "om",     "at",     "av",      "for",   "fra",     "til",   "med",    "ved",     "hos",
    "mot",    "mellom", "gjennom", "under", "over",    "etter", "før",     "uten",  "innen",  "langs",   "rundt",
    "blant",  "bak",    "foran",  "siden",  "via",     "inn",   "ut",      "opp",   "ned",    "den",     "det",
    "de",     "denne",  "dette",  "disse",  "en",      "ei",    "et",      "ett",   "han",    "hun",     "ho",
    "vi",     "jeg",    "eg",     "du",     "dere",    "man",   "meg",     "deg",   "oss",    "dem",     "seg",
    "sin",    "sitt",   "sine",   "min",    "mitt",    "mine",  "din",     "ditt",  "dine",   "vår",     "vårt",
    "våre",   "hennes", "deres",  "som",    "og",      "eller", "men",     "så",    "når",    "hvis",    "fordi",
    "da",     "der",    "her",    "nå",     "også",    "bare",  "ikke",    "noe",   "noen",   "alle",    "alt",
    "mange",  "flere",  "få",     "litt",   "mer",     "mest",  "å",       "hva",   "hvem",   "hvor",    "hvordan",
    "hvorfor", "er",    "var",    "har",    "hadde",   "kan",   "kunne",   "skal",  "skulle", "vil",     "ville",
    "må",     "måtte",  "blir",   "ble",    "to",      "tre",   "fire",    "fem",   "seks",   "sju",     "syv",
    "åtte",   "ni",     "ti",     "elleve", "tolv",    "femten", "tjue",   "tretti", "førti", "femti",   "hundre",
    "tusen",  "halv",   "halvannen", "neste", "forrige", "samme", "egen",  "eget",  "egne",   "hele",    "begge",
    "hver",   "hvert",  "ingen",  "ingenting"};
constexpr std::string_view kQuantityFollowWords[] = {
    "en",     "ei",     "et",    "ett",    "to",     "tre",   "fire",  "fem",   "seks",   "sju",   "syv",   "åtte",
    "ni",     "ti",     "elleve", "tolv",  "tretten", "fjorten", "femten", "seksten", "sytten", "atten", "nitten", "tjue",
    "tretti", "førti",  "femti", "seksti", "sytti",  "åtti",  "nitti", "hundre", "tusen", "halv",  "halvannen"};
// Written without the final dot, because ABBREVIATION_CAPITAL_WORD captures the abbreviation up to
// that dot.
constexpr std::string_view kAmountAbbreviations[] = {"ca", "inkl", "ekskl", "evt"};
// A text whose last word is one of these is still unfinished and gets no closing full stop.
constexpr std::string_view kOpenEndingWords[] = {"i",  "og",  "at",  "av",  "å",  "en",  "et",    "de",
                                                 "som", "til", "for", "med", "på", "men", "den",   "det",
                                                 "vil", "kan", "må",  "skal", "eller", "skulle"};
// Adding or dropping a word means changing its count here as well, or the build stops.
static_assert(std::size(kAbbreviationFollowWords) == 147 && std::size(kQuantityFollowWords) == 35 &&
              std::size(kOpenEndingWords) == 22);

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A pass that finds nothing hands the text on as it is.
std::string replace_fixed(const PatternSlot& slot, const std::string& text, std::string_view replacement) {
  const base::Regex& pattern = slot.get();
  if (!pattern.is_match(text)) return text;
  return pattern.replace_all(text, replacement);
}

bool is_comma_or_space(char c) { return c == ',' || c == ' '; }

// The sentence-capital decision for one match: the replacement, or the match as it stands.
std::string sentence_capital(std::string_view text, const base::Captures& caps) {
  const base::Match opening = *caps.get(1);
  const base::Match letter = *caps.get(2);
  const std::string unchanged(caps.whole().text);
  // Only a full stop is ambiguous; after "!", "?" or a line break these two checks are skipped. A
  // numbered line's opening trims to "1.", not ".", so it skips them as well.
  if (uni::trim(opening.text) == ".") {
    const std::string_view before = uni::trim_end(text.substr(0, letter.start));
    // An abbreviation's dot: the word after it goes on the sentence.
    if (before.ends_with('.') && is_abbreviation(std::string(abbreviation_before_dot(before.substr(0, before.size() - 1))) + "."))
      return unchanged;
    // "1. mai": a date, not a new sentence.
    if (before.size() >= 2 && before.back() == '.' && is_ascii_digit(before[before.size() - 2])) {
      const std::string_view rest = text.substr(letter.start);
      if (std::any_of(std::begin(kMonthNames), std::end(kMonthNames), [&](std::string_view m) { return rest.starts_with(m); }))
        return unchanged;
    }
  }
  // Items in a dashed list keep their lower-case start.
  if (opening.text.ends_with("\n- ")) return unchanged;
  // The technical test needs the whole token up to the next white space, as the first letter alone
  // tells nothing.
  std::size_t token_end = letter.start;
  while (token_end < text.size()) {
    std::size_t next = token_end;
    if (uni::is_white_space(uni::next_char(text, next))) break;
    token_end = next;
  }
  if (is_technical_token(text.substr(letter.start, token_end - letter.start))) return unchanged;
  return std::string(opening.text) + uni::to_upper(letter.text);
}

}  // namespace

namespace {

// What the typo pass's patterns need, read in one pass over the bytes: a pattern whose every
// match holds its pair of characters has nothing to do in a text without them.
struct TypoNeeds {
  // A flag may be true with no match to follow, which costs only a wasted pass. It must not be
  // false when its pattern could match, or the repair is skipped; whoever widens a pattern must
  // widen its test in typo_needs too.
  bool space_run = false, space_before_mark = false, comma_run = false, comma_before_mark = false, dot_run = false,
       dot_after_mark = false, newline_spaces = false, newline_run = false, sentence_gap = false, dot_space = false;
};

TypoNeeds typo_needs(std::string_view text) {
  TypoNeeds needs;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // At the last byte n is '\0', which meets none of the tests below.
    const char n = i + 1 < text.size() ? text[i + 1] : '\0';
    const bool n_mark = n == ',' || n == '.' || n == '!' || n == '?' || n == ':' || n == ';';
    if (c == ' ') {
      needs.space_run |= n == ' ';
      needs.space_before_mark |= n_mark;
      needs.newline_spaces |= n == '\n';
    } else if (c == '\t') {
      // A single tab is enough, since SPACE_RUN turns it into a space.
      needs.space_run = true;
    } else if (c == ',') {
      needs.comma_run |= n == ',';
      needs.comma_before_mark |= n == '.' || n == '!' || n == '?';
    } else if (c == '.' || c == '!' || c == '?') {
      needs.dot_run |= c == '.' && n == '.';
      needs.dot_after_mark |= c != '.' && n == '.';
      needs.dot_space |= c == '.' && n == ' ';
      // "\s" after the mark: ASCII white space, or a character beyond ASCII that may be one.
      needs.sentence_gap |= n == ' ' || n == '\t' || n == '\n' || n == '\r' || n == '\f' || n == '\v' ||
                            static_cast<unsigned char>(n) >= 0x80;
    } else if (c == '\n') {
      // A line break opens a sentence without any mark before it.
      needs.sentence_gap = true;
      needs.newline_spaces |= n == ' ';
      // Sees only breaks that touch. Breaks with spaces between them show up in the recount after
      // NEWLINE_SPACES has run.
      needs.newline_run |= n == '\n' && i + 2 < text.size() && text[i + 2] == '\n';
    }
  }
  return needs;
}

}  // namespace

std::string apply_typo_pass(std::string_view input) {
  std::string text(input);
  TypoNeeds needs = typo_needs(text);
  // A repair runs only where the text holds what it changes: most texts need none, and the space
  // run and line break passes would otherwise rewrite every single space or line break as itself.
  const auto repair = [&](bool needed, const PatternSlot& slot, std::string_view replacement) {
    if (!needed) return;
    std::string next = replace_fixed(slot, text, replacement);
    if (next == text) return;
    text = std::move(next);
    // The recount lets one repair call for the next. "a , , b" holds no double comma at first;
    // SPACE_BEFORE_MARK makes it "a,, b", comma_run turns true, and COMMA_RUN gives "a, b".
    needs = typo_needs(text);
  };
  // Comes first because SPACE_BEFORE_MARK knows only spaces: "a\t." must become "a ." before it
  // can become "a.".
  repair(needs.space_run, SPACE_RUN, " ");
  repair(needs.space_before_mark, SPACE_BEFORE_MARK, "$1");
  // Runs shrink before the mark repairs, which remove one character per match: ",,." goes to ",."
  // and then ".", and "!.." goes to "!." and then "!". The other way round, a stray comma or dot
  // would remain.
  repair(needs.comma_run, COMMA_RUN, ",");
  repair(needs.comma_before_mark, COMMA_BEFORE_MARK, "$1");
  repair(needs.dot_run, DOT_RUN, ".");
  repair(needs.dot_after_mark, DOT_AFTER_MARK, "$1");
  repair(needs.newline_spaces, NEWLINE_SPACES, "\n");
  repair(needs.newline_run, NEWLINE_RUN, "\n\n");
  {
    std::string_view trimmed = uni::trim(text);
    while (!trimmed.empty() && is_comma_or_space(trimmed.front())) trimmed.remove_prefix(1);
    // trimmed points into text, so the new string is built in full before it replaces the old one.
    text = std::string(trimmed);
    needs = typo_needs(text);
  }
  // A lower-case letter can open a sentence only at the start, after a mark and white space, or
  // after a line break.
  const bool may_open_lower = !text.empty() && (static_cast<unsigned char>(text[0]) >= 0x80 || (text[0] >= 'a' && text[0] <= 'z'));
  if (needs.sentence_gap || may_open_lower) {
    // The match offsets and the text before each letter refer to this copy, which stays unchanged
    // while the result is put together.
    const std::string current = text;
    text = replace_captures(SENTENCE_START_LOWER.get(), current,
                            [&](const base::Captures& caps) { return sentence_capital(current, caps); });
    needs = typo_needs(text);
  }
  if (!needs.dot_space) return text;
  text = replace_captures(ABBREVIATION_CAPITAL_WORD.get(), text, [](const base::Captures& caps) -> std::optional<std::string> {
    const std::string abbreviation = uni::to_lower(group(caps, 1));
    // After a form that may end a sentence (a unit after its number, a list's close) the capital
    // is the speaker's sentence start.
    if (abbreviation_stop(abbreviation + ".", group(caps, 2)) != AbbreviationStop::GoesOn) return std::nullopt;
    const std::string lower = uni::to_lower(group(caps, 2));
    // After an amount's abbreviation only a number goes on the sentence («ca. Tre» but «evt. Det»).
    const bool amount = listed(kAmountAbbreviations, abbreviation);
    // A word in neither list keeps its capital, as it may be a name. "Ca. Tre" becomes "Ca. tre":
    // the abbreviation is put back as written, and only the following word is lowered.
    if (!(amount ? listed(kQuantityFollowWords, lower) : listed(kAbbreviationFollowWords, lower))) return std::nullopt;
    return std::string(group(caps, 1)) + ". " + lower;
  });
  return text;
}

bool is_list_item_text(std::string_view text) {
  if (text.size() > 1 && text.starts_with("- ")) return true;
  const std::size_t stop = text.find(". ");
  // With nothing before the stop, all_of would be true for the empty range, so ". x" is turned
  // away here. "12. melk" passes; "ca. 3" fails on its letters.
  if (stop == std::string_view::npos || stop == 0) return false;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(stop), is_ascii_digit);
}

// True when the text ends in a letter or digit, does not break off on an open word, and either has
// a sentence mark somewhere or is a greeting line with a body under it. "Vi ses" alone gives
// false; "Jeg kommer. Vi ses" gives true.
bool needs_closing_full_stop(std::string_view text) {
  {
    std::string_view last;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t start = at;
      while (at < text.size()) {
        // next is a trial position: at moves on only past characters that belong to the word, so
        // it stops on the white space itself.
        std::size_t next = at;
        if (uni::is_white_space(uni::next_char(text, next))) break;
        at = next;
      }
      if (at > start) last = text.substr(start, at - start);
      if (at < text.size()) uni::next_char(text, at);
    }
    // The word is compared with its punctuation attached, so "og" counts as open but "og." does
    // not.
    if (listed(kOpenEndingWords, uni::to_lower(last))) return false;
  }
  bool greeting_with_body = false;
  if (const std::size_t nl = text.find('\n'); nl != std::string_view::npos) {
    const std::string_view first_line = text.substr(0, nl);
    const bool has_body = !uni::trim(text.substr(nl + 1)).empty();
    if (GREETING_OPENING.get().is_match(first_line)) {
      if (GREETING_LINE.get().is_match(first_line)) {
        greeting_with_body = has_body;
      } else {
        // An opening that GREETING_LINE does not accept still counts if it is two or three words
        // without a mark, such as "Hei Kari" above a body. This lets an otherwise unmarked message
        // get its full stop.
        std::size_t words = 0;
        for (std::size_t at = 0; at < first_line.size();) {
          while (at < first_line.size()) {
            std::size_t next = at;
            if (!uni::is_white_space(uni::next_char(first_line, next))) break;
            at = next;
          }
          if (at >= first_line.size()) break;
          ++words;
          while (at < first_line.size()) {
            std::size_t next = at;
            if (uni::is_white_space(uni::next_char(first_line, next))) break;
            at = next;
          }
        }
        const bool marked = first_line.find_first_of("!.?") != std::string_view::npos;
        greeting_with_body = (words == 2 || words == 3) && !marked && has_body;
      }
    }
  }
  if (text.find_first_of("!.?") == std::string_view::npos && !greeting_with_body) return false;
  // A text that ends in a mark or white space fails here, so no second stop is asked for.
  const auto last = char_before(text, text.size());
  return last && is_alnum_char(*last);
}

}  // namespace kvisl_text
