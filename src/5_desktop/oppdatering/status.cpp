/*
 * Picks one line out of multi-line release notes for display. notat_linje walks the notes from the
 * top, has line_text strip each line, and takes the first that still holds text. A line over the
 * limit is cut by characters, then moved back to a word boundary.
 */
#include "5_desktop/oppdatering/status.hpp"

#include <vector>

#include "base/unicode.hpp"

namespace kvisl::oppdatering {

namespace {

constexpr std::size_t kSummaryChars = 160;
constexpr std::size_t kEarliestCutByte = 81;

// The line with heading marks and one list marker taken off, trimmed.
std::string_view line_text(std::string_view line) {
  line = base::unicode::trim(line);
  std::size_t hashes = 0;
  while (hashes < line.size() && line[hashes] == '#') ++hashes;
  if (hashes > 0) line = base::unicode::trim_start(line.substr(hashes));
  // Each marker includes its space, so a line such as "-5 degrees" keeps its dash.
  for (std::string_view marker : {"- ", "* ", "\u2022 "}) {
    if (line.starts_with(marker)) {
      line.remove_prefix(marker.size());
      break;
    }
  }
  return base::unicode::trim(line);
}

}  // namespace

std::optional<std::string> notat_linje(const std::optional<std::string>& notes) {
  if (!notes) return std::nullopt;
  std::string_view rest = *notes;
  std::string_view summary;
  bool found = false;
  while (!found) {
    const std::size_t end = rest.find('\n');
    std::string_view text = line_text(rest.substr(0, end));
    if (!text.empty()) {
      summary = text;
      found = true;
    }
    // The last line has been examined by now. Going on would add 1 to npos, which wraps to 0, and
    // the loop would never end.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (!found) return std::nullopt;
  if (base::unicode::char_count(summary) <= kSummaryChars) return std::string(summary);

  std::string cut(base::unicode::truncate_chars(summary, kSummaryChars));
  // The limit counts characters, this bound bytes. With the last space at byte 30 the cut stays
  // inside the long word, as going back would lose most of the line.
  if (const std::size_t space = cut.rfind(' '); space != std::string::npos && space >= kEarliestCutByte)
    cut.resize(space);
  while (!cut.empty() && (cut.back() == ' ' || cut.back() == ',' || cut.back() == '.' || cut.back() == ':' ||
                          cut.back() == ';'))
    cut.pop_back();
  return cut + "\u2026";
}

}  // namespace kvisl::oppdatering
