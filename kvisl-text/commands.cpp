/*
 * Turns commands spoken in Norwegian ("ny linje", "krøllalfa", "sitat ... slutt sitat") into the
 * breaks, signs and quotes they stand for. apply_spoken_symbols runs a fixed chain of pattern
 * steps over one text; apply_symbol_commands, in the second half, works on a finished text with
 * the spoken source optionally beside it and ends in apply_punctuation_commands. Both hide
 * passages behind placeholder characters so that later steps pass over them, and must restore them
 * from the same saved list before returning. Each step reads what the previous one wrote, so their
 * order is part of the behaviour.
 */
#include "commands.hpp"

#include <algorithm>
#include <charconv>

#include "base/ascii.hpp"
#include "dict.hpp"
#include "innebygd.hpp"
#include "layout.hpp"
#include "moderat.hpp"
#include "near.hpp"
#include "pipeline.hpp"
#include "restart.hpp"
#include "seeded_dictionary.hpp"
#include "text_chars.hpp"
#include "tokens.hpp"
#include "base/unicode.hpp"
#include "word_forms.hpp"
#include "word_lookup.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

// Frames the index of a saved passage: the third one saved stands in the text as 0x01, "2", 0x01.
// mask_literal_mentions puts it in alone, because nothing is restored there.
constexpr char kPlaceholder = '\x01';

const PatternSlot PLACEHOLDER_DIGITS("PLACEHOLDER_DIGITS", "\x01([0-9]+)\x01");
// The command must follow the start of the text, white space or a mark, so the tail of a longer
// word does not count. Those leading marks belong to the match and are cut away with it. A
// question mark after the command is not accepted.
const PatternSlot EDGE_END("EDGE_END", R"((?i)(?:^|[\s.,:;!?]+)(ny linje|nytt avsnitt)[\s.,:;!]*$)");
// A separator or the end of the text must follow, so a longer word that begins with "ny linje" is
// not a command.
const PatternSlot EDGE_START("EDGE_START", R"((?i)^[\s.,]*(ny linje|nytt avsnitt)(?:[\s.,:;!]+|$))");

const PatternSlot AT_SIGN_ONLY("AT_SIGN_ONLY", R"((?i)^\s*(?:krøll[- ]?alfa|alfa[- ]?krøll)(?:-?tegn)?[.!]?\s*$)");
const PatternSlot AT_SIGN_VARIANT("AT_SIGN_VARIANT", R"((?i)\b(?:krøll[- ]?alfa|alfa[- ]?krøll)(?:-?tegn)?\b)");
// The domain needs at least one spoken dot: "ola krøllalfa firma punktum no" matches, while "ola
// krøllalfa firma" does not and is left to MENTION.
const PatternSlot EMAIL_ADDRESS("EMAIL_ADDRESS", R"((?i)\b([\w.-]+) krøllalfa ([\w-]+(?: (?:punktum|prikk) [\w-]+)+))");
const PatternSlot DOMAIN_SEPARATOR("DOMAIN_SEPARATOR", R"((?i) (?:punktum|prikk) )");
const PatternSlot MENTION("MENTION", R"((?i)\bkrøllalfa (\w+))");
// Only the listed endings count, as whole words, so an ordinary sentence with "punktum" in it is
// left to the punctuation rules.
const PatternSlot FILE_NAME(
    "FILE_NAME",
    R"((?i)\b([\w-]+) (?:punktum|prikk) (csv|pdf|docx|xlsx|pptx|txt|json|py|md|html|js|ts|rs|no|com|org|net|io|ai)\b)");
const PatternSlot SPOKEN_ELLIPSIS("SPOKEN_ELLIPSIS", R"((?i)\s*\bprikk prikk prikk\b)");
// The quoted words are bounded (about 80 words), so that an opening phrase without a closing one
// costs a bounded search, not one to the end of the line: "sitat " said over and over stays linear.
const PatternSlot QUOTATION(
    "QUOTATION",
    R"((?i)\s*\b(?:sitat|åpne anførselstegn|anførselstegn)\b,?\s*(.{0,500}?)\s*\b(?:slutt sitat|sitat slutt|lukk anførselstegn|slutt anførselstegn)\b)");
