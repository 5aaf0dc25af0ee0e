/*
 * Compares a rewritten text with the dictated one by counts and byte searches, with no attempt to
 * understand either. Each test adds its own code to one list and none stops the tests after it, so
 * the caller sees every kind of damage at once. The codes are string literals, so the returned
 * views stay valid.
 */
#include "guard.hpp"

#include <algorithm>

#include "base/unicode.hpp"
#include "word_tests.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

// The runs of digits and spaces, with the spaces taken out, sorted by bytes: "1 000 kr" gives
// "1000", "kl. 10 30" gives "1030", "12,5" gives "12" and "5". No-break spaces count as spaces.
std::vector<std::string> number_list(std::string_view text) {
  std::vector<std::string> numbers;
  std::string current;
  std::size_t pos = 0;
  const auto flush = [&] {
    if (!current.empty()) numbers.push_back(std::move(current));
    // A moved-from string has no promised content; clearing it makes sure that the next run starts
    // empty.
    current.clear();
  };
  while (pos < text.size()) {
    const char32_t c = uni::next_char(text, pos);
    if (c >= U'0' && c <= U'9') {
      current += static_cast<char>(c);
    } else if (c != U' ' && c != 0xA0 && c != 0x202F) {
      // A full stop splits a number: "1.000" gives "000" and "1", which does not equal the "1000"
      // from "1 000".
      flush();
    }
  }
  flush();
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

bool on_char_boundary(std::string_view text, std::size_t i) {
  // The end is tested first, because text[i] may not be read there. A byte of the form 10xxxxxx
  // lies inside a character.
  return i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::optional<std::vector<std::string_view>> change_guard_flags(const GuardedText& before, std::string_view after,
                                                                std::span<const DictEntry> terms) {
  const std::string_view text = before.text;
  std::vector<std::string_view> flags;
  if (number_list(text) != number_list(after)) flags.push_back("numbers-changed");
  if (count_negation_words(after) < count_negation_words(text)) flags.push_back("negation-lost");
  if (std::count(after.begin(), after.end(), '?') < std::count(text.begin(), text.end(), '?'))
    flags.push_back("question-lost");
  // Fires even when the dictated text had the sign too, unlike the two tests that follow.
  if (contains(after, "—")) flags.push_back("em-dash");
  if (contains(after, "\"") && !contains(text, "\"")) flags.push_back("straight-quote");
  const auto has_ellipsis = [](std::string_view t) { return contains(t, "...") || contains(t, "…"); };
  if (has_ellipsis(after) && !has_ellipsis(text)) flags.push_back("ellipsis-added");
  for (const DictEntry& term : terms) {
    if (!term.enabled || term.kind == DictKind::Tekstbit) continue;
    if (contains(text, term.written) && !contains(after, term.written)) {
      flags.push_back("name-lost");
      break;
    }
  }
  for (const auto& [start, end] : before.protected_spans) {
    // The range tests come first, since the boundary test and substr need offsets within the text;
    // a span that fails is passed over.
    if (start > end || end > text.size() || !on_char_boundary(text, start) || !on_char_boundary(text, end)) continue;
    // Found anywhere in the rewrite is enough, so a word that only moved passes.
    if (!contains(after, text.substr(start, end - start))) {
      flags.push_back("protected-word-lost");
      break;
    }
  }
  if (flags.empty()) return std::nullopt;
  return flags;
}

}  // namespace kvisl_text
