/*
 * Rewrites a text with compiled word-list rules, one rule after another in the order given. Both
 * passes lower-case the incoming text once and skip a rule whose key does not occur in it; that
 * copy is not refreshed as the text changes. Snippets go straight into the text, while phrases are
 * normally parked behind numbered marks and put back at the end, so that a later rule cannot
 * rewrite an earlier result. Matches in running text pass a shared guard against addresses and
 * longer words.
 */
#include "dict.hpp"

#include <charconv>

#include "builtin_pattern.hpp"
#include "text_chars.hpp"
#include "base/unicode.hpp"
#include "word_forms.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

// Marks the phrase pass leaves in place of its replacements while it runs: U+0002, the index of the
// saved replacement, U+0002.
constexpr char kMark = '\x02';
const PatternSlot PHRASE_PLACEHOLDER("PHRASE_PLACEHOLDER", "\\x{2}([0-9]+)\\x{2}");

bool is_alnum(char32_t c) {
  return (c < 0x80 && ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))) || uni::is_alphanumeric(c);
}
bool is_letter_char(char32_t c) { return (c < 0x80 && (c | 0x20) >= 'a' && (c | 0x20) <= 'z') || uni::is_alphabetic(c); }

// Up to `n` characters before `pos` / from `pos` on.
std::string_view chars_before(std::string_view text, std::size_t pos, std::size_t n) {
  std::size_t start = pos;
  for (std::size_t i = 0; i < n && start > 0; ++i) {
    // Continuation bytes are stepped over so that the cut falls at the start of a character: "å"
    // is one step although it is two bytes.
    --start;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  }
  return text.substr(start, pos - start);
}