const PatternSlot PARENTHESIS(
    "PARENTHESIS",
    R"((?i)\s*\b(?:start parentes|åpne parentes|parentes start)\b\s*(.{0,500}?)\s*\b(?:slutt parentes|lukk parentes|parentes slutt)\b)");
const PatternSlot LIST_START("LIST_START", R"((?i)\s*\bnummerert liste\b[,:.]?\s*)");
const PatternSlot LIST_ITEM_SEPARATOR("LIST_ITEM_SEPARATOR", R"((?i)[,.]?\s*\bneste punkt\b[,:.]?\s*)");
// Takes the written full stop along with the command, so that the stop does not end up alone at
// the start of the next line. The same holds for LINE_WITH_STOP.
const PatternSlot PARAGRAPH_WITH_STOP("PARAGRAPH_WITH_STOP", R"(\s*\b(?:Nytt avsnitt|nytt avsnitt)\.\s*)");
const PatternSlot LINE_WITH_STOP("LINE_WITH_STOP", R"(\s*\b(?:Ny linje|ny linje)\.\s*)");
const PatternSlot SMILEY("SMILEY", R"((?i)\s*\bsmilefjes\b)");
// Used when the smiley is dropped: its trailing comma goes too, so "hei smilefjes, du" gives "hei
// du".
const PatternSlot SMILEY_WITH_COMMA("SMILEY_WITH_COMMA", R"((?i)\s*\bsmilefjes\b(?:\s*,)?)");
const PatternSlot LEADING_BULLET("LEADING_BULLET", "^\n- ");

// Lower-case substrings that decide whether apply_spoken_symbols does more than the at sign check.
// A new command or punctuation rule whose words contain none of these is not reached unless
// another trigger happens to be in the text.
constexpr std::string_view kTriggerWords[] = {
    "avsnitt",    "linje",      "kulepunkt", "komma",       "punktum", "kolon", "spørsmålstegn",
    "utropstegn", "tankestrek", "bindestrek", "skråstrek",  "prosenttegn", "krøllalfa", "prikk",
    "sitat",      "anførselstegn", "parentes", "nummerert liste", "smilefjes",
};

bool holds(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

std::string replace_literal(const base::Regex& pattern, std::string_view text, std::string_view replacement) {
  return replace_captures(pattern, text, [&](const base::Captures&) { return std::string(replacement); });
}

bool has_alphanumeric(std::string_view text) {
  // next_char moves pos past the character it returns, so the loop has no step of its own.
  for (std::size_t pos = 0; pos < text.size();)
    if (uni::is_alphanumeric(uni::next_char(text, pos))) return true;
  return false;
}

// Whatever is not "ny linje" counts as a paragraph break, so callers pass only what an edge
// pattern captured. ASCII lowering is enough, as both commands are plain ASCII.
std::string breaks_for(std::string_view command) {
  return base::ascii_lower(command) == "ny linje" ? std::string("\n") : std::string("\n\n");
}

// Only the first "nummerert liste" starts a list; everything after it belongs to the list.
std::string numbered_list(std::string_view text) {
  // "Kjøp nummerert liste melk neste punkt brød" is cut into "Kjøp" before the list and the pieces
  // "melk" and "brød", and gives "Kjøp", "1. Melk" and "2. Brød" on three lines.
  const auto start = LIST_START.get().find(text);
  if (!start) return std::string(text);
  const std::string_view before = uni::trim_end(text.substr(0, start->start));
  const std::string_view after = text.substr(start->end);
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  for (const base::Match& sep : LIST_ITEM_SEPARATOR.get().find_iter(after)) {
    pieces.push_back(after.substr(from, sep.start - from));
    from = sep.end;
  }
  // The rest after the last separator; without a separator this is the whole list, which then has
  // one item.
  pieces.push_back(after.substr(from));
  std::string list;
  int n = 0;
  for (std::string_view piece : pieces) {
    piece = uni::trim(piece);
    while (!piece.empty() && (piece.back() == '.' || piece.back() == ',')) piece.remove_suffix(1);
    // An empty piece, as from "neste punkt" said twice in a row, takes no number, so the numbering
    // has no gaps.
    if (piece.empty()) continue;
    if (n > 0) list += '\n';
    list += std::to_string(++n) + ". " + capitalize_first_letter(piece);
  }
  // With no item left the text comes back whole, the command words included.
  if (n == 0) return std::string(text);
  return before.empty() ? list : std::string(before) + "\n" + list;
}

}  // namespace

