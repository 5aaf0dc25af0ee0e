/*
 * Turns a meeting's minutes into lines of text, as Markdown or plain, with Norwegian or English
 * headings. minutes_markdown works on a copy, which fyll_oppsett first brings from the old layout
 * to the current one, and then writes the summary, decisions, tasks, open questions and topic
 * sections in that order. Parts without content get no heading, and each written part ends with an
 * empty line. The labels are built once for each language and shared by reference; footers and
 * dates are not among the lines and are for the caller to add.
 */
#include "4_product/mote/minutes_text.hpp"
#include "kv_settings/minutes_site.hpp"  // the build settings this file reads

#include <algorithm>
#include <array>

#include <fmt/core.h>

#include "base/ascii.hpp"
#include "2_tools/referat/finish.hpp"

namespace kvisl::mote {

namespace {

using referat::Linje;
using referat::Referat;

// The product's web site without its scheme and port.
std::string_view website_domain() {
  std::string_view site = KVISLA_WEBSITE;
  // The scheme must go first: its own colon would otherwise be taken for the one before the port,
  // and only the scheme's name would be left.
  if (const auto scheme = site.find("://"); scheme != std::string_view::npos) site.remove_prefix(scheme + 3);
  if (const auto port = site.find(':'); port != std::string_view::npos) site = site.substr(0, port);
  return site;
}

MinutesLabels make_labels(bool norsk) {
  MinutesLabels l;
  const std::string_view words = norsk ? "KI-utkast laget av Kvisla · " : "AI draft made by Kvisla · ";
  const std::string_view domain = website_domain();
  l.footer_plain = fmt::format("{}{}", words, domain);
  // The link shows the bare domain but points to the full configured site, with its scheme and any
  // port.
  l.footer_markdown = fmt::format("{}[{}]({}?kilde=referat)", words, domain, KVISLA_WEBSITE);
  l.norsk = norsk;
  if (norsk) {
    l.kort = "Kort fortalt", l.besluttet = "Beslutninger", l.neste_steg = "Oppgaver", l.apne = "Åpne spørsmål";
    l.hovedpunkter = "Hovedpunkter", l.annet = "Annet", l.tidligere = "Før", l.deltakere = "Deltakere";
    l.notater = "Notater", l.transkripsjon = "Transkripsjon";
  } else {
    l.kort = "In short", l.besluttet = "Decisions", l.neste_steg = "Tasks", l.apne = "Open questions";
    l.hovedpunkter = "Main points", l.annet = "Other", l.tidligere = "Before", l.deltakere = "Participants";
    l.notater = "Notes", l.transkripsjon = "Transcript";
  }
  return l;
}

constexpr std::array<std::string_view, 12> kNorwegianMonths = {"januar", "februar", "mars",     "april",
                                                               "mai",    "juni",    "juli",     "august",
                                                               "september", "oktober", "november", "desember"};
constexpr std::array<std::string_view, 12> kEnglishMonths = {"January", "February", "March",     "April",
                                                             "May",     "June",     "July",      "August",
                                                             "September", "October", "November", "December"};

// Months count from 1, so 3 picks index 2, "mars" or "March". A month outside 1 to 12 gives an
// empty name instead of a read outside the array.
std::string_view month_name(const std::array<std::string_view, 12>& names, int month) {
  return month >= 1 && month <= 12 ? names[static_cast<std::size_t>(month - 1)] : std::string_view();
}

}  // namespace

// Built at the first call and kept until the program ends, so callers may hold on to the
// reference.
const MinutesLabels& norwegian_labels() {
  static const MinutesLabels labels = make_labels(true);
  return labels;
}

const MinutesLabels& english_labels() {
  static const MinutesLabels labels = make_labels(false);
  return labels;
}

// Only the start of the code counts, in either case: "nb-NO", "NO" and "nn" give Norwegian.
// Everything else, an empty code included, gives English.
const MinutesLabels& labels_for_language(std::string_view app_language) {
  const std::string lower = base::ascii_lower(app_language);
  const bool norsk = lower.size() >= 2 && (lower.starts_with("nb") || lower.starts_with("no") || lower.starts_with("nn"));
  return norsk ? norwegian_labels() : english_labels();
}

// Moves minutes of the old layout to the current one in place; those with a layout above 1 are
// left untouched. In the old layout decisions are marked lines inside the sections, and here they
// are gathered in a list of their own.
void fyll_oppsett(Referat& minutes) {
  if (minutes.oppsett > 1) return;
  // With no summary points, sections or tasks there is nothing to rearrange, so finish_minutes
  // completes the minutes and the steps below are skipped.
  if (minutes.tldr.empty() && minutes.seksjoner.empty() && minutes.neste_steg.empty()) {
    referat::finish_minutes(minutes, {}, {});
    return;
  }
  minutes.kort = referat::first_sentences(minutes.sammendrag, minutes.tldr);
  std::vector<Linje> decided;
  for (referat::Seksjon& section : minutes.seksjoner) {
    std::vector<Linje> kept;
    // Each line is moved to exactly one of the two lists, in its old order. section.punkter then
    // holds only moved-from lines, which is why it is replaced right after the loop.
    for (Linje& line : section.punkter) (line.beslutning ? decided : kept).push_back(std::move(line));
    section.punkter = std::move(kept);
  }
  // A section that held nothing but decisions is now empty and would otherwise remain as a title
  // without lines.
  std::erase_if(minutes.seksjoner, [](const referat::Seksjon& s) { return s.punkter.empty(); });
  // The decisions were gathered section by section; sorting by source segment puts them in the
  // order of the transcript. The stable sort keeps the gathered order where two share a segment.
  std::stable_sort(decided.begin(), decided.end(),
                   [](const Linje& a, const Linje& b) { return a.kilde_segment < b.kilde_segment; });
  minutes.besluttet = std::move(decided);
  minutes.oppsett = referat::kCurrentLayout;
}

// `marker` goes before the main lines only. An earlier version of an item and its sub-items are
// indented by two spaces, which makes them a nested list in Markdown. An empty list writes
// nothing, not even the title.
void write_minutes_section(std::string_view prefix, const MinutesLabels& labels, std::vector<std::string>& lines,
                           std::string_view title, const std::vector<Linje>& items, std::string_view marker) {
  if (items.empty()) return;
  lines.push_back(fmt::format("{}{}", prefix, title));
  for (const Linje& item : items) {
    lines.push_back(fmt::format("- {}{}", marker, item.tekst));
    if (!item.tidligere.empty())
      lines.push_back(fmt::format("  - {}: {}", labels.tidligere, referat::strip_time_word(item.tidligere)));
    for (const std::string& sub : item.under) lines.push_back(fmt::format("  - {}", sub));
  }
  lines.emplace_back();
}

std::vector<std::string> minutes_markdown(const Referat& given, MinutesMode mode, const MinutesLabels& labels) {
  // The copy is needed because fyll_oppsett rearranges what it is given, and the caller's minutes
  // must stay as they were.
  Referat minutes = given;
  fyll_oppsett(minutes);
  const bool markdown = mode == MinutesMode::markdown;
  const std::string_view prefix = markdown ? "## " : "";
  std::vector<std::string> lines;
  const auto heading = [&](std::string_view text) { lines.push_back(fmt::format("{}{}", prefix, text)); };

  if (!minutes.kort.empty()) {
    heading(labels.kort);
    lines.push_back(minutes.kort);
    lines.emplace_back();
  }
  write_minutes_section(prefix, labels, lines, labels.besluttet, minutes.besluttet, "✓ ");
  if (!minutes.neste_steg.empty()) {
    heading(labels.neste_steg);
    for (const referat::Steg& step : minutes.neste_steg) {
      // With Ada, "Send notes" and "Friday" the line is "- [ ] Ada: Send notes (Friday)" in
      // Markdown and "- Ada: Send notes (Friday)" in plain text. A missing name or deadline leaves
      // out its colon or brackets too.
      std::string task = step.hvem.empty() ? step.tekst : fmt::format("{}: {}", step.hvem, step.tekst);
      if (!step.frist.empty()) task += fmt::format(" ({})", step.frist);
      lines.push_back((markdown ? "- [ ] " : "- ") + task);
    }
    lines.emplace_back();
  }
  write_minutes_section(prefix, labels, lines, labels.apne, minutes.apne, "");
  for (const referat::Seksjon& section : minutes.seksjoner) {
    std::string_view title = section.tittel;
    // These two titles are fixed values in the stored minutes, so they are replaced by the label
    // of the chosen language. Other titles are written as they stand.
    if (title == referat::kMainPointsTitle) title = labels.hovedpunkter;
    else if (title == referat::kOtherTitle) title = labels.annet;
    write_minutes_section(prefix, labels, lines, title, section.punkter, "");
  }
  return lines;
}

// Norwegian puts a full stop after the day and writes the month in lower case, as in "3. mars";
// the English form in meeting_date is "3 March". The year follows in both.
std::string norwegian_date(const base::CivilTime& date) {
  return fmt::format("{}. {} {}", date.day, month_name(kNorwegianMonths, date.month), date.year);
}

std::string meeting_date(const base::CivilTime& date, bool norwegian) {
  if (norwegian) return norwegian_date(date);
  return fmt::format("{} {} {}", date.day, month_name(kEnglishMonths, date.month), date.year);
}

}  // namespace kvisl::mote
