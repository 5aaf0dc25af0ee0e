/*
 * Turns Norwegian number words into figures and normalises figures, clock times, percentages,
 * dates and units in running text. The word pass cuts the text into tokens with byte offsets,
 * gathers adjoining number words into runs, decides for each number whether it becomes figures,
 * and splices the replacements in at the end. The figure pass is a chain of pattern replacements
 * in which later patterns read what earlier ones wrote, so their order matters. The small-number
 * pass works the other way, sentence by sentence, putting figures from 2 to 12 back into words
 * where nothing around them calls for digits. NumberRenderOptions carries the style choices into
 * the first two passes; the last one takes none.
 */
#include "numbers/render.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/ascii.hpp"
#include "identity.hpp"
#include "numbers/reader.hpp"
#include "tokens.hpp"
#include "text_chars.hpp"
#include "abbreviations.hpp"
#include "clean.hpp"
#include "base/unicode.hpp"
#include "word_lookup.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

// The dot belongs to a token so that an abbreviation keeps it until number_tokens has decided
// about it. Commas, hyphens and spaces divide tokens.
const PatternSlot NUMBER_TOKEN_PATTERN("NUMBER_TOKEN_PATTERN", R"([\p{L}\p{N}.]+)");
// Whole runs only: "hemmelig" and "komme" hold a hesitation sound but are none.
const PatternSlot HESITATION_PATTERN("HESITATION_PATTERN",
                                     [] { return compile_builtin_pattern("^(?:" + std::string(FILLER_SOUND) + ")$"); });

// The minutes are optional and may follow a dot or a colon; the replacement writes a dot in both
// cases.
const PatternSlot CLOCK_WORD_PATTERN("CLOCK_WORD_PATTERN", R"((?i)\b(?:klokka|klokken) (\d{1,2})(?:[.:](\d{2}))?\b)");
// Takes amounts from four digits up, so "1500 kr" is grouped here even though regroup leaves runs
// of fewer than five digits alone.
const PatternSlot AMOUNT_PATTERN("AMOUNT_PATTERN", R"(\b(\d{4,})( ?(?:kroner|kr\b|NOK)))");
// Digit groups joined by one plain or no-break space count as a single match, so a number that is
// already grouped is seen whole.
const PatternSlot DIGIT_GROUPS_PATTERN("DIGIT_GROUPS_PATTERN", R"(\d+(?:[ \x{a0}]\d+)*)");
// Captures only the digit touching the sign, to put it back; the optional space is matched outside
// the group and gives way to the chosen separator.
const PatternSlot PERCENT_PATTERN("PERCENT_PATTERN", R"((\d)[ \x{a0}]?(?:prosent\b|pst\.|%))");
// A weekday or one of these prepositions must stand before the figures, since "3.5" alone could
// just as well be a decimal number.
const PatternSlot DATE_PATTERN("DATE_PATTERN", [] {
  return compile_builtin_pattern(R"((?i)\b(til|med|fra|den|innen|før|etter|siden|på|om|)" + weekday_alternation() +
                                 R"() (\d{1,2})\.(\d{1,2})\b)");
});
const PatternSlot EKS_MOMS_PATTERN("EKS_MOMS_PATTERN", R"((?i)\beks\.? moms\b)");
const PatternSlot ORG_NUMBER_PATTERN("ORG_NUMBER_PATTERN", R"((?i)\borg\.? ?(?:nummer|nr\.?)(\s))");
const PatternSlot UNIT_PATTERN("UNIT_PATTERN", [] {
  std::vector<std::string_view> words;
  // Rows without an abbreviation are left out, so whatever this pattern matches has an answer in
  // unit_abbreviation; a spoken form listed twice enters once.
  for (const UnitWord& row : UNIT_WORDS)
    if (!row.abbreviation.empty() && std::find(words.begin(), words.end(), row.spoken) == words.end())
      words.push_back(row.spoken);
  // Longer forms are tried first: where one spoken form begins with another and goes on after a
  // space, the closing word boundary would also accept the short one.
  std::stable_sort(words.begin(), words.end(),
                   [](std::string_view a, std::string_view b) { return uni::char_count(a) > uni::char_count(b); });
  std::string alternation;
  for (std::string_view w : words) {
    if (!alternation.empty()) alternation += '|';
    alternation += base::regex_escape(w);
  }
  return compile_builtin_pattern(R"((\d) ()" + alternation + R"()\b)");
});
// Relies on the exact "kl. " that the CLOCK_WORD_PATTERN replacement writes, and so has to run
// after it.
const PatternSlot CLOCK_DOT_PATTERN("CLOCK_DOT_PATTERN", R"(\bkl\. (\d{1,2})\.(\d{2})\b)");
const PatternSlot SMALL_NUMBER_PATTERN("SMALL_NUMBER_PATTERN", R"(\b(\d{1,2})\b)");

// A number after one of these is a label rather than a quantity: render_number writes it in digits
// and keeps_digits leaves it so. They are compared through is_numbering_noun, without regard to
// ASCII case.
constexpr std::string_view kNumberingNouns[] = {
    "linje",   "steg",    "side",     "kapittel", "versjon",  "nummer",   "punkt",    "port",
    "uke",     "dag",     "runde",    "fase",     "nivå",     "økt",   "rom",    "sak",      "del",      "trinn",
    "figur",   "tabell",  "vedlegg",  "fil",      "post",     "spor",  "sesong", "episode",  "klasse",   "time",
    "oppgave", "avsnitt", "paragraf", "rad",      "kolonne",  "boks",  "plass",  "etasje",   "leilighet", "bygg",
    "hus",     "stand",   "gate",     "vei",      "veien",    "gata",  "Python", "iPhone",   "Windows",  "macOS",
    "iOS",     "Android"};