// Group 1 takes part in each match, if only as an empty string, which is why replace_ellipses
// reads it without a check.
const PatternSlot ELLIPSIS("ELLIPSIS", R"(\s*(?:\.\.\.+|…)\s*([\p{L}\p{N}]?))");

// What follows the ellipsis decides: "vi ser... Da går vi" gives "vi ser. Da går vi", and "vi ser
// ... på det" gives "vi ser på det". The following letter is part of the match and has to be
// written back.
std::string replace_ellipses(std::string_view line) {
  namespace uni = base::unicode;
  const std::string replaced = replace_captures(ELLIPSIS.get(), line, [&](const base::Captures& caps) {
    const std::string_view next = caps.get(1)->text;
    if (!next.empty()) {
      std::size_t pos = 0;
      const char32_t c = uni::next_char(next, pos);
      return std::string(uni::is_uppercase(c) ? ". " : " ").append(next);
    }
    const std::size_t end = caps.whole().end;
    if (end == line.size()) return std::string(".");
    // A mark already stands there, so the ellipsis just goes: "ja...?" gives "ja?". The end of the
    // line is handled first, which keeps the index in range.
    if (std::string_view("!,.:;?").find(line[end]) != std::string_view::npos) return std::string();
    return std::string(". ");
  });
  return std::string(uni::trim(replaced));
}

// The gate is lower-cased text, possibly taken before earlier steps ran. It may still name a word
// that is gone from the text; the pattern then finds nothing. Each row works on the result of the
// rows before it.
std::string apply_punctuation_rules(std::string_view text, std::string_view gate) {
  std::string out(text);
  for (const SpokenPunctuation& row : SPOKEN_PUNCTUATION_RULES.get())
    if (holds(gate, row.name)) out = replace_literal(row.pattern, out, row.replacement);
  return out;
}

ProtectedText protect_literal_mentions(std::string_view text) {
  ProtectedText out;
  // A 0x01 of the text's own would read as a placeholder on restore.
  if (text.find(kPlaceholder) != std::string_view::npos) {
    // The saved list stays empty, which makes restore_literal_mentions hand the text back as it
    // is.
    out.text = std::string(text);
    return out;
  }
  out.text = replace_captures(LITERAL_USE_GUARD.get(), text, [&](const base::Captures& caps) {
    // Read before the passage is appended, so the number equals its position in saved.
    const std::size_t index = out.saved.size();
    out.saved.emplace_back(caps.whole().text);
    return std::string(1, kPlaceholder) + std::to_string(index) + kPlaceholder;
  });
  return out;
}

std::string restore_literal_mentions(std::string_view text, const std::vector<std::string>& saved) {
  if (saved.empty()) return std::string(text);
  return replace_captures(PLACEHOLDER_DIGITS.get(), text, [&](const base::Captures& caps) -> std::optional<std::string> {
    const std::string_view digits = group(caps, 1);
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // Digits that overflow, or an index past the end of saved, name no passage, so no replacement
    // is given.
    if (ec != std::errc() || end != digits.data() + digits.size() || index >= saved.size()) return std::nullopt;
    return saved[index];
  });
}

// The masked passages are not kept, so the result serves for finding commands and not as text to
// return.
std::string mask_literal_mentions(std::string_view text) {
  return replace_literal(LITERAL_USE_GUARD.get(), text, std::string_view(&kPlaceholder, 1));
}

