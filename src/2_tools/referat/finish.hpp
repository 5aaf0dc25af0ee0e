#pragma once
// The finishing of the minutes: the reader-facing parts (short summary, one-line summary, theme
// sections, decided bullets, next steps, open questions) derived from what the engines produced,
// and the small text tools behind them.
#include <string>
#include <string_view>
#include <vector>

#include "2_tools/referat/record.hpp"

namespace kvisl::referat {

inline constexpr std::string_view kMainPointsTitle = "Hovedpunkter";
inline constexpr std::string_view kOtherTitle = "Annet";

// A bullet from a point: its text, tag, time, quote and flags, `beslutning` as given.
Linje point_to_line(const Punkt& point, bool beslutning);
// A next step from a task.
Steg point_to_step(const Punkt& point);
// The sentences of a text, trimmed, none empty, as views into the text. A «.», «!» or «?» ends
// one when white space follows and then an upper-case letter, «"», «(», «« or the end.
std::vector<std::string_view> split_sentences(std::string_view text);
// The first three sentences joined by a space; the fallback trimmed when the text has none.
std::string first_sentences(std::string_view text, std::string_view fallback);
// Trimmed, and without a leading «først», «før», «tidligere» or «opprinnelig» (any case, an
// optional «:») that white space and more text follow: an earlier value's label says it already.
std::string strip_time_word(std::string_view text);
// The first sentence, or "".
std::string first_sentence(std::string_view text);
// At most ten sections with bullets; the overflow, and the first «Annet», gathered last in «Annet».
std::vector<Seksjon> normalize_sections(std::vector<Seksjon> sections);
// Fills kort, tldr (when empty), seksjoner, besluttet, neste_steg and apne, and sets the layout.
void finish_minutes(Referat& record, std::vector<Seksjon> themes, std::vector<Linje> open_questions);
// The meeting order of main points: by source segment, stable, points without one last.
void sort_in_meeting_order(std::vector<Punkt>& points);

}  // namespace kvisl::referat
