#include "2_tools/text_options/text_options.hpp"

#include <optional>

#include "abbreviations.hpp"
#include "base/unicode.hpp"

namespace kvisl {

namespace {

using vimse::AppKind;
namespace uc = base::unicode;

static_assert(sizeof(TextOptions) == 14, "fourteen one-byte fields");

const CategoryOverride& row_for(const CategoryOverrides& rows, AppKind kind) {
  switch (kind) {
    case AppKind::KiOgTerminal: return rows.ki_og_terminal;
    case AppKind::Epost: return rows.epost;
    case AppKind::Meldinger: return rows.meldinger;
    case AppKind::Jobbchat: return rows.jobbchat;
    case AppKind::Dokument: return rows.dokument;
    case AppKind::Annet: return rows.annet;
  }
  return rows.annet;
}

// The row's value; for the two chat kinds the `chat` row's next; then the fallback.
template <class T>
T pick(std::optional<T> CategoryOverride::*field, const TextSettings& text, AppKind kind, T fallback) {
  if (auto own = row_for(text.per_category, kind).*field) return *own;
  if (kind == AppKind::Meldinger || kind == AppKind::Jobbchat) {
    if (auto chat = text.per_category.chat.*field) return *chat;
  }
  return fallback;
}

TextLevel resolved_level(const TextSettings& text, AppKind kind) {
  return pick(&CategoryOverride::level, text, kind, text.default_level);
}

TextStyle resolved_style(const TextSettings& text, AppKind kind) {
  return pick(&CategoryOverride::style, text, kind, text.default_style);
}

// The kind's message-layout switch, with what none means for that kind.
bool message_layout_for(const LayoutOverrides& layout, AppKind kind) {
  switch (kind) {
    case AppKind::KiOgTerminal: return false;
    case AppKind::Epost: return layout.epost.value_or(true);
    case AppKind::Meldinger: return layout.meldinger.value_or(false);
    case AppKind::Jobbchat: return layout.jobbchat.value_or(false);
    case AppKind::Dokument: return layout.dokument.value_or(true);
    case AppKind::Annet: return layout.annet.value_or(true);
  }
  return true;
}

LayoutKind layout_kind_for(AppKind kind, bool message_layout) {
  switch (kind) {
    case AppKind::KiOgTerminal: return LayoutKind::NoLayout;
    case AppKind::Epost: return message_layout ? LayoutKind::EmailLayout : LayoutKind::GeneralLayout;
    case AppKind::Meldinger:
    case AppKind::Jobbchat: return message_layout ? LayoutKind::GeneralLayout : LayoutKind::ChatLayout;
    case AppKind::Dokument: return LayoutKind::DocumentLayout;
    case AppKind::Annet: return LayoutKind::GeneralLayout;
  }
  return LayoutKind::GeneralLayout;
}

// A letter, a full stop and a letter in a row, as in "f.eks" or "bl.a".
bool has_inner_abbreviation_dot(std::string_view word) {
  char32_t before_before = 0, before = 0;
  for (std::size_t i = 0; i < word.size();) {
    char32_t c = uc::next_char(word, i);
    if (before == U'.' && uc::is_alphabetic(before_before) && uc::is_alphabetic(c)) return true;
    before_before = before;
    before = c;
  }
  return false;
}

// Where the character that ends just before `end` begins.
std::size_t previous_char_start(std::string_view text, std::size_t end) {
  std::size_t j = end - 1;
  while (j > 0 && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) --j;
  return j;
}

// The word that the full stop at `pos` closes: back to white space, "(" or "«".
std::string_view word_before_stop(std::string_view text, std::size_t pos) {
  std::size_t word_start = pos;
  while (word_start > 0) {
    std::size_t prev = previous_char_start(text, word_start);
    char32_t c = uc::char_at(text, prev);
    if (uc::is_white_space(c) || c == U'(' || c == U'«') break;
    word_start = prev;
  }
  return text.substr(word_start, pos - word_start);
}

// Whether the full stop at `pos` ends a sentence and may go: an abbreviation's dot that also ends
// the sentence («osv.», «m.m.») stays where the abbreviation is written only with it; «5 kr.»
// leaves «5 kr».
bool stop_may_go(std::string_view text, std::size_t pos) {
  if (!is_sentence_end(text, pos)) return false;
  const std::string_view word = word_before_stop(text, pos);
  return !kvisl_text::is_abbreviation(std::string(word) + ".") || kvisl_text::written_without_dot(word);
}

// The line rule of `uformell`: a full stop that ends a line (before its trailing white space) is
// dropped when it ends a sentence; the white space stays.
std::string drop_line_end_stops(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t begin = 0;
  for (;;) {
    std::size_t end = text.find('\n', begin);
    std::string_view line = text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
    std::string_view trimmed = uc::trim_end(line);
    if (!trimmed.empty() && trimmed.back() == '.' && stop_may_go(trimmed, trimmed.size() - 1)) {
      out.append(trimmed.substr(0, trimmed.size() - 1));
      out.append(line.substr(trimmed.size()));
    } else {
      out.append(line);
    }
    if (end == std::string_view::npos) break;
    out.push_back('\n');
    begin = end + 1;
  }
  return out;
}

// After these a sentence may still start: «"Hei», «(Ja», «- Nei».
bool keeps_sentence_start(char32_t c) {
  return c == U'"' || c == U'(' || c == U'-' || c == U'«' || c == U'\u2013';
}

// The first pass of `helt_uformell`: the first word of each sentence in lower case, unless it is
// an acronym or has an inner capital.
std::string lower_sentence_starts(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool sentence_start = true;
  bool stop_seen = false;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = i;
    char32_t c = uc::next_char(text, i);
    if (c == U'\n') {
      out.push_back('\n');
      sentence_start = true;
      stop_seen = false;
      continue;
    }
    if (uc::is_white_space(c)) {
      out.append(text.substr(at, i - at));
      if (stop_seen) sentence_start = true;
      stop_seen = false;
      continue;
    }
    if (sentence_start && uc::is_alphabetic(c)) {
      bool capitalised = uc::is_uppercase(c);
      std::size_t end = i;
      while (end < text.size()) {
        std::size_t next = end;
        char32_t d = uc::next_char(text, next);
        if (!uc::is_alphanumeric(d)) break;
        if (uc::is_alphabetic(d) && !uc::is_lowercase(d)) capitalised = false;
        end = next;
      }
      std::string_view word = text.substr(at, end - at);
      if (capitalised) {
        out.append(uc::to_lower(word));
      } else {
        out.append(word);
      }
      sentence_start = false;
      stop_seen = false;
      i = end;
      continue;
    }
    out.append(text.substr(at, i - at));
    if (!keeps_sentence_start(c)) sentence_start = false;
    stop_seen = c == U'?' || c == U'!' || (c == U'.' && is_sentence_end(text, at));
  }
  return out;
}

// The second pass of `helt_uformell`, on a first pass of the input's byte length: the
// sentence-ending full stops go, judged in the input, and so does each line's trailing white
// space.
std::string drop_stops_and_trailing_space(std::string_view input, std::string_view lowered) {
  std::string kept;
  kept.reserve(lowered.size());
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    // Both bytes must be full stops: a length-neutral case change may still shift positions.
    if (lowered[i] == '.' && input[i] == '.' && stop_may_go(input, i)) continue;
    kept.push_back(lowered[i]);
  }
  std::string out;
  out.reserve(kept.size());
  std::string_view rest = kept;
  for (;;) {
    std::size_t end = rest.find('\n');
    out.append(uc::trim_end(rest.substr(0, end)));
    if (end == std::string_view::npos) break;
    out.push_back('\n');
    rest.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

TextOptions text_options_for(const TextSettings& text, AppKind kind) {
  TextOptions o;
  o.skriftform = text.skriftform;
  o.format = text.format;
  o.format.small_numbers_as_words =
      pick(&CategoryOverride::small_numbers_as_words, text, kind, text.format.small_numbers_as_words);
  o.message_layout = message_layout_for(text.message_layout, kind);
  o.bokmalsform = text.bokmalsform;
  TextStyle style = resolved_style(text, kind);
  o.style = style == TextStyle::HeltUformell ? TextStyle::Uformell : style;
  o.level = resolved_level(text, kind);
  o.layout_kind = layout_kind_for(kind, o.message_layout);
  return o;
}

bool is_sentence_end(std::string_view text, std::size_t pos) {
  if (pos >= text.size() || text[pos] != '.') return false;
  // An ellipsis, or a full stop inside "1..3".
  if (pos > 0 && text[pos - 1] == '.') return false;
  if (pos + 1 < text.size() && text[pos + 1] == '.') return false;

  const std::string_view word = word_before_stop(text, pos);
  if (word.empty()) return false;
  // After one of the common abbreviations the list's one rule tells whether the sentence goes on.
  const kvisl_text::AbbreviationStop stop = kvisl_text::abbreviation_stop(std::string(word) + ".", text.substr(pos + 1));
  if (stop == kvisl_text::AbbreviationStop::GoesOn) return false;
  if (stop == kvisl_text::AbbreviationStop::NoAbbreviation && has_inner_abbreviation_dot(word)) return false;

  std::size_t next = pos + 1;
  if (next == text.size()) return true;
  char32_t after = uc::char_at(text, next);
  if (after == U'\n') return true;
  if (!uc::is_white_space(after)) return false;

  while (next < text.size() && (text[next] == ' ' || text[next] == '\t' || text.substr(next).starts_with("\u00A0"))) {
    next += text[next] == ' ' || text[next] == '\t' ? 1 : 2;
  }
  if (next == text.size()) return true;
  char32_t c = uc::char_at(text, next);
  // A line that ends in a carriage return and a line feed ends like one with a bare line feed.
  if (c == U'\n' || text.substr(next).starts_with("\r\n")) return true;
  if (c >= U'A' && c <= U'Z') return true;
  return c >= 0xC0 && uc::is_uppercase(c);
}

std::string apply_text_settings(std::string text, const TextSettings& settings, AppKind kind) {
  if (kind != AppKind::Meldinger || resolved_level(settings, kind) < TextLevel::L3) return text;
  switch (resolved_style(settings, kind)) {
    case TextStyle::Uformell: return drop_line_end_stops(text);
    case TextStyle::HeltUformell: {
      std::string lowered = lower_sentence_starts(text);
      // A case change that altered the length leaves no byte positions to judge the stops by.
      if (lowered.size() != text.size()) return lowered;
      return drop_stops_and_trailing_space(text, lowered);
    }
    case TextStyle::Formell:
    case TextStyle::Noytral: break;
  }
  return text;
}

}  // namespace kvisl
