/*
 * Turns a transcript into a minutes record by alternating model calls with fixed rules. Points
 * proposed per block and decisions proposed per window are sorted into three typed lists, thinned,
 * and joined into one working list that later steps change in place. Flagged texts go back to the
 * model once; then owners, deadlines and flags are settled, main points may be promoted to tasks,
 * and repeats fall away before grouping and summary. MinutesRun carries the shared inputs and the
 * log through the steps. The order in make_minutes matters, since later steps judge the texts,
 * owners and types that earlier ones leave.
 */
#include "2_tools/referat/local_minutes.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "2_tools/referat/checks.hpp"
#include "2_tools/referat/finish.hpp"
#include "2_tools/referat/grouping.hpp"
#include "2_tools/referat/guards.hpp"
#include "2_tools/referat/likeness.hpp"
#include "2_tools/referat/local_prompts.hpp"
#include "2_tools/referat/participants.hpp"
#include "2_tools/referat/promotion.hpp"
#include "2_tools/referat/quote_check.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"
#include "base/unicode.hpp"

namespace kvisl::referat {

namespace {

// A block closes with the segment that brings it to this count, so it may run over by part of that
// segment.
constexpr std::size_t kBlockWords = 1400;

int type_rank(Typ t) { return t == Typ::beslutning ? 0 : t == Typ::oppgave ? 1 : 2; }

// Decisions and tasks by source segment, those without one after; main points keep their order.
bool list_order(const Punkt& a, const Punkt& b) {
  if (type_rank(a.type) != type_rank(b.type)) return type_rank(a.type) < type_rank(b.type);
  // Two main points compare as equal both ways, so their order holds only under a stable sort.
  if (a.type == Typ::poeng) return false;
  if (!a.source_segment) return false;
  if (!b.source_segment) return true;
  return *a.source_segment < *b.source_segment;
}

// The correction list: one six-line object per flagged point, in brackets.
std::string correction_list(const std::vector<Punkt>& points, const std::vector<CorrectionFlags>& flags,
                            const std::vector<TranscriptSegment>& segments) {
  std::string entries;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!flags[i].flagged()) continue;
    std::string feil;
    for (const std::string& e : flags[i].errors) feil += (feil.empty() ? "" : "; ") + e;
    if (!entries.empty()) entries += ",\n";
    // The number is the 1-based place in the whole working list, not among the flagged: if the
    // second and fifth points are flagged, the entries carry 2 and 5.
    entries += fmt::format("{{\n\"nr\": {},\n\"tekst\": {},\n\"feil\": {},\n\"utdrag\": {}\n}}", i + 1,
                           base::json::quote(points[i].tekst), base::json::quote(feil),
                           base::json::quote(context_window(segments, points[i].source_segment, 2)));
  }
  return "[\n" + entries + "\n]";
}

// An element of a model's list that can be a point: an object with a text and a quote, neither
// blank. Anything else would be stored as a blank point under an unsure mark.
bool is_point_item(const base::json::Value& item) {
  if (!item.is_object()) return false;
  const auto filled = [&](std::string_view key) {
    const base::json::Value* v = item.find(key);
    return v && v->is_string() && !is_blank_text(v->as_string());
  };
  return filled("tekst") && filled("sitat");
}

// Leaves out sections titled kOtherTitle or kMainPointsTitle. Titles A, B and C are listed as «A»,
// «B» og «C»; with no title left the result is empty.
std::string topics_sentence(const std::vector<Seksjon>& sections) {
  std::vector<std::string> titles;
  for (const Seksjon& s : sections)
    if (s.tittel != kOtherTitle && s.tittel != kMainPointsTitle) titles.push_back(fmt::format("«{}»", s.tittel));
  if (titles.empty()) return {};
  if (titles.size() == 1) return fmt::format("Møtet tok opp {}.", titles.front());
  std::string head;
  for (std::size_t i = 0; i + 1 < titles.size(); ++i) head += (i > 0 ? ", " : "") + titles[i];
  return fmt::format("Møtet tok opp {} og {}.", head, titles.back());
}

}  // namespace

