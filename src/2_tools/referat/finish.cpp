/*
 * Turns the collected points, themes and open questions into the finished record: short summary,
 * sections, decisions and next steps. finish_minutes drives this, using the sentence splitter for
 * the summary texts, the point converters for the lines and normalize_sections to limit the number
 * of sections. The remaining functions tidy a time text and put points in meeting order.
 */
#include "2_tools/referat/finish.hpp"

#include <algorithm>

#include "base/unicode.hpp"

namespace kvisl::referat {

namespace {

bool opens_sentence(char32_t c) { return base::unicode::is_uppercase(c) || c == U'"' || c == U'(' || c == U'«'; }

// Does the mark whose next character starts at `pos` end a sentence?
bool ends_sentence(std::string_view text, std::size_t pos) {
  // A mark on the last byte needs no split, since split_sentences takes the remainder as its last
  // piece.
  if (pos >= text.size()) return false;
  std::size_t at = pos;
  if (!base::unicode::is_white_space(base::unicode::next_char(text, at))) return false;
  while (at < text.size()) {
    std::size_t next = at;
    const char32_t c = base::unicode::next_char(text, next);
    // A lower-case letter or a digit does not open a sentence, so «1. november» and «kl. 10» stay
    // whole.
    if (!base::unicode::is_white_space(c)) return opens_sentence(c);
    at = next;
  }
  return true;  // nothing but white space to the end
}

// Stable, so lines with equal tags keep their order. Without empty_last an empty tag compares
// lowest and its lines come first.
void sort_lines_by_tag(std::vector<Linje>& lines, bool empty_last) {
  std::stable_sort(lines.begin(), lines.end(), [empty_last](const Linje& a, const Linje& b) {
    if (empty_last && a.kilde_segment.empty() != b.kilde_segment.empty()) return b.kilde_segment.empty();
    return a.kilde_segment < b.kilde_segment;
  });
}

}  // namespace

Linje point_to_line(const Punkt& point, bool beslutning) {
  Linje line;
  line.tekst = point.tekst;
  line.beslutning = beslutning;
  line.kilde_segment = point.kilde_segment;
  line.tid = point.tid;
  line.sitat = point.sitat;
  line.flagg = point.flagg;
  return line;
}

Steg point_to_step(const Punkt& point) {
  // The values are given by position, so their order must follow the fields of Steg.
  return Steg{point.hvem, point.tekst, point.frist, point.kilde_segment, point.tid, point.sitat};
}

// The pieces are views into text, which must outlive them. In «Hva?!» only the last mark can
// split, as the first is not followed by white space, so both stay with the sentence.
std::vector<std::string_view> split_sentences(std::string_view text) {
  std::vector<std::string_view> out;
  const auto take = [&](std::string_view piece) {
    piece = base::unicode::trim(piece);
    if (!piece.empty()) out.push_back(piece);
  };
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    ++pos;  // the marks are ASCII; other bytes are passed over one at a time
    if ((c == '.' || c == '!' || c == '?') && ends_sentence(text, pos)) {
      take(text.substr(start, pos - start));
      start = pos;
    }
  }
  if (start < text.size()) take(text.substr(start));
  return out;
}

// Joins at most three sentences with single spaces, whatever stood between them. The fallback is
// used, uncut, only when the text is blank.
std::string first_sentences(std::string_view text, std::string_view fallback) {
  const std::vector<std::string_view> sentences = split_sentences(text);
  if (sentences.empty()) return std::string(base::unicode::trim(fallback));
  std::string out;
  for (std::size_t i = 0; i < sentences.size() && i < 3; ++i) {
    if (i > 0) out += ' ';
    out += sentences[i];
  }
  return out;
}

