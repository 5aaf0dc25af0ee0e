#pragma once
// Minutes as lines of text: the page layout (in short, decisions, tasks, open questions, the
// themed sections) in plain form for the copy button or in Markdown, the upgrade of minutes kept
// in an older layout, the fixed labels of both languages, and meeting dates.
#include <string>
#include <string_view>
#include <vector>

#include "2_tools/referat/record.hpp"
#include "base/time_text.hpp"

namespace kvisl::mote {

// The fixed texts of the minutes and of the meeting's copy texts, one table per language.
struct MinutesLabels {
  std::string_view kort;
  std::string_view besluttet;
  std::string_view neste_steg;
  std::string_view apne;
  std::string_view hovedpunkter;  // shown for a section titled "Hovedpunkter"
  std::string_view annet;         // shown for a section titled "Annet"
  std::string_view tidligere;     // the label of an earlier value
  std::string_view deltakere;
  std::string_view notater;
  std::string_view transkripsjon;
  std::string footer_plain;
  std::string footer_markdown;
  bool norsk = true;  // the dates' language
};

const MinutesLabels& norwegian_labels();
const MinutesLabels& english_labels();
// Norwegian when the language, its ASCII letters lower-cased, has two bytes or more and begins
// with "nb", "no" or "nn"; English otherwise.
const MinutesLabels& labels_for_language(std::string_view app_language);

enum class MinutesMode { plain, markdown };

// Brings minutes of layout 0 or 1 to layout 2; later layouts are left as they are.
void fyll_oppsett(referat::Referat& minutes);

// The lines of the layout (of an upgraded copy), without line ends.
std::vector<std::string> minutes_markdown(const referat::Referat& minutes, MinutesMode mode, const MinutesLabels& labels);

// One titled list: the heading, a line per item with its earlier value and sub-bullets, then an
// empty line; nothing at all for no items.
void write_minutes_section(std::string_view prefix, const MinutesLabels& labels, std::vector<std::string>& lines,
                           std::string_view title, const std::vector<referat::Linje>& items, std::string_view marker);

// "5. mars 2025".
std::string norwegian_date(const base::CivilTime& date);
// norwegian_date, or "5 March 2025".
std::string meeting_date(const base::CivilTime& date, bool norwegian);

}  // namespace kvisl::mote
