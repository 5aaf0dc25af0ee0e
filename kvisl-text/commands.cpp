#include "commands.hpp"

#include <algorithm>
#include <charconv>

#include "tokens.hpp"
#include "unicode.hpp"
#include "word_forms.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

constexpr char kPlaceholder = '\x01';

const PatternSlot PLACEHOLDER_DIGITS("PLACEHOLDER_DIGITS", "\x01([0-9]+)\x01");
const PatternSlot EDGE_END("EDGE_END", R"((?i)(?:^|[\s.,:;!?]+)(ny linje|nytt avsnitt)[\s.,:;!]*$)");
const PatternSlot EDGE_START("EDGE_START", R"((?i)^[\s.,]*(ny linje|nytt avsnitt)(?:[\s.,:;!]+|$))");

const PatternSlot AT_SIGN_ONLY("AT_SIGN_ONLY", R"((?i)^\s*(?:krøll[- ]?alfa|alfa[- ]?krøll)(?:-?tegn)?[.!]?\s*$)");
const PatternSlot AT_SIGN_VARIANT("AT_SIGN_VARIANT", R"((?i)\b(?:krøll[- ]?alfa|alfa[- ]?krøll)(?:-?tegn)?\b)");
const PatternSlot EMAIL_ADDRESS("EMAIL_ADDRESS", R"((?i)\b([\w.-]+) krøllalfa ([\w-]+(?: (?:punktum|prikk) [\w-]+)+))");
const PatternSlot DOMAIN_SEPARATOR("DOMAIN_SEPARATOR", R"((?i) (?:punktum|prikk) )");
const PatternSlot MENTION("MENTION", R"((?i)\bkrøllalfa (\w+))");
const PatternSlot FILE_NAME(
    "FILE_NAME",
    R"((?i)\b([\w-]+) (?:punktum|prikk) (csv|pdf|docx|xlsx|pptx|txt|json|py|md|html|js|ts|rs|no|com|org|net|io|ai)\b)");
const PatternSlot SPOKEN_ELLIPSIS("SPOKEN_ELLIPSIS", R"((?i)\s*\bprikk prikk prikk\b)");
const PatternSlot QUOTATION(
    "QUOTATION",
    R"((?i)\s*\b(?:sitat|åpne anførselstegn|anførselstegn)\b,?\s*(.*?)\s*\b(?:slutt sitat|sitat slutt|lukk anførselstegn|slutt anførselstegn)\b)");
const PatternSlot PARENTHESIS(
    "PARENTHESIS",
    R"((?i)\s*\b(?:start parentes|åpne parentes|parentes start)\b\s*(.*?)\s*\b(?:slutt parentes|lukk parentes|parentes slutt)\b)");
const PatternSlot LIST_START("LIST_START", R"((?i)\s*\bnummerert liste\b[,:.]?\s*)");
const PatternSlot LIST_ITEM_SEPARATOR("LIST_ITEM_SEPARATOR", R"((?i)[,.]?\s*\bneste punkt\b[,:.]?\s*)");
const PatternSlot PARAGRAPH_WITH_STOP("PARAGRAPH_WITH_STOP", R"(\s*\b(?:Nytt avsnitt|nytt avsnitt)\.\s*)");
const PatternSlot LINE_WITH_STOP("LINE_WITH_STOP", R"(\s*\b(?:Ny linje|ny linje)\.\s*)");
const PatternSlot SMILEY("SMILEY", R"((?i)\s*\bsmilefjes\b)");
const PatternSlot SMILEY_WITH_COMMA("SMILEY_WITH_COMMA", R"((?i)\s*\bsmilefjes\b(?:\s*,)?)");
const PatternSlot LEADING_BULLET("LEADING_BULLET", "^\n- ");

constexpr std::string_view kTriggerWords[] = {
    "avsnitt",    "linje",      "kulepunkt", "komma",       "punktum", "kolon", "spørsmålstegn",
    "utropstegn", "tankestrek", "bindestrek", "skråstrek",  "prosenttegn", "krøllalfa", "prikk",
    "sitat",      "anførselstegn", "parentes", "nummerert liste", "smilefjes",
};

