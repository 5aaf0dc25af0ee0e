/*
 * Gives dictated Norwegian text the shape of a message: a greeting line, a sign-off block and
 * paragraphs. Greeting layout first writes "hei sann" as one word and then takes either the mail
 * path, which sets the greeting and the sign-off apart with empty lines, or the plain path, which
 * keeps the greeting on the line of the message. Both paths share the addressee and guard word
 * lists and the same parser for lists of names. Paragraph breaking works separately on text that
 * may still hold pause markers, and its result holds none. The last functions decide whether a
 * greeting that stands as its own paragraph is joined to the text below it.
 */
#include "layout.hpp"

#include <algorithm>
#include <numeric>

#include "base/ascii.hpp"
#include "grammar.hpp"
#include "innebygd.hpp"
#include "near.hpp"
#include "pipeline.hpp"
#include "text_chars.hpp"
#include "tokens.hpp"
#include "typo.hpp"
#include "base/unicode.hpp"
#include "vocabulary.hpp"
#include "word_forms.hpp"
#include "word_lookup.hpp"
#include "word_tests.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

// Order matters: the first 21 words, up to "naboene", are the family and group words, and
// role_words() returns everything from "kunde" on. Entries must be lower case, since look-ups
// lower-case the word first, and free of regex characters, since they are pasted unescaped into
// patterns.
constexpr std::string_view kAddresseeWords[] = {
    "mamma",      "pappa",    "mor",      "far",       "bestemor",  "bestefar",  "farmor",
    "farfar",     "mormor",   "morfar",   "onkel",     "tante",     "gutta",     "jentene",
    "folkens",    "gjengen",  "familien", "dere",      "barna",     "ungene",    "naboene",
    "kunde",      "kunder",   "kollega",  "kollegaer", "kolleger",  "leder",     "team",
    "teamet",     "sjef",     "venn",     "venner",    "medlem",    "medlemmer", "beboer",
    "beboere",    "foreldre", "styret",   "deltaker",  "deltakere", "alle",      "samarbeidspartner",
    "leverandør",
};
static_assert(std::size(kAddresseeWords) == 43);
// Index of "kunde" in the list above. A word added before it must raise this number too, or
// role_words() starts at the wrong entry; the size assertion alone does not catch that.
constexpr std::size_t kFamilyWordCount = 21;

// Words after "hei sann" that make it "hei, sann det er ..." rather than a greeting.
constexpr std::string_view kHeisannGuardWords[] = {
    "vi",  "du",  "de",  "eg",  "me",  "og",  "da",  "er",  "jo",  "at",   "å",    "en",
    "et",  "ei",  "jeg", "det", "han", "hun", "så",  "her", "nå",  "kan",  "vil",  "må",
    "har", "der", "nok", "som", "takk", "dere", "skal", "alle", "ikke", "sant", "igjen", "tusen",
};
static_assert(std::size(kHeisannGuardWords) == 36);

// Words after a greeting that start the message rather than name its addressee.
constexpr std::string_view kGreetingNameGuardWords[] = {
    "vi",  "du",  "de",  "eg",  "me",  "og",  "da",  "er",  "jeg", "det",  "han",  "hun",  "så",
    "her", "nå",  "kan", "vil", "må",  "har", "der", "takk", "dere", "skal", "alle", "igjen", "tusen",
};
static_assert(std::size(kGreetingNameGuardWords) == 26);

// "alle" is refused as a name here so that "hei alle sammen" reaches all_greetings_step unchanged;
// the greeting words keep "hei hei" from being read as a greeting to someone called "hei".
constexpr std::string_view kPlainGreetingNotNames[] = {"hei", "alle", "hallo", "heisann"};
// Demonstratives that open a message («hei, dette er …») and are never an addressee.
constexpr std::string_view kDemonstratives[] = {"dette", "denne", "disse"};

// After a greeting these go on in the same sentence: "hei Ola takk for sist" becomes "Hei, Ola,
// takk for sist", with a comma and no new capital.
constexpr std::string_view kThanksWords[] = {"takk", "tusen"};

// Lower case, because starts_with_topic_shift compares them with a lower-cased sentence.
constexpr std::string_view kTopicShiftPhrases[] = {
    "når det gjelder", "ellers",      "forresten",    "apropos",   "en annen ting", "en ting til",
    "noe annet",       "over til",    "så til",       "til slutt", "i tillegg",     "angående",
    "og så en ting",   "det andre",   "det siste",    "neste sak", "neste punkt",   "så har vi",
    "videre",          "dessuten",    "så var det",   "en siste ting", "for det andre", "for det tredje",
};
static_assert(std::size(kTopicShiftPhrases) == 24);

// The position of a word here is its index in the counts of count_modal_words, so reordering the
// list changes what each count means.
constexpr std::string_view kLayoutModalWords[] = {
    "jo",      "vel",   "da",     "nå",   "nok",   "bare",  "egentlig", "faktisk", "visst", "kanskje",
    "litt",    "ganske", "ikke",  "aldri", "ingen", "må",   "skal",     "kan",     "bør",
};
static_assert(std::size(kLayoutModalWords) == 19);

// Words that may follow a list of greeting names after a space.
constexpr std::string_view kNameListFollowers[] = {"vi", "eg", "me", "du", "jeg", "dere", "takk", "tusen"};

// After these, a spoken "nytt avsnitt" is a noun phrase, not a command.
constexpr std::string_view kNotParagraphCommandWords[] = {"et", "ett", "det", "eget", "helt", "hvert", "dette", "ordet"};

// U+E000, a private-use character that takes three bytes in UTF-8. It stands where the speaker
// paused and must not reach the finished text.
constexpr std::string_view kPauseMarkerUtf8 = "\xEE\x80\x80";
// A control byte that plain_greeting_line puts before the word that should get a capital.
// capital_marker_step takes it out again, so the two must run as a pair.
constexpr std::string_view kCapitalMarker = "\x03";

