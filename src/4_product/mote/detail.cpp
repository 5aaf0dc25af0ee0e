/*
 * Builds the page view of one stored meeting by reading its folder and deriving the texts from
 * what was read. build_meeting_detail drives it all: it resolves the folder, loads the record and
 * minutes, then hands the same start time and labels to the copy text and the Markdown so that
 * both agree on date and language. Only a refused id or an unreadable record stops it; minutes
 * that are absent just leave their parts out. Nothing is cached or written here.
 */
#include "4_product/mote/detail.hpp"

#include <cmath>

#include <fmt/core.h>

#include "4_product/mote/folders.hpp"
#include "4_product/mote/recording.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace kvisl::mote {

namespace {

using referat::Linje;
using referat::Referat;

constexpr std::uint64_t kWordsPerMinute = 200;

// Counts the nested lines as well as the line's own text, so a point with sub-points weighs its
// full length in the reading time.
std::uint64_t line_words(const Linje& line) {
  std::uint64_t n = base::unicode::count_words(line.tekst);
  for (const std::string& sub : line.under) n += base::unicode::count_words(sub);
  return n;
}

// The lines joined by "\n" after the trailing empty ones are dropped.
std::string join_lines(std::vector<std::string> lines) {
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// The local start, or none outside the calendar.
std::optional<base::CivilTime> local_start(std::int64_t startet) {
  auto local = base::local_civil(startet);
  if (!local) return std::nullopt;
  return local->civil;
}

// For 9:05 the tail is "kl. 09.05" with Norwegian labels and ", 09:05" otherwise. Without a start
// the result is empty, not a placeholder date.
std::string date_with_time(const std::optional<base::CivilTime>& start, const MinutesLabels& labels) {
  if (!start) return {};
  const std::string date = meeting_date(*start, labels.norsk);
  if (labels.norsk) return fmt::format("{} kl. {:02}.{:02}", date, start->hour, start->minute);
  return fmt::format("{}, {:02}:{:02}", date, start->hour, start->minute);
}

// Gives title, blank line, minutes and footer. Unlike markdown_text it needs minutes, so the
// caller skips it when there are none.
std::string copy_text(const MoteMeta& meta, const Referat& minutes, const std::optional<base::CivilTime>& start,
                      const MinutesLabels& labels) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("{} ({})", meta.tittel, start ? meeting_date(*start, labels.norsk) : std::string()));
  lines.emplace_back();
  for (std::string& line : minutes_markdown(minutes, MinutesMode::plain, labels)) lines.push_back(std::move(line));
  lines.push_back(labels.footer_plain);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// Each section ends by pushing an empty line as the separator to the next one, and a section
// without content pushes neither heading nor separator. That keeps exactly one blank line between
// the parts written here, whichever of them are present.
std::string markdown_text(const MoteMeta& meta, const std::optional<Referat>& minutes, std::string_view notes,
                          const std::vector<Replikk>& transcript, const std::optional<std::string>& folder,
                          const std::optional<base::CivilTime>& start, const MinutesLabels& labels) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("# {}", meta.tittel));
  lines.emplace_back();
  std::string facts = date_with_time(start, labels);
  if (auto length = duration_text(meta.varighet_s)) facts += fmt::format(" · {}", *length);
  if (folder) facts += fmt::format(" · {}", *folder);
  lines.push_back(std::move(facts));
  if (const std::string names = participants_text(meta.deltakere); !names.empty())
    lines.push_back(fmt::format("{}: {}", labels.deltakere, names));
  lines.emplace_back();
  if (const std::string_view trimmed = base::unicode::trim(notes); !trimmed.empty()) {
    lines.push_back(fmt::format("## {}", labels.notater));
    lines.emplace_back(trimmed);
    lines.emplace_back();
  }
  if (minutes)
    for (std::string& line : minutes_markdown(*minutes, MinutesMode::markdown, labels)) lines.push_back(std::move(line));
  if (!transcript.empty()) {
    lines.push_back(fmt::format("## {}", labels.transkripsjon));
    for (const Replikk& line : transcript) lines.push_back(fmt::format("[{}] {}", line.tid, line.tekst));
    lines.emplace_back();
  }
  // Without minutes there is no footer, so the last section's separator would end the text;
  // join_lines drops it.
  if (minutes) lines.push_back(fmt::format("_{}_", labels.footer_markdown));
  return join_lines(std::move(lines));
}

}  // namespace