bool holds(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

std::string replace_literal(const base::Regex& pattern, std::string_view text, std::string_view replacement) {
  return replace_captures(pattern, text, [&](const base::Captures&) { return std::string(replacement); });
}

std::string_view group(const base::Captures& caps, std::size_t i) {
  const auto m = caps.get(i);
  return m ? m->text : std::string_view();
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool has_alphanumeric(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (uni::is_alphanumeric(uni::next_char(text, pos))) return true;
  return false;
}

std::string breaks_for(std::string_view command) {
  return ascii_lower(command) == "ny linje" ? std::string("\n") : std::string("\n\n");
}

// Only the first "nummerert liste" starts a list; everything after it belongs to the list.
std::string numbered_list(std::string_view text) {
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
  pieces.push_back(after.substr(from));
  std::string list;
  int n = 0;
  for (std::string_view piece : pieces) {
    piece = uni::trim(piece);
    while (!piece.empty() && (piece.back() == '.' || piece.back() == ',')) piece.remove_suffix(1);
    if (piece.empty()) continue;
    if (n > 0) list += '\n';
    list += std::to_string(++n) + ". " + capitalize_first_letter(piece);
  }
  if (n == 0) return std::string(text);
  return before.empty() ? list : std::string(before) + "\n" + list;
}

}  // namespace

const PatternSlot ELLIPSIS("ELLIPSIS", R"(\s*(?:\.\.\.+|…)\s*([\p{L}\p{N}]?))");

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
    if (std::string_view("!,.:;?").find(line[end]) != std::string_view::npos) return std::string();
    return std::string(". ");
  });
  return std::string(uni::trim(replaced));
}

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
    out.text = std::string(text);
    return out;
  }
  out.text = replace_captures(LITERAL_USE_GUARD.get(), text, [&](const base::Captures& caps) {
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
    if (ec != std::errc() || end != digits.data() + digits.size() || index >= saved.size()) return std::nullopt;
    return saved[index];
  });
}

std::string mask_literal_mentions(std::string_view text) {
  return replace_literal(LITERAL_USE_GUARD.get(), text, std::string_view(&kPlaceholder, 1));
}

std::string apply_punctuation_commands(std::string finished, std::string_view raw, bool enabled) {
  if (!enabled) return finished;
  const std::string lowered = uni::to_lower(raw);
  if (!holds(lowered, "ny linje") && !holds(lowered, "nytt avsnitt")) return finished;
  const std::string masked = mask_literal_mentions(raw);
  std::string_view core = uni::trim(masked);

  std::string suffix;
  bool matched = false;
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
    std::string candidate = replace_captures(AT_SIGN_VARIANT.get(), text, [](const base::Captures& caps) -> std::optional<std::string> {
      if (ascii_lower(caps.whole().text) == "krøllalfa") return std::nullopt;
      return std::string("krøllalfa");
    });
    // Spelled variants are written as the at sign only when that makes an address.
    if (EMAIL_ADDRESS.get().is_match(candidate)) working = std::move(candidate);
  }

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
    out = replace_captures(FILE_NAME.get(), out, [](const base::Captures& caps) {
      return std::string(group(caps, 1)) + "." + uni::to_lower(group(caps, 2));
    });
  }
  if (holds(gate, "prikk prikk prikk")) out = replace_literal(SPOKEN_ELLIPSIS.get(), out, "…");

  ProtectedText guarded = protect_literal_mentions(out);
  out = std::move(guarded.text);

  if (holds(gate, "sitat") || holds(gate, "anførselstegn")) {
    const std::string_view open = plain_quotes ? "\"" : "«";
    const std::string_view close = plain_quotes ? "\"" : "»";
    out = replace_captures(QUOTATION.get(), out, [&](const base::Captures& caps) {
      return " " + std::string(open) + std::string(group(caps, 1)) + std::string(close);
    });
  }
  if (holds(gate, "parentes")) {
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
