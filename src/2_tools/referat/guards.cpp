/*
 * Tests what the model wrote against quotes and nearby transcript text, by pattern matches and by
 * comparing words and participant names. The functions hand back verdicts, flags or proposed texts
 * and change no point, so applying the result is up to the caller. Decisions from a block are
 * judged against a list of earlier ones and their windows, so that list must be filled first. For
 * corrections, c1_correction_flags finds what is wrong, c2_corrections reads the rewrites, and
 * c2_rewrite_stands puts a rewrite through the c1 test again. Mentions refer to participants by
 * index, valid for the exact span they were found in.
 */
#include "2_tools/referat/guards.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "base/regex.hpp"
#include "2_tools/referat/checks.hpp"
#include "2_tools/referat/likeness.hpp"
#include "2_tools/referat/patterns.hpp"
#include "2_tools/referat/quote_check.hpp"
#include "2_tools/referat/stems.hpp"
#include "base/unicode.hpp"

namespace kvisl::referat {

namespace {

// The limit is inclusive: an overlap of exactly one half already counts as the same quote.
constexpr double kRepeatedQuote = 0.5;

// The space keeps the last word of one text and the first of the next apart when the result is
// matched or split into words.
std::string joined(std::string_view a, std::string_view b) {
  std::string out(a);
  out += ' ';
  out += b;
  return out;
}

// The smaller number is taken from the larger because the type is unsigned. Segments 4 and 5 are
// near, 4 and 6 are not, and a point without a segment is near nothing.
bool segments_near(const Punkt& a, const Punkt& b) {
  if (!a.source_segment || !b.source_segment) return false;
  const std::size_t x = *a.source_segment;
  const std::size_t y = *b.source_segment;
  return (x > y ? x - y : y - x) <= 1;
}

// No words means no match, so an owner or deadline that cleans down to nothing is emptied by the
// callers.
bool any_word_in(const std::vector<std::string>& words, const auto& is_in) {
  return std::any_of(words.begin(), words.end(), is_in);
}

}  // namespace

bool d1_opens_decision_window(std::string_view segment_text) { return matches(Pattern::decision_cue, segment_text); }

// Judged on the quote and its context, not on the decision's own text, so the model's wording
// cannot carry it. Unlike a block decision, one that fails here is dropped and not retyped.
Verdict d2_window_decision(const Punkt& decision, std::string_view context1) {
  if (decision.sitat_status == QuoteStatus::ikke_funnet) return Verdict::dropped;
  return is_decision_statement(joined(decision.sitat, context1)) ? Verdict::kept : Verdict::dropped;
}

// The first window in the list that reaches the segment wins. With windows 2 to 3 and 5 to 6,
// segment 4 lies within reach of both and gets the first listed. A window at segment 0 reaches 0
// and 1, and the test on `first` keeps the subtraction from wrapping.
std::optional<DecisionWindow> window_of(std::optional<std::size_t> segment, const std::vector<DecisionWindow>& windows) {
  if (!segment) return std::nullopt;
  for (const DecisionWindow& w : windows) {
    // A window reaches one segment past each of its ends.
    const std::size_t low = w.first > 0 ? w.first - 1 : 0;
    if (low <= *segment && *segment <= w.last + 1) return w;
  }
  return std::nullopt;
}

Verdict d3_block_decision(const Punkt& decision, const std::vector<DecisionWindow>& windows,
                          const std::vector<Punkt>& decisions, std::string_view context1) {
  const std::optional<DecisionWindow> window = window_of(decision.source_segment, windows);
  if (!window) return Verdict::retyped;
  const std::vector<std::string> quote = cleaned_words(decision.sitat);
  // Repeats are looked for before the wording is tested, so a second telling of a known decision
  // is dropped and does not come back as another type. Only decisions from the same window are
  // compared.
  for (const Punkt& other : decisions) {
    if (other.decision_window != window) continue;
    const bool same_segment = decision.source_segment && other.source_segment == decision.source_segment;
    if (same_segment || word_overlap(quote, cleaned_words(other.sitat)) >= kRepeatedQuote) return Verdict::dropped;
  }
  return is_decision_statement(joined(decision.sitat, context1)) ? Verdict::kept : Verdict::retyped;
}

// The model's text can help make a task a reported assignment, but only the quote can show that it
// was requested and so lift that.
bool t1_reported_assignment(const Punkt& task) {
  return matches(Pattern::reported_assignment, joined(task.sitat, task.tekst)) &&
         !matches(Pattern::requested, task.sitat);
}

bool t2_procedure(const Punkt& task) { return matches(Pattern::procedure_talk, task.sitat); }

// A commitment cue must stand in the quote, while a decision marker may also come from the task's
// text.
bool t3_commitment(const Punkt& task) {
  return matches(Pattern::commitment_cue, task.sitat) || matches(Pattern::decision_marker, joined(task.sitat, task.tekst));
}

// The order decides mixed cases: a reported assignment is retyped even if it also sounds like
// procedure or a commitment, and procedure talk is dropped even if it holds a commitment.
Verdict block_task(const Punkt& task) {
  if (t1_reported_assignment(task)) return Verdict::retyped;
  if (t2_procedure(task)) return Verdict::dropped;
  return t3_commitment(task) ? Verdict::kept : Verdict::retyped;
}

// A role word empties the owner whatever the quote says. An owner that matches no participant is
// left alone, and of several named participants one covered by the quote is enough to keep the
// field.
bool h1_owner_emptied(const Punkt& main_point, std::span<const ParticipantEntry> entries) {
  if (main_point.hvem.empty()) return false;
  if (matches(Pattern::role_word, main_point.hvem)) return true;
  const std::vector<Mention> named = mentioned_participants(main_point.hvem, entries);
  if (named.empty()) return false;
  const std::vector<std::string> quote = cleaned_words(main_point.sitat);
  return std::none_of(named.begin(), named.end(), [&](const Mention& m) { return is_covered(entries[m.entry], quote); });
}

CorrectionFlags c1_correction_flags(const Punkt& point, std::span<const ParticipantEntry> entries,
                                    std::string_view context4) {
  CorrectionFlags flags;
  const std::vector<std::string> words = cleaned_words(context4);
  for (const Mention& m : mentioned_participants(joined(point.tekst, point.hvem), entries)) {
    if (is_covered(entries[m.entry], words)) continue;
    // The joined text does not tell which field names the participant, so each field is searched
    // again for this one entry. Mentions found this way index the one-entry span, not `entries`.
    const std::span<const ParticipantEntry> one = entries.subspan(m.entry, 1);
    if (!mentioned_participants(point.hvem, one).empty()) flags.empty_owner = true;
    std::vector<Mention> in_text = mentioned_participants(point.tekst, one);
    if (in_text.empty()) continue;
    std::vector<std::string>& named = in_text.front().words;
    // Sorting comes first because std::unique removes only neighbouring repeats. The words Marit,
    // Sandvik, Marit give «navn uten dekning: Marit Sandvik».
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    std::string error = "navn uten dekning: ";
    for (std::size_t i = 0; i < named.size(); ++i) error += (i > 0 ? " " : "") + named[i];
    flags.errors.push_back(std::move(error));
  }
  // Looks at the text alone; the owner field is not tested for first person.
  if (matches(Pattern::first_person, point.tekst)) flags.errors.emplace_back("førsteperson");
  return flags;
}

std::vector<std::optional<std::string>> c2_corrections(
    const std::vector<std::string>& texts, const std::vector<bool>& flagged, const base::json::Value& answer,
    const std::function<bool(std::size_t, const std::string&)>& stands) {
  // One slot for each text, in the same order; an empty slot means the text stays as it was.
  std::vector<std::optional<std::string>> out(texts.size());
  const base::json::Value* items = answer.is_object() ? answer.find("punkter") : nullptr;
  if (!items || !items->is_array()) return out;
  for (const base::json::Value& item : items->as_array()) {
    if (!item.is_object()) continue;
    const base::json::Value* nr = item.find("nr");
    const base::json::Value* tekst = item.find("tekst");
    if (!nr || nr->kind() != base::json::Value::Kind::UInt || !tekst || !tekst->is_string()) continue;
    const std::uint64_t n = nr->as_u64();
    // Numbers in the answer count from 1, so 2 fills out[1]. A rewrite of a text that was not
    // flagged is ignored, as is a number beyond either list.
    if (n < 1 || n > texts.size() || n > flagged.size() || !flagged[n - 1]) continue;
    const std::string& next = tekst->as_string();
    if (is_blank_text(next)) continue;
    // If a number comes twice, the later rewrite is measured against the one already accepted and
    // then replaces it. Once a short rewrite is in, a long one can no longer follow, even if the
    // original was long.
    const std::string& current = out[n - 1] ? *out[n - 1] : texts[n - 1];
    // A rewrite must not turn a short statement into a paragraph.
    if (looks_like_prose(next) && !looks_like_prose(current)) continue;
    // The callback gets the index from 0, not the number in the answer. An empty callback lets
    // every rewrite through.
    if (stands && !stands(n - 1, next)) continue;
    out[n - 1] = next;
  }
  return out;
}

bool c2_rewrite_stands(const Punkt& point, std::string_view rewrite, std::span<const ParticipantEntry> entries,
                       std::string_view context4) {
  // A rewrite is one more answer of the model: it meets what the point met before its flag, and it
  // must not deny what the quote says, or affirm what it denies, where the old text did not.
  Punkt rewritten = point;
  // The owner comes along in the copy, so the c1 test judges it together with the new text.
  rewritten.tekst = std::string(rewrite);
  if (c1_correction_flags(rewritten, entries, context4).flagged()) return false;
  return f5_negation_flags(rewrite, point.sitat).empty() || !f5_negation_flags(point.tekst, point.sitat).empty();
}

std::optional<std::string> c3_without_reported_speech(std::string_view tekst, std::span<const ParticipantEntry> entries,
                                                      std::string_view context4) {
  const std::vector<std::string> words = cleaned_words(context4);
  const std::vector<Mention> named = mentioned_participants(tekst, entries);
  const bool unsupported =
      std::any_of(named.begin(), named.end(), [&](const Mention& m) { return !is_covered(entries[m.entry], words); });
  // The phrase is cut only when the text names a participant the context does not cover; otherwise
  // reported speech stays.
  if (!unsupported) return std::nullopt;
  const std::optional<base::Match> said = pattern(Pattern::reported_speech).find(tekst);
  if (!said) return std::nullopt;
  // Joins what stands before and after the first match. If the match is «Kari sa at » in «Kari sa
  // at møtet flyttes», what is left is «møtet flyttes», which then gets its capital.
  const std::string rest = std::string(tekst.substr(0, said->start)) + std::string(tekst.substr(said->end));
  // Nothing left, or nothing cut because the match was empty, gives no correction.
  if (is_blank_text(rest) || rest == tekst) return std::nullopt;
  return upper_first(rest);
}

// One word of the owner found among the known words or in the context is enough to keep the whole
// field. An owner that is already empty returns false, as there is nothing to empty.
bool f2_owner_emptied(std::string_view hvem, const WordSet& known, std::string_view context2) {
  if (hvem.empty()) return false;
  const std::vector<std::string> context = cleaned_words(context2);
  return !any_word_in(cleaned_words(hvem), [&](const std::string& w) {
    return known.count(w) > 0 || std::find(context.begin(), context.end(), w) != context.end();
  });
}

// Works as for the owner but without a list of known words: some word of the deadline has to occur
// in the quote or its context.
bool f3_deadline_emptied(std::string_view frist, std::string_view sitat, std::string_view context1) {
  if (frist.empty()) return false;
  const std::vector<std::string> reference = cleaned_words(joined(sitat, context1));
  return !any_word_in(cleaned_words(frist), [&](const std::string& w) {
    return std::find(reference.begin(), reference.end(), w) != reference.end();
  });
}

std::vector<std::string> f4_number_flags(std::string_view tekst, std::string_view sitat, std::string_view context1) {
  return numbers_missing_from(tekst, joined(sitat, context1));
}

// Compared with the quote alone, unlike numbers and names, so a negation in the surrounding
// context does not count.
std::vector<std::string> f5_negation_flags(std::string_view tekst, std::string_view sitat) {
  return negations_unlike(tekst, sitat);
}

std::vector<std::string> f6_name_flags(const Punkt& point, std::string_view context1,
                                       std::span<const ParticipantEntry> entries) {
  // Whole names compared: «Marit Sandvik» is not borne out by a quote that says «Marit Solberg».
  std::vector<bool> in_reference(entries.size(), false);
  for (const NamedWord& w : named_words(joined(point.sitat, context1), entries))
    for (std::size_t e : w.entries) in_reference[e] = true;
  // The participants a text names by name, in the order it first names them.
  const auto order = [&](const std::vector<NamedWord>& words) {
    // A plain list with a search keeps the order of first mention, which the comparison below
    // depends on.
    std::vector<std::size_t> out;
    for (const NamedWord& w : words)
      for (std::size_t e : w.entries)
        if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
    return out;
  };
  const std::vector<NamedWord> text_words = named_words(point.tekst, entries);
  // The same people in another order have swapped roles («Kari ga ordet til Liv» for «Liv ga ordet
  // til Kari»).
  const std::vector<std::size_t> in_text = order(text_words);
  const std::vector<std::size_t> in_quote = order(named_words(point.sitat, entries));
  // The order is compared with the quote alone, without its context. Text Liv, Kari against quote
  // Kari, Liv is a swap, but against Kari, Liv and a third person it is not, since the people
  // differ.
  const bool swapped = in_text.size() >= 2 && in_text != in_quote &&
                       std::is_permutation(in_text.begin(), in_text.end(), in_quote.begin(), in_quote.end());
  std::vector<std::string> flags;
  // The point's text and its owner are both the model's: each names only whom the quote bears out.
  for (const bool owner : {false, true}) {
    for (const NamedWord& w : owner ? named_words(point.hvem, entries) : text_words) {
      if (w.entries.empty()) continue;
      // After a swap every participant named in the text is flagged, though each occurs in the
      // quote. The owner is exempt from that. A word that fits several participants passes if one
      // of them is in the reference.
      const bool borne_out = std::any_of(w.entries.begin(), w.entries.end(),
                                         [&](std::size_t e) { return in_reference[e] && (owner || !swapped); });
      if (!borne_out) flags.push_back("sjekk navnet: " + w.written);
    }
  }
  std::sort(flags.begin(), flags.end());
  // A name flagged in both text and owner gives one flag.
  flags.erase(std::unique(flags.begin(), flags.end()), flags.end());
  return flags;
}

std::vector<bool> r1_repeated_tasks(const std::vector<Punkt>& tasks) {
  std::vector<bool> dropped(tasks.size(), false);
  for (std::size_t a = 0; a < tasks.size(); ++a) {
    // The inner loop ends as soon as task a is dropped, so a dropped task cannot push out others.
    for (std::size_t b = a + 1; b < tasks.size() && !dropped[a]; ++b) {
      if (dropped[b] || !segments_near(tasks[a], tasks[b])) continue;
      if (!near_duplicate_text(tasks[a].tekst, tasks[b].tekst)) continue;
      const Punkt& x = tasks[a];
      const Punkt& y = tasks[b];
      bool keep_b;
      // A task with an owner beats one without, then one with a deadline beats one without, then
      // the longer text wins. Five words with an owner beat twelve without; on a full tie the
      // earlier task stays.
      if (x.hvem.empty() != y.hvem.empty()) {
        keep_b = !y.hvem.empty();
      } else if (x.frist.empty() != y.frist.empty()) {
        keep_b = !y.frist.empty();
      } else {
        keep_b = base::unicode::count_words(y.tekst) > base::unicode::count_words(x.tekst);
      }
      dropped[keep_b ? a : b] = true;
    }
  }
  return dropped;
}

bool r2_repeats_item(const Punkt& main_point, const std::vector<Punkt>& decisions_and_tasks) {
  // The item's owner is put before its text, since a main point about the same matter tends to
  // name the person in the sentence itself.
  for (const Punkt& item : decisions_and_tasks)
    if (segments_near(main_point, item) && near_duplicate_text(main_point.tekst, joined(item.hvem, item.tekst)))
      return true;
  // This second pass covers tasks alone and does not ask that the segments be near.
  for (const Punkt& item : decisions_and_tasks)
    if (item.type == Typ::oppgave && same_point(main_point, item)) return true;
  return false;
}

// Unresolved wording in either the text or the quote is enough. The grouping step uses this to
// confirm the questions the model picked.
bool q1_open_question(const Punkt& main_point) {
  return matches(Pattern::unresolved, joined(main_point.tekst, main_point.sitat));
}

// A hit here or in the name test below keeps a section with one short bullet from counting as weak
// in the summary step.
bool s1_number_or_date(std::string_view tekst) { return matches(Pattern::number_or_date_word, tekst); }

bool s1_mid_sentence_name(std::string_view tekst) { return matches(Pattern::mid_sentence_name, tekst); }

}  // namespace kvisl::referat
