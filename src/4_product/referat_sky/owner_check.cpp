/*
 * Decides whether the transcript supports giving a task to a named owner. The owner text is split
 * into terms; capitalised terms are searched for as names, with extra proof required when the same
 * word also occurs as an ordinary one, and other terms are compared as plain words that may be
 * inflected. The cited lines are tried first, then the two lines ahead of the first citation,
 * where the person may have been addressed. A separate helper removes an owner's name from the
 * front of a task text.
 */
#include "4_product/referat_sky/owner_check.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "2_tools/referat/checks.hpp"
#include "2_tools/referat/patterns.hpp"
#include "2_tools/referat/quote_check.hpp"
#include "base/regex.hpp"
#include "base/unicode.hpp"

namespace kvisl::referat::sky {
namespace {

namespace uc = base::unicode;

constexpr std::array<std::string_view, 16> kStopWords{"i",   "og",  "av",  "en",  "et",  "ei",  "de",  "på",
                                                      "for", "til", "med", "den", "det", "som", "fra", "eller"};

// Expects lower-case input; the list holds no capitals, so "Og" would not be found.
bool is_stop_word(std::string_view lower) {
  return std::find(kStopWords.begin(), kStopWords.end(), lower) != kStopWords.end();
}

bool is_upper(char32_t c) { return (c >= U'A' && c <= U'Z') || uc::is_uppercase(c); }
bool is_lower(char32_t c) { return (c >= U'a' && c <= U'z') || uc::is_lowercase(c); }

char32_t first_char(std::string_view text) {
  std::size_t pos = 0;
  // The zero character for empty text is neither a letter nor white space, so callers need no
  // special case for it.
  return text.empty() ? U'\0' : uc::next_char(text, pos);
}

char32_t last_char(std::string_view text) {
  if (text.empty()) return U'\0';
  // Steps back from the last byte to the start of its character. The ellipsis takes three bytes in
  // UTF-8, and reading from its last byte would not decode it.
  std::size_t pos = uc::char_boundary_floor(text, text.size() - 1);
  return uc::next_char(text, pos);
}

bool all_white_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (!uc::is_white_space(uc::next_char(text, pos))) return false;
  return true;
}

// The text is a view into the scanned string and the span holds byte offsets in it, so a Word must
// not outlive that string.
struct Word {
  Span span;
  std::string_view text;
};

std::vector<Word> words_of(std::string_view text) {
  std::vector<Word> out;
  for (const base::Match& m : pattern(Pattern::owner_word).find_iter(text))
    out.push_back(Word{{m.start, m.end}, text.substr(m.start, m.len())});
  return out;
}

// Gives at least one part, and a hyphen at an edge gives an empty one: "-b" becomes "" and "b".
std::vector<std::string_view> split_hyphens(std::string_view word) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = word.find('-', start)) != std::string_view::npos; start = at + 1)
    parts.push_back(word.substr(start, at - start));
  parts.push_back(word.substr(start));
  return parts;
}

// The word without a final «ene», else «en», else «a»; nothing without one of them.
std::optional<std::string_view> stem_of(std::string_view word) {
  // "gutten" and "guttene" both give "gutt". The word "en" gives an empty stem, which callers rule
  // out with a minimum length.
  for (std::string_view ending : {"ene", "en", "a"})
    if (word.ends_with(ending)) return word.substr(0, word.size() - ending.size());
  return std::nullopt;
}

// The first run of non-white-space characters.
std::string_view first_ws_word(std::string_view text) {
  text = uc::trim_start(text);
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Remembers where the character starts, because next_char moves the position past it.
    const std::size_t at = pos;
    if (uc::is_white_space(uc::next_char(text, pos))) return text.substr(0, at);
  }
  return text;
}

// Finding 2 of the ambiguity test: the term capitalised where no sentence begins.
bool capitalised_mid_sentence(std::string_view term, std::string_view line) {
  // The search ignores case, so the capital is checked in the line itself.
  for (const Span& s : find_term_spans(term, line))
    if (begins_upper(line.substr(s.start)) && !follows_sentence_end(line, s.start)) return true;
  return false;
}

bool capitalised_mid_sentence_anywhere(std::string_view term, const std::vector<TranscriptSegment>& lines) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const TranscriptSegment& l) { return capitalised_mid_sentence(term, l.text); });
}