// The commands are looked for in raw, but the breaks are put around finished. With raw "ny linje
// hei, nytt avsnitt" and finished "Hei," the prefix is one break, the suffix two, and the comma
// becomes a full stop: a break, "Hei.", two breaks.
std::string apply_punctuation_commands(std::string finished, std::string_view raw, bool enabled) {
  if (!enabled) return finished;
  const std::string lowered = uni::to_lower(raw);
  if (!holds(lowered, "ny linje") && !holds(lowered, "nytt avsnitt")) return finished;
  const std::string masked = mask_literal_mentions(raw);
  std::string_view core = uni::trim(masked);

  std::string suffix;
  bool matched = false;
  // The end is cut off before the start is tried. A text that is only "ny linje" is used up here,
  // so the same command is not counted again as a prefix.
  if (const auto end = EDGE_END.get().captures(core)) {
    suffix = breaks_for(group(*end, 1));
    core = core.substr(0, end->whole().start);
    matched = true;
  }
  std::string prefix;
  std::string_view middle = core;
  if (const auto start = EDGE_START.get().captures(core)) {
    prefix = breaks_for(group(*start, 1));
    middle = core.substr(start->whole().end);
    matched = true;
  }
  if (!matched) return finished;
  // Nothing was said but commands, so the longer break wins and finished is ignored: "ny linje,
  // nytt avsnitt" gives two line breaks.
  if (!has_alphanumeric(middle)) return prefix.size() >= suffix.size() ? prefix : suffix;

  std::string body(uni::trim(finished));
  if (body.empty()) return body;
  if (!suffix.empty() && body.back() == ',') body.back() = '.';
  return prefix + body + suffix;
}

std::string apply_spoken_symbols(std::string_view text, bool plain_quotes, bool smileys) {
  std::string working(text);
  if (holds(uni::to_lower(text), "alfa")) {
    if (AT_SIGN_ONLY.get().is_match(text)) return "@";
    // Brings spellings such as "alfakrøll" and "krøll-alfa-tegn" to the single form that
    // EMAIL_ADDRESS and MENTION look for.
    std::string candidate = replace_captures(AT_SIGN_VARIANT.get(), text, [](const base::Captures& caps) -> std::optional<std::string> {
      if (base::ascii_lower(caps.whole().text) == "krøllalfa") return std::nullopt;
      return std::string("krøllalfa");
    });
    // Spelled variants are written as the at sign only when that makes an address.
    if (EMAIL_ADDRESS.get().is_match(candidate)) working = std::move(candidate);
  }

  // Taken once and used for the tests below even though the text changes on the way. A stale hit
  // costs a search without a match.
  const std::string gate = uni::to_lower(working);
  if (std::none_of(std::begin(kTriggerWords), std::end(kTriggerWords),
                   [&](std::string_view word) { return holds(gate, word); }))
    return working;

  std::string out = std::move(working);
  if (holds(gate, "krøllalfa")) {
    out = replace_captures(EMAIL_ADDRESS.get(), out, [](const base::Captures& caps) {
      const std::string domain = replace_literal(DOMAIN_SEPARATOR.get(), group(caps, 2), ".");
      return uni::to_lower(std::string(group(caps, 1)) + "@" + domain);
    });
    out = replace_captures(MENTION.get(), out,
                           [](const base::Captures& caps) { return "@" + capitalize_first_letter(group(caps, 1)); });
  }
  if (holds(gate, "punktum") || holds(gate, "prikk")) {
    // Has to come before the punctuation rules, while "punktum" is still a word. The name keeps
    // its case and the ending loses it: "Rapport punktum PDF" gives "Rapport.pdf".
    out = replace_captures(FILE_NAME.get(), out, [](const base::Captures& caps) {
      return std::string(group(caps, 1)) + "." + uni::to_lower(group(caps, 2));
    });
  }
  if (holds(gate, "prikk prikk prikk")) out = replace_literal(SPOKEN_ELLIPSIS.get(), out, "…");

  // Shields literal mentions from the steps below, but not from the address, mention and file name
  // steps above. From here on the function must leave through restore_literal_mentions, or
  // placeholders stay in the text.
  ProtectedText guarded = protect_literal_mentions(out);
  out = std::move(guarded.text);

  // Without a closing phrase nothing can match: the search is skipped.
  if ((holds(gate, "sitat") || holds(gate, "anførselstegn")) &&
      (holds(gate, "slutt sitat") || holds(gate, "sitat slutt") || holds(gate, "lukk anførselstegn") ||
       holds(gate, "slutt anførselstegn"))) {
    const std::string_view open = plain_quotes ? "\"" : "«";
    const std::string_view close = plain_quotes ? "\"" : "»";
    // The pattern swallows the white space before the opening phrase, so one space is put back:
    // "han sa sitat kom nå slutt sitat" gives "han sa «kom nå»".
    out = replace_captures(QUOTATION.get(), out, [&](const base::Captures& caps) {
      return " " + std::string(open) + std::string(group(caps, 1)) + std::string(close);
    });
  }
  if (holds(gate, "slutt parentes") || holds(gate, "lukk parentes") || holds(gate, "parentes slutt")) {
    out = replace_captures(PARENTHESIS.get(), out,
                           [](const base::Captures& caps) { return " (" + std::string(group(caps, 1)) + ")"; });
  }
  if (holds(gate, "nummerert liste")) out = numbered_list(out);
  if (holds(gate, "avsnitt") || holds(gate, "linje")) {
    out = replace_literal(PARAGRAPH_WITH_STOP.get(), out, "\n\n");
    out = replace_literal(LINE_WITH_STOP.get(), out, "\n");
  }
  out = apply_punctuation_rules(out, gate);
  if (holds(gate, "smilefjes")) {
    out = smileys ? replace_literal(SMILEY.get(), out, " \U0001F642") : replace_literal(SMILEY_WITH_COMMA.get(), out, "");
  }
  // A "kulepunkt" said first leaves no empty line above the bullet.
  if (LEADING_BULLET.get().is_match(out)) out.erase(0, 1);
  return restore_literal_mentions(out, guarded.saved);
}

}  // namespace kvisl_text