static_assert(std::size(kNumberingNouns) == 50);
// These are also the article, so render_number writes a lone one in digits only when the words
// around it show a numeral.
constexpr std::string_view kOneWords[] = {"en", "ett", "én", "ein", "eitt"};
// Words that, following "side en" and the like, show that "en" closed the phrase as a numeral and
// is not the article of a coming noun.
constexpr std::string_view kNumeralNextWords[] = {"i",   "og",  "er", "da",  "til", "var",  "så",
                                                  "har", "kan", "må", "vil", "på",  "med",  "fra",
                                                  "blir", "skal", "før", "eller", "etter"};
// Words that, standing before the numbering noun, show the same: "på side en" gives "på side 1".
constexpr std::string_view kNumeralLeadWords[] = {"i",   "og",  "om",    "på",    "fra",  "til",
                                                  "med", "før", "etter", "innen", "under"};
constexpr std::string_view kMoneyAfter[] = {"kr", "NOK", "krone", "kroner"};
constexpr std::string_view kMoneyBefore[] = {"kr", "kroner"};
// Indexed by the value less 2: 2 takes "to" at index 0 and 12 takes "tolv" at index 10.
// late_sentence checks the range before indexing.
constexpr std::string_view kSmallNumberWords[] = {"to", "tre", "fire", "fem", "seks", "sju",
                                                  "åtte", "ni", "ti", "elleve", "tolv"};
// The clock's word in any of its written forms, lower-cased: the digits after it are a time.
bool is_clock_word(std::string_view lowered) {
  return lowered == "kl" || lowered == "kl." || lowered == "klokka" || lowered == "klokken";
}

// The character whose last byte is just before pos. It steps back over UTF-8 continuation bytes
// (10xxxxxx) to the lead byte, so "å" is read as one character. pos must be above 0, or the
// subtraction wraps.
char32_t char_ending_at(std::string_view text, std::size_t pos) {
  std::size_t at = pos - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return uni::next_char(text, at);
}

