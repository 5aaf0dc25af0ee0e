/*
 * Rewrites and tests a dictated text by pattern matches: the stressed "én", the style step, the
 * silence test and the layout of a message. Patterns sit in named slots, built from raw strings or
 * from an alternation joined out of a word list. The "én" stage and the name step of the layout go
 * through replace_captures, which hands each match to a small rule and copies the text between.
 * The layout takes the text apart from its end, sign-off first and closing wish second, since both
 * patterns are anchored to the end of what is left. It then decides whether the greeting gets a
 * line of its own.
 */
#include "tokens.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "base/unicode.hpp"
#include "layout.hpp"
#include "text_chars.hpp"
#include "word_forms.hpp"
#include "word_lookup.hpp"
#include "word_split.hpp"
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

// The underscore is named apart because \w takes it in, and it has to count as a blank here.
const PatternSlot NON_WORD_CHAR("NON_WORD_CHAR", R"([^\w\s]|_)");
const PatternSlot TOKEN_WHITE_SPACE_RUN("WHITE_SPACE_RUN", R"(\s+)");
// The closing \b keeps "en til tolv" from matching on its "to" and "en til 20" on its 2. The first
// letter is captured so that a capital can be kept.
const PatternSlot EN_BEFORE_SMALL_NUMBER(
    "EN_BEFORE_SMALL_NUMBER", R"(\b([Ee])n (eller|til) (to|tre|fire|fem|seks|sju|syv|åtte|ni|ti|flere|2|3|4|5)\b)");
// "til" must be followed by a mark or the end, so "bare en kopp til kaffen" stays as it is. The
// mark is part of the match and has to be put back from group 3.
const PatternSlot EN_ONE_MORE("EN_ONE_MORE", R"(\b(bare|kun|akkurat) en ([a-zæøå]+) til\b([.!?,]|$))");
const PatternSlot EN_ONCE_MORE("EN_ONCE_MORE", R"(\ben gang til\b([.!?,]|$))");

bool is_word_char(char32_t c) { return is_letter_or_digit(c) || c == U'-' || c == U'_'; }

}  // namespace

// Group 1 is the number word and group 2 the scale word. The \b after group 2 makes "millioner"
// match as a whole word and not as "million" with a rest.
const PatternSlot HALF_SCALE_PATTERN("HALF_SCALE_PATTERN", [] {
  std::vector<std::string_view> words(std::begin(kHalfScaleNumbers), std::end(kHalfScaleNumbers));
  // Longest first, counted in characters: "åtte" is 4, not its 5 bytes. Equal lengths fall back to
  // byte order, so the joined pattern comes out the same each time.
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
  // The non-capturing group is needed twice: without it the "^" would bind to the first phrase
  // alone and the "$" to the last. One phrase must match, and more may follow after one space
  // each.
  const std::string wrapped = "(?:" + alternation + ")";
  return compile_builtin_pattern("(?i)^" + wrapped + "(?: " + wrapped + ")*$");
});

// Builds the result from left to right; `copied` is the byte position up to which the text has
// been dealt with.
std::string replace_captures(const base::Regex& pattern, std::string_view text, const CaptureRule& rule) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t copied = 0;
  bool changed = false;
  for (const base::Captures& caps : pattern.captures_iter(text)) {
    const base::Match whole = caps.whole();
    std::optional<std::string> replacement = rule(caps);
    // A declined match does not move `copied`, so its characters go out with the next stretch of
    // plain text or with the tail.
    if (!replacement) continue;
    out.append(text.substr(copied, whole.start - copied)).append(*replacement);
    copied = whole.end;
    changed = true;
  }
  if (!changed) return std::string(text);
  return out.append(text.substr(copied));
}