// Steps (b) to (d): another form of the word in the line, used as an ordinary word in the transcript
// and never as a name.
bool confirmed_by_other_form(std::string_view term, std::string_view line,
                             const std::vector<TranscriptSegment>& lines) {
  // The stem is a view into this lower-cased copy, which therefore has to live to the end of the
  // function.
  const std::string t = uc::to_lower(term);
  const auto stem = stem_of(t);
  if (!stem) return false;
  bool other_form = false;
  for (const Word& w : words_of(line)) {
    // Five characters are required of the stem, so short words cannot meet by chance. "lederen"
    // and "lederene" pass with the stem "leder".
    if (!same_stem(t, uc::to_lower(w.text), 5)) continue;
    // A capital inside a sentence suggests a name, so such a word is no evidence of another form;
    // at the start of a sentence the capital says nothing.
    if (!begins_upper(w.text) || follows_sentence_end(line, w.span.start)) {
      other_form = true;
      break;
    }
  }
  if (!other_form) return false;
  bool ordinary = false;
  for (const TranscriptSegment& l : lines) {
    for (const Word& w : words_of(l.text)) {
      if (!begins_lower(w.text)) continue;
      const std::string lower = uc::to_lower(w.text);
      if (!lower.starts_with(*stem)) continue;
      // What follows the stem must be one of the listed endings in full: after "leder", "en"
      // counts but "skap" does not.
      const std::string_view ending = std::string_view(lower).substr(stem->size());
      for (std::string_view e : {"", "a", "e", "er", "en", "ene"})
        if (ending == e) ordinary = true;
      if (ordinary) break;
    }
    if (ordinary) break;
  }
  if (!ordinary) return false;
  // One capitalised use inside a sentence, anywhere in the transcript, overrules the evidence
  // gathered so far.
  return !capitalised_mid_sentence_anywhere(term, lines);
}

bool any_match(std::string_view pattern_text, std::string_view line) {
  auto compiled = base::Regex::compile(pattern_text);
  // A pattern that does not compile is no match.
  return compiled && compiled->is_match(line);
}

}  // namespace

bool begins_upper(std::string_view text) { return !text.empty() && is_upper(first_char(text)); }
bool begins_lower(std::string_view text) { return !text.empty() && is_lower(first_char(text)); }

std::vector<OwnerTerm> owner_terms(std::string_view owner) {
  const std::vector<Word> words = words_of(owner);
  std::vector<OwnerTerm> out;
  // Neighbouring capitalised words also form a joined term, so the owner "Anne Lise" gives
  // "Anne-Lise", "Anne" and "Lise", and the hyphenated spelling in a transcript is found too.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const Word& a = words[i];
    const Word& b = words[i + 1];
    if (begins_upper(a.text) && begins_upper(b.text) && a.text.find('-') == std::string_view::npos &&
        b.text.find('-') == std::string_view::npos &&
        all_white_space(owner.substr(a.span.end, b.span.start - a.span.end)))
      out.push_back(OwnerTerm{fmt::format("{}-{}", a.text, b.text), true});
  }
  for (const Word& w : words) {
    const std::vector<std::string_view> parts = split_hyphens(w.text);
    // A word stays whole when all its hyphen parts begin with a capital, as in "Anne-Lise".
    // Otherwise each part becomes a term of its own, with its own capital flag.
    const bool whole = parts.size() >= 2 && std::all_of(parts.begin(), parts.end(), [](std::string_view p) {
                         return !p.empty() && begins_upper(p);
                       });
    const std::vector<std::string_view> candidates = whole ? std::vector<std::string_view>{w.text} : parts;
    for (std::string_view c : candidates) {
      // Without this, the "og" in an owner such as "Anne og Lise" would be confirmed by almost any
      // line.
      if (c.empty() || is_stop_word(uc::to_lower(c))) continue;
      out.push_back(OwnerTerm{std::string(c), begins_upper(c)});
    }
  }
  return out;
}

bool follows_sentence_end(std::string_view text, std::size_t pos) {
  // The position is clamped to the text, and white space before it is ignored. The start of the
  // text counts as following a sentence end.
  const std::string_view before = uc::trim_end(text.substr(0, std::min(pos, text.size())));
  if (before.empty()) return true;
  const char32_t c = last_char(before);
  return c == U'.' || c == U'!' || c == U'?' || c == U'…' || c == U':';
}