// The byte offset of the character that char_ending_at would return, with the same need for pos
// above 0.
std::size_t start_of_char_before(std::string_view text, std::size_t pos) {
  std::size_t at = pos - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// next_char moves the position it is given; here that is the by-value copy, so the caller's offset
// stays put.
char32_t char_starting_at(std::string_view text, std::size_t pos) { return uni::next_char(text, pos); }

bool is_digit_byte(char c) { return c >= '0' && c <= '9'; }

std::string two_digits(std::uint64_t v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }

// The whole string must be ASCII digits and fit 64 bits. Empty input, digits of another script and
// overflow give nothing, and the callers then leave the text as written.
std::optional<std::uint64_t> parse_u64(std::string_view digits) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Also true for units whose row has no abbreviation: they still call for digits, though the unit
// itself stays spelled out.
bool is_unit_word(std::string_view word) {
  return std::any_of(std::begin(UNIT_WORDS), std::end(UNIT_WORDS), [&](const UnitWord& u) { return u.spoken == word; });
}

// The first row with a non-empty abbreviation decides; an empty result means the word is no unit
// or has no short form.
std::string_view unit_abbreviation(std::string_view word) {
  for (const UnitWord& u : UNIT_WORDS)
    if (u.spoken == word && !u.abbreviation.empty()) return u.abbreviation;
  return {};
}

bool is_hesitation(std::string_view word) { return HESITATION_PATTERN.get().is_match(word); }

// ---------------------------------------------------------------------------------------------
// Number words to digits.

struct NumberToken {
  // Lower-cased and possibly without its closing dots, so it may differ from the text between
  // start and end; WordRenderer::written gives the original spelling.
  std::string word;
  std::optional<NumberWordValue> value;
  // Byte offsets into the text that was tokenised, end exclusive.
  std::size_t start = 0;
  std::size_t end = 0;
};

// A byte range of the untouched text, end exclusive, and what goes in its place. Ranges stay valid
// while others are collected because nothing is spliced until run has seen every token.
struct Replacement {
  std::size_t start;
  std::size_t end;
  std::string text;
};

bool only_letters(std::string_view word) {
  for (std::size_t pos = 0; pos < word.size();)
    if (!uni::is_alphabetic(uni::next_char(word, pos))) return false;
  return !word.empty();
}

std::vector<NumberToken> number_tokens(std::string_view text) {
  std::vector<NumberToken> tokens;
  for (const base::Match& m : NUMBER_TOKEN_PATTERN.get().find_iter(text)) {
    NumberToken t;
    t.start = m.start;
    t.end = m.end;
    t.word = lower_case_word(m.text);
    // An abbreviation before its number keeps its dot in the word («pkt. fem»), so the number
    // reads it as the word just before.
    const std::optional<AbbreviationPlace> place = t.word.ends_with('.') ? abbreviation_place(t.word) : std::nullopt;
    if (place != AbbreviationPlace::BeforeNumber && place != AbbreviationPlace::Numbering) {
      // Each dot is one byte, so end moves back in step and the full stop stays outside any
      // replacement: "femten." becomes "15.". It also keeps two sentences from joining, since
      // one_space then finds a dot after the first word.
      while (!t.word.empty() && t.word.back() == '.') {
        t.word.pop_back();
        --t.end;
      }
    }
    // Tokens holding digits or inner dots stay in the list without a value, so they end a run but
    // can still be the word before or after a number.
    if (only_letters(t.word)) t.value = parse_number_word(t.word);
    tokens.push_back(std::move(t));
  }
  return tokens;
}

// The default branch is meant for "og". Ordinals do not get here, because step handles them itself
// and render_run stops in front of them.
NumberItem to_item(const NumberWordValue& v) {
  switch (v.kind) {
    case NumberWordValue::Kind::Small: return NumberItem::small(v.value, v.bare_tens);
    case NumberWordValue::Kind::Scale: return NumberItem::scale(v.value);
    case NumberWordValue::Kind::Large: return NumberItem::large(v.value, v.is_year);
    default: return NumberItem::og();
  }
}

// Walks the tokens from left to right, each step returning the index to go on from. It holds a
// view of the text and a reference to the options, so both must outlive it.
class WordRenderer {
 public:
  WordRenderer(std::string_view text, const NumberRenderOptions& options)
      : text_(text), options_(options), tokens_(number_tokens(text)) {}

  std::string run() {
    std::size_t i = 0;
    while (i < tokens_.size()) i = step(i);
    // Replacements are applied in text order. Where two overlap, the one that starts first wins,
    // and for equal starts the one recorded first, which the stable sort preserves.
    std::stable_sort(replacements_.begin(), replacements_.end(),
                     [](const Replacement& a, const Replacement& b) { return a.start < b.start; });
    std::string out;
    std::size_t copied = 0;
    for (const Replacement& r : replacements_) {
      if (r.start < copied) continue;
      out.append(text_.substr(copied, r.start - copied)).append(r.text);
      copied = r.end;
    }
    return out.append(text_.substr(copied));
  }

 private:
  // True when token b follows a after exactly one plain space. A comma, a stripped full stop, a
  // double space or a no-break space makes it false, and so does b past the end, which lets
  // callers pass i + 1 unchecked.
  bool one_space(std::size_t a, std::size_t b) const {
    return b < tokens_.size() && tokens_[b].start == tokens_[a].end + 1 && text_[tokens_[a].end] == ' ';
  }
  // Reads the value without a test, so it may be asked only about tokens inside a run, which all
  // have one.
  bool is_og(std::size_t i) const { return tokens_[i].value->kind == NumberWordValue::Kind::And; }
  bool bounded(std::size_t i) const { return at_word_boundaries(text_, tokens_[i].start, tokens_[i].end); }
  std::string_view written(std::size_t i) const {
    return text_.substr(tokens_[i].start, tokens_[i].end - tokens_[i].start);
  }
  void replace(std::size_t first, std::size_t last, std::string digits) {
    replacements_.push_back({tokens_[first].start, tokens_[last].end, std::move(digits)});
  }

  std::size_t step(std::size_t i) {
    const NumberToken& t = tokens_[i];
    if (!t.value || t.value->kind == NumberWordValue::Kind::And) return i + 1;
    if (t.value->kind == NumberWordValue::Kind::Ordinal) {
      // An ordinal is rendered only as a day before a month name: "femte mai" becomes "5. mai",
      // while "femte gang" stays. The month is written from the lower-cased token.
      if (one_space(i, i + 1) && listed(kMonthNames, tokens_[i + 1].word) && bounded(i) && t.value->value >= 1 &&
          t.value->value <= 31) {
        replace(i, i + 1, std::to_string(t.value->value) + ". " + tokens_[i + 1].word);
        return i + 2;
      }
      return i + 1;
    }
    if (!bounded(i)) return i + 1;
    return render_run(i);
  }

  std::size_t render_run(std::size_t first) {
    std::size_t last = first;
    // Takes in number words as long as single spaces join them. The closing "og" words are then
    // given back, because they belong to the text that follows; that loop stops at first at the
    // latest, since step does not start a run on "og".
    while (one_space(last, last + 1) && tokens_[last + 1].value &&
           tokens_[last + 1].value->kind != NumberWordValue::Kind::Ordinal && bounded(last + 1))
      ++last;
    while (tokens_[last].value->kind == NumberWordValue::Kind::And) --last;
    // One item per token, so the item counts in the spans are token counts as well, which the
    // index arithmetic below depends on.
    std::vector<NumberItem> items;
    bool has_og = false;
    for (std::size_t k = first; k <= last; ++k) {
      items.push_back(to_item(*tokens_[k].value));
      has_og = has_og || items.back().kind == NumberItem::Kind::And;
    }
    const std::vector<NumberSpan> spans = split_number_items(items);
    std::optional<std::size_t> before, after;
    if (first > 0 && one_space(first - 1, first)) before = first - 1;
    if (one_space(last, last + 1)) after = last + 1;

    const std::string_view word_before = before ? std::string_view(tokens_[*before].word) : std::string_view();
    // "kl" without its dot is how a recogniser may write the abbreviation.
    const bool after_clock_word = is_clock_word(word_before);
    // Tried ahead of everything else; when it declines, the run goes on through the other
    // readings.
    if (after_clock_word)
      if (const auto next = clock_with_null(*before, first, last, spans)) return *next;

    // Digit sequences: "fire fem seks" is 456.
    if (!has_og && spans.size() >= 3 && std::all_of(spans.begin(), spans.end(), [](const NumberSpan& s) {
          return (s.one_digit || s.two_digits) && !s.has_scale;
        })) {
      // At least three spans are required, so "fire fem" is not joined here. Values are joined as
      // text, not added: "tolv fjorten seksten" is 121416, and a leading "null" survives as 0.
      std::string digits;
      for (const NumberSpan& s : spans) digits += std::to_string(s.value);
      replace(first, last, digits);
      return last + 1;
    }
    // Comes before the clock reading, so "klokka ni punkt tretti" becomes "klokka 9.30", a form
    // CLOCK_WORD_PATTERN recognises. With several numbers before the mark it would be unclear
    // which one the decimals belong to.
    if (spans.size() == 1)
      if (const auto next = decimals(first, last, spans[0].value)) return *next;
    if (after_clock_word) return clock(*before, first, last, spans);

    std::size_t cursor = first;
    std::optional<std::size_t> prev_token = before;
    for (std::size_t n = 0; n < spans.size(); ++n) {
      // An "og" between two numbers that do not join belongs to neither; it stays where it was.
      while (cursor <= last && is_og(cursor)) ++cursor;
      // The tokens a to b are exactly those of this span, as the loop above has passed any "og"
      // that the span does not count.
      const std::size_t a = cursor, b = cursor + spans[n].item_count - 1;
      cursor = b + 1;
      std::string_view next_word;
      if (n + 1 == spans.size()) {
        if (after) next_word = written(*after);
      } else {
        // Another span follows, so k stops on its first word at the latest and stays within the
        // run.
        std::size_t k = cursor;
        while (k <= last && is_og(k)) ++k;
        next_word = written(k);
      }
      render_number(a, b, spans[n], n == 0, prev_token, next_word);
      // From the second number on, the word before is a number word, so a numbering noun or
      // "kroner" ahead of the run influences the first number alone.
      prev_token = b;
    }
    return last + 1;
  }

  // Reads "tre komma en fire" as 3,14 and returns the index after the last token used, or nothing
  // when no decimals follow. Both mark words must be in lower case with a single space on either
  // side.
  std::optional<std::size_t> decimals(std::size_t first, std::size_t last, std::uint64_t value) {
    const std::string_view rest = text_.substr(tokens_[last].end);
    std::string_view mark;
    if (rest.starts_with(" komma ")) mark = ",";
    else if (rest.starts_with(" punkt ")) mark = ".";
    else return std::nullopt;
    // Both marks are a space and five letters, hence 6: this is the offset of the space after the
    // mark word. A mark of another length would need its own count.
    const std::size_t word_end = tokens_[last].end + 6;
    std::size_t k = last + 1;
    while (k < tokens_.size() && tokens_[k].start < word_end + 1) ++k;
    // The decimals must start right after that space, with a token that reads as a number word.
    if (k >= tokens_.size() || tokens_[k].start != word_end + 1 || !tokens_[k].value) return std::nullopt;
    std::string digits;
    std::size_t taken = k;
    for (std::size_t j = k; j < tokens_.size(); ++j) {
      const auto& v = tokens_[j].value;
      if (!v || v->kind != NumberWordValue::Kind::Small) break;
      // A value from 10 up is accepted only as the whole decimal part: "tre komma fjorten" is
      // 3,14. After single digits it ends the number, so "to komma fem tjue" gives 2,5 and leaves
      // "tjue" for the next step.
      if (v->value >= 10) {
        if (digits.empty()) {
          digits = std::to_string(v->value);
          taken = j;
        }
        break;
      }
      digits += std::to_string(v->value);
      taken = j;
      if (!one_space(j, j + 1)) break;
    }
    if (digits.empty()) return std::nullopt;
    replacements_.push_back({tokens_[first].start, tokens_[taken].end, std::to_string(value) + std::string(mark) + digits});
    return taken + 1;
  }

  // "klokka fjorten null null" and "klokka åtte null fem": the hour, then the minutes said digit by
  // digit after "null". Read before digit sequences, which would make them 1400 and 805.
  std::optional<std::size_t> clock_with_null(std::size_t clock_word, std::size_t first, std::size_t last,
                                             const std::vector<NumberSpan>& spans) {
    // Needs an hour up to 24, "null" and one more digit, so at least three spans.
    if (spans.size() < 3 || spans[0].has_scale || spans[0].value > 24) return std::nullopt;
    // Token positions straight after the hour. If an "og" stands between, the word at zero is not
    // "null" and the reading is dropped.
    const std::size_t zero = first + spans[0].item_count, digit = zero + 1;
    // The bound is tested first because it protects the token lookups that follow it.
    if (digit > last || tokens_[zero].word != "null" || spans[1].item_count != 1 || spans[2].item_count != 1 ||
        !spans[2].one_digit || is_og(digit))
      return std::nullopt;
    // The clock word is replaced too. "klokka åtte null fem" gives "kl. 08.05", or "kl. 08:05"
    // with the colon format.
    replace(clock_word, digit,
            "kl. " + two_digits(spans[0].value) + (options_.time == TimeFormat::Colon ? ":" : ".") + "0" +
                std::to_string(spans[2].value));
    return digit + 1;
  }

  std::size_t clock(std::size_t clock_word, std::size_t first, std::size_t last, const std::vector<NumberSpan>& spans) {
    const std::uint64_t h = spans[0].value;
    // Zero is not accepted as minutes here; minutes that begin with "null" are the business of
    // clock_with_null.
    const bool minutes = spans.size() > 1 && spans[1].value >= 1 && spans[1].value <= 59 && !spans[1].has_scale;
    // An hour up to 12 without minutes stays in words, as does a value that is no hour: "klokka
    // tre" is untouched, "klokka fjorten" becomes "kl. 14" and "klokka åtte tretti" becomes "kl.
    // 08.30".
    if (h > 24 || spans[0].has_scale || (h <= 12 && !minutes)) return last + 1;
    std::size_t end = first + spans[0].item_count - 1;
    std::string written = "kl. ";
    if (minutes) {
      std::size_t k = end + 1;
      while (is_og(k)) ++k;
      end = k + spans[1].item_count - 1;
      written += two_digits(h) + (options_.time == TimeFormat::Colon ? ":" : ".") + two_digits(spans[1].value);
    } else {
      written += std::to_string(h);
    }
    // Number words after the minutes are not consumed; step takes them up again from end + 1.
    replace(clock_word, end, written);
    return end + 1;
  }

  // Whether the numbering noun at `noun` opens a sentence, and the word before it, passing over
  // hesitation sounds between the two.
  std::pair<bool, std::string> noun_context(std::size_t noun) const {
    std::string_view left = uni::trim_end(text_.substr(0, tokens_[noun].start));
    bool cut = false;
    for (;;) {
      // Closing marks are set aside only to look for a sound. left itself keeps them unless a
      // sound is cut, because the full stop at its end is what shows a sentence start.
      const std::string_view look = without_closing_marks(left);
      const std::size_t run = last_alphanumeric_run(look);
      // Stops when no word ends the text, when the word is the tail of a hyphenated one, or when
      // it is no hesitation sound.
      if (run == look.size() || (run > 0 && look[run - 1] == '-') || !is_hesitation(look.substr(run))) break;
      left = uni::trim_end(look.substr(0, run));
      cut = true;
    }
    const bool starts = left.empty() || left.back() == '.' || left.back() == '!' || left.back() == '?' || left.back() == '\n';
    std::string word_before;
    // Without a cut, only a word one space away counts. After a cut the word is looked up in the
    // text, past commas and dots, so "på," followed by a sound and "side" still gives "på".
    if (noun > 0 && one_space(noun - 1, noun) && !is_hesitation(tokens_[noun - 1].word)) {
      word_before = tokens_[noun - 1].word;
    } else if (cut) {
      std::string_view s = left;
      while (s.ends_with(',') || s.ends_with('.') || s.ends_with("…"))
        s.remove_suffix(s.ends_with("…") ? std::string_view("…").size() : 1);
      const std::size_t run = last_alphanumeric_run(s);
      if (run < s.size()) word_before = uni::to_lower(s.substr(run));
    }
    return {starts, word_before};
  }

  // The text without its trailing ",", "." and "…" and the white space before them.
  static std::string_view without_closing_marks(std::string_view s) {
    // Repeats until a round removes nothing, since dropping a mark can uncover white space and
    // more marks behind it, as in "ja , .". The ellipsis is several bytes long and goes by its own
    // size, so no character is split.
    for (;;) {
      const std::size_t size = s.size();
      s = uni::trim_end(s);
      while (s.ends_with(',') || s.ends_with('.') || s.ends_with("…"))
        s.remove_suffix(s.ends_with("…") ? std::string_view("…").size() : 1);
      if (s.size() == size) return s;
    }
  }

  // Where the run of letters and digits that ends the text starts (the text's size when none does).
  static std::size_t last_alphanumeric_run(std::string_view s) {
    std::size_t run = s.size();
    while (run > 0 && uni::is_alphanumeric(char_ending_at(s, run))) run = start_of_char_before(s, run);
    return run;
  }

  // Decides between words and digits for one number, the tokens a to b. Without a special context,
  // values from 13 up become digits: "tolv" stays and "tretten" becomes 13. A numbering noun, unit
  // or currency word beside it brings digits to smaller values too.
  void render_number(std::size_t a, std::size_t b, const NumberSpan& number, bool first_of_run,
                     std::optional<std::size_t> prev_token, std::string_view next_word) {
    const std::string_view prev_word = prev_token ? std::string_view(tokens_[*prev_token].word) : std::string_view();
    // Tried as written as well as lower-cased, because a spoken form listed with a capital would
    // miss after lower-casing.
    const bool unit = is_unit_word(next_word) || is_unit_word(uni::to_lower(next_word));
    const bool money = listed(kMoneyAfter, next_word) || listed(kMoneyBefore, prev_word);
    const bool numbering = prev_token && is_numbering_noun(tokens_[*prev_token].word);
    // Stays true for "hundre", "ett tusen" or "en million", which are then left in words even
    // before "kroner". Any other number word, or an "og" inside the number, makes it false.
    bool all_one = true;
    for (std::size_t k = a; k <= b; ++k)
      if (tokens_[k].value->kind != NumberWordValue::Kind::Scale && !listed(kOneWords, tokens_[k].word)) all_one = false;
    const bool single_one = a == b && listed(kOneWords, tokens_[a].word);

    bool digits;
    if (single_one) {
      digits = false;
      // "Side en" opening a sentence gives "Side 1", and so do the listed words before the noun or
      // after the number. Otherwise "en" may be the article of the next word, and only a unit with
      // an abbreviation still brings the digit.
      if (numbering) {
        const auto [starts, word_before] = noun_context(*prev_token);
        digits = starts || listed(kNumeralNextWords, uni::to_lower(next_word)) || listed(kNumeralLeadWords, word_before);
      }
      if (!digits) digits = !unit_abbreviation(next_word).empty();
    } else if (all_one) {
      digits = false;
    } else {
      digits = numbering || unit || money || number.value >= 13;
    }
    if (!digits) return;

    const std::string figure = write(number, money, unit);
    // The currency word changes form along with the number, so the replacement starts at it:
    // "kroner fem hundre" becomes "kr 500".
    if (first_of_run && prev_token && prev_word == "kroner") {
      replacements_.push_back({tokens_[*prev_token].start, tokens_[b].end, "kr " + figure});
      return;
    }
    replace(a, b, figure);
  }

  std::string write(const NumberSpan& number, bool money, bool unit) const {
    const std::uint64_t v = number.value;
    constexpr std::uint64_t kMillion = 1'000'000, kMilliard = 1'000'000'000;
    if (number.is_year) return std::to_string(v);
    // Whole millions from 1 to 999 keep the scale word, as in "2 millioner"; 2 500 000 is not a
    // whole number of them and is written out in grouped digits.
    if (v >= kMillion && v <= 999 * kMillion && v % kMillion == 0)
      return std::to_string(v / kMillion) + (v == kMillion ? " million" : " millioner");
    if (v >= kMilliard && v <= 999 * kMilliard && v % kMilliard == 0)
      return std::to_string(v / kMilliard) + (v == kMilliard ? " milliard" : " milliarder");
    // With group_four_digits on, 3500 is grouped. Values from 1100 to 2199 could be years, so they
    // are grouped only beside a currency word or unit: 1500 is split before "kroner" and left
    // whole elsewhere.
    if (v >= 1000 && v <= 9999) {
      const bool year_like = v >= 1100 && v <= 2199;
      if (!year_like && !options_.group_four_digits) return std::to_string(v);
      if (year_like && !(options_.group_four_digits && (money || unit))) return std::to_string(v);
    }
    return group_digits(v, options_.group_separator);
  }

  std::string_view text_;
  const NumberRenderOptions& options_;
  std::vector<NumberToken> tokens_;
  std::vector<Replacement> replacements_;
};

std::string render_half_scales(std::string_view text) {
  // Every match says "halv", in letters without a case form beyond ASCII.
  if (base::ascii_lower(text).find("halv") == std::string::npos) return std::string(text);
  // Only a number below 100 is accepted before the half; otherwise the match stays as it is. The
  // scale word is put in the plural, so three and a half with "million" is written "3,5
  // millioner".
  return replace_captures(HALF_SCALE_PATTERN.get(), text, [](const base::Captures& caps) -> std::optional<std::string> {
    const auto value = parse_number_word(uni::to_lower(group(caps, 1)));
    if (!value || value->kind != NumberWordValue::Kind::Small) return std::nullopt;
    std::string scale = uni::to_lower(group(caps, 2));
    if (!scale.ends_with("er")) scale += "er";
    return std::to_string(value->value) + ",5 " + scale;
  });
}

// ---------------------------------------------------------------------------------------------
// Numbers with units.

std::string join_groups(std::string_view digits, std::initializer_list<std::size_t> sizes) {
  // The sizes must add up to the number of digits: surplus digits would be dropped, and a start
  // past the end throws. The groups are parted by plain spaces whatever group_separator says.
  std::string out;
  std::size_t at = 0;
  for (std::size_t n : sizes) {
    if (!out.empty()) out += ' ';
    out += digits.substr(at, n);
    at += n;
  }
  return out;
}

// Decides by digit count how a run of digits is spaced; returning nothing keeps the match as
// written. Numbers that are part of a code, path or decimal are turned away first.
std::optional<std::string> regroup(std::string_view text, const base::Match& m, const NumberRenderOptions& options) {
  if (is_embedded_number(text, m.start, m.end)) return std::nullopt;
  std::string digits;
  // The digit count of each written group, so "123 45 678" gives 3, 2, 3. The eight-digit rules
  // compare these shapes.
  std::vector<std::size_t> parts{0};
  bool separated = false;
  for (std::size_t pos = 0; pos < m.text.size();) {
    const char32_t c = uni::next_char(m.text, pos);
    if (c >= U'0' && c <= U'9') {
      digits += static_cast<char>(c);
      ++parts.back();
    } else {
      separated = true;
      parts.push_back(0);
    }
  }
  const std::size_t n = digits.size();
  if (n == 8) {
    // Eight digits starting with 8 go as 3-2-3 whatever the phone option, if unspaced or already
    // in that shape with plain spaces: "80012345" gives "800 12 345".
    const bool three_two_three = !separated || (parts == std::vector<std::size_t>{3, 2, 3} &&
                                                m.text.find("\xc2\xa0") == std::string_view::npos);
    if (digits[0] == '8' && three_two_three) return join_groups(digits, {3, 2, 3});
    // A written group of more than three digits suggests separate numbers, such as "2024 1234",
    // and these are not run together.
    if (separated && std::any_of(parts.begin(), parts.end(), [](std::size_t p) { return p > 3; })) return std::nullopt;
    return options.phone == PhoneFormat::ThreeTwoThree ? join_groups(digits, {3, 2, 3}) : join_groups(digits, {2, 2, 2, 2});
  }
  // Apart from the eight-digit case, spacing already present is respected; this also lets an
  // amount such as "1 500", just grouped by AMOUNT_PATTERN, pass unchanged.
  if (separated) return std::nullopt;
  if (n == 9) return join_groups(digits, {3, 3, 3});
  if (n == 11) {
    // A valid identity number keeps its eleven digits together; other runs of eleven are split
    // 4-2-5.
    if (is_valid_identity_number(digits)) return std::nullopt;
    return join_groups(digits, {4, 2, 5});
  }
  // Four digits or fewer stay whole, so "2024" is not split.
  if (n < 5) return std::nullopt;
  const auto value = parse_u64(digits);
  if (!value) return std::nullopt;
  return group_digits(*value, options.group_separator);
}

std::string separator_text(char32_t separator) {
  std::string out;
  uni::append_utf8(out, separator);
  return out;
}

// ---------------------------------------------------------------------------------------------
// The late pass.

// The last piece of the text between spaces, found from the end.
std::string_view last_space_piece(std::string_view text) {
  // Only the plain space divides. Text that ends in a space gives an empty piece, so keeps_digits
  // trims before calling.
  const std::size_t sp = text.rfind(' ');
  return sp == std::string_view::npos ? text : text.substr(sp + 1);
}

// A clock hour, however the clock's word is written and wherever it stands («Kl. 9», «(klokka 9»).
bool is_clock_word_piece(std::string_view piece) {
  // letters ends up at the first alphabetic character, so "(klokka" is compared as "klokka". A
  // piece without letters leaves an empty string, which is no clock word.
  std::size_t letters = 0;
  for (std::size_t at = 0; at < piece.size() && !uni::is_alphabetic(uni::next_char(piece, at));) letters = at;
  return is_clock_word(base::ascii_lower(piece.substr(letters)));
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_digit_byte(c); });
}