// ---------------------------------------------------------------------------------------------
// The cloud text pass.

namespace kvisl_text {
namespace {

// Compared for equality with lower-cased words, so entries must be lower case. The count asserted
// below changes with the list.
constexpr std::string_view kConjunctionOnlyWords[] = {"og",  "at",   "da",   "om",    "jo",    "så",
                                                      "men", "som",  "for",  "når",   "hvis",  "mens",
                                                      "bare", "eller", "fordi", "altså", "liksom", "dersom"};
static_assert(std::size(kConjunctionOnlyWords) == 18);

const PatternSlot CLOUD_WORD("CLOUD_WORD", R"([\p{L}\p{N}]+)");
// Only spaces and tabs are taken, which leaves line breaks for smiley_step to weigh. Group 1 may
// be empty but is present; group 2 is present only when a comma follows, hence the two different
// tests there.
const PatternSlot CLOUD_SMILEY("CLOUD_SMILEY", R"((?i)(,?)[ \t]*\bsmilefjes\b([ \t]*,)?)");
const PatternSlot CLOUD_EMAIL(
    "CLOUD_EMAIL",
    R"((?i)\b([\w.+-]+),?[ \t]+(?:krøll[- ]?alfa|alfa[- ]?krøll)(?:-?tegn)?,?[ \t]+((?:[\w-]+(?:\.| (?:punktum|prikk) ))+(?:no|com|net|org|io|ai|dk|se|fi|is|nl|de|fr|es|eu|uk|us|ca|ch|at|be|pl|co|app|dev|me|info|biz|nu|edu|gov|online|shop|tech|cloud|email))\b)");
// Matches only at the start of the text, after a sentence end or after a line break, and only
// before a capital, which stands outside the case-free group. "Krøllalfa Ola kommer" gives "@Ola
// kommer".
const PatternSlot CLOUD_MENTION("CLOUD_MENTION",
                                "(^|[.!?][ \\t]+|\\n)(?i:(?:krøll[- ]?alfa|alfa[- ]?krøll)(?:-?tegn)?),? (\\p{Lu}[\\w-]*)");

// A form's index is its distance from the first character, so form 3 is U+E103. The range has room
// for 0x700, or 1792, forms; kMaxProtectedForms has to stay within that for holds_placeholder to
// know them all.
constexpr char32_t kFirstPlaceholder = 0xE100;
constexpr char32_t kLastPlaceholder = 0xE7FF;

char32_t first_char(std::string_view text) {
  std::size_t at = 0;
  return uni::next_char(text, at);
}
// The text must not be empty, as the start is size() - 1. Steps back over UTF-8 continuation
// bytes: for "å", bytes C3 A5, from A5 to C3.
char32_t final_char(std::string_view text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return uni::next_char(text, start);
}

bool holds_placeholder(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = uni::next_char(text, at);
    if (c >= kFirstPlaceholder && c <= kLastPlaceholder) return true;
  }
  return false;
}

// The search goes on after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty.
std::string replace_all_of(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// Copies the text between matches and writes the emoji when informal, else nothing: "Hei
// smilefjes, vi sees" gives "Hei 🙂, vi sees" or "Hei, vi sees". The variable last is the point in
// the input up to which everything is dealt with, and may be moved beyond the match.
std::string smiley_step(std::string_view text, bool informal) {
  ProtectedText guarded = protect_literal_mentions(text);
  const std::string_view t = guarded.text;
  std::string out;
  std::size_t last = 0;
  for (const base::Captures& caps : CLOUD_SMILEY.get().captures_iter(t)) {
    const base::Match whole = caps.whole();
    // Skipping the blank lines after a removed smiley may reach into the next match.
    if (whole.start > last) out.append(t.substr(last, whole.start - last));
    last = std::max(last, whole.end);
    const bool had_comma = !group(caps, 1).empty() || caps.get(2).has_value();
    const std::string_view trimmed_out = uni::trim_end(out);
    // Whether the smiley follows a finished sentence or nothing at all. "…" takes several bytes
    // and needs its own test.
    const bool at_boundary = trimmed_out.empty() || std::string_view(".!?\n").find(trimmed_out.back()) != std::string_view::npos ||
                             trimmed_out.ends_with("…");
    const std::string_view after = t.substr(whole.end);
    const char next = after.empty() ? '\0' : after.front();
    // A comma on either side survives only between words, not at the end of the text, before a
    // closing mark or after a finished sentence.
    const bool keep_comma = !uni::trim(after).empty() && had_comma && next != '.' && next != '!' && next != '?' &&
                            next != '\n' && !at_boundary;
    if (informal) {
      if (out.empty() || out.back() == '\n' || uni::trim(out).empty())
        out += "\U0001F642";
      else
        out += " \U0001F642";
      // The emoji takes the place of a single full stop, "bra smilefjes." giving "bra 🙂"; two or
      // more dots stay.
      if (next == '.' && !after.starts_with("..")) ++last;
    } else {
      // The sentence before is already closed, so "Bra. Smilefjes." gives "Bra." and not a doubled
      // stop.
      if (at_boundary && (next == '.' || next == '!') && !after.starts_with("..")) ++last;
      // The smiley stood first on its line. As many breaks after it are skipped as already stand
      // before it: with two on both sides, two remain instead of four. At the very start of the
      // text only blanks are skipped.
      if (out.empty() || out.back() == '\n') {
        std::size_t p = last;
        while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) ++p;
        std::size_t k = 0;
        while (p + k < t.size() && t[p + k] == '\n') ++k;
        std::size_t trailing = 0;
        while (trailing < out.size() && out[out.size() - 1 - trailing] == '\n') ++trailing;
        last = p + std::min(k, trailing);
      }
    }
    if (keep_comma) out += ',';
  }
  out.append(t.substr(std::min(last, t.size())));
  return restore_literal_mentions(out, guarded.saved);
}

std::string at_sign_step(std::string_view text) {
  if (AT_SIGN_ONLY.get().is_match(text)) return "@";
  std::string out = CLOUD_EMAIL.get().replace_all_with(text, [](const base::Captures& caps) {
    std::string domain = uni::to_lower(group(caps, 2));
    // Lowered first, so that the plain searches also find "Punktum" and "Prikk".
    domain = replace_all_of(replace_all_of(std::move(domain), " punktum ", "."), " prikk ", ".");
    return uni::to_lower(group(caps, 1)) + "@" + domain;
  });
  return CLOUD_MENTION.get().replace_all_with(out, [](const base::Captures& caps) {
    return std::string(group(caps, 1)) + "@" + std::string(group(caps, 2));
  });
}

}  // namespace