bool is_address_position(std::string_view text, Span span) {
  // First form: the name opens a sentence with a comma right behind it, as in "Kari, kan du ta
  // det". The length test protects the index.
  if (span.end < text.size() && follows_sentence_end(text, span.start) && text[span.end] == ',') return true;
  // Second form: a comma before the name and a sentence mark or nothing after it, as in "Kan du ta
  // det, Kari?".
  if (uc::trim_end(text.substr(0, span.start)).ends_with(',')) {
    const std::string_view after = uc::trim_start(text.substr(std::min(span.end, text.size())));
    return after.empty() || after.front() == '?' || after.front() == '.' || after.front() == '!';
  }
  return false;
}

std::vector<Span> find_term_spans(std::string_view term, std::string_view text) {
  const std::string t = uc::to_lower(term);
  const std::vector<std::string_view> parts = split_hyphens(t);
  const std::vector<Word> words = words_of(text);
  // Words are lower-cased one by one and the spans taken from the original, because a change of
  // case can change the byte length and shift offsets.
  std::vector<std::string> lower;
  lower.reserve(words.size());
  for (const Word& w : words) lower.push_back(uc::to_lower(w.text));
  std::vector<Span> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (lower[i] == t) {
      out.push_back(words[i].span);
      continue;
    }
    // A hyphenated term may also stand as separate words. The second test keeps the comparison
    // below from running past the last word.
    if (parts.size() < 2 || i + parts.size() > words.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < parts.size() && same; ++k) {
      same = lower[i + k] == parts[k];
      if (same && k > 0) {
        const std::string_view gap =
            text.substr(words[i + k - 1].span.end, words[i + k].span.start - words[i + k - 1].span.end);
        // Just white space may lie between the parts: "Anne Lise" matches "Anne-Lise", while
        // "Anne, Lise" names two people and does not.
        same = !gap.empty() && all_white_space(gap);
      }
    }
    if (same) out.push_back(Span{words[i].span.start, words[i + parts.size() - 1].span.end});
  }
  return out;
}

// True when the transcript has the word both in lower case and capitalised inside a sentence, as
// "stein" in one line and "med Stein" in another. The two findings may come from different lines,
// so the flags carry over.
bool is_ambiguous_name(std::string_view term, const std::vector<TranscriptSegment>& lines) {
  const std::string t = uc::to_lower(term);
  bool lower_case = false;
  bool mid_sentence = false;
  for (const TranscriptSegment& line : lines) {
    if (!lower_case)
      for (const Word& w : words_of(line.text))
        if (w.text == t) lower_case = true;
    if (!mid_sentence) mid_sentence = capitalised_mid_sentence(term, line.text);
    if (lower_case && mid_sentence) return true;
  }
  return false;
}

bool same_stem(std::string_view a, std::string_view b, std::size_t min_chars) {
  // Identical words are not another form; callers look for exact matches separately.
  if (a == b) return false;
  const auto sa = stem_of(a);
  const auto sb = stem_of(b);
  if (!sa || !sb) return false;
  return *sa == *sb && uc::char_count(*sa) >= min_chars;
}