// Cuts the text into consecutive slices that together are exactly the input: the mark stays with
// its sentence and the space after it opens the next. Empty text gives one empty slice.
std::vector<std::string_view> late_sentences(std::string_view text) {
  std::vector<std::string_view> sentences;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '.' && c != '!' && c != '?' && c != '\n') continue;
    // A mark counts only before white space or at the end of the text, so the dot in "3.5" does
    // not cut.
    if (i + 1 < text.size() && !uni::is_white_space(char_starting_at(text, i + 1))) continue;
    if (c == '.') {
      // An ordinal ("5.") does not end the sentence, nor an abbreviation that goes on with it
      // («pkt. 7», «kl. 9»); «10 stk. Det» ends.
      const std::string_view last = last_space_piece(text.substr(start, i - start));
      const AbbreviationStop stop = abbreviation_stop(std::string(last) + ".", text.substr(i + 1));
      if (stop == AbbreviationStop::GoesOn || is_clock_word_piece(last) || all_digits(last)) continue;
    }
    sentences.push_back(text.substr(start, i + 1 - start));
    start = i + 1;
  }
  if (start < text.size() || sentences.empty()) sentences.push_back(text.substr(start));
  return sentences;
}

// Whether a figure from 2 to 12 must stay a figure. It looks first at the adjoining characters,
// then at the next word and last at the word before; the first reason found decides.
bool keeps_digits(std::string_view s, const base::Match& m) {
  if (is_embedded_number(s, m.start, m.end)) return true;
  if (m.end < s.size()) {
    const char after = s[m.end];
    if (after == ',' || after == '.' || after == ':') return true;
    std::size_t at = m.end;
    const char32_t c = uni::next_char(s, at);
    // A digit on the other side of a space means the match is one group of a longer number, such
    // as the 12 in "12 34".
    if ((c == U' ' || c == U'\u00A0') && at < s.size() && is_digit_byte(s[at])) return true;
  }
  if (m.start > 0) {
    const char32_t c = char_ending_at(s, m.start);
    if (c == U',' || c == U'-' || c == U'.' || c == U'/' || c == U':') return true;
    if (c == U' ' || c == U'\u00A0') {
      const std::size_t at = start_of_char_before(s, m.start);
      if (at > 0 && is_digit_byte(s[at - 1])) return true;
    }
  }
  // The next word: letters, digits and "%" after any white space.
  std::string_view rest = uni::trim_start(s.substr(m.end));
  std::size_t len = 0;
  while (len < rest.size()) {
    std::size_t next = len;
    const char32_t c = uni::next_char(rest, next);
    if (!uni::is_alphanumeric(c) && c != U'%') break;
    len = next;
  }
  const std::string_view next_word = rest.substr(0, len);
  if (is_unit_word(next_word) || next_word.starts_with('%') || next_word == "ganger" || next_word == "x") return true;
  // The abbreviated units of time and count, which the unit words leave out.
  static constexpr std::string_view kAbbreviatedUnits[] = {"t", "min", "sek", "s", "ms", "mnd", "stk", "pkt"};
  if (std::find(std::begin(kAbbreviatedUnits), std::end(kAbbreviatedUnits), next_word) != std::end(kAbbreviatedUnits))
    return true;

  const std::string_view head = uni::trim_end(s.substr(0, m.start));
  if (!head.empty()) {
    std::string_view prev = last_space_piece(head);
    std::string_view bare = prev;
    while (bare.ends_with('.')) bare.remove_suffix(1);
    // Tried with and without closing dots, so that a noun and a dotted abbreviation are both
    // found.
    if (is_numbering_noun(prev) || is_numbering_noun(bare)) return true;
    if (is_clock_word_piece(prev)) return true;
    // A capitalised word inside the sentence is taken for a name with its number. At the start the
    // capital proves nothing, so there must be text before the word: "Kjøpte 3 bøker" becomes
    // "Kjøpte tre bøker".
    if (!prev.empty() && uni::is_uppercase(char_starting_at(prev, 0)) && uni::trim_start(head).size() > prev.size()) return true;
    if (prev.ends_with('x') || prev.ends_with('-') || prev.ends_with('/')) return true;
  }
  return false;
}