// Both positions must lie on character boundaries. They are copies, so next_char may move them
// without touching the caller's values.
bool at_word_boundaries(std::string_view text, std::size_t start, std::size_t end) {
  if (start > 0) {
    // Steps back to the first byte of the character before the range. In "åto" with start 2,
    // position 1 is a continuation byte, so it goes to 0 and reads "å", a letter, and the answer
    // is false.
    std::size_t before = start - 1;
    while (before > 0 && (static_cast<unsigned char>(text[before]) & 0xC0) == 0x80) --before;
    if (is_word_char(uni::next_char(text, before))) return false;
  }
  if (end >= text.size()) return true;
  return !is_word_char(uni::next_char(text, end));
}

// Three passes, each over the result of the one before. "bare en gang til." is settled by the
// second as "bare én gang til."; the third then finds no plain "en" there. Just the first pass
// takes a capital: "En eller to" gives "Én eller to".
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
      // "!" is a single byte that cannot occur inside a longer UTF-8 character, so a swap byte by
      // byte is enough and the length stays the same.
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
  // Has to look at the raw text: after the blanking below, "..." and a run of spaces look alike,
  // yet the first is to give true and the second false.
  if (uni::trim(text).empty()) return false;
  const std::string blanked = NON_WORD_CHAR.get().replace_all(text, " ");
  const std::string collapsed = TOKEN_WHITE_SPACE_RUN.get().replace_all(blanked, " ");
  // Blanking leaves a space where a final mark stood: "Takk for at du så på videoen." ends in one,
  // and the "$" of the pattern would not match without this trim.
  const std::string_view reduced = uni::trim(collapsed);
  if (reduced.empty()) return true;
  return SILENCE_PHRASE_PATTERN.get().is_match(reduced);
}

}  // namespace kvisl_text

// ---------------------------------------------------------------------------------------------
// Letter layout.