// The lower-cased word after a greeting opens the message instead of naming someone: the guard
// list, and the function words and demonstratives that no name is.
bool opens_message(std::string_view lower) {
  // Expects a word that is already lower-cased; a capital would make the list look-ups miss.
  return listed(kGreetingNameGuardWords, lower) || is_small_function_word(lower) || listed(kDemonstratives, lower);
}

// The word after a greeting names its addressee: a name (written with its capital by the speaker's
// engine or the name stage, or a listed or name-like word) or a word that addresses someone
// («mamma», «kolleger»). Any other word goes on with the sentence («hei møtet er flyttet»).
bool names_addressee(std::string_view word) {
  // A capital is enough by itself, so callers test opens_message first; otherwise "Hei Vi ..."
  // would take "Vi" for a name.
  const auto first = char_at(word, 0);
  if (first && uni::is_uppercase(*first)) return true;
  return is_addressee_word(word) || looks_like_first_name(word);
}

bool is_sentence_mark(char32_t c) { return c == U'.' || c == U'!' || c == U'?'; }

// The run of non-white-space characters that starts at `from`.
std::string_view word_at(std::string_view text, std::size_t from) {
  // `from` must not lie beyond the end of the text, or substr throws. The result is a view into
  // `text`, and it is empty when `from` is at the end or on white space.
  std::size_t at = from;
  while (at < text.size()) {
    std::size_t next = at;
    if (uni::is_white_space(uni::next_char(text, next))) break;
    at = next;
  }
  return text.substr(from, at - from);
}

// The first word after any leading white space; empty for a blank text.
std::string_view first_word(std::string_view text) {
  const std::string_view rest = uni::trim_start(text);
  return word_at(rest, 0);
}

// Compares single bytes, so `chars` may hold ASCII only; a multi-byte character in it could cut a
// letter in half.
std::string_view strip_leading(std::string_view text, std::string_view chars) {
  while (!text.empty() && chars.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
  return text;
}

// The words are views into `text` and must not outlive it. Runs of white space count as one
// separator, and blank text gives an empty list.
std::vector<std::string_view> white_space_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = at;
    if (uni::is_white_space(uni::next_char(text, next))) {
      at = next;
      continue;
    }
    const std::string_view word = word_at(text, at);
    words.push_back(word);
    at += word.size();
  }
  return words;
}

std::size_t count_words(std::string_view text) { return white_space_words(text).size(); }

// A name character of the vocative and the greeting lists: an ASCII letter, "-", or a letter from
// U+00AA on.
bool is_name_char(char32_t c) {
  // Setting bit 0x20 folds ASCII capitals to lower case, so one range test covers both cases.
  if (c < 0x80) return c == U'-' || ((c | 0x20) >= U'a' && (c | 0x20) <= U'z');
  return c >= 0xAA && uni::is_alphabetic(c);
}

// A piece that is exactly "A" is a placeholder for the addressee alternation; other pieces are
// copied as they are. The surrounding pieces must supply the group around it, since the
// alternation has no parentheses of its own.
std::string build_with_addressees(std::initializer_list<std::string_view> pieces) {
  const std::string words = addressee_words_pattern();
  std::string out;
  for (std::string_view piece : pieces) out += piece == "A" ? std::string_view(words) : piece;
  return out;
}

// Groups: the mark after "sann", the white space, and the next word. A following word is required,
// so a lone "hei sann" does not match.
const PatternSlot HEISANN_PATTERN("HEISANN_PATTERN", R"((?i)^hei,? sann([,.!]?)(\s+)([\p{L}][\p{L}-]*))");
// Groups: a hesitation such as "Eh, " with its trailing space, the greeting, a name of at least
// two characters, and the mark after it. One space after the mark is consumed too, so the rest
// starts directly at its first word.
const PatternSlot PLAIN_GREETING_PATTERN(
    "PLAIN_GREETING_PATTERN",
    R"(^((?:[EeØøÆæ]h+m*|[Ee]hm+)[,.]? )?(Hei|Heisann|Hallo|hei|heisann|hallo) ([\p{L}][\p{L}-]+)([,.!]?) ?)");
const PatternSlot ALL_GREETING_PATTERN_1("ALL_GREETING_PATTERN_1", R"(^((?i:hei|hallo)) (alle sammen)([.!]))");
const PatternSlot ALL_GREETING_PATTERN_2("ALL_GREETING_PATTERN_2", "^((?i:hei|hallo)) (alle sammen),?(\\n|$)");
const PatternSlot MENTION_PATTERN("MENTION_PATTERN", R"(^(@[\p{L}][\p{L}-]*) (\p{Ll}))");
// White space is required after the greeting and the name group is optional, so "Hei. Ola" matches
// without a name; email_layout deals with both cases.
const PatternSlot MAIL_GREETING_PATTERN("MAIL_GREETING_PATTERN",
                                        R"((?i)^(Heisann|Hei|Hallo|Kjære)(?:,)?(?: ([\p{L}][\p{L}-]*))?[.,!]?\s+)");
// Only the name group is written here, yet it is read as group 2: CLOSING_PHRASE has to bring
// exactly one capturing group, or the group numbers in sign_off_steps shift.
const PatternSlot SIGN_OFF_BLOCK_PATTERN("SIGN_OFF_BLOCK_PATTERN", [] {
  return compile_builtin_pattern(std::string(R"((?i)[\s.,]*\b)") + std::string(CLOSING_PHRASE) +
                                 R"(,? ([\p{L}][\p{L}-]+(?: [\p{L}][\p{L}-]+)?)\.?\s*$)");
});
const PatternSlot SIGN_OFF_STOP_PATTERN("SIGN_OFF_STOP_PATTERN", [] {
  return compile_builtin_pattern(std::string("([^.!?\\n])\\n\\n") + std::string(CLOSING_PHRASE));
});