std::string segment_lines_text(const std::vector<TranscriptSegment>& segments, const std::vector<std::size_t>& indices) {
  std::string out;
  for (std::size_t k = 0; k < indices.size(); ++k) {
    if (k > 0) out += '\n';
    out += segments[indices[k]].line;
  }
  return out;
}

// With four segments of 500 words, 0 to 2 reach 1500 and form a block, 1 and 2 are carried with
// their 1000 words, and segment 3 closes the next block as 1, 2, 3.
std::vector<std::vector<std::size_t>> minutes_blocks(const std::vector<TranscriptSegment>& segments) {
  std::vector<std::vector<std::size_t>> blocks;
  std::vector<std::size_t> current;
  std::vector<std::size_t> carried;
  std::size_t total = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    current.push_back(i);
    total += base::unicode::count_words(segments[i].text);
    if (total < kBlockWords) continue;
    blocks.push_back(current);
    // A block of one long segment carries that segment alone. The carried words are recounted
    // below and use up part of the next block's room, but each pass still adds a new segment.
    carried.assign(current.size() >= 2 ? current.end() - 2 : current.begin(), current.end());
    current = carried;
    total = 0;
    for (const std::size_t c : current) total += base::unicode::count_words(segments[c].text);
  }
  // A remainder that is just the carried overlap already stands in the last block and is left out.
  if (!current.empty() && !(!blocks.empty() && current == carried)) blocks.push_back(std::move(current));
  return blocks;
}

std::vector<DecisionWindow> decision_windows(const std::vector<TranscriptSegment>& segments) {
  std::vector<DecisionWindow> windows;
  const std::size_t n = segments.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!d1_opens_decision_window(segments[i].text)) continue;
    // Both ends are inclusive and clamped to the transcript: of 10 segments, a cue at 3 gives 1 to
    // 5 and one at 8 gives 6 to 9.
    const DecisionWindow w{i >= 2 ? i - 2 : 0, std::min(i + 2, n - 1)};
    // Cues come in ascending order, so looking at the last window is enough; 5 + 1 >= 6 joins
    // those two into 1 to 9.
    if (!windows.empty() && windows.back().last + 1 >= w.first)
      windows.back().last = std::max(windows.back().last, w.last);
    else
      windows.push_back(w);
  }
  return windows;
}

namespace {

// What every step of one run reads, and the log they all write.
struct MinutesRun {
  MinutesRun(const LocalModelContext& c, const std::vector<TranscriptSegment>& s, const Navneliste& n)
      : context(c),
        segments(s),
        names(n),
        timer(c.server ? *c.server->env.clock : base::system_clock()),
        index(index_transcript(s)),
        names_text(name_list_text(n)),
        known(known_words(n)),
        entries(participant_entries(n)) {}

  std::string context_of(const Punkt& p, std::size_t before) const {
    return context_window(segments, p.source_segment, before);
  }

  // The first three are references, so the caller's objects must outlive the run. The index,
  // names_text, known and entries are worked out from them once, not per step.
  const LocalModelContext& context;
  const std::vector<TranscriptSegment>& segments;
  const Navneliste& names;
  const RunTimer timer;
  Logg log;
  const TranscriptIndex index;
  const std::string names_text;
  const WordSet known;
  const std::vector<ParticipantEntry> entries;
};

// The three lists the points are sorted into before they become one.
struct TypedPoints {
  std::vector<Punkt> decisions, tasks, main;
};

std::vector<Punkt> block_points(MinutesRun& run) {
  const auto blocks = minutes_blocks(run.segments);
  run.log.blokker = blocks.size();
  std::vector<Punkt> map_points;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const std::string user = fmt::format("{}\n\nTranskripsjon (del {} av {}):\n\n{}", run.names_text, k + 1,
                                         blocks.size(), segment_lines_text(run.segments, blocks[k]));
    const LocalPrompt& p = block_prompt();
    const base::json::Value answer = counted_call(run.context, p.system, user, p.schema, p.max_tokens, run.log);
    // The type comes from the list an item stands in; a list the answer lacks is skipped.
    for (const auto& [key, type] : {std::pair{"beslutninger", Typ::beslutning}, std::pair{"oppgaver", Typ::oppgave},
                                    std::pair{"poeng", Typ::poeng}})
      if (const base::json::Array* items = array_member(answer, key))
        for (const base::json::Value& item : *items)
          if (is_point_item(item)) map_points.push_back(point_from_item(item, type, run.index));
  }
  run.log.map_punkter = map_points.size();
  return map_points;
}