std::string late_sentence(std::string_view s) {
  if (std::none_of(s.begin(), s.end(), [](char c) { return is_digit_byte(c); })) return std::string(s);
  // One number above 12, or one too long to parse, keeps the whole sentence in figures, so that
  // words and figures are not mixed: "3 av 15" stays, "3 av 5" becomes "tre av fem". Single digits
  // cannot exceed 12 and are skipped.
  for (const base::Match& m : DIGIT_GROUPS_PATTERN.get().find_iter(s)) {
    std::string digits;
    for (char c : m.text)
      if (is_digit_byte(c)) digits += c;
    if (digits.size() < 2) continue;
    const auto value = parse_u64(digits);
    if (!value || *value > 12) return std::string(s);
  }
  return replace_captures(SMALL_NUMBER_PATTERN.get(), s, [&](const base::Captures& caps) -> std::optional<std::string> {
    const auto value = parse_u64(group(caps, 1));
    // 0 and 1 have no entry in the word table and stay as figures.
    if (!value || *value < 2 || *value > 12 || keeps_digits(s, caps.whole())) return std::nullopt;
    return std::string(kSmallNumberWords[*value - 2]);
  });
}

}  // namespace

// Maps the numeric option codes to the enums. Codes outside the known ones fall back to a default:
// the percent sign, the dot in times, paired phone digits and Kroner. For the separator, every
// kind_code but 0 means a no-break space.
NumberRenderOptions number_render_options(const PipelineOptions& options) {
  NumberRenderOptions out;
  out.group_separator = options.kind_code == 0 ? U' ' : U'\u00A0';
  out.group_four_digits = options.group_four_digits != 0;
  out.percent = options.percent == 1 ? PercentFormat::Word : PercentFormat::Sign;
  out.time = options.time == 1 ? TimeFormat::Colon : TimeFormat::Dot;
  out.phone = options.phone == 1 ? PhoneFormat::ThreeTwoThree : PhoneFormat::Pair;
  // Not derived from the pipeline options; a caller that wants dates left alone must set it on the
  // result.
  out.skip_dates = false;
  out.money = options.money <= 2 ? static_cast<MoneyFormat>(options.money) : MoneyFormat::Kroner;
  return out;
}

