/*
 * Turns main points into tasks when the text and the transcript show that someone committed to
 * them. promote_points_to_tasks first collects the decisions, then puts each main point through
 * promotion_of, which refuses on the first failed test and otherwise settles the owner. The owner
 * comes from the doer named in the point if the transcript window bears that name out, else from
 * the commitment evidence under a similar check. A point can become a task with no owner at all.
 */
#include "2_tools/referat/promotion.hpp"

#include <algorithm>
#include <cstddef>

#include "2_tools/referat/patterns.hpp"
#include "2_tools/referat/quote_check.hpp"
#include "2_tools/referat/stems.hpp"
#include "base/unicode.hpp"

namespace kvisl::referat {

namespace {

// Lines before a point's segment in the window that must name its doer.
constexpr std::size_t kWindowBefore = 2;

// A decision without a valid segment is kept but never compared, as its distance to a point is
// unknown.
struct Decision {
  std::string tekst;
  std::optional<std::size_t> segment;
};

// Both limits must hold, so a single common stem is not enough even between very short texts.
bool enough_overlap(std::string_view a, std::string_view b) {
  const StemOverlap o = stem_overlap(stem_set(a), stem_set(b));
  return o.count >= 2 && o.ratio >= 0.5;
}

// The result is a view into the argument and lives no longer than it. Blank text gives an empty
// view.
std::string_view first_word(std::string_view text) {
  text = base::unicode::trim_start(text);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (base::unicode::is_white_space(base::unicode::next_char(text, next))) break;
    pos = next;
  }
  return text.substr(0, pos);
}

bool contains(const std::vector<std::string>& words, std::string_view w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

// True for an empty wanted list, so callers must not take it as proof that a name was found.
bool contains_all(const std::vector<std::string>& words, const std::vector<std::string>& wanted) {
  return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& w) { return contains(words, w); });
}

// The tests a main point fails when it restates a decision, asks, hedges, reports a thing done or
// is no commitment; the owner (or none) of one that passes them all.
std::optional<std::optional<std::string>> promotion_of(const Punkt& p, std::optional<std::size_t> segment,
                                                       const std::vector<Decision>& decisions,
                                                       const std::vector<TranscriptSegment>& segments,
                                                       std::string_view whole_text,
                                                       std::span<const Deltaker> participants) {
  if (segment) {
    for (const Decision& d : decisions) {
      if (!d.segment) continue;
      // The larger index goes first because the unsigned difference would otherwise wrap round.
      // Segments 4 and 5 are 1 apart and are compared; 4 and 6 are not.
      const std::size_t apart = *d.segment > *segment ? *d.segment - *segment : *segment - *d.segment;
      if (apart <= 1 && enough_overlap(p.tekst, d.tekst)) return std::nullopt;
    }
  }
  const std::string_view text = base::unicode::trim(p.tekst);
  const std::string_view quote = p.sitat;
  const std::string_view line =
      segment && !segments[*segment].text.empty() ? std::string_view(segments[*segment].text) : quote;
  if (text.empty() || text.ends_with('?') || is_decision_statement(text)) return std::nullopt;
  for (Pattern refusal : {Pattern::unresolved, Pattern::procedure_talk, Pattern::reported_assignment,
                          Pattern::suggestion_or_done, Pattern::decision_word})
    if (matches(refusal, text)) return std::nullopt;
  // Planned passives are blanked first, since their participles also look like finished work:
  // «Varene blir hentet fredag» would be refused for «hentet», but loses «blir hentet» here.
  const std::string active = pattern(Pattern::passive_future).replace_all(text, " ");
  if (matches(Pattern::already_done, head_before_at(active))) return std::nullopt;

  const OwnerEvidence evidence = commitment_owner(quote, line, text, whole_text, participants);
  if (!evidence) return std::nullopt;
  const std::optional<std::string> doer = named_doer(text);
  // Text with neither a doer nor a «skal» action, such as «Vi ordner nøkkelen», must share enough
  // stems with its source.
  if (!doer && !has_skal_action(text)) {
    const std::string support = std::string(quote) + " " + std::string(line);
    if (!enough_overlap(text, support)) return std::nullopt;
  }
  const std::vector<std::string> words = cleaned_words(context_window(segments, segment, kWindowBefore));
  return choose_owner(keep_named_doer(doer, whole_text, participants, words), evidence, words);
}

}  // namespace