// Matches a first line of at most 40 characters plus its comma or exclamation mark, then exactly
// one empty line and a letter. Group 2 is that letter and marks where the body starts.
const PatternSlot CLOUD_GREETING_BLOCK("CLOUD_GREETING_BLOCK", "^([^\\n]{1,40}[,!])\\n\\n(\\p{L})");
// Tested on a line whose closing mark has been trimmed. Any . ! ? or colon inside the line makes
// it fail, so a greeting that already runs into a sentence does not count.
const PatternSlot CLOUD_GREETING_LINE("CLOUD_GREETING_LINE",
                                      R"(^(?i:Heisann|Hei hei|Hei|Hallo|God morgen|God dag|God kveld)\b[^\n.!?:]{0,40}$)");
const PatternSlot GREETING_PARAGRAPH("GREETING_PARAGRAPH", "^([^\\n]{1,40})\\n\\s*\\n\\s*\\p{L}");
const PatternSlot PARAGRAPH_COMMAND("PARAGRAPH_COMMAND", R"((?i)\bnytt avsnitt\b)");

// ---------------------------------------------------------------------------------------------
// Greeting and sign-off steps.

std::string heisann_step(std::string_view text) {
  // "hei sann Ola" becomes "Heisann Ola", while "hei sann det er" stays, because "det" is a guard
  // word. The mark and white space after "sann" are carried over unchanged.
  const auto caps = HEISANN_PATTERN.get().captures(text);
  if (!caps) return std::string(text);
  const std::string_view word = group(*caps, 3);
  if (listed(kHeisannGuardWords, uni::to_lower(word))) return std::string(text);
  std::string out = "Heisann";
  out.append(group(*caps, 1)).append(group(*caps, 2)).append(word);
  out.append(text.substr(caps->whole().end));
  return out;
}

// "hei Ola kan du ringe" gives the greeting "hei", the name "Ola", no mark and the rest "kan du
// ringe". The result is "Hei, Ola. ", the capital marker and the rest, which capital_marker_step
// turns into "Hei, Ola. Kan du ringe".
std::string plain_greeting_line(std::string_view text) {
  const auto caps = PLAIN_GREETING_PATTERN.get().captures(text);
  if (!caps) return std::string(text);
  const base::Match a = *caps->get(3);
  const std::string lower_a = uni::to_lower(a.text);
  // The name group stops at the first character that is neither a letter nor a hyphen, so the test
  // takes the whole run up to white space: for "hei main.cpp" it sees "main.cpp" and not just
  // "main".
  if (is_technical_token(base::ascii_trim_end(word_at(text, a.start), ",.!"))) return std::string(text);
  // One of these characters directly after the word makes it part of a path, address or
  // identifier, as in "hei src/app".
  if (a.end < text.size() && std::string_view("/@\\_").find(text[a.end]) != std::string_view::npos)
    return std::string(text);
  if (opens_message(lower_a) || listed(kPlainGreetingNotNames, lower_a)) return std::string(text);
  if (is_filler_sound(a.text) || !names_addressee(a.text)) return std::string(text);

  std::string names = format_greeting_name(a.text);
  std::string_view punct;
  std::string_view rest;
  // A list of names replaces the single name the pattern found, so the mark and the one space
  // after it have to be read again from behind the last name; the pattern's own group 4 belongs to
  // the first name.
  if (const auto list = parse_greeting_name_list(text.substr(a.end))) {
    names += list->text;
    std::size_t p = a.end + list->covered;
    if (p < text.size() && (text[p] == ',' || text[p] == '.' || text[p] == '!')) punct = text.substr(p++, 1);
    if (p < text.size() && text[p] == ' ') ++p;
    rest = text.substr(p);
  } else {
    punct = group(*caps, 4);
    rest = text.substr(caps->whole().end);
  }

  const std::string_view hesitation = group(*caps, 1);
  // With a hesitation in front, the greeting no longer opens the text and keeps its case: "Eh, hei
  // Ola" starts the result "Eh, hei, Ola".
  const std::string greeting = hesitation.empty() ? capitalize_first_letter(group(*caps, 2))
                                                  : std::string(hesitation).append(group(*caps, 2));
  const bool thanks = listed(kThanksWords, uni::to_lower(first_word(rest)));

  std::string head = greeting + ", " + names;
  // A line break already separates the greeting from the text, so a comma is dropped there, while
  // a full stop or exclamation mark is kept.
  if (!rest.empty() && rest.front() == '\n') {
    if (punct != ",") head += punct;
  } else if (punct == "!" || punct == ".") {
    // The mark already ends the greeting; the rest keeps the case it has, so no capital marker is
    // added.
    head.append(punct).append(" ");
  } else if (punct == ",") {
    // A comma after the name becomes a full stop, because the greeting got its comma before the
    // name; only a phrase of thanks goes on after a comma.
    head += thanks ? std::string(", ") : std::string(". ").append(kCapitalMarker);
  } else if (rest.empty()) {
  } else if (thanks) {
    head += ", ";
  } else {
    head.append(". ").append(kCapitalMarker);
  }
  return head.append(rest);
}