std::vector<Punkt> window_decisions(MinutesRun& run, const std::vector<DecisionWindow>& windows) {
  std::vector<Punkt> decisions;
  for (const DecisionWindow& w : windows) {
    std::vector<std::size_t> lines;
    for (std::size_t i = w.first; i <= w.last; ++i) lines.push_back(i);
    const std::string user =
        fmt::format("{}\n\nUtdrag:\n\n{}", run.names_text, segment_lines_text(run.segments, lines));
    const LocalPrompt& p = decision_prompt();
    const base::json::Value answer = counted_call(run.context, p.system, user, p.schema, p.max_tokens, run.log);
    if (const base::json::Array* items = array_member(answer, "beslutninger")) {
      for (const base::json::Value& item : *items) {
        if (!is_point_item(item)) continue;
        Punkt d = point_from_item(item, Typ::beslutning, run.index);
        d.decision_window = w;
        if (d2_window_decision(d, run.context_of(d, 1)) == Verdict::kept)
          decisions.push_back(std::move(d));
        else
          ++run.log.fjernet;
      }
    }
  }
  return decisions;
}

// Each map point is kept, dropped or retyped as a main point, then goes to the list of its type.
void type_map_points(MinutesRun& run, std::vector<Punkt> map_points, const std::vector<DecisionWindow>& windows,
                     TypedPoints& typed) {
  for (Punkt& p : map_points) {
    Verdict v = Verdict::kept;
    // typed.decisions grows while this loop runs: it starts with the window decisions and gains
    // the block decisions kept so far, so a decision is judged against those before it.
    if (p.type == Typ::beslutning) v = d3_block_decision(p, windows, typed.decisions, run.context_of(p, 1));
    else if (p.type == Typ::oppgave) v = block_task(p);
    if (v == Verdict::dropped) {
      ++run.log.fjernet;
      continue;
    }
    if (v == Verdict::retyped) {
      p.type = Typ::poeng;
      ++run.log.omtypet;
    }
    (p.type == Typ::beslutning ? typed.decisions : p.type == Typ::oppgave ? typed.tasks : typed.main)
        .push_back(std::move(p));
  }
}

void drop_repeats_across_lists(MinutesRun& run, TypedPoints& typed) {
  // Decisions and tasks are thinned first, so a main point is measured against the survivors. What
  // these two calls drop is not added to fjernet.
  typed.decisions = drop_repeated_quotes(std::move(typed.decisions));
  typed.tasks = drop_repeated_quotes(std::move(typed.tasks));
  run.log.poeng_inn = typed.main.size();
  // Main points are checked against decisions and tasks, not against one another. The predicate
  // may count, since erase_if calls it once per element.
  std::erase_if(typed.main, [&](const Punkt& r) {
    const auto same = [&](const Punkt& o) { return same_point(r, o); };
    const bool repeat = std::any_of(typed.decisions.begin(), typed.decisions.end(), same) ||
                        std::any_of(typed.tasks.begin(), typed.tasks.end(), same);
    if (repeat) ++run.log.fjernet;
    return repeat;
  });
  run.log.poeng_ut = typed.main.size();
}

std::vector<Punkt> one_working_list(TypedPoints typed) {
  std::vector<Punkt> points;
  for (auto* list : {&typed.decisions, &typed.tasks, &typed.main})
    points.insert(points.end(), std::make_move_iterator(list->begin()), std::make_move_iterator(list->end()));
  return points;
}

// Runs both before the correction and after it, since a rewrite may itself read as prose.
void drop_prose(MinutesRun& run, std::vector<Punkt>& points) {
  std::erase_if(points, [&](const Punkt& p) {
    const bool prose = looks_like_prose(p.tekst);
    if (prose) ++run.log.fjernet;
    return prose;
  });
}

void empty_main_point_owners(MinutesRun& run, std::vector<Punkt>& points) {
  for (Punkt& p : points) {
    if (p.type != Typ::poeng || p.hvem.empty()) continue;
    if (h1_owner_emptied(p, run.entries)) {
      p.hvem.clear();
      ++run.log.hvem_tomt;
    }
  }
}