void promote_points_to_tasks(std::vector<Punkt>& points, const std::vector<TranscriptSegment>& segments,
                             std::string_view whole_text, std::span<const Deltaker> participants) {
  const auto segment_of = [&](const Punkt& p) -> std::optional<std::size_t> {
    // Dropping an index past the end here is what lets promotion_of index the segments unchecked.
    if (p.source_segment && *p.source_segment < segments.size()) return p.source_segment;
    return std::nullopt;
  };
  // Taken before any point changes: promoted points are no decisions to compare with.
  std::vector<Decision> decisions;
  for (const Punkt& p : points)
    if (p.type == Typ::beslutning) decisions.push_back({p.tekst, segment_of(p)});

  for (Punkt& p : points) {
    if (p.type != Typ::poeng) continue;
    // Two levels of optional: an empty outer one leaves the point as it is, an empty inner one
    // makes it a task without an owner.
    const auto owner = promotion_of(p, segment_of(p), decisions, segments, whole_text, participants);
    if (!owner) continue;
    p.type = Typ::oppgave;
    p.hvem = *owner ? expand_to_participant(**owner, participants) : std::string();
    p.frist.clear();
  }
}

std::optional<std::string> named_doer(std::string_view text) {
  // Only the first match is judged; if it is refused, no later clause is tried. Both groups take
  // part in every match, so they are read without a test.
  const std::optional<base::Captures> c = pattern(Pattern::doer_clause).captures(text);
  if (!c) return std::nullopt;
  const std::string_view action = c->get(2)->text;
  if (action.starts_with("skal ")) {
    if (is_non_action_verb(base::unicode::to_lower(action.substr(5)))) return std::nullopt;
    // A passive such as «skal sendes».
    if (action.size() >= 7 && action.ends_with("es")) return std::nullopt;
  }
  const std::string_view name = c->get(1)->text;
  if (is_not_a_name_word(first_word(name))) return std::nullopt;
  return std::string(name);
}

// Passives count here, unlike in named_doer: «Brevet skal sendes» has no doer but does have an
// action.
bool has_skal_action(std::string_view text) {
  for (const base::Captures& c : pattern(Pattern::skal_verb).captures_iter(text))
    if (!is_non_action_verb(base::unicode::to_lower(c.get(1)->text))) return true;
  return false;
}

std::optional<std::string> keep_named_doer(const std::optional<std::string>& doer, std::string_view whole_text,
                                           std::span<const Deltaker> participants,
                                           const std::vector<std::string>& window_words) {
  if (!doer) return std::nullopt;
  if (!is_person_name(first_word(*doer), whole_text, participants)) return std::nullopt;
  // Every word of the name must be in the window: «Kari Solberg» is dropped where only «Kari» is
  // heard.
  if (!contains_all(window_words, cleaned_words(*doer))) return std::nullopt;
  return doer;
}

std::optional<std::string> choose_owner(const std::optional<std::string>& kept, const OwnerEvidence& evidence,
                                        const std::vector<std::string>& window_words) {
  if (kept) return kept;
  // An empty name is a promise by an unknown speaker and gives no owner.
  if (evidence && !evidence->empty() && contains(window_words, base::unicode::to_lower(*evidence))) return evidence;
  return std::nullopt;
}

std::string expand_to_participant(std::string_view name, std::span<const Deltaker> participants) {
  const std::vector<std::string> wanted = cleaned_words(name);
  const Deltaker* match = nullptr;
  std::size_t count = 0;
  for (const Deltaker& p : participants) {
    if (!contains_all(cleaned_words(p.navn), wanted)) continue;
    match = &p;
    ++count;
  }
  // Only a unique match is expanded. With two participants called Kari, or none, «Kari» stays as
  // given.
  return count == 1 ? match->navn : std::string(name);
}

}  // namespace kvisl::referat