// Removes the first marker, together with white space behind it, and capitalises what follows. A
// technical token keeps its case, since a capital could change what it refers to. Text without a
// marker is returned as it is.
std::string capital_marker_step(std::string_view text) {
  const std::size_t at = text.find(kCapitalMarker);
  if (at == std::string_view::npos) return std::string(text);
  const std::string_view before = text.substr(0, at);
  const std::string_view after = uni::trim_start(text.substr(at + kCapitalMarker.size()));
  const std::string_view word = base::ascii_trim_end(word_at(after, 0), ",.!?");
  std::string out(before);
  if (is_technical_token(word))
    out += after;
  else
    out += capitalize_first_letter(after);
  return out;
}

// The first pattern needs a closing . or !, the second a line break or the end of the text, and
// there a comma is dropped: "hei alle sammen," becomes "Hei, alle sammen". After one rewrite a
// comma follows the greeting, so the other pattern can no longer match.
std::string all_greetings_step(std::string_view text) {
  auto rewrite = [](const PatternSlot& slot, std::string_view t) {
    const auto caps = slot.get().captures(t);
    if (!caps) return std::string(t);
    std::string out = title_case_word(group(*caps, 1));
    out.append(", ").append(group(*caps, 2)).append(group(*caps, 3));
    return out.append(t.substr(caps->whole().end));
  };
  return rewrite(ALL_GREETING_PATTERN_2, rewrite(ALL_GREETING_PATTERN_1, text));
}

// "@ola kan du" becomes "@ola, kan du". A capital after the mention leaves the text alone, since
// the word may belong to the name.
std::string mention_step(std::string_view text) {
  const auto caps = MENTION_PATTERN.get().captures(text);
  if (!caps) return std::string(text);
  std::string out(group(*caps, 1));
  out.append(", ").append(group(*caps, 2));
  return out.append(text.substr(caps->whole().end));
}

// capital_marker_step has to come right after the greeting line, before the patterns of the later
// steps see the text, and must not be skipped, or the control byte stays in the result.
std::string plain_layout(std::string_view text) {
  std::string out = plain_greeting_line(text);
  out = capital_marker_step(out);
  out = all_greetings_step(out);
  return mention_step(out);
}

// Moves a closing phrase and name at the end of the text into a block of their own. The pattern
// swallows dots, commas and white space ahead of the phrase, so the final replacement writes a
// full stop where the paragraph before a sign-off ends without . ! or ?.
std::string sign_off_steps(std::string text) {
  if (const auto caps = SIGN_OFF_BLOCK_PATTERN.get().captures(text)) {
    const std::string_view name = group(*caps, 2);
    const std::string_view first = name.substr(0, name.find(' '));
    // A stop word after the closing phrase means the sentence goes on and no name follows, so no
    // block is made.
    if (!is_sign_off_stop_word(uni::to_lower(first))) {
      std::string written_name;
      // Capitalises each part of a name of one or two words. At the last part `space` is npos, and
      // substr cuts the oversized length down to the end.
      for (std::size_t from = 0;;) {
        const std::size_t space = name.find(' ', from);
        if (!written_name.empty()) written_name += ' ';
        written_name += capitalize_first_letter(name.substr(from, space - from));
        if (space == std::string_view::npos) break;
        from = space + 1;
      }
      const base::Match whole = caps->whole();
      // Built in a separate string, because the captures and the name are views into `text`, which
      // may only be overwritten once they have been used.
      std::string replaced = text.substr(0, whole.start);
      replaced.append("\n\n").append(normalize_sign_off_phrase(group(*caps, 1))).append("\n").append(written_name);
      replaced.append(std::string_view(text).substr(whole.end));
      text = std::move(replaced);
    }
  }
  return SIGN_OFF_STOP_PATTERN.get().replace_all_with(text, [](const base::Captures& caps) {
    return std::string(group(caps, 1)).append(".\n\n").append(group(caps, 2));
  });
}

// The character after "sammen" must not continue a word.
bool ends_word(std::string_view text, std::size_t pos) {
  // Keeps "hei alle sammensatte lister" from being read as a greeting to "alle sammen": the "s"
  // after "sammen" continues the word. The end of the text counts as the end of a word.
  const auto c = char_at(text, pos);
  if (!c) return true;
  if (*c < 0x80) return !((*c >= U'0' && *c <= U'9') || ((*c | 0x20) >= U'a' && (*c | 0x20) <= U'z'));
  if (uni::is_alphabetic(*c)) return false;
  return !(*c > 0xB1 && uni::is_numeric(*c));
}

