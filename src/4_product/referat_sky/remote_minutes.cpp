/*
 * Makes a meeting record from a transcript with a single call to a remote model, then checks and
 * reshapes what comes back. make_minutes_with_cloud_llm runs the whole path: message and budget,
 * the call, the raw answer, cleanup, the guard, sorting, removal of questions and repeats, the
 * summary checks and the sections. Errors are returned up to and including the guard; after it a
 * record always results. Items point to their source by an index into the segments, so the same
 * segments must be used throughout. The steps edit one shared item list in place, which is why
 * their order matters.
 */
#include "4_product/referat_sky/remote_minutes.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "2_tools/referat/finish.hpp"
#include "2_tools/referat/patterns.hpp"
#include "4_product/referat_sky/owner_check.hpp"
#include "4_product/referat_sky/prompt.hpp"
#include "4_product/referat_sky/raa.hpp"
#include "2_tools/referat/stems.hpp"
#include "2_tools/referat/summary_checks.hpp"
#include "base/unicode.hpp"

namespace kvisl::referat::sky {
namespace {

namespace uc = base::unicode;
using Code = RemoteMinutesError::Code;

// An unsigned decimal number with at most one leading "+"; nothing when it is empty, holds
// anything else or does not fit.
std::optional<std::uint64_t> read_unsigned(std::string_view text) {
  // Removed by hand because from_chars takes no plus sign: "+5" reads as 5, while "++5" and "-5"
  // give nothing.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops without an error at the first foreign character, so "12a" is refused only by
  // the test on the end.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The cleanup of every raw item, list by list in the answer's order.
void clean_answer(CleanupContext& context, const Raa& raa) {
  static const std::vector<std::string> none;
  for (const RaaBeslutning& d : raa.beslutninger)
    clean_cloud_item(context, Typ::beslutning, false, d.linjer, d.tekst, d.hvem, {}, d.tidligere, {}, none);
  for (const RaaOppgave& t : raa.oppgaver)
    clean_cloud_item(context, Typ::oppgave, false, t.linjer, t.tekst, t.hvem, t.frist, {}, {}, none);
  for (const RaaPunkt& p : raa.hovedpunkter)
    clean_cloud_item(context, Typ::poeng, false, p.linjer, p.tekst, {}, {}, {}, p.tema, p.under);
  // Open questions share Typ::poeng with the main points and differ only in the flag, so
  // is_main_point has to test both.
  for (const RaaApen& q : raa.apne_sporsmal)
    clean_cloud_item(context, Typ::poeng, true, q.linjer, q.tekst, {}, {}, {}, {}, none);
}

// At least half of the items must have survived cleanup: 5 kept and 5 dropped passes, 4 and 5 does
// not. With none kept, the answer passes only if nothing was dropped and the summary has text, as
// for a meeting with nothing to list.
bool passes_guard(std::size_t kept, std::uint64_t dropped, std::string_view summary) {
  if (kept == 0) return dropped == 0 && !uc::trim(summary).empty();
  return kept >= dropped;
}

bool is_main_point(const SkyPunkt& item) { return item.typ == Typ::poeng && !item.apen; }

// Main points that repeat a decision or task on the same or a neighbouring segment.
std::uint64_t remove_repeated_points(std::vector<SkyPunkt>& items) {
  struct Key {
    std::string text;
    std::size_t line;
  };
  // Collected in full before the erase, as copies, because erase_if moves the items about while it
  // runs.
  std::vector<Key> keys;
  for (const SkyPunkt& item : items)
    if (item.typ == Typ::beslutning || item.typ == Typ::oppgave)
      keys.push_back(Key{fmt::format("{} {}", item.hvem, item.tekst), item.kilde_linje});
  std::uint64_t removed = 0;
  std::erase_if(items, [&](const SkyPunkt& item) {
    if (!is_main_point(item)) return false;
    const bool repeat = std::any_of(keys.begin(), keys.end(), [&](const Key& k) {
      // The smaller index is taken from the larger, since the type is unsigned and 4 - 5 would
      // wrap to a huge number. A point on segment 5 is compared with a task on 4, 5 or 6, but not
      // with one on 7.
      const std::size_t gap = k.line > item.kilde_linje ? k.line - item.kilde_linje : item.kilde_linje - k.line;
      return gap <= 1 && near_duplicate_text(item.tekst, k.text);
    });
    if (repeat) ++removed;
    return repeat;
  });
  return removed;
}

struct CheckedSummary {
  std::string summary;
  std::string tldr;
  std::uint64_t removed_claims = 0;
};

CheckedSummary check_summary_and_tldr(const Raa& raa, const std::vector<SkyPunkt>& items,
                                      const std::vector<TranscriptSegment>& segments, const Navneliste& names) {
  // The evidence is the meeting's name and, for each item still in the list, its text and its
  // source segment. A dropped item or a segment that no item points to adds nothing.
  std::vector<std::string> evidence_parts{names.mote};
  std::vector<std::string> decisions;
  std::vector<std::string> tasks;
  for (const SkyPunkt& item : items) {
    evidence_parts.push_back(fmt::format("{} {}", item.tekst, segments[item.kilde_linje].text));
    if (item.typ == Typ::beslutning) decisions.push_back(item.tekst);
    if (item.typ == Typ::oppgave) tasks.push_back(fmt::format("{} {}", item.hvem, item.tekst));
  }
  const std::string evidence = fmt::format("{}", fmt::join(evidence_parts, " "));
  // Numbers are checked before claims, and the removal count below comes from the claims step
  // alone.
  CheckedClaims summary = check_summary_claims(check_summary_numbers(raa.sammendrag, evidence), decisions, tasks);
  CheckedClaims tldr = check_summary_claims(check_summary_numbers(raa.tldr, evidence), decisions, tasks);
  CheckedSummary out;
  out.removed_claims = summary.removed + tldr.removed;
  out.tldr = first_sentence(tldr.summary);
  // Must come before the summary is moved out on the next line. The result stays empty when both
  // texts are empty.
  if (out.tldr.empty()) out.tldr = first_sentence(summary.summary);
  out.summary = std::move(summary.summary);
  return out;
}

// The theme sections of the main points: the first section whose title matches in lower case
// takes the bullet, else a new one at the end.
std::vector<Seksjon> group_by_theme(const std::vector<TranscriptSegment>& segments,
                                    const std::vector<SkyPunkt>& items) {
  // The two lists run in parallel: the lower-case title at an index belongs to the section at the
  // same index, so they must grow together.
  std::vector<Seksjon> sections;
  std::vector<std::string> lower_titles;
  for (const SkyPunkt& item : items) {
    if (!is_main_point(item)) continue;
    // Points without a theme gather under the general title, and the first spelling seen names the
    // section: «Pris» followed by «pris» gives one section, «Pris». The items are already sorted
    // by source, so sections come in the order their first points do.
    const std::string title = item.tema.empty() ? std::string(kMainPointsTitle) : item.tema;
    const std::string lower = uc::to_lower(title);
    const auto at = std::find(lower_titles.begin(), lower_titles.end(), lower);
    if (at == lower_titles.end()) {
      sections.push_back(Seksjon{title, {}});
      lower_titles.push_back(lower);
      sections.back().punkter.push_back(item_to_linje(segments, item));
    } else {
      sections[static_cast<std::size_t>(at - lower_titles.begin())].punkter.push_back(item_to_linje(segments, item));
    }
  }
  return normalize_sections(std::move(sections));
}

}  // namespace

std::string remote_user_message(const std::vector<TranscriptSegment>& segments, const Navneliste& names) {
  std::vector<std::string_view> lines;
  lines.reserve(segments.size());
  for (const TranscriptSegment& s : segments) lines.push_back(s.line);
  return fmt::format("{}\n\n{}\n\nTranskripsjon:\n\n{}", name_list_text(names), kGuardLine,
                     fmt::join(lines, "\n"));
}

// Reads the time between the first "~" and the next "]": "~75:30]" gives 75 × 60 + 30 = 4530.
// Seconds are not held below 60, so "1:90" gives 150. Hours have no form of their own: "1:02:03"
// leaves "02:03" as the seconds part, which is no number, and gives nothing.
std::optional<std::uint64_t> line_seconds(std::string_view line) {
  const std::size_t tilde = line.find('~');
  if (tilde == std::string_view::npos) return std::nullopt;
  const std::size_t close = line.find(']', tilde + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view time = line.substr(tilde + 1, close - tilde - 1);
  const std::size_t colon = time.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto minutes = read_unsigned(uc::trim(time.substr(0, colon)));
  const auto seconds = read_unsigned(uc::trim(time.substr(colon + 1)));
  if (!minutes || !seconds) return std::nullopt;
  // A tag of absurd minutes gives no time, as an unreadable part does.
  std::uint64_t total = 0;
  // The builtins return true when the result does not fit.
  if (__builtin_mul_overflow(*minutes, std::uint64_t{60}, &total)) return std::nullopt;
  if (__builtin_add_overflow(total, *seconds, &total)) return std::nullopt;
  return total;
}

// Takes the latest readable time, not that of the last line, as the meeting's length. One hour
// gives 3600 × 3000 / 360,000 = 30, so 3000 + 6000 = 9000. Half an hour gives 1500, raised to
// 2000, so 8000, which is also the answer when no line has a time. The division rounds down, so
// the budget moves in steps of 100, and the cap is 16,000.
std::uint32_t answer_budget(const std::vector<TranscriptSegment>& segments) {
  std::optional<std::uint64_t> longest;
  for (const TranscriptSegment& s : segments)
    if (const auto t = line_seconds(s.line)) longest = std::max(longest.value_or(0), *t);
  if (!longest) return 8000;
  // From 12,000 s (3 h 20) on the budget is at its cap; capping first keeps the product in range.
  const std::uint64_t s = std::min<std::uint64_t>(*longest, 12'000);
  const std::uint64_t b = std::clamp<std::uint64_t>(100 * (s * 3000 / 360'000), 2000, 10'000);
  return static_cast<std::uint32_t>(b + 6000);
}

bool keep_open_question(const std::vector<TranscriptSegment>& segments, const SkyPunkt& item) {
  if (!item.apen) return true;
  // The wording that shows a matter is unsettled may stand in the item or in its source segment,
  // so both are searched as one text.
  return matches(Pattern::unresolved, fmt::format("{} {}", item.tekst, segments[item.kilde_linje].text));
}

// The item's index must lie within these segments. The quote is the segment's own text and not the
// model's, which is why its status can be set to exact without a comparison.
Punkt item_to_punkt(const std::vector<TranscriptSegment>& segments, const SkyPunkt& item) {
  const TranscriptSegment& source = segments[item.kilde_linje];
  Punkt p;
  p.type = item.typ;
  p.tekst = item.tekst;
  p.hvem = item.hvem;
  p.frist = item.frist;
  p.flagg = item.flagg;
  p.sitat = source.text;
  p.sitat_status = QuoteStatus::eksakt;
  p.kilde_segment = source.sid;
  p.tid = line_tag(source.line);
  p.source_segment = item.kilde_linje;
  return p;
}

Linje item_to_linje(const std::vector<TranscriptSegment>& segments, const SkyPunkt& item) {
  // The line is made by way of a Punkt, which is not given the earlier version or the sub-points;
  // they are added afterwards.
  Linje line = point_to_line(item_to_punkt(segments, item), item.typ == Typ::beslutning);
  line.tidligere = item.tidligere;
  line.under = item.under;
  return line;
}

base::Result<Referat, RemoteMinutesError> make_minutes_with_cloud_llm(RemoteMinutesCall& call,
                                                                      const std::vector<TranscriptSegment>& segments,
                                                                      const Navneliste& names,
                                                                      const base::Clock& clock) {
  const RunTimer timer(clock);
  const std::string user_message = remote_user_message(segments, names);
  // Counted in bytes and tested before the call, so a message that is too long is never sent.
  if (user_message.size() > kMaxUserMessageBytes) return base::err(RemoteMinutesError::of(Code::for_lang));

  const RemoteMinutesRequest request{remote_minutes_system_prompt(), user_message, remote_minutes_schema(),
                                     answer_budget(segments)};
  RemoteMinutesResult answer = call.call(request);
  if (!answer) return base::err(answer.error());
  auto raa = read_raa(answer->answer);
  if (!raa) return base::err(RemoteMinutesError::of(Code::skjema));

  CleanupContext context(segments);
  clean_answer(context, *raa);
  std::vector<SkyPunkt>& items = context.items;
  // Uses the raw summary, as the checked one needs the final items. The removals further down come
  // after this test and so cannot fail it.
  if (!passes_guard(items.size(), context.dropped, raa->sammendrag))
    return base::err(RemoteMinutesError::of(Code::vakt));

  // Stable, so items from the same segment keep their order from cleanup.
  std::stable_sort(items.begin(), items.end(),
                   [](const SkyPunkt& a, const SkyPunkt& b) { return a.kilde_linje < b.kilde_linje; });
  std::erase_if(items, [&](const SkyPunkt& item) { return !keep_open_question(segments, item); });
  const std::uint64_t dobbel = remove_repeated_points(items);
  // Runs after both removals, so that the summary is measured only against items that reach the
  // record.
  CheckedSummary checked = check_summary_and_tldr(*raa, items, segments, names);

  Referat record;
  record.sammendrag = std::move(checked.summary);
  record.tldr = std::move(checked.tldr);
  record.oppsett = kCurrentLayout;
  record.motor = Motor::claude;
  for (const SkyPunkt& item : items) {
    // Asked first because an open question also has the type of a main point and would otherwise
    // end in the last branch.
    if (item.apen) {
      record.apne.push_back(item_to_linje(segments, item));
    } else if (item.typ == Typ::beslutning) {
      record.beslutninger.push_back(item_to_punkt(segments, item));
      record.besluttet.push_back(item_to_linje(segments, item));
    } else if (item.typ == Typ::oppgave) {
      Punkt task = item_to_punkt(segments, item);
      // The step is made while the task still holds its values, which are moved away below. The
      // task keeps the full text; only the step may lose the owner's name at its start.
      Steg step = point_to_step(task);
      step.tekst = strip_owner_prefix(item.tekst, item.hvem);
      record.oppgaver.push_back(std::move(task));
      record.neste_steg.push_back(std::move(step));
    } else {
      record.poeng.push_back(item_to_punkt(segments, item));
    }
  }
  // Groups the same main points that poeng holds as a flat list.
  record.seksjoner = group_by_theme(segments, items);
  // Reads the texts from the record, since those in `checked` have been moved from.
  record.kort = first_sentences(record.sammendrag, record.tldr);

  Logg& log = record.logg;
  log.kall = 1;
  // Both counts hold what cleanup dropped; repeated points and removed claims have fields of their
  // own, while rejected open questions are counted in none.
  log.fjernet = context.dropped;
  log.sky_fjernet = context.dropped;
  log.dobbel = dobbel;
  log.paastand = checked.removed_claims;
  log.tema = record.seksjoner.size();
  log.apne = record.apne.size();
  log.sky_inn_tokens = answer->input_tokens;
  log.sky_ut_tokens = answer->output_tokens;
  log.prompt = std::string(short_prompt_fingerprint());
  log.total_s = timer.seconds();
  return record;
}

// Differs from the function above only in where the call comes from. The call object is made for
// this one meeting and lives until the record or error is ready.
base::Result<Referat, RemoteMinutesError> make_minutes_through_back_end(
    const kvisl::sky::SkyClient& client, SkyErrorSlot& slot, std::string meeting_id,
    const std::vector<TranscriptSegment>& segments, const Navneliste& names, const base::Clock& clock) {
  auto call = cloud_minutes_call(client, slot, std::move(meeting_id));
  return make_minutes_with_cloud_llm(*call, segments, names, clock);
}

}  // namespace kvisl::referat::sky