std::string group_digits(std::uint64_t value, char32_t separator) {
  const std::string digits = std::to_string(value);
  const std::string sep = separator_text(separator);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in where the digits left are a multiple of three: 1234567 is split with six
    // and with three left, giving 1 234 567. The first digit is exempt, so 123456 does not begin
    // with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  return out;
}

bool is_numbering_noun(std::string_view word) {
  // The numbering abbreviations (nr, pkt, kap) are the abbreviation list's.
  return is_numbering_abbreviation(word) || std::any_of(std::begin(kNumberingNouns), std::end(kNumberingNouns),
                     [&](std::string_view noun) { return base::ascii_equal_ignoring_case(noun, word); });
}

// The two sides differ on purpose of punctuation: a dot before the number embeds it, but a dot or
// comma after it does so only when a digit follows. Thus "12345." at a sentence end is free and
// "12345.67" is not.
bool is_embedded_number(std::string_view text, std::size_t start, std::size_t end) {
  if (start > 0) {
    const char32_t c = char_ending_at(text, start);
    if (uni::is_alphanumeric(c) || std::u32string_view(U"_/.:#@-+\\=").find(c) != std::u32string_view::npos) return true;
  }
  if (end < text.size()) {
    const char32_t c = char_starting_at(text, end);
    if (uni::is_alphanumeric(c) || std::u32string_view(U"_/@-\\=").find(c) != std::u32string_view::npos) return true;
    if ((c == U'.' || c == U',') && end + 1 < text.size() && is_digit_byte(text[end + 1])) return true;
  }
  return false;
}