// Leading and trailing characters that are not letters or digits, removed.
std::string_view strip_non_alnum(std::string_view text) {
  while (!text.empty()) {
    std::size_t at = 0;
    if (is_alnum(uni::next_char(text, at))) break;
    text.remove_prefix(at);
  }
  while (!text.empty()) {
    const auto c = char_before(text, text.size());
    if (is_alnum(*c)) break;
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::string restore_placeholders(std::string_view text, const std::vector<std::string>& saved) {
  std::string out;
  std::size_t at = 0;
  for (const base::Captures& c : PHRASE_PLACEHOLDER.get().captures_iter(text)) {
    const base::Match whole = c.whole();
    const std::string_view digits = c.get(1)->text;
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // Skipping leaves `at` where it was, so the next append copies the unresolved placeholder
    // through as it stands.
    if (error != std::errc() || end != digits.data() + digits.size() || index >= saved.size()) continue;
    out.append(text.substr(at, whole.start - at)).append(saved[index]);
    at = whole.end;
  }
  return out.append(text.substr(at));
}

}  // namespace

// The two sides differ: '-', '.' and '/' count only in front. In "kvisl.no" the dot makes "no"
// glued, while a word with a full stop after it can still match.
bool is_glued_to_token(std::string_view text, std::size_t start, std::size_t end) {
  if (const auto before = char_before(text, start)) {
    const char32_t c = *before;
    if (is_alnum(c) || c == '_' || c == '-' || c == '.' || c == '/' || c == '@') return true;
  }
  if (const auto after = char_at(text, end)) {
    const char32_t c = *after;
    if (is_alnum(c) || c == '_' || c == '@') return true;
  }
  return false;
}

bool is_negated_or_spelled(std::string_view text, std::size_t start, std::size_t end) {
  // Eight characters are enough for "ikkje " (six), and twelve for " med " plus a letter and the
  // one after it (seven). " med k," counts as spelled out; " med kaffe" does not, because a second
  // letter follows.
  const std::string before = uni::to_lower(chars_before(text, start, 8));
  if (before.ends_with("ikke ") || before.ends_with("ikkje ")) return true;
  const std::string after = uni::to_lower(uni::truncate_chars(text.substr(end), 12));
  if (!after.starts_with(" med ")) return false;
  const auto letter = char_at(after, 5);
  if (!letter || !is_letter_char(*letter)) return false;
  const auto next = char_at(after, after_char(after, 5));
  return !next || !is_letter_char(*next);
}

SnippetReplacement replace_dictionary_words(std::string_view text, std::span<const PhraseRule> snippet_rules) {
  const std::string lower = uni::to_lower(text);
  SnippetReplacement out{std::string(text), 0};
  for (const PhraseRule& rule : snippet_rules) {
    if (lower.find(rule.key) == std::string::npos) continue;
    if (rule.whole_text) {
      // The trigger must cover everything between the outermost letters or digits, so "adresse."
      // can match a trigger "adresse". The full stop then goes too, because the written text
      // replaces the whole text and not just the match.
      const std::string_view core = strip_non_alnum(uni::trim(out.text));
      const auto m = rule.pattern.find(core);
      if (m && m->start == 0 && m->end == core.size()) {
        out.text = rule.written;
        ++out.count;
      }
      continue;
    }
    std::string rebuilt;
    std::size_t at = 0;
    bool replaced = false;
    for (const base::Match& m : rule.pattern.find_iter(out.text)) {
      if (is_glued_to_token(out.text, m.start, m.end)) continue;
      rebuilt.append(out.text, at, m.start - at).append(rule.written);
      at = m.end;
      replaced = true;
      ++out.count;
    }
    if (replaced) out.text = rebuilt.append(out.text, at);
  }
  return out;
}

std::string replace_dictionary_phrases(std::string_view text, std::span<const PhraseRule> phrase_rules) {
  const std::string lower = uni::to_lower(text);
  // An input that already holds the mark would have its own bytes taken for placeholders on
  // restore, so there every replacement is written directly instead.
  const bool direct = text.find(kMark) != std::string_view::npos;
  std::vector<std::string> saved;
  std::string current(text);
  for (const PhraseRule& rule : phrase_rules) {
    if (lower.find(rule.key) == std::string::npos) continue;
    std::string rebuilt;
    std::size_t at = 0;
    bool replaced = false;
    for (const base::Captures& c : rule.pattern.captures_iter(current)) {
      const base::Match m = c.whole();
      if (is_glued_to_token(current, m.start, m.end)) continue;
      // Digits of an earlier rule's placeholder are not the dictation's.
      if (!direct && ((m.start > 0 && current[m.start - 1] == kMark) || (m.end < current.size() && current[m.end] == kMark)))
        continue;
      // A self_form rule skips this guard, and the capital carried over below as well.
      if (!rule.self_form && is_negated_or_spelled(current, m.start, m.end)) continue;
      const auto ending_group = c.get(1);
      const std::string_view ending = ending_group ? ending_group->text : std::string_view();
      // Group 1 is taken as the tail of the match, so cutting its length off leaves the stem. With
      // "e-post" as the written form and "EN" as the ending, the result is "e-posten".
      const std::string_view stem = m.text.substr(0, m.len() - ending.size());
      std::string replacement = rule.written;
      // A replacement listed with a small first letter takes over the capital of what it replaces,
      // as at the start of a sentence: "Epost" becomes "E-post" when the list has "e-post".
      if (!rule.self_form && rule.kind == DictKind::Erstatt && starts_upper(stem) && starts_lower(rule.written))
        replacement = capitalize_first_letter(rule.written);
      replacement += uni::to_lower(ending);
      rebuilt.append(current, at, m.start - at);
      if (direct) {
        rebuilt += replacement;
      } else {
        rebuilt += kMark;
        rebuilt += std::to_string(saved.size());
        rebuilt += kMark;
        saved.push_back(std::move(replacement));
      }
      at = m.end;
      replaced = true;
    }
    if (replaced) current = rebuilt.append(current, at);
  }
  return saved.empty() ? current : restore_placeholders(current, saved);
}

// The range is tested first, so the subtraction cannot wrap. With three strings saved, U+E102
// gives the third and U+E103 comes back as its own UTF-8.
std::string unmask_placeholder_char(std::span<const std::string> saved, char32_t c) {
  if (c >= 0xE100 && c <= 0xE7FF && c - 0xE100 < saved.size()) return saved[c - 0xE100];
  std::string out;
  uni::append_utf8(out, c);
  return out;
}

}  // namespace kvisl_text