namespace kvisl_text {
namespace {

// Group 1 runs through the sign-off word, group 2 is the lower-case name and group 3 its mark.
// "hilsen" needs a mark before it, while "mvh" and "mdh" need white space alone. The name is a
// single word that reaches the end of the text.
constexpr std::string_view kSignoffNameCase =
    R"((?s)^(.*(?:[.!?,]\s+(?i:hilsen|mvh\.?|mdh\.?)|\s(?i:mvh\.?|mdh\.?))) (\p{Ll}[\p{L}-]+)([.!]?)$)";
// Groups: the lead, its mark if there is one, the sign-off phrase, and a name of one to three
// capitalised words. The lead is lazy, so the phrase starts as early as it can and "Med vennlig"
// is not left behind in the body.
constexpr std::string_view kSignoffBlock =
    R"((?s)^(.*?)([.!?,])?\s+((?i:med vennlig hilsen|vennlig hilsen|beste hilsen|hilsen|mvh\.?|mdh\.?)) ([\p{Lu}][\p{L}-]*(?: [\p{Lu}][\p{L}-]*){0,2})[.!]?$)";
// The wish must follow a sentence mark, start with a capital "Ha", carry its own mark and end the
// text.
constexpr std::string_view kClosingWish =
    R"((?s)^(.*?[.!?])\s+(Ha (?:en|ei|et) (?:(?:riktig|veldig|fortsatt|kjempe) ?)?(?:fin|fint|god|godt|flott|strålende|deilig|kjempefin|kjempegod)e? (?:dag|helg|kveld|uke|tur|jul|sommer|ferie|påske)(?: videre)?|Ha det (?:bra|fint|godt))([.!])$)";
constexpr std::string_view kGreetingContinuation = R"(^(?:(?i:alle sammen|alle|folkens|dere)\b|[\p{Lu}][\p{L}-]* og\b))";
// The lengths the patterns were reviewed at; a change to one of them shows here first.
static_assert(kSignoffNameCase.size() == 94);
static_assert(kSignoffBlock.size() == 149);
// size() counts bytes, so the "å" in "strålende" and the one in "påske" weigh two each.
static_assert(kClosingWish.size() == 238);
static_assert(kGreetingContinuation.size() == 64);

const PatternSlot SIGNOFF_NAME_CASE_REGEX("SIGNOFF_NAME_CASE_REGEX", kSignoffNameCase);
const PatternSlot SIGNOFF_BLOCK_REGEX("SIGNOFF_BLOCK_REGEX", kSignoffBlock);
const PatternSlot CLOSING_WISH_REGEX("CLOSING_WISH_REGEX", kClosingWish);
const PatternSlot GREETING_CONTINUATION_REGEX("GREETING_CONTINUATION_REGEX", kGreetingContinuation);

// Before "hilsen", these make it an ordinary noun ("send en hilsen Ola").
constexpr std::string_view kBeforeHilsenWords[] = {
    "en",    "ei",   "et",   "min",  "mi",    "mitt",      "mine",  "din",   "di",    "ditt",  "dine",
    "vår",   "vårt", "våre", "hans", "hennes", "deres",    "ingen", "noen",  "god",   "fin",   "varm",
    "varme", "hjertelig", "beste", "kjære", "mange", "mye", "denne", "den", "til",  "fra",   "med",
    "om",    "som",  "si",   "gi",   "gir",   "sa",        "sier",  "send",  "sender", "sendte",
};
// A word added or dropped must change this number too, or the file does not compile.
static_assert(std::size(kBeforeHilsenWords) == 43);


}  // namespace

std::string apply_token_rules(std::string_view text) {
  // A lower-case name after a sign-off word gets its capital.
  const std::string working = replace_captures(SIGNOFF_NAME_CASE_REGEX.get(), text, [](const base::Captures& caps) {
    const std::string_view name = group(caps, 2);
    // Returning nothing leaves the match in place, so a stop word after "hilsen" keeps its small
    // letter.
    if (is_sign_off_stop_word(uni::to_lower(name))) return std::optional<std::string>();
    std::string out(group(caps, 1));
    out.append(" ").append(capitalize_first_letter(name)).append(group(caps, 3));
    return std::optional<std::string>(std::move(out));
  });

  // The sign-off and the name under it.
  std::vector<std::string> blocks;
  std::string body = working;
  if (const auto caps = SIGNOFF_BLOCK_REGEX.get().captures(working)) {
    const std::string_view lead = group(*caps, 1);
    const bool has_mark = caps->get(2).has_value();
    const std::string_view phrase = group(*caps, 3);
    bool noun = false;
    // Just a bare "hilsen" without a mark before it can be the noun. In "Jeg vil gi deg en hilsen
    // Ola" the lead ends in "en", which is listed, and the text is not cut.
    if (!has_mark && base::ascii_equal_ignoring_case(phrase, "hilsen")) {
      const auto words = split_words(lead);
      if (!words.empty()) {
        std::string_view last = words.back();
        while (!last.empty() && last.front() == ',') last.remove_prefix(1);
        last = base::ascii_trim_end(last, ",");
        noun = listed(kBeforeHilsenWords, uni::to_lower(last));
      }
    }
    if (!noun) {
      std::string sign_off = capitalize_first_letter(phrase);
      // "mvh", "mvh." and "mdh" all become "Mvh." here.
      if (sign_off.starts_with("Mvh") || sign_off.starts_with("Mdh")) sign_off = "Mvh.";
      // The body must end as a sentence: "Vi ses i morgen, hilsen Ola" gives the body "Vi ses i
      // morgen." and the block "Hilsen" over "Ola". A "!" or "?" is kept. A mark after the name is
      // in no group and falls away.
      const std::string_view mark = !has_mark || group(*caps, 2) == "," ? "." : group(*caps, 2);
      blocks.push_back(sign_off + "\n" + std::string(group(*caps, 4)));
      body = std::string(lead) + std::string(mark);
    }
  }

  // A closing wish after a complete sentence.
  if (const auto caps = CLOSING_WISH_REGEX.get().captures(body)) {
    if (split_words(group(*caps, 1)).size() >= 2) {
      // Put in front, because the wish is found after the sign-off but stands above it in the
      // message.
      blocks.insert(blocks.begin(), std::string(group(*caps, 2)) + std::string(group(*caps, 3)));
      body = std::string(group(*caps, 1));
    }
  }

  // The closing blocks stand only under a body of two words or more.
  std::string tail;
  // Goes back to `text`, not to `working`, so a capital given to the name above is dropped along
  // with the blocks.
  if (blocks.empty() || split_words(body).size() < 2) {
    body = std::string(text);
  } else {
    body = std::string(uni::trim_end(body));
    tail = "\n\n";
    for (std::size_t i = 0; i < blocks.size(); ++i) tail += (i ? "\n\n" : "") + blocks[i];
  }

  // The greeting line.
  const auto caps = GREETING_LINE_REGEX.get().captures(body);
  // Without a greeting the closing blocks are still set apart.
  if (!caps) return body + tail;
  const std::string_view greeting = group(*caps, 1);
  std::optional<std::string> addressee;
  if (caps->get(2)) addressee = std::string(group(*caps, 2));
  const std::string_view mark = group(*caps, 3);
  const std::string_view raw_rest = group(*caps, 4);
  std::string rest(uni::trim(raw_rest));

  // With no addressee in the greeting itself, the name may open the rest. The vocative then
  // supplies both the name and the shortened rest.
  if (!addressee && greeting != "Kjære") {
    if (auto vocative = split_vocative(rest)) {
      addressee = std::move(vocative->name);
      rest = std::move(vocative->body);
    }
  }
  // Has to come after the vocative step, which may replace `rest`. `first` looks into that string,
  // so `rest` must stay unchanged from here on.
  const std::string_view first = split_words(rest).empty() ? std::string_view{} : split_words(rest).front();
  // Reasons to keep the greeting on the line: the text goes on with a technical token, with "og",
  // or with a continuation of the greeting such as "alle sammen", or the rest is short. Five words
  // stay on the line and six may split; a closing block lifts that limit.
  const bool blocked = is_technical_token(base::ascii_trim_end(first, ",.!?")) ||
                       base::ascii_equal_ignoring_case(base::ascii_trim_end(first, ".,"), "og") ||
                       (!addressee && mark == "," && GREETING_CONTINUATION_REGEX.get().is_match(rest)) ||
                       (split_words(rest).size() < 6 && tail.empty());

  bool split = false;
  if (addressee) {
    split = !blocked && !is_opener_short_word(uni::to_lower(*addressee));
  } else if (greeting != "Kjære") {
    // A first word with a capital, or one that addresses somebody, could be a name. It counts as
    // the start of the body only while the text runs on: a mark right after it, or an addressee
    // list before the first line break, prevents the split. "Kjære" without an addressee reaches
    // neither branch and stays on its line.
    bool running = true;
    if (!first.empty() && std::string_view(",.!:").find(first.back()) != std::string_view::npos) running = false;
    if (const std::size_t br = raw_rest.find('\n');
        br != std::string_view::npos && ADDRESSEE_LIST_REGEX.get().is_match(raw_rest.substr(0, br)))
      running = false;
    const auto c = char_at(first, 0);
    if ((c && is_upper_letter(*c)) || is_addressee_word(base::ascii_trim_end(first, ",.!:")))
      split = !blocked && running;
    else
      split = !blocked;
  }
  if (!split) return body + tail;

  std::string head(greeting);
  // Gives "Kjære Ola" but "Hei, Ola". Of the marks after the greeting, "!" alone is written back.
  if (addressee) head.append(greeting == "Kjære" ? " " : ", ").append(*addressee);
  if (mark == "!") head += "!";
  return head + "\n\n" + capitalize_first_letter(rest) + tail;
}

}  // namespace kvisl_text