// True for two to four words that are all in the list, such as "og så, men". A single "så" and the
// question "men da?" are kept as real text.
bool is_conjunction_only_text(std::string_view text) {
  const std::vector<base::Match> words = CLOUD_WORD.get().find_iter(text);
  if (words.size() < 2 || words.size() > 4) return false;
  if (uni::trim_end(text).ends_with('?')) return false;
  return std::ranges::all_of(words, [](const base::Match& w) {
    const std::string lower = uni::to_lower(w.text);
    return std::ranges::find(kConjunctionOnlyWords, std::string_view(lower)) != std::end(kConjunctionOnlyWords);
  });
}

ProtectedForms protect_written_forms(std::string_view text, std::span<const PhraseRule> phrase_rules,
                                     std::span<const PhraseRule> snippet_rules) {
  struct Term {
    std::string text;
    bool case_free = false;
    std::size_t chars = 0;
  };
  std::vector<Term> terms;
  for (std::span<const PhraseRule> rules : {phrase_rules, snippet_rules}) {
    for (const PhraseRule& rule : rules) {
      if (uni::trim(rule.written).empty()) continue;
      bool case_free = false;
      if (!rule.self_form) {
        // The rule's own pattern matches just a part of its written form, so the rule could expand
        // text that is already written out. Such a term is protected in whatever case it stands.
        const auto m = rule.pattern.find(rule.written);
        case_free = m && m->len() < rule.written.size();
      }
      terms.push_back({rule.written, case_free, uni::char_count(rule.written)});
    }
  }
  // Longer terms go first, so that "Oslo S" is protected whole before "Oslo" can take a part of
  // it. Among equal texts the case-free one sorts first and is the one unique keeps.
  std::ranges::sort(terms, [](const Term& a, const Term& b) {
    if (a.chars != b.chars) return a.chars > b.chars;
    if (a.text != b.text) return a.text < b.text;
    return a.case_free && !b.case_free;
  });
  terms.erase(std::unique(terms.begin(), terms.end(), [](const Term& a, const Term& b) { return a.text == b.text; }),
              terms.end());

  ProtectedForms out{std::string(text), {}};
  // A character of the text's own in this range could not be told from a placeholder, so nothing
  // is protected. The empty list also makes the caller skip restoring.
  if (holds_placeholder(text)) return out;
  for (const Term& term : terms) {
    if (out.forms.size() >= kMaxProtectedForms) break;
    // A plain search first, so that a pattern is compiled only for terms that occur.
    const bool occurs = term.case_free ? uni::to_lower(out.text).find(uni::to_lower(term.text)) != std::string::npos
                                       : out.text.find(term.text) != std::string::npos;
    if (!occurs) continue;
    std::string pattern = term.case_free ? "(?i)" : "";
    // A word boundary is asked for only beside a letter or digit. After the last "+" of "C++" it
    // would demand a letter right behind, and the term would be missed before a space.
    if (is_alnum_char(first_char(term.text))) pattern += "\\b";
    pattern += base::regex_escape(term.text);
    // Common endings are saved with the term, so "Bergens" is hidden whole and no loose "s" is
    // left beside the placeholder.
    if (is_alnum_char(final_char(term.text))) pattern += "(s|en|ens|ene|er|ers|et|ets|a|as)?\\b";
    auto compiled = base::Regex::compile(pattern);
    if (!compiled) continue;  // a term the engine cannot take is only left unprotected
    out.text = compiled.value().replace_all_with(out.text, [&](const base::Captures& caps) {
      const std::string_view matched = caps.whole().text;
      // The limit can be reached in the middle of a term; its remaining matches then stay as they
      // are.
      if (out.forms.size() >= kMaxProtectedForms) return std::string(matched);
      std::string placeholder;
      uni::append_utf8(placeholder, kFirstPlaceholder + static_cast<char32_t>(out.forms.size()));
      out.forms.emplace_back(matched);
      return placeholder;
    });
  }
  return out;
}