// Expects the text without the dot in question and adds it back for the lookup. The length limits
// count bytes, not characters.
bool is_known_abbreviation(std::string_view text) {
  const std::string_view last = last_space_piece(text);
  if (last.size() < 2 || last.size() > 6 || last.ends_with('.')) return false;
  // Written in lower case, or with a capital at a sentence start («F.eks»); capitals throughout
  // are a word of their own.
  std::size_t first = 0;
  uni::next_char(last, first);
  const std::string_view rest = last.substr(first);
  if (uni::to_lower(rest) != rest) return false;
  return is_abbreviation(std::string(last) + ".");
}

std::string render_number_words(std::string_view text, const NumberRenderOptions& options) {
  // Half scales go first because they are recognised by their number word, which the renderer may
  // turn into digits. The result is kept in a local because WordRenderer only views it.
  const std::string halves = render_half_scales(text);
  return WordRenderer(halves, options).run();
}

namespace {

// Whether the text holds a character that "\\d" may match: a decimal digit of any script.
bool holds_digit(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // ASCII is settled from the byte; other characters are decoded. A yes without a real match
    // costs no more than running the patterns.
    const auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) {
      if (b >= '0' && b <= '9') return true;
      ++at;
      continue;
    }
    if (uni::is_numeric(uni::next_char(text, at))) return true;
  }
  return false;
}

}  // namespace