// "Hei Ola kan du ringe" becomes "Hei, Ola", an empty line and "Kan du ringe". The text is split
// into greeting, optional name and body, put together again, and then given its sign-off.
std::string email_layout(std::string_view input) {
  const base::Regex& mail = MAIL_GREETING_PATTERN.get();
  std::string t(input);
  // For a final "Hei Ola" the optional name group is skipped and the match is just "Hei ". The
  // padded copy is taken over only if its match brings a word that can be a name.
  if (const auto caps = mail.captures(input); !(caps && caps->get(2))) {
    // The pattern wants white space after the greeting; a space lets a final "Hei Ola" be seen.
    const std::string spaced = std::string(input) + " ";
    if (const auto again = mail.captures(spaced); again && again->get(2)) {
      const std::string_view a = group(*again, 2);
      if (!opens_message(uni::to_lower(a)) && !is_filler_sound(a)) t = spaced;
    }
  }

  // Matched anew because `t` may now be the padded copy; the captures and views below point into
  // `t`, so it must stay unchanged while they are in use.
  const auto caps = mail.captures(t);
  if (!caps) return sign_off_steps(std::move(t));
  const std::string_view tv = t;
  const std::string_view greeting_word = group(*caps, 1);
  const auto a = caps->get(2);
  std::optional<std::string> name;
  std::string body;

  // A technical token after the greeting leaves the whole text as it stands, sign-off included.
  if (a && is_technical_token(base::ascii_trim_end(word_at(tv, a->start), ",.!"))) return t;
  static constexpr std::string_view kSammen = " sammen";
  // Tested before opens_message, whose guard list holds "alle" and would push the word into the
  // body. The length is checked first so that the comparison stays inside the text.
  if (a && base::ascii_equal_ignoring_case(a->text, "alle") && a->end + kSammen.size() <= tv.size() &&
      base::ascii_equal_ignoring_case(tv.substr(a->end, kSammen.size()), kSammen) && ends_word(tv, a->end + kSammen.size())) {
    name = "alle sammen";
    body = uni::trim_start(strip_leading(tv.substr(a->end + kSammen.size()), ",.!"));
  } else if (a) {
    // The word belongs to the sentence, so the body starts at the word itself: "Hei møtet er
    // flyttet" becomes "Hei", an empty line and "Møtet er flyttet".
    if (opens_message(uni::to_lower(a->text)) || is_filler_sound(a->text) || !names_addressee(a->text)) {
      body = tv.substr(a->start);
    } else if (const auto list = parse_greeting_name_list(tv.substr(a->end))) {
      name = std::string(a->text) + list->text;
      body = uni::trim_start(strip_leading(tv.substr(a->end + list->covered), ",.!"));
    } else {
      name = std::string(a->text);
      body = tv.substr(caps->whole().end);
    }
  } else {
    body = tv.substr(caps->whole().end);
  }
  const bool dear = base::ascii_equal_ignoring_case(greeting_word, "kjære");
  if (!name && !dear) {
    // Catches a name cut off from the greeting by a mark: in "Hei. Ola, kan du ringe" the pattern
    // finds no name, and the body "Ola, kan du ringe" is split here into "Ola" and "Kan du ringe".
    // It is not tried after "Kjære".
    if (auto vocative = split_vocative(body)) {
      name = std::move(vocative->name);
      body = std::move(vocative->body);
    }
  }

  std::string head = title_case_word(greeting_word);
  if (name) {
    const std::string lower = uni::to_lower(*name);
    const std::string_view first = std::string_view(*name).substr(0, name->find(' '));
    std::string formatted;
    // The role test compares the whole name, so "Sjef" becomes "sjef". In a list only the first
    // word is lower-cased, as in "mamma og Kari", since parse_greeting_name_list has already set
    // the case of the others.
    if (std::ranges::find(role_words(), std::string_view(lower)) != role_words().end() || lower == "alle sammen")
      formatted = lower;
    else if (is_addressee_word(first))
      formatted = uni::to_lower(first) + name->substr(first.size());
    else
      formatted = capitalize_first_letter(*name);
    head.append(dear ? " " : ", ").append(formatted);
  }
  // With a blank body the greeting stands alone, with no empty lines after it.
  std::string out = uni::trim(body).empty() ? head : head + "\n\n" + capitalize_first_letter(body);
  return sign_off_steps(std::move(out));
}

// ---------------------------------------------------------------------------------------------
// Paragraphs.

struct Entry {
  // True when the sentence opens a new segment after a pause and the one before it was finished;
  // it may then start a paragraph without a topic phrase.
  bool after_pause = false;
  std::string text;
};

// The phrase must be followed by a space or comma, so "videreføring" does not count as "videre",
// and a sentence that consists of the phrase alone does not count either.
bool starts_with_topic_shift(std::string_view sentence) {
  const std::string lower = uni::to_lower(sentence);
  for (std::string_view phrase : kTopicShiftPhrases) {
    if (lower.size() > phrase.size() && lower.starts_with(phrase) &&
        (lower[phrase.size()] == ' ' || lower[phrase.size()] == ','))
      return true;
  }
  return false;
}

// Puts nothing in place of a marker; spaces on either side of it stay as they are.
std::string remove_pause_markers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find(kPauseMarkerUtf8, from);
    out.append(text.substr(from, at - from));
    if (at == std::string_view::npos) break;
    from = at + kPauseMarkerUtf8.size();
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::vector<std::string_view> split_sentences(std::string_view text) {
  // A mark ends a sentence only if white space and a capital follow. "Vi møtes kl. 8. Ta med
  // kaffe." gives two sentences, since the "8" after "kl." is no capital. The results are views
  // into `text`, without the white space between them; text after the last split is returned even
  // without a mark.
  std::vector<std::string_view> sentences;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_sentence_mark(uni::next_char(text, pos))) continue;
    const std::size_t mark_end = pos;
    std::size_t next = pos;
    char32_t after = 0;
    bool spaced = false;
    while (next < text.size()) {
      std::size_t probe = next;
      after = uni::next_char(text, probe);
      if (!uni::is_white_space(after)) break;
      spaced = true;
      next = probe;
    }
    if (spaced && next < text.size() && uni::is_uppercase(after)) {
      sentences.push_back(text.substr(start, mark_end - start));
      start = next;
      pos = next;
    }
  }
  if (start < text.size()) sentences.push_back(text.substr(start));
  return sentences;
}

std::span<const std::string_view> addressee_words() { return kAddresseeWords; }
// Everything from "kunde" on, "alle" included.
std::span<const std::string_view> role_words() { return std::span(kAddresseeWords).subspan(kFamilyWordCount); }

bool is_addressee_word(std::string_view word) {
  const std::string lower = uni::to_lower(word);
  return listed(kAddresseeWords, lower);
}

// Returns a bare alternation with no group around it, so a pattern that uses it must wrap it in
// (?:...), or the alternatives would split the whole pattern.
std::string addressee_words_pattern() {
  std::string joined;
  for (std::string_view word : kAddresseeWords) {
    if (!joined.empty()) joined += '|';
    joined += word;
  }
  return joined;
}

// Returns a pattern and tests nothing: the alternation of all addressee words, the role words
// among them.
std::string is_family_word() { return addressee_words_pattern(); }