std::string apply_symbol_commands(std::string_view text, std::optional<std::string_view> source,
                                  const SeededDictionary& dictionary, const PipelineOptions& options) {
  if (uni::trim(text).empty()) return std::string(text);
  const bool full_level = options.level >= 2;
  if (full_level && is_conjunction_only_text(text)) return {};
  const NearForms& forms = dictionary.near_index;
  std::string out(text);

  // Without "prikk" in the source the ellipsis was not dictated, so it is resolved. This goes line
  // by line, because replace_ellipses trims its input and its pattern would swallow line breaks.
  if (source && (holds(out, "...") || holds(out, "…")) && !holds(uni::to_lower(*source), "prikk")) {
    std::string joined;
    for (std::size_t from = 0;;) {
      const std::size_t at = out.find('\n', from);
      joined += replace_ellipses(std::string_view(out).substr(from, at == std::string::npos ? at : at - from));
      if (at == std::string::npos) break;
      joined += '\n';
      from = at + 1;
    }
    out = std::move(joined);
  }
  if (full_level) out = apply_restart_corrections(out);
  if (holds(uni::to_lower(out), "smilefjes")) out = smiley_step(out, options.style == 2);

  // Keeps forms that are already written out away from the two dictionary steps that follow. They
  // are put back before the vocabulary steps, which need to see the real words.
  ProtectedForms guarded = protect_written_forms(out, forms.phrase_rules, forms.snippet_rules);
  out = replace_dictionary_words(guarded.text, forms.snippet_rules).text;
  out = near_match_dictionary(out, forms);
  if (!guarded.forms.empty()) {
    std::string restored;
    restored.reserve(out.size());
    for (std::size_t at = 0; at < out.size();) restored += unmask_placeholder_char(guarded.forms, uni::next_char(out, at));
    out = std::move(restored);
  }

  if (forms.seeded) out = apply_builtin_vocabulary(out, forms.known_words, keep_lowercase_brands(options));
  if (options.skriftform == 0 && options.bokmalsform == 0) {
    const ProtectedWords names = apply_builtin_vocabulary_words(dictionary.normaliser_state(), out);
    out = apply_moderate_bokmal(out, names.get());
  }
  out = join_greeting_line(out, source, forms, options);
  // For kind_code 0 typographic marks become plain ones: quotes here, narrow and non-breaking
  // spaces and the ellipsis after the initial case is set.
  if (options.kind_code == 0) {
    out = replace_all_of(replace_all_of(std::move(out), "«", "\""), "»", "\"");
    out = replace_all_of(replace_all_of(std::move(out), "\u2018", "'"), "\u2019", "'");
  }
  if (full_level) out = apply_initial_case(out, options);
  if (options.kind_code == 0) {
    out = replace_all_of(replace_all_of(std::move(out), "\u00a0", " "), "\u202f", " ");
    out = replace_all_of(std::move(out), "…", "...");
  }
  if (forms.seeded) out = capitalize_builtin_names(out, forms.known_words);
  // Runs after the casing steps: a mention is recognised by its capital, and the lower case of an
  // address must not be changed afterwards.
  if (holds(uni::to_lower(out), "alfa")) out = at_sign_step(out);
  // Comes last, as it trims the text before putting breaks at its edges. For kind_code 0 it is
  // switched off and hands the text back unchanged.
  if (source) return apply_punctuation_commands(std::move(out), *source, options.kind_code != 0);
  return out;
}

}  // namespace kvisl_text