// The model rewrites the flagged points; a rewrite stands only where the checks let it.
void correct_flagged_points(MinutesRun& run, std::vector<Punkt>& points) {
  std::vector<CorrectionFlags> flags;
  for (Punkt& p : points) {
    // C1 sees the owner before it is emptied. From here flags[i] belongs to points[i], so no point
    // may be added, removed or moved until the function ends.
    flags.push_back(c1_correction_flags(p, run.entries, run.context_of(p, 4)));
    if (flags.back().empty_owner) p.hvem.clear();
  }
  if (std::none_of(flags.begin(), flags.end(), [](const CorrectionFlags& f) { return f.flagged(); })) return;
  const std::string user =
      fmt::format("{}\n\nPunkter:\n{}", run.names_text, correction_list(points, flags, run.segments));
  const LocalPrompt& p = correction_prompt();
  const base::json::Value answer = counted_call(run.context, p.system, user, p.schema, p.max_tokens, run.log);
  std::vector<std::string> texts;
  std::vector<bool> flagged;
  for (std::size_t i = 0; i < points.size(); ++i) {
    texts.push_back(points[i].tekst);
    flagged.push_back(flags[i].flagged());
  }
  // Texts are replaced after all rewrites are judged, as the check reads the old text from
  // points[i]. It uses the same four segments before the source as C1 did.
  const auto rewritten = c2_corrections(texts, flagged, answer, [&](std::size_t i, const std::string& next) {
    return c2_rewrite_stands(points[i], next, run.entries, run.context_of(points[i], 4));
  });
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!rewritten[i]) continue;
    points[i].tekst = *rewritten[i];
    ++run.log.omskrevet;
  }
  // Covers flagged points whether rewritten or not and works on the text as it now stands, so one
  // point can count twice in omskrevet.
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!flags[i].flagged()) continue;
    if (auto plain = c3_without_reported_speech(points[i].tekst, run.entries, run.context_of(points[i], 4))) {
      points[i].tekst = std::move(*plain);
      ++run.log.omskrevet;
    }
  }
}

void finish_each_point(MinutesRun& run, std::vector<Punkt>& points) {
  for (Punkt& p : points) {
    const std::string context1 = run.context_of(p, 1);
    p.sitat_status = quote_status(run.index.whole_text, p.sitat);
    // Emptied before F6 runs, so a removed owner raises no name flag.
    if (!p.hvem.empty() && f2_owner_emptied(p.hvem, run.known, run.context_of(p, 2))) {
      p.hvem.clear();
      ++run.log.hvem_tomt;
    }
    if (!p.frist.empty() && f3_deadline_emptied(p.frist, p.sitat, context1)) p.frist.clear();
    // F4 assigns and the next two append, so it has to come first; flags held before are replaced.
    p.flagg = f4_number_flags(p.tekst, p.sitat, context1);
    for (std::string& flag : f5_negation_flags(p.tekst, p.sitat)) p.flagg.push_back(std::move(flag));
    for (std::string& flag : f6_name_flags(p, context1, run.entries)) p.flagg.push_back(std::move(flag));
    if (p.source_segment && *p.source_segment < run.segments.size()) {
      p.kilde_segment = run.segments[*p.source_segment].sid;
      p.tid = line_tag(run.segments[*p.source_segment].line);
    }
  }
}

void promote_main_points(MinutesRun& run, std::vector<Punkt>& points) {
  std::string spoken;
  for (const TranscriptSegment& s : run.segments) spoken += (spoken.empty() ? "" : " ") + s.text;
  std::vector<Typ> before;
  // Promotion changes types in place, so the old ones are saved to count main points that became
  // tasks. The comparison relies on the list keeping its size and order.
  for (const Punkt& p : points) before.push_back(p.type);
  promote_points_to_tasks(points, run.segments, spoken, run.names.deltakere);
  for (std::size_t i = 0; i < points.size(); ++i)
    if (before[i] == Typ::poeng && points[i].type == Typ::oppgave) ++run.log.til_oppgave;
}