// Matches only if the whole text is names, as in "Ola, Kari og mamma.": capitalised words or
// lower-case addressee words, joined by a comma or "og".
const PatternSlot ADDRESSEE_LIST_REGEX("ADDRESSEE_LIST_REGEX", [] {
  return compile_builtin_pattern(build_with_addressees(
      {R"(^(?:[\p{Lu}][\p{L}-]*|(?:)", "A", R"())(?:(?:, | og )(?:[\p{Lu}][\p{L}-]*|(?:)", "A", R"()))*[.!]?$)"}));
});

// Groups: greeting, addressee, mark and body. Longer alternatives stand first, "Hei hei" before
// "Hei" and "alle sammen" before "alle", so that the short form does not win. The (?s) flag lets
// the body run over several lines.
const PatternSlot GREETING_LINE_REGEX("GREETING_LINE_REGEX", [] {
  return compile_builtin_pattern(build_with_addressees(
      {R"((?s)^(Hei hei|Hei igjen|Heisann|Hei|Hallo|God morgen|God dag|God kveld|Kjære)(?:,? (alle sammen|alle|folkens|dere|(?:[\p{Lu}][\p{L}-]*(?: [\p{Lu}][\p{L}-]*)?|(?:)",
       "A", R"())(?:(?:, (?:[\p{Lu}][\p{L}-]*|(?:)", "A", R"()))* og (?:[\p{Lu}][\p{L}-]*|(?:)", "A",
       R"()))?))?([,.!:]) +(\S.*)$)"}));
});

std::optional<Vocative> split_vocative(std::string_view text) {
  // `space` becomes the byte offset where the first run of non-white-space ends. Text with nothing
  // after that run has no body and gives no vocative.
  std::size_t space = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t next = at;
    if (uni::is_white_space(uni::next_char(text, next))) break;
    at = next;
    space = at;
  }
  if (space >= text.size()) return std::nullopt;
  std::string_view candidate = text.substr(0, space);
  const std::string_view body = uni::trim_start(text.substr(space));

  const std::string_view stripped = base::ascii_trim_end(candidate, ",.!");
  // Exactly one closing mark is required: "Ola," passes, while "Ola" and "Ola..." do not.
  if (candidate.size() - stripped.size() != 1) return std::nullopt;
  const char mark = candidate.back();
  candidate = stripped;

  if (uni::char_count(candidate) < 2) return std::nullopt;
  for (std::size_t at = 0; at < candidate.size();)
    if (!is_name_char(uni::next_char(candidate, at))) return std::nullopt;
  if (body.empty()) return std::nullopt;

  const std::string lower = uni::to_lower(candidate);
  if (is_opener_short_word(lower) || is_opener_word(lower)) return std::nullopt;
  // After a comma the text must go on in lower case: "Ola, kan du" addresses Ola, but in "Ola,
  // Kari og" the capital may be the next name of a list. After a full stop or exclamation mark
  // either case will do.
  if (mark == ',') {
    const auto c = char_at(body, 0);
    const bool lower_start = c && ((*c >= U'a' && *c <= U'z') || (*c >= 0xAA && uni::is_lowercase(*c)));
    if (!lower_start) return std::nullopt;
  }
  return Vocative{capitalize_first_letter(candidate), capitalize_first_letter(body)};
}

std::string layout_greeting_and_sign_off(std::string_view text, bool email) {
  // Has to run first: otherwise both layouts would find the greeting "hei" followed by a word
  // "sann".
  const std::string out = heisann_step(text);
  return email ? email_layout(out) : plain_layout(out);
}

// Anything that starts with "mvh" or "mdh" becomes "Mvh."; other phrases are lower-cased apart
// from the first letter, so "Med Vennlig Hilsen" becomes "Med vennlig hilsen".
std::string normalize_sign_off_phrase(std::string_view phrase) {
  const std::string lower = uni::to_lower(phrase);
  if (lower.size() >= 3 && (lower.starts_with("mvh") || lower.starts_with("mdh"))) return "Mvh.";
  return capitalize_first_letter(lower);
}

// "Mamma" becomes "mamma", while "kari" becomes "Kari".
std::string format_greeting_name(std::string_view word) {
  return is_addressee_word(word) ? uni::to_lower(word) : capitalize_first_letter(word);
}

// `rest` starts directly after the first name, which the caller has already found. The text
// returned begins with a separator, ready to be appended to that name, and `covered` counts the
// bytes used from the start of `rest`.
std::optional<GreetingNameList> parse_greeting_name_list(std::string_view rest) {
  struct Item {
    std::string_view separator;
    std::string_view name;
    std::size_t end;
  };
  std::vector<Item> items;
  for (std::size_t at = 0;;) {
    std::string_view separator;
    if (rest.substr(at).starts_with(", "))
      separator = rest.substr(at, 2);
    else if (rest.substr(at).starts_with(" og "))
      separator = rest.substr(at, 4);
    else
      break;
    const std::size_t name_start = at + separator.size();
    const std::size_t end = run_end(rest, name_start, is_name_char);
    // A separator without a name behind it ends the scan and is not part of the list.
    if (end == name_start) break;
    items.push_back({separator, rest.substr(name_start, end - name_start), end});
    at = end;
  }
  // Whatever follows the last "og" is no longer list: in " og Kari, møtet er flyttet" the scan
  // also picks up "møtet", and the cut leaves only "Kari". Without any "og" there is no list, and
  // the caller keeps the single name.
  const auto last_og = std::find_if(items.rbegin(), items.rend(), [](const Item& i) { return i.separator == " og "; });
  if (last_og == items.rend()) return std::nullopt;
  items.erase(last_og.base(), items.end());

  for (const Item& item : items) {
    if (is_addressee_word(item.name)) continue;
    const std::string lower = uni::to_lower(item.name);
    // One word that fails rejects the whole list. Vocabulary words in "lig" are refused even if
    // they look like names, and a leading hyphen has to be checked because is_name_char accepts
    // it.
    const bool passes = !(lower.ends_with("lig") && is_vocabulary_word(lower)) && looks_like_first_name(item.name) &&
                        !item.name.starts_with('-') && !is_opener_short_word(lower) && !is_opener_word(lower) &&
                        !is_filler_sound(item.name);
    if (!passes) return std::nullopt;
  }

  const std::string_view after = rest.substr(items.back().end);
  // What follows must show that the names end the greeting. " og Kari skal reise" is refused, as
  // "skal" is no listed follower and Kari is the subject of the sentence; " og Kari takk for sist"
  // is accepted.
  const bool stands = after.empty() || std::string_view(",.!\n").find(after.front()) != std::string_view::npos ||
                      (after.front() == ' ' && listed(kNameListFollowers, uni::to_lower(word_at(after, 1))));
  if (!stands) return std::nullopt;

  GreetingNameList list{{}, items.back().end};
  for (const Item& item : items) list.text.append(item.separator).append(format_greeting_name(item.name));
  return list;
}