std::uint32_t reading_minutes(const std::optional<Referat>& minutes) {
  if (!minutes) return 0;
  // Only one of the two summaries is counted: tldr stands in when kort is empty.
  std::uint64_t words = base::unicode::count_words(minutes->kort.empty() ? minutes->tldr : minutes->kort);
  for (const Linje& line : minutes->besluttet) words += line_words(line);
  for (const Linje& line : minutes->apne) words += line_words(line);
  for (const referat::Steg& step : minutes->neste_steg)
    words += base::unicode::count_words(step.hvem) + base::unicode::count_words(step.tekst);
  for (const referat::Seksjon& section : minutes->seksjoner) {
    words += base::unicode::count_words(section.tittel);
    for (const Linje& line : section.punkter) words += line_words(line);
  }
  // Rounds up in whole numbers: 200 words give 399 / 200 = 1, and 201 give 400 / 200 = 2. Zero
  // words give 0, which the next line lifts to 1, so that 0 is left to mean no minutes.
  const std::uint64_t whole = (words + kWordsPerMinute - 1) / kWordsPerMinute;
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(whole, 1));
}

std::optional<std::string> duration_text(double varighet_s) {
  // The limit applies after rounding: 30 s is 0.5 and becomes "1 min", while 29 s becomes 0 and
  // gives none. An infinite or NaN length counts as 0, and negative ones fail the test below too,
  // so the cast to unsigned only sees values from 1 up.
  const double minutes = std::isfinite(varighet_s) ? std::round(varighet_s / 60.0) : 0.0;
  if (!(minutes >= 1.0)) return std::nullopt;
  return fmt::format("{} min", static_cast<std::uint64_t>(minutes));
}

std::string participants_text(std::string_view deltakere) {
  std::string out;
  for (const std::string& name : participant_names(deltakere)) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

std::optional<MoteDetalj> build_meeting_detail(const std::filesystem::path& data_dir, std::string_view id) {
  // The id is turned into a path only through this check, and every later read uses the path it
  // returned.
  const std::optional<std::filesystem::path> dir = owned_meeting_dir(data_dir, id);
  if (!dir) return std::nullopt;
  auto meta = read_meeting_meta(*dir);
  if (!meta) return std::nullopt;

  MoteDetalj detail;
  detail.meta = as_shown(std::move(*meta));
  detail.referat = referat::read_minutes(*dir);
  // Has to run before the copy text, the Markdown and the reading time are made, since all three
  // read the minutes in the layout it fills in.
  if (detail.referat) fyll_oppsett(*detail.referat);
  const MinutesLabels& labels = labels_for_language(vimse::read_app_settings().app_language);
  const std::optional<base::CivilTime> start = local_start(detail.meta.startet);
  if (detail.referat) detail.kopi = copy_text(detail.meta, *detail.referat, start, labels);
  detail.notater = read_meeting_notes(*dir);
  detail.transkript = read_meeting_transcript(*dir);
  std::optional<std::string> folder;
  // Looked up from the id at each call, so the Markdown carries the folder's present name rather
  // than one stored with the meeting.
  if (detail.meta.mappe) folder = folder_by_id(data_dir, *detail.meta.mappe);
  detail.markdown =
      markdown_text(detail.meta, detail.referat, detail.notater, detail.transkript, folder, start, labels);
  detail.lesetid_min = reading_minutes(detail.referat);
  // Needs the transcript read above; the stored names are passed in beside it.
  detail.talere = build_speaker_list(detail.transkript, read_speaker_names(*dir));
  detail.tilbakemelding = read_minutes_feedback(*dir);
  return detail;
}

}  // namespace kvisl::mote