void drop_repeated_tasks(MinutesRun& run, std::vector<Punkt>& points) {
  std::vector<Punkt> list_tasks;
  // Holds the place in points of each task: with tasks at 2, 3 and 5, a verdict on k = 1 removes
  // points[3].
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < points.size(); ++i)
    if (points[i].type == Typ::oppgave) {
      list_tasks.push_back(points[i]);
      at.push_back(i);
    }
  const std::vector<bool> dropped = r1_repeated_tasks(list_tasks);
  std::vector<bool> gone(points.size(), false);
  for (std::size_t k = 0; k < at.size(); ++k)
    if (dropped[k]) {
      gone[at[k]] = true;
      ++run.log.dobbel;
    }
  std::vector<Punkt> kept;
  for (std::size_t i = 0; i < points.size(); ++i)
    if (!gone[i]) kept.push_back(std::move(points[i]));
  points = std::move(kept);
}

void drop_main_points_repeating_items(MinutesRun& run, std::vector<Punkt>& points) {
  // Copies, not pointers, since erase_if shifts the elements of points while r2_repeats_item still
  // reads the items.
  std::vector<Punkt> items;
  for (const Punkt& p : points)
    if (p.type != Typ::poeng) items.push_back(p);
  std::erase_if(points, [&](const Punkt& p) {
    const bool repeat = p.type == Typ::poeng && r2_repeats_item(p, items);
    if (repeat) ++run.log.dobbel;
    return repeat;
  });
}

Referat minutes_record(MinutesRun& run, std::vector<Punkt> points) {
  // Grouping and summary read the points, so both come before the loop below moves them out.
  MatterGroups groups = group_points_by_matter(run.context, run.names_text, points, run.log, run.timer);
  std::string summary = write_local_summary(run.context, run.names_text, points, groups.sections,
                                            groups.open_questions, run.log, run.timer);
  Referat record;
  record.sammendrag = std::move(summary);
  for (Punkt& p : points)
    (p.type == Typ::beslutning ? record.beslutninger : p.type == Typ::oppgave ? record.oppgaver : record.poeng)
        .push_back(std::move(p));
  // Copied after grouping and summary have written to the log; the counts set below go to the
  // record's copy and are taken from the finished lists.
  record.logg = run.log;
  record.motor = Motor::lokal;
  finish_minutes(record, std::move(groups.sections), std::move(groups.open_questions));
  if (record.kort.empty()) record.kort = topics_sentence(record.seksjoner);
  record.logg.tema = record.seksjoner.size();
  record.logg.apne = record.apne.size();
  return record;
}

}  // namespace

Referat make_minutes(const LocalModelContext& context, const std::vector<TranscriptSegment>& segments,
                     const Navneliste& names) {
  MinutesRun run(context, segments, names);

  std::vector<Punkt> map_points = block_points(run);
  run.log.map_s = run.timer.seconds();
  const base::Instant map_done = run.timer.now();

  const std::vector<DecisionWindow> windows = decision_windows(segments);
  run.log.vedtak_vinduer = windows.size();
  TypedPoints typed;
  // Window decisions come first because D3 compares block decisions with them.
  typed.decisions = window_decisions(run, windows);
  run.log.vedtak_s = run.timer.seconds_since(map_done);

  type_map_points(run, std::move(map_points), windows, typed);
  drop_repeats_across_lists(run, typed);
  std::vector<Punkt> points = one_working_list(std::move(typed));
  drop_prose(run, points);
  empty_main_point_owners(run, points);

  const base::Instant correction_start = run.timer.now();
  correct_flagged_points(run, points);
  drop_prose(run, points);
  run.log.omskriving_s = run.timer.seconds_since(correction_start);

  // Flags and quote status describe the final texts, so this follows the last rewrite.
  finish_each_point(run, points);
  promote_main_points(run, points);
  // Runs after promotion, so that a promoted point is compared as a task, and before the next
  // step, so that a dropped task takes no main point with it.
  drop_repeated_tasks(run, points);
  drop_main_points_repeating_items(run, points);
  // Promoted points may still stand among the main points; the sort moves them up to the tasks,
  // placed by source segment.
  std::stable_sort(points.begin(), points.end(), list_order);
  return minutes_record(run, std::move(points));
}

}  // namespace kvisl::referat