std::span<const std::string_view> topic_shift_phrases() { return kTopicShiftPhrases; }

std::string break_paragraphs_at_topic_shifts(std::string_view text) {
  // Used for counting only. A space replaces each marker so that words on either side of it are
  // not counted as one.
  std::string spaced(text);
  for (std::size_t at; (at = spaced.find(kPauseMarkerUtf8)) != std::string::npos;)
    spaced.replace(at, kPauseMarkerUtf8.size(), " ");
  // Text of 60 words or fewer, and text that already holds a bulleted or numbered list, gets no
  // new paragraphs; only its markers are removed.
  if (count_words(spaced) < 61 || text.find("\n- ") != std::string_view::npos ||
      text.find("\n1. ") != std::string_view::npos)
    return remove_pause_markers(text);

  std::vector<Entry> entries;
  std::size_t segment_index = 0;
  for (std::size_t from = 0;; ++segment_index) {
    const std::size_t at = text.find(kPauseMarkerUtf8, from);
    const std::string_view segment = uni::trim(text.substr(from, at == std::string_view::npos ? at : at - from));
    const auto sentences = split_sentences(segment);
    for (std::size_t k = 0; k < sentences.size(); ++k) {
      // A pause in mid-sentence must not split it: if the last entry has no closing mark, the new
      // segment is joined to it with a space. Only after a finished sentence does the pause become
      // a possible break.
      if (segment_index > 0 && k == 0 && !entries.empty()) {
        const std::string_view last = uni::trim_end(entries.back().text);
        if (!last.empty() && is_sentence_mark(static_cast<unsigned char>(last.back()))) {
          entries.push_back({true, std::string(sentences[k])});
        } else {
          std::string joined = std::string(last) + " " + std::string(uni::trim(sentences[k]));
          entries.back().text = std::move(joined);
        }
      } else {
        entries.push_back({false, std::string(sentences[k])});
      }
    }
    if (at == std::string_view::npos) break;
    from = at + kPauseMarkerUtf8.size();
  }

  // remaining[t] is the number of words from entry t to the end; the extra last element is zero
  // and starts the sum, which is built backwards.
  std::vector<std::size_t> remaining(entries.size() + 1, 0);
  for (std::size_t t = entries.size(); t-- > 0;) remaining[t] = remaining[t + 1] + count_words(entries[t].text);

  std::string out;
  std::size_t since_break = 0;
  for (std::size_t t = 0; t < entries.size(); ++t) {
    const std::string_view s = uni::trim(entries[t].text);
    const bool topic = entries[t].after_pause || starts_with_topic_shift(s);
    if (t > 0) {
      // A break needs at least 25 words since the last one and at least 8 words from here on. With
      // 30 words before it and 8 left, "Forresten, ..." starts a paragraph; with 7 left it stays
      // on the line.
      if (topic && since_break >= 25 && remaining[t] >= 8) {
        out += "\n\n";
        since_break = 0;
      } else {
        out += ' ';
      }
    }
    // A sentence may hold an empty line of its own; the count then restarts with the words after
    // the last one.
    if (const std::size_t br = s.rfind("\n\n"); br != std::string_view::npos)
      since_break = count_words(s.substr(br + 2));
    else
      since_break += count_words(s);
    out += s;
  }
  return out;
}

std::span<const std::string_view> modal_words() { return kLayoutModalWords; }