std::string render_numbers_with_units(std::string_view text, const NumberRenderOptions& options) {
  // All but the two word patterns need a digit, which most dictations do not hold.
  const bool digits = holds_digit(text);
  std::string out(text);
  if (digits) {
    out = replace_captures(CLOCK_WORD_PATTERN.get(), out, [](const base::Captures& caps) {
      std::string written = "kl. " + std::string(group(caps, 1));
      if (caps.get(2)) written += "." + std::string(group(caps, 2));
      return written;
    });
    // Runs before the digit groups, which would pass over four-digit amounts. An amount too long
    // to parse is left as it is.
    out = replace_captures(AMOUNT_PATTERN.get(), out, [&](const base::Captures& caps) -> std::optional<std::string> {
      const auto value = parse_u64(group(caps, 1));
      if (!value) return std::nullopt;
      return group_digits(*value, options.group_separator) + std::string(group(caps, 2));
    });
    {
      // The callback checks the characters around a match, and the match offsets refer to the
      // input, so it needs an unchanged copy while out is being reassigned.
      const std::string current = out;
      out = replace_captures(DIGIT_GROUPS_PATTERN.get(), current,
                             [&](const base::Captures& caps) { return regroup(current, caps.whole(), options); });
    }
    {
      const std::string current = out;
      out = replace_captures(PERCENT_PATTERN.get(), current, [&](const base::Captures& caps) {
        const base::Match whole = caps.whole();
        // The dot of «pst.» that also ends a sentence before the next stays its end.
        const std::string_view rest = std::string_view(current).substr(whole.end);
        // The match swallows the dot of "pst."; where that dot also closed the sentence it is
        // written again, so "5 pst. Det" still has its full stop after the percent sign.
        const bool ends = whole.text.ends_with("pst.") && !uni::trim(rest).empty() &&
                          abbreviation_stop("pst.", rest) == AbbreviationStop::Ends;
        return std::string(group(caps, 1)) +
               (options.percent == PercentFormat::Word ? " prosent" : separator_text(options.group_separator) + "%") +
               (ends ? "." : "");
      });
    }
    if (!options.skip_dates) {
      const std::string current = out;
      out = replace_captures(DATE_PATTERN.get(), current, [&](const base::Captures& caps) -> std::optional<std::string> {
        const auto day = parse_u64(group(caps, 2)), month = parse_u64(group(caps, 3));
        const std::size_t end = caps.whole().end;
        if (!day || !month || *day < 1 || *day > 31 || *month < 1 || *month > 12) return std::nullopt;
        // The date already has its closing dot, and a second would be added without this test.
        // Days outside 1 to 31 and months outside 1 to 12 are left alone above.
        if (end < current.size() && current[end] == '.') return std::nullopt;
        return std::string(group(caps, 1)) + " " + std::string(group(caps, 2)) + "." + std::string(group(caps, 3)) + ".";
      });
    }
  }
  // This pattern and the next hold no digit and therefore run for every text, ahead of the early
  // return.
  out = replace_captures(EKS_MOMS_PATTERN.get(), out, [](const base::Captures&) { return std::string("eks. moms"); });
  // The white space after the word is captured and put back, so a line break there is preserved.
  out = replace_captures(ORG_NUMBER_PATTERN.get(), out,
                         [](const base::Captures& caps) { return "org.nr." + std::string(group(caps, 1)); });
  if (!digits) return out;
  out = replace_captures(UNIT_PATTERN.get(), out, [](const base::Captures& caps) {
    return std::string(group(caps, 1)) + " " + std::string(unit_abbreviation(group(caps, 2)));
  });
  // CLOCK_WORD_PATTERN has written times with a dot, so the colon format is applied here, which
  // also reaches times that were "kl. 9.30" in the input.
  if (options.time == TimeFormat::Colon) {
    out = replace_captures(CLOCK_DOT_PATTERN.get(), out, [](const base::Captures& caps) {
      return "kl. " + std::string(group(caps, 1)) + ":" + std::string(group(caps, 2));
    });
  }
  return out;
}

// Sentences are judged separately, so a large number in one does not keep the figures in the next.
std::string render_number_units_pass(std::string_view text) {
  std::string out;
  for (std::string_view sentence : late_sentences(text)) out += late_sentence(sentence);
  return out;
}

}  // namespace kvisl_text
