/*
 * Sorts the main points into theme sections and writes a short summary of them, with at most one
 * model call for each step. The first step numbers the points in meeting order for the prompt,
 * reads the answer back through those numbers, then removes small talk and merges down to ten
 * sections. The second takes the caller's sections by reference and folds weak ones into a
 * neighbour before it builds its prompt, so summary and sections rest on the same grouping. A
 * failed or malformed answer reads as an empty one: no theme gives no sections, and the summary
 * prompt then lists the main points under one heading.
 */
#include "2_tools/referat/grouping.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "2_tools/referat/checks.hpp"
#include "2_tools/referat/filters.hpp"
#include "2_tools/referat/finish.hpp"
#include "2_tools/referat/guards.hpp"
#include "2_tools/referat/local_prompts.hpp"
#include "2_tools/referat/patterns.hpp"
#include "2_tools/referat/stems.hpp"
#include "2_tools/referat/summary_checks.hpp"
#include "base/unicode.hpp"

namespace kvisl::referat {

namespace {

// Accepts the empty value that counted_call returns on failure, so callers can look up a key
// without a check of their own.
const base::json::Value* member(const base::json::Value& answer, std::string_view key) {
  return answer.is_object() ? answer.find(key) : nullptr;
}

// A JSON integer n with 1 <= n <= m, as an index from 0.
std::optional<std::size_t> numbered(const base::json::Value* v, std::size_t m) {
  // Zero and negative numbers are turned away before the unsigned read and the subtraction. With m
  // = 5, a 5 gives index 4, while 0 and 6 give nothing.
  if (v == nullptr || !v->is_integer() || v->as_i64() < 1) return std::nullopt;
  if (v->is_integer() && v->as_u64() > m) return std::nullopt;
  return static_cast<std::size_t>(v->as_u64() - 1);
}

bool is_fixed_title(std::string_view title) { return title == kOtherTitle || title == kMainPointsTitle; }

bool is_small_talk(const Linje& l) { return small_talk_class(l.tekst) == TalkClass::small_talk; }
bool is_ordinary(const Linje& l) { return small_talk_class(l.tekst) == TalkClass::ordinary; }

std::vector<Punkt> main_points_in_meeting_order(const std::vector<Punkt>& points) {
  std::vector<Punkt> main;
  for (const Punkt& p : points)
    if (p.type == Typ::poeng) main.push_back(p);
  sort_in_meeting_order(main);
  return main;
}

struct Group {
  std::string theme;
  std::vector<std::size_t> members;  // main points, by index
};

void remove_small_talk(std::vector<Seksjon>& sections, Logg& log) {
  for (Seksjon& s : sections) {
    // One ordinary bullet lets a section keep its small talk in this pass. Without one it loses
    // all of it, and a bullet in neither class stays.
    if (std::any_of(s.punkter.begin(), s.punkter.end(), is_ordinary)) continue;
    const auto before = s.punkter.size();
    std::erase_if(s.punkter, is_small_talk);
    log.prat += before - s.punkter.size();
  }
  // Also clears sections that arrived empty, as when every point of a group became an open
  // question.
  std::erase_if(sections, [](const Seksjon& s) { return s.punkter.empty(); });
  if (sections.empty()) return;
  auto& first = sections.front().punkter;
  // Small talk that opens the first section or closes the last goes even beside ordinary bullets.
  // After the pass above, a section that still holds small talk also holds an ordinary bullet, so
  // these two loops stop there and empty no section.
  while (first.size() > 1 && is_small_talk(first.front())) {
    first.erase(first.begin());
    ++log.prat;
  }
  auto& last = sections.back().punkter;
  while (last.size() > 1 && is_small_talk(last.back())) {
    last.pop_back();
    ++log.prat;
  }
}

// A section with nothing of substance, or with one thin ordinary bullet.
bool weak_section(const Seksjon& s, bool& for_no_ordinary) {
  // Set before any return, because the caller picks the merge rule from it. An empty section has
  // no ordinary bullet and returns here as weak, so front() below has a bullet to read.
  for_no_ordinary = !std::any_of(s.punkter.begin(), s.punkter.end(), is_ordinary);
  if (for_no_ordinary) return true;
  if (s.punkter.size() != 1) return false;
  const std::string& t = s.punkter.front().tekst;
  // A lone bullet carries its section if it has a number or date, a name, a decision or something
  // unresolved, or at least seven stems. Six stems and none of these is weak.
  return !s1_number_or_date(t) && !s1_mid_sentence_name(t) && !is_decision_statement(t) &&
         !matches(Pattern::unresolved, t) && stem_set(t).size() < 7;
}

void add_list_block(std::vector<std::string>& lines, std::string_view heading, const std::vector<std::string>& items) {
  lines.emplace_back();
  // An empty list becomes a line such as «Oppgaver: ingen», so the prompt says outright that there
  // are none.
  if (items.empty()) {
    lines.push_back(fmt::format("{}: ingen", heading));
    return;
  }
  lines.push_back(fmt::format("{} ({}):", heading, items.size()));
  for (const std::string& item : items) lines.push_back(fmt::format("- {}", item));
}

}  // namespace

// The pointer reaches into the answer, so the answer must outlive it.
const base::json::Array* array_member(const base::json::Value& answer, std::string_view key) {
  const base::json::Value* v = member(answer, key);
  return v != nullptr && v->is_array() ? &v->as_array() : nullptr;
}

base::json::Value counted_call(const LocalModelContext& context, std::string_view system, std::string_view user,
                               std::string_view schema, std::uint32_t max_tokens, Logg& log) {
  // Counted before the call, so `kall` includes failures: three calls of which one fails give
  // `kall` 3 and `kall_feil` 1.
  ++log.kall;
  auto answer = sidecar_chat_raw_json(context, system, user, schema, max_tokens);
  if (!answer) {
    ++log.kall_feil;
    return base::json::Value();
  }
  return std::move(*answer);
}

Merge merge_into_neighbour(std::vector<Seksjon>& sections, std::size_t i, MergeRule rule) {
  if (i >= sections.size()) return Merge::none;
  // The neighbours are scored while section i still has its bullets, so this must come before they
  // are moved out.
  const SectionNeighbours n = section_neighbours(sections, i);
  if (!n.has_previous && !n.has_next) return Merge::none;
  bool into_previous = false;
  if (n.has_previous) {
    switch (rule) {
      case MergeRule::by_score:
        into_previous = !n.has_next || n.previous_ratio >= n.next_ratio;
        break;
      case MergeRule::no_ordinary:
        into_previous = true;
        break;
      case MergeRule::single_bullet: {
        const double larger = std::max(n.previous_ratio, n.has_next ? n.next_ratio : 0.0);
        // With ratios 0.1 before and 0.15 after, both are under 0.2 and the previous section wins
        // although the next is closer. With 0.1 and 0.25 the next wins; with 0.3 and 0.25 the
        // previous does.
        into_previous = !n.has_next || (n.previous_ratio < 0.2 && n.next_ratio < 0.2) ||
                        (larger >= 0.2 && n.previous_ratio >= n.next_ratio);
        break;
      }
    }
  }
  // Appending to the previous section or inserting at the front of the next keeps the bullets in
  // their running order. The neighbour keeps its title and the title of section i is lost.
  std::vector<Linje> moved = std::move(sections[i].punkter);
  if (into_previous) {
    auto& into = sections[i - 1].punkter;
    into.insert(into.end(), std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
  } else {
    auto& into = sections[i + 1].punkter;
    into.insert(into.begin(), std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
  }
  sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(i));
  return into_previous ? Merge::into_previous : Merge::into_next;
}

MatterGroups group_points_by_matter(const LocalModelContext& context, std::string_view names_text,
                                    const std::vector<Punkt>& points, Logg& log, const RunTimer& timer) {
  const base::Instant started = timer.now();
  const std::vector<Punkt> main = main_points_in_meeting_order(points);
  const std::size_t m = main.size();

  base::json::Value answer;
  // With one or two main points there is no call. The answer stays empty, the lookups below find
  // nothing, and both result lists come out empty.
  if (m >= 3) {
    std::string user = fmt::format("{}\n\nPunkter i møtets rekkefølge:\n", names_text);
    // These numbers are the sole link from the answer back to the points, so `main` must not be
    // reordered or filtered after this.
    for (std::size_t i = 0; i < m; ++i) {
      if (i > 0) user += '\n';
      user += fmt::format("{}. {}", i + 1, main[i].tekst);
    }
    const LocalPrompt& p = theme_prompt();
    answer = counted_call(context, p.system, user, p.schema, p.max_tokens, log);
  }

  // A point becomes an open question when the model lists it and q1_open_question also finds
  // unresolved wording in it. The model's word alone is not enough.
  std::vector<bool> open(m, false);
  if (const base::json::Array* a = array_member(answer, "apne_sporsmal"))
    for (const base::json::Value& e : *a)
      if (const auto n = numbered(&e, m)) open[*n] = q1_open_question(main[*n]);

  std::vector<std::optional<std::string>> theme(m);
  if (const base::json::Array* a = array_member(answer, "punkter")) {
    for (const base::json::Value& e : *a) {
      if (!e.is_object()) continue;
      const auto n = numbered(e.find("nr"), m);
      const base::json::Value* tema = e.find("tema");
      if (!n || tema == nullptr || !tema->is_string()) continue;
      // If a number comes twice the last entry counts, even when theme_name gives nothing for it,
      // which clears the earlier theme.
      theme[*n] = theme_name(tema->as_string());
    }
  }
  const auto any_theme = [&] { return std::any_of(theme.begin(), theme.end(), [](const auto& t) { return t.has_value(); }); };
  // The second answer form gives a title and the first point of each matter. It is read only when
  // the first form gave no theme.
  if (!any_theme()) {
    if (const base::json::Array* a = array_member(answer, "saker")) {
      std::optional<std::size_t> last;
      for (const base::json::Value& e : *a) {
        if (!e.is_object()) continue;
        const auto f = numbered(e.find("forste"), m);
        const base::json::Value* title = e.find("tittel");
        if (!f || title == nullptr || !title->is_string()) continue;
        auto name = theme_name(title->as_string());
        // Starts must rise strictly: with `forste` 1, 4, 3, 7 the 3 is skipped and themes begin at
        // points 1, 4 and 7.
        if (!name || (last && *f <= *last)) continue;
        theme[*f] = std::move(name);
        last = f;
      }
    }
  }

  std::vector<Group> groups;
  if (any_theme()) {
    // Points before the first themed one take its theme, and later unthemed points take the one
    // before them. With five points, A at 2 and B at 4, points 1 to 3 go to A and 4 and 5 to B.
    std::string current = *std::find_if(theme.begin(), theme.end(), [](const auto& t) { return t.has_value(); })->operator->();
    for (std::size_t i = 0; i < m; ++i) {
      if (theme[i]) current = *theme[i];
      // Compared with the latest group alone, so a theme that returns later opens a new group and
      // the meeting order holds. Case is ignored, and the first spelling becomes the title.
      if (!groups.empty() && base::unicode::to_lower(groups.back().theme) == base::unicode::to_lower(current))
        groups.back().members.push_back(i);
      else
        groups.push_back({current, {i}});
    }
    // A lone point between two groups of one theme joins them.
    for (std::size_t i = 1; i + 1 < groups.size();) {
      if (groups[i].members.size() == 1 &&
          base::unicode::to_lower(groups[i - 1].theme) == base::unicode::to_lower(groups[i + 1].theme)) {
        // The lone point's own theme is dropped and the indices stay ascending. Single points
        // themed A, B, A, C, A first become A with three points, then C, A, and at last one group
        // A with five.
        auto& into = groups[i - 1].members;
        into.insert(into.end(), groups[i].members.begin(), groups[i].members.end());
        into.insert(into.end(), groups[i + 1].members.begin(), groups[i + 1].members.end());
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(i), groups.begin() + static_cast<std::ptrdiff_t>(i + 2));
        i = std::max<std::size_t>(i - 1, 1);
      } else {
        ++i;
      }
    }
  }

  MatterGroups out;
  for (const Group& g : groups) {
    Seksjon s{g.theme, {}};
    for (const std::size_t i : g.members)
      if (!open[i]) s.punkter.push_back(point_to_line(main[i], false));
    out.sections.push_back(std::move(s));
  }
  // Runs over the points and not the groups, so open questions come out even when no theme was
  // usable.
  for (std::size_t i = 0; i < m; ++i)
    if (open[i]) out.open_questions.push_back(point_to_line(main[i], false));

  // Has to run before the limit below, so that empty sections do not count toward the ten.
  remove_small_talk(out.sections, log);

  // Each round removes one section, so twelve sections take two rounds. The ratios are worked out
  // anew each time, after the last merge has changed the neighbours.
  while (out.sections.size() >= 11) {
    std::size_t s = 0;
    while (s < out.sections.size() && is_fixed_title(out.sections[s].tittel)) ++s;
    if (s == out.sections.size()) s = 0;
    std::optional<std::size_t> fewest;
    for (std::size_t i = s; i < out.sections.size(); ++i) {
      if (is_fixed_title(out.sections[i].tittel)) continue;
      // On a tie the earliest section is merged. Sections with a fixed title are passed over, and
      // one is chosen only if there is no other kind.
      if (!fewest || out.sections[i].punkter.size() < out.sections[*fewest].punkter.size()) fewest = i;
    }
    merge_into_neighbour(out.sections, fewest.value_or(s), MergeRule::by_score);
    ++log.tema_flettet;
  }
  log.tema_s = timer.seconds_since(started);
  return out;
}

std::string write_local_summary(const LocalModelContext& context, std::string_view names_text,
                                const std::vector<Punkt>& points, std::vector<Seksjon>& sections,
                                const std::vector<Linje>& open_questions, Logg& log, const RunTimer& timer) {
  const base::Instant started = timer.now();
  for (std::size_t i = 0; i < sections.size();) {
    bool no_ordinary = false;
    // A section with a fixed title is not merged away, though a neighbour can be merged into it.
    // The last remaining section stays however thin it is.
    const bool may_merge = sections.size() > 1 && !is_fixed_title(sections[i].tittel);
    if (!may_merge || !weak_section(sections[i], no_ordinary)) {
      ++i;
      continue;
    }
    const Merge merged = merge_into_neighbour(sections, i, no_ordinary ? MergeRule::no_ordinary : MergeRule::single_bullet);
    ++log.tema_flettet;
    // Into the previous one: look at that again; into the next: the merged one now stands at i.
    if (merged == Merge::into_previous) i = i > 0 ? i - 1 : 0;
  }

  std::vector<std::string> decisions, tasks, open_texts;
  for (const Punkt& p : points) {
    if (p.type == Typ::beslutning) decisions.push_back(p.tekst);
    if (p.type == Typ::oppgave) tasks.push_back(p.hvem.empty() ? p.tekst : fmt::format("{}: {}", p.hvem, p.tekst));
  }
  for (const Linje& l : open_questions) open_texts.push_back(l.tekst);

  std::string raw;
  if (!points.empty()) {
    std::vector<std::string> lines = {std::string(names_text), "", "Saker:"};
    // Without themes the main points come straight from the working list, including those that
    // also stand under the open questions.
    if (sections.empty()) {
      lines.push_back(fmt::format("{}:", kMainPointsTitle));
      for (const Punkt& p : main_points_in_meeting_order(points)) lines.push_back(fmt::format("- {}", p.tekst));
    }
    for (const Seksjon& s : sections) {
      lines.push_back(fmt::format("{}:", s.tittel));
      for (const Linje& l : s.punkter) lines.push_back(fmt::format("- {}", l.tekst));
    }
    add_list_block(lines, "Beslutninger", decisions);
    add_list_block(lines, "Oppgaver", tasks);
    if (!open_texts.empty()) add_list_block(lines, "Åpne spørsmål", open_texts);
    std::string user;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) user += '\n';
      user += lines[i];
    }
    const LocalPrompt& p = summary_prompt();
    const base::json::Value answer = counted_call(context, p.system, user, p.schema, p.max_tokens, log);
    if (const base::json::Value* s = member(answer, "sammendrag"); s != nullptr && s->is_string()) raw = s->as_string();
  }

  std::string evidence;
  const auto add_evidence = [&](std::string_view piece) {
    if (!evidence.empty()) evidence += ' ';
    evidence += piece;
  };
  // The numbers in the summary are held against the points' texts and quotes and the section
  // titles left after merging. The names text is in the prompt but is not evidence.
  for (const Punkt& p : points) add_evidence(fmt::format("{} {}", p.tekst, p.sitat));
  for (const Seksjon& s : sections) add_evidence(s.tittel);
  std::vector<std::string> task_claims;
  for (const Punkt& p : points)
    if (p.type == Typ::oppgave) task_claims.push_back(fmt::format("{} {}", p.hvem, p.tekst));
  // The number check runs first and the claim check sees what it left. Both also run on the empty
  // text that a failed call leaves.
  CheckedClaims checked = check_summary_claims(check_summary_numbers(raw, evidence), decisions, task_claims);
  log.paastand += checked.removed;
  log.sammendrag_s = timer.seconds_since(started);
  log.total_s = timer.seconds();
  return std::move(checked.summary);
}

}  // namespace kvisl::referat