ModalWordCounts count_modal_words(std::string_view text) {
  std::string lower;
  {
    // One pass: erasing each "ikke sant" in place would move the rest of the text every time.
    const std::string all = uni::to_lower(text);
    // Cuts out "ikke sant" so that the "ikke" in it is not counted as a modal word; 9 is its
    // length in bytes.
    for (std::size_t at = 0;;) {
      const std::size_t hit = all.find("ikke sant", at);
      lower.append(all, at, hit == std::string::npos ? std::string::npos : hit - at);
      if (hit == std::string::npos) break;
      at = hit + 9;
    }
  }
  ModalWordCounts counts{};
  std::size_t start = 0;
  // Counts the word between `start` and `end` if it is listed. Two separators in a row give an
  // empty range, which is passed over.
  auto flush = [&](std::size_t end) {
    if (end > start) {
      const std::string_view word = std::string_view(lower).substr(start, end - start);
      const auto it = std::find(std::begin(kLayoutModalWords), std::end(kLayoutModalWords), word);
      if (it != std::end(kLayoutModalWords)) ++counts[static_cast<std::size_t>(it - std::begin(kLayoutModalWords))];
    }
  };
  for (std::size_t at = 0; at < lower.size();) {
    const std::size_t from = at;
    const char32_t c = uni::next_char(lower, at);
    const bool word_char =
        c < 0x80 ? (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') : uni::is_alphanumeric(c);
    if (!word_char) {
      flush(from);
      start = at;
    }
  }
  // The last word has no separator after it and would be lost without this call.
  flush(lower.size());
  return counts;
}

std::string join_greeting_line(std::string_view text, std::optional<std::string_view> source, const NearForms& forms,
                               const PipelineOptions& options) {
  // "Hei Ola," above an empty line and "Kan du ringe?" becomes the candidate "Hei Ola, kan du
  // ringe?" if "kan" is an opener word. The rest of the function decides whether the candidate or
  // the unchanged text is returned.
  std::string candidate(text);
  if (const auto caps = CLOUD_GREETING_BLOCK.get().captures(text)) {
    const std::string_view line = group(*caps, 1);
    const std::string_view head = base::ascii_trim_end(line, ",!");
    if (CLOUD_GREETING_LINE.get().is_match(head)) {
      std::string body(text.substr(caps->get(2)->start));
      std::size_t first_end = 0;
      while (first_end < body.size()) {
        std::size_t next = first_end;
        const char32_t c = uni::next_char(body, next);
        if (!(c == U'-' || uni::is_alphanumeric(c))) break;
        first_end = next;
      }
      const std::string_view first = std::string_view(body).substr(0, first_end);
      bool capitalised = false;
      // True for one capital followed only by lower-case letters. Words such as "GitHub" or "NATO"
      // fail the test, so their case is left alone when the lines are joined.
      if (!first.empty()) {
        std::size_t at = 0;
        capitalised = is_upper_letter(uni::next_char(first, at));
        while (capitalised && at < first.size()) capitalised = is_lower_letter(uni::next_char(first, at));
      }
      bool join = true;
      // Only a comma makes the body continue the sentence and so raises the question of its first
      // capital. After an exclamation mark the lines are joined with the case unchanged.
      if (line.back() == ',' && capitalised) {
        const std::string_view token = base::ascii_trim_end(word_at(body, 0), ",.!:?");
        if (!is_technical_token(token)) {
          const std::string lw = uni::to_lower(first);
          // Each of these look-ups can show that the capital belongs to the word itself and not to
          // its place at the start of a paragraph; it is then kept after the join.
          bool proper = std::ranges::find(forms.capital_words, lw) != forms.capital_words.end() ||
                        forms.dictionary_words.contains(lw);
          if (!proper) {
            static const WordSet kNoWords;
            if (capitalize_proper_names(lw, forms.capital_words, kNoWords) != lw)
              proper = true;
            else
              proper = forms.seeded && is_plain_builtin_word(lw);
          }
          if (!proper) {
            // An opener word loses its capital and a likely first name keeps it. For any other
            // word the case cannot be settled, so the paragraphs stay apart.
            if (is_message_opener_word(first))
              body = lowercase_first_letter(body);
            else if (!looks_like_first_name(first))
              join = false;
          }
        }
      }
      if (join) candidate = std::string(line) + " " + body;
    }
  }

  if (source) {
    // If the speaker said "nytt avsnitt" straight after the greeting, the break was asked for and
    // stays. Only the first occurrence is looked at, and "et nytt avsnitt" is ordinary speech, not
    // a command.
    if (const auto m = PARAGRAPH_COMMAND.get().find(*source)) {
      std::string_view before = source->substr(0, m->start);
      before = uni::trim(base::ascii_trim_end(before, ",.!:;"));
      const auto words = white_space_words(before);
      const std::string last_word = words.empty() ? std::string() : uni::to_lower(words.back());
      if (!listed(kNotParagraphCommandWords, last_word) && CLOUD_GREETING_LINE.get().is_match(before))
        return std::string(text);
    }
  }

  // Kinds 0 and 2 take the joined text and kind 1 keeps the paragraph. Any other kind takes the
  // joined text too, unless message layout is on and the token rules would change its first line.
  switch (options.kind_code) {
    case 0:
    case 2:
      return candidate;
    case 1:
      return std::string(text);
    default: {
      if (!options.message_layout) return candidate;
      auto first_line = [](std::string_view t) {
        std::string_view line = t.substr(0, t.find('\n'));
        // Drops the carriage return of a CRLF line end, so that the kind of line break does not
        // make two equal lines differ.
        if (line.size() < t.size() && line.ends_with('\r')) line.remove_suffix(1);
        return line;
      };
      const std::string laid_out = apply_token_rules(candidate);
      return first_line(laid_out) == first_line(candidate) ? candidate : std::string(text);
    }
  }
}

std::optional<std::size_t> kept_greeting_paragraph(std::string_view text, const NearForms& forms,
                                                   const PipelineOptions& options) {
  // Any greeting line above one or more empty lines, with or without its comma: the cloud path
  // joins only the one form its rule names and leaves every other as it stands.
  const auto caps = GREETING_PARAGRAPH.get().captures(text);
  // Yields a position only if the first line is a greeting and join_greeting_line would leave the
  // text as it is. No source is passed on, so a spoken paragraph command plays no part here.
  if (!caps) return std::nullopt;
  const std::string_view line = uni::trim_end(group(*caps, 1));
  if (!CLOUD_GREETING_LINE.get().is_match(base::ascii_trim_end(line, ",!"))) return std::nullopt;
  if (join_greeting_line(text, std::nullopt, forms, options) != text) return std::nullopt;
  // The byte offset of the line feed that ends the greeting line; white space trimmed for the test
  // above lies before it.
  return caps->get(1)->end;
}

}  // namespace kvisl_text