bool confirm_task_owner(std::string_view owner, const std::vector<std::size_t>& cited,
                        const std::vector<TranscriptSegment>& lines) {
  const std::vector<OwnerTerm> terms = owner_terms(owner);
  std::vector<std::string_view> cited_texts;
  // Indexes beyond the transcript are skipped, so a bad citation weakens the case without reading
  // out of range.
  for (std::size_t i : cited)
    if (i < lines.size()) cited_texts.push_back(lines[i].text);
  for (const OwnerTerm& term : terms) {
    if (!term.capitalised) {
      const std::string t = uc::to_lower(term.text);
      const std::vector<std::string> words = cleaned_words(fmt::format("{}", fmt::join(cited_texts, " ")));
      if (std::find(words.begin(), words.end(), t) != words.end()) return true;
      // A term that begins with a digit, for instance, has no inflected forms to try, so the exact
      // match was its one chance.
      if (!begins_lower(term.text)) continue;
      const std::size_t t_chars = uc::char_count(t);
      for (const std::string& w : words) {
        const std::size_t m = std::min(t_chars, uc::char_count(w));
        // Compares all but the last two characters of the shorter word: "designer" and
        // "designeren" give 8 and 10, so the first 6 are compared and both read "design". Below
        // six characters the common part would be too short to mean much.
        if (m >= 6) {
          const std::size_t n = m - 2;
          if (uc::truncate_chars(t, n) == uc::truncate_chars(w, n)) return true;
        }
        // Catches pairs too short for the prefix test, such as "jenta" and "jenten" with the stem
        // "jent".
        if (same_stem(t, w, 4)) return true;
      }
      continue;
    }
    // Judged on the whole transcript, as the cited lines alone may show just one of the two uses.
    const bool ambiguous = is_ambiguous_name(term.text, lines);
    for (std::string_view line : cited_texts) {
      // An unambiguous name counts in any case, even lower. An ambiguous one needs a capital or a
      // place where a person is being addressed.
      for (const Span& s : find_term_spans(term.text, line))
        if (!ambiguous || begins_upper(line.substr(s.start)) || is_address_position(line, s)) return true;
      if (confirmed_by_other_form(term.text, line, lines)) return true;
    }
  }
  return false;
}

bool owner_addressed_before(std::size_t first_cited, std::string_view owner,
                            const std::vector<TranscriptSegment>& lines, std::size_t distance) {
  if (first_cited < distance || first_cited - distance >= lines.size()) return false;
  const std::string_view line = lines[first_cited - distance].text;
  for (const OwnerTerm& term : owner_terms(owner)) {
    if (!term.capitalised) {
      // Escaped so that characters in the owner text cannot act as pattern syntax.
      const std::string t = base::regex_escape(uc::to_lower(term.text));
      // Built from data, so compiled (and dropped) on every call.
      if (any_match(fmt::format(R"((?i)(?:^|[.!?]\s+){},)", t), line) ||
          any_match(fmt::format(R"((?i),\s*{}\s*(?:[?.!]|$))", t), line) ||
          any_match(fmt::format(R"((?i)\b{}\b[^.!?]*[.!?]?\s*[^.!?]*\b(du|deg)\b)", t), line))
        return true;
      continue;
    }
    const bool ambiguous = is_ambiguous_name(term.text, lines);
    for (const Span& s : find_term_spans(term.text, line)) {
      // Being addressed is enough by itself. Otherwise the name must hold up as a name and the
      // address pattern must match in the rest of the line after it.
      if (is_address_position(line, s)) return true;
      if ((!ambiguous || begins_upper(line.substr(s.start))) &&
          pattern(Pattern::address_you).is_match(line.substr(s.end)))
        return true;
    }
  }
  return false;
}

bool task_owner_confirmed(std::string_view owner, const std::vector<std::size_t>& cited,
                          const std::vector<TranscriptSegment>& lines) {
  if (confirm_task_owner(owner, cited, lines)) return true;
  if (cited.empty()) return false;
  // The distance is counted from the first citation in the order given, which need not be the
  // earliest line of the transcript.
  return owner_addressed_before(cited.front(), owner, lines, 1) || owner_addressed_before(cited.front(), owner, lines, 2);
}

std::string strip_owner_prefix(std::string_view task, std::string_view owner) {
  // The full owner is tried before its first word, so "Kari Berg sender" loses both names when the
  // owner is "Kari Berg", and "Kari sender" still loses the one it has.
  for (std::string_view c : {owner, first_ws_word(owner)}) {
    if (c.empty() || task.size() <= c.size() || !task.starts_with(c)) continue;
    // White space must follow, or the owner "Kari" would cut into "Karianne".
    if (!uc::is_white_space(first_char(task.substr(c.size())))) continue;
    const std::string_view rest = uc::trim_start(task.substr(c.size()));
    if (rest.empty()) continue;
    const std::string_view next = first_ws_word(rest);
    // A capitalised next word may be a surname, and cutting there would leave half a name at the
    // front.
    if (begins_upper(next)) continue;
    const std::string lower = uc::to_lower(next);
    // In "Kari og Ola sender rapporten" the name is part of a longer phrase, and removing it would
    // leave "Og Ola sender rapporten".
    if (lower == "&" || is_stop_word(lower)) continue;
    return upper_first(rest);
  }
  return std::string(task);
}

}  // namespace kvisl::referat::sky