// Removes one leading time word with its optional colon: «Før: 12. mai» gives «12. mai». The word
// must be followed by white space, so «førti dager» is kept, and so is a text that is nothing but
// the word.
std::string strip_time_word(std::string_view text) {
  namespace uc = base::unicode;
  const std::string_view t = uc::trim(text);
  for (std::string_view word : {"først", "før", "tidligere", "opprinnelig"}) {
    // Counted in bytes: «før» is four.
    const std::size_t n = word.size();
    // The first bytes must be whole characters before they can be lower-cased and compared.
    if (t.size() <= n || uc::char_boundary_floor(t, n) != n || uc::to_lower(t.substr(0, n)) != word) continue;
    std::string_view rest = t.substr(n);
    if (rest.starts_with(':')) rest.remove_prefix(1);
    std::size_t pos = 0;
    if (rest.empty() || !uc::is_white_space(uc::next_char(rest, pos))) continue;
    const std::string_view after = uc::trim_start(rest);
    if (after.empty()) continue;
    return std::string(after);
  }
  return std::string(t);
}

std::string first_sentence(std::string_view text) {
  const std::vector<std::string_view> sentences = split_sentences(text);
  return sentences.empty() ? std::string() : std::string(sentences.front());
}

std::vector<Seksjon> normalize_sections(std::vector<Seksjon> sections) {
  // Done first, so that empty sections do not count towards the limit.
  std::erase_if(sections, [](const Seksjon& s) { return s.punkter.empty(); });
  std::optional<Seksjon> other;
  const auto found = std::find_if(sections.begin(), sections.end(), [](const Seksjon& s) { return s.tittel == kOtherTitle; });
  if (found != sections.end()) {
    other = std::move(*found);
    sections.erase(found);
  }
  // The result has at most ten sections, the one titled kOtherTitle included: nine beside it, or
  // ten without it. Twelve sections without it become the first nine plus a gathered one holding
  // the lines of the last three.
  const bool too_long = other ? sections.size() >= 10 : sections.size() > 10;
  if (too_long) {
    std::vector<Linje> gathered;
    for (std::size_t i = 9; i < sections.size(); ++i)
      for (Linje& line : sections[i].punkter) gathered.push_back(std::move(line));
    // Only after the lines have been moved out, as this drops the sections that held them.
    sections.resize(9);
    if (other) {
      for (Linje& line : other->punkter) gathered.push_back(std::move(line));
      other->punkter = std::move(gathered);
    } else {
      other = Seksjon{std::string(kOtherTitle), std::move(gathered)};
    }
    sort_lines_by_tag(other->punkter, /*empty_last=*/false);
  }
  // Put back at the end, wherever it stood before.
  if (other) sections.push_back(std::move(*other));
  return sections;
}

void finish_minutes(Referat& record, std::vector<Seksjon> themes, std::vector<Linje> open_questions) {
  record.kort = first_sentences(record.sammendrag, record.tldr);
  if (record.tldr.empty()) record.tldr = first_sentence(record.sammendrag);

  // The single main section is built only when there are points but neither themes nor open
  // questions. Both arguments are moved from further on, so this test has to come first.
  if (!themes.empty() || !open_questions.empty() || record.poeng.empty()) {
    record.seksjoner = normalize_sections(std::move(themes));
  } else {
    Seksjon main{std::string(kMainPointsTitle), {}};
    for (const Punkt& p : record.poeng) main.punkter.push_back(point_to_line(p, false));
    sort_lines_by_tag(main.punkter, /*empty_last=*/true);
    record.seksjoner.clear();
    record.seksjoner.push_back(std::move(main));
  }

  // These lists are emptied and rebuilt from the points, so a second call does not double them.
  record.besluttet.clear();
  for (const Punkt& p : record.beslutninger) record.besluttet.push_back(point_to_line(p, true));
  record.neste_steg.clear();
  for (const Punkt& p : record.oppgaver) record.neste_steg.push_back(point_to_step(p));
  record.apne = std::move(open_questions);
  record.oppsett = kCurrentLayout;
}

void sort_in_meeting_order(std::vector<Punkt>& points) {
  std::stable_sort(points.begin(), points.end(), [](const Punkt& a, const Punkt& b) {
    // Points without a source segment go last in their existing order; returning false when both
    // lack one keeps the ordering strict, as the sort requires.
    if (!a.source_segment) return false;
    if (!b.source_segment) return true;
    return *a.source_segment < *b.source_segment;
  });
}

}  // namespace kvisl::referat
