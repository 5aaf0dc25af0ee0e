/*
 * Turns a dictated text into its polished form with the help of a language model, and hands back
 * the dictation with a label for the reason when a step fails or runs late. polish_whole_text
 * drives it: it waits for the second hearing, asks the model under the sidecar's request lock, and
 * lets the guards decide what stands of the answer. One deadline on a monotonic clock spans the
 * whole path, so a slow stage leaves less for the next. The guards run a salvage pass, repeat it
 * with what the hearing backs or contradicts, judge the sentence marks and last mend full stops
 * after conjunctions.
 */
#include "2_tools/polish/helhet/mod.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <climits>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_set>

#include "base/json.hpp"
#include "2_tools/polish/helhet/base.hpp"
#include "2_tools/polish/helhet/guard_fault.hpp"
#include "2_tools/polish/helhet/prompt.hpp"
#include "2_tools/polish/helhet/salvage_context.hpp"
#include "2_tools/polish/helhet/hearing_check.hpp"
#include "2_tools/polish/helhet/whole_text.hpp"
#include "2_tools/polish/sidecar/chat.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"
#include "2_tools/polish/state/state.hpp"
#include "base/unicode.hpp"

namespace kvisl::helhet {
namespace {

namespace uni = base::unicode;

std::mutex g_probe_mutex;
std::function<void()> g_probe;  // under g_probe_mutex

constexpr std::string_view kPeriodConjunctions[] = {"og", "at", "men", "som", "enn", "hvis", "når", "mens", "fordi"};

bool is_name_char(char32_t c) { return c == U'_' || uni::is_alphanumeric(c); }

// The byte just past the run of letters, digits, "_" and "-" from pos.
std::size_t run_end(std::string_view text, std::size_t pos, bool hyphens) {
  while (pos < text.size()) {
    std::size_t next = pos;
    char32_t c = uni::next_char(text, next);
    if (!is_name_char(c) && !(hyphens && c == U'-')) break;
    pos = next;
  }
  return pos;
}

// The start of the run of letters, digits, "_" and "-" that ends at `end`.
std::size_t run_start(std::string_view text, std::size_t end) {
  std::size_t pos = end;
  while (pos > 0) {
    // Steps back over UTF-8 continuation bytes to the lead byte, so a letter such as «å», two
    // bytes long, is judged whole and pos never lands inside a character.
    std::size_t back = pos - 1;
    while (back > 0 && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
    std::size_t probe = back;
    char32_t c = uni::next_char(text, probe);
    if (!is_name_char(c) && c != U'-') break;
    pos = back;
  }
  return pos;
}

// The start of the text counts as a sentence start, and so does what follows a colon. White space
// is dropped first, so a line break with no mark before it does not count.
bool ends_sentence(std::string_view before) {
  std::string_view t = uni::trim_end(before);
  if (t.empty()) return true;
  const char last = t.back();
  return last == '.' || last == '!' || last == '?' || last == ':';
}

bool is_repair_letter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'æ' || c == U'ø' || c == U'å' || c == U'Æ' ||
         c == U'Ø' || c == U'Å';
}

// Runs the salvage pass without the hearing first, then again from the same answer if the hearing
// backs or contradicts a swap. The second result replaces the first, counts included.
GuardResult run_guards(std::string_view dictated, std::string_view answer, const TermIndex& terms,
                       const std::vector<std::string>& protected_terms, std::string_view hearing,
                       bool hearing_differs) {
  {
    std::function<void()> probe;
    {
      // Only the copy is made under the lock. The probe runs after it is released, so one that
      // throws, blocks or sets a new probe does not hold the mutex.
      std::lock_guard lock(g_probe_mutex);
      probe = g_probe;
    }
    if (probe) probe();
  }
  SalvageResult pass = sentence_salvage_pass(dictated, answer, terms, {});
  std::uint64_t heard = 0;
  // A hearing equal to the dictation backs nothing new, but it still heard the dictated words.
  const WordSeq heard_words = lowercase_words(hearing);
  if (!heard_words.empty()) {
    HearingBackedPairs pairs;
    if (hearing_differs) pairs = hearing_backed_pairs(dictated, answer, terms, heard_words);
    pairs.contradicted = hearing_contradicted_pairs(dictated, answer, terms, heard_words);
    if (!pairs.empty() || !pairs.contradicted.empty()) {
      pass = sentence_salvage_pass(dictated, answer, terms, pairs);
      heard = pairs.size();
    }
  }
  GuardResult out;
  out.sentences_total = pass.sentences_total;
  out.sentences_kept = pass.sentences_kept;
  out.salvaged = pass.salvaged;
  out.heard = heard;
  // No text left is a result with its counts, not a failure, and the two mark passes are skipped.
  if (pass.text.empty()) return out;
  // The marks are judged before the conjunction repair because judge_marks can put back a full
  // stop from the dictation, «og. Så» where the model wrote «og så». In the other order such a
  // stop would stay in the text.
  ConjunctionRepair repaired = conjunction_period_pass(judge_marks(dictated, pass.text, hearing), protected_terms);
  out.text = std::move(repaired.text);
  out.etter = repaired.repairs;
  return out;
}

}  // namespace

// Starts from the length and folds the words in one by one, so their order counts. Equal sequences
// hash equal, as the maps keyed by WordSeq need.
std::size_t WordSeqHash::operator()(const WordSeq& words) const noexcept {
  std::size_t h = words.size();
  for (const std::string& w : words) h = h * 1'000'003u ^ std::hash<std::string>{}(w);
  return h;
}

WordSeq lowercase_words(std::string_view text) {
  WordSeq out;
  for (const WordToken& w : word_tokens(text)) out.push_back(base::unicode::to_lower(w.text));
  return out;
}

BuiltTermIndex build_term_index(const std::vector<TermGroup>& groups) {
  BuiltTermIndex built;
  TermIndex& index = built.index;
  for (const TermGroup& g : groups) {
    if (base::unicode::trim(g.term).empty()) continue;
    // A term with no word (punctuation only) has nothing to guard by.
    WordSeq words = lowercase_words(g.term);
    if (words.empty()) continue;
    index.terms.push_back(g.term);
    index.term_words.insert(words.begin(), words.end());
    // Terms that differ only in case share one key, and the later group wins; both spellings stay
    // in terms. The words are moved here, so term_words has to take its copies first.
    index.term_by_words.insert_or_assign(std::move(words), g.term);
  }
  for (const TermGroup& g : groups) {
    WordSeq term_words = lowercase_words(g.term);
    for (const std::string& heard : g.heard_as) {
      WordSeq heard_words = lowercase_words(heard);
      if (term_words.empty() || heard_words.empty()) continue;
      // One heard form may stand for several terms, so it maps to a set of them, each given as its
      // lowercase words.
      index.terms_by_heard_words[std::move(heard_words)].insert(term_words);
    }
  }
  for (const TermGroup& g : groups) built.protected_terms.push_back(base::unicode::to_lower(g.term));
  built.protected_terms.emplace_back("kvisla");
  std::sort(built.protected_terms.begin(), built.protected_terms.end());
  built.protected_terms.erase(std::unique(built.protected_terms.begin(), built.protected_terms.end()),
                              built.protected_terms.end());
  return built;
}

}  // namespace kvisl::helhet

namespace kvisl::helhet {

void set_guard_probe_for_tests(std::function<void()> probe) {
  std::lock_guard lock(g_probe_mutex);
  g_probe = std::move(probe);
}

std::optional<GuardResult> guard_model_text(std::string_view dictated, std::string_view answer,
                                            const TermIndex& terms, const std::vector<std::string>& protected_terms,
                                            std::string_view hearing, bool hearing_differs,
                                            const std::function<bool()>& past_deadline) {
  // The boundary of the guards: whatever goes wrong inside costs this polish only, and what was
  // computed is dropped.
  try {
    GuardDeadlineScope deadline(past_deadline);
    return run_guards(dictated, answer, terms, protected_terms, hearing, hearing_differs);
  } catch (...) {
    // An exception from the passes or the probe ends as nullopt, which the caller can tell from a
    // result with empty text.
    return std::nullopt;
  }
}

ConjunctionRepair conjunction_period_pass(std::string_view text, const std::vector<std::string>& protected_terms) {
  std::unordered_set<std::string> name_words(protected_terms.begin(), protected_terms.end());
  for (const ByteSpan& s : plain_word_spans(text)) {
    std::string_view word = text.substr(s.start, s.end - s.start);
    // A capital inside a sentence marks a name for the whole text. In «Jeg så Kari og. Kari kom.»
    // the first «Kari» lets the second keep its capital; in «og. Så» nothing does, and it becomes
    // «og så».
    if (starts_uppercase(word) && !ends_sentence(text.substr(0, s.start))) name_words.insert(uni::to_lower(word));
  }
  ConjunctionRepair out;
  std::size_t copied = 0;
  for (std::size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', dot + 1)) {
    if (dot < copied) continue;
    const std::size_t conj_start = run_start(text, dot);
    // A run that begins before copied was already written as the next word of a repair. «og. Men.
    // Så» therefore becomes «og men. Så», and the stop after «Men» stays.
    if (conj_start == dot || conj_start < copied) continue;
    const std::string_view conj = text.substr(conj_start, dot - conj_start);
    // The whole run is compared, so «dog.» does not match «og». The lowered copy serves the test
    // only; the conjunction keeps its own letters.
    const std::string conj_lower = uni::to_lower(conj);
    if (std::find(std::begin(kPeriodConjunctions), std::end(kPeriodConjunctions), conj_lower) ==
        std::end(kPeriodConjunctions)) {
      continue;
    }
    std::size_t pos = dot + 1;
    // Only a space after the stop allows a repair. A line break, a quote mark, another dot or the
    // end of the text keeps the stop.
    if (pos >= text.size() || text[pos] != ' ') continue;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos >= text.size()) continue;
    std::size_t probe = pos;
    if (!is_repair_letter(uni::next_char(text, probe))) continue;
    const std::size_t word_end = run_end(text, pos, true);
    const std::string_view word = text.substr(pos, word_end - pos);
    std::string spelled;
    std::size_t two = 0;
    uni::next_char(word, two);
    const bool has_two = two < word.size();
    if (has_two) uni::next_char(word, two);
    // Two leading capitals mark an abbreviation, so «NRK-saken» is kept as it is. A word of one
    // letter, such as «I», skips this test and becomes «i» unless it is a name.
    if (has_two && is_all_caps(word.substr(0, two))) {
      spelled = std::string(word);
    } else if (name_words.contains(uni::to_lower(word))) {
      spelled = std::string(word);
    } else {
      spelled = decapitalise_word(word);
    }
    out.text += text.substr(copied, conj_start - copied);
    out.text += conj;
    out.text += ' ';
    out.text += spelled;
    copied = word_end;
    ++out.repairs;
  }
  out.text += text.substr(copied);
  return out;
}

std::string normalise_hearing_text(std::string_view hearing) {
  auto is_word_char = [](char32_t c) { return c == U'_' || (c >= 0xC0 && c <= 0x17F) || uni::is_alphanumeric(c); };
  auto char_at = [&](std::size_t pos, std::size_t& next) {
    next = pos;
    return uni::next_char(hearing, next);
  };
  std::string out;
  bool sentence_start = true;
  std::size_t pos = 0;
  while (pos < hearing.size()) {
    std::size_t next;
    if (!is_word_char(char_at(pos, next))) {
      pos = next;
      continue;
    }
    const std::size_t start = pos;
    pos = next;
    while (pos < hearing.size()) {
      char32_t c = char_at(pos, next);
      if (is_word_char(c)) {
        pos = next;
        continue;
      }
      // A hyphen, apostrophe or dot stays only between two word characters: «14.30» and «e-post»
      // remain one word each, while «kl. 14» gives «kl 14».
      if ((c == U'-' || c == U'\'' || c == U'.') && next < hearing.size()) {
        std::size_t after;
        if (is_word_char(char_at(next, after))) {
          pos = after;
          continue;
        }
      }
      break;
    }
    std::string_view word = hearing.substr(start, pos - start);
    if (!out.empty()) out += ' ';
    std::size_t first_end = 0;
    uni::next_char(word, first_end);
    // A capital after the first letter, as in «NRK» or «iPhone», shows that the spelling is the
    // word's own, so the first letter is left alone too.
    bool upper_after = false;
    for (std::size_t p = first_end; p < word.size();) {
      char32_t c = uni::next_char(word, p);
      if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && uni::is_uppercase(c))) upper_after = true;
    }
    // At a sentence start a capital does not tell whether it belongs to the word, so «Jeg» becomes
    // «jeg», and a name in that place is lowered as well.
    out += sentence_start && !upper_after ? decapitalise_word(word) : std::string(word);
    // The next word starts a sentence when a sentence mark follows within three characters.
    sentence_start = false;
    std::size_t look = pos;
    for (int n = 0; n < 3 && look < hearing.size(); ++n) {
      char32_t c = char_at(look, next);
      look = next;
      if (uni::is_white_space(c)) continue;
      // The first character that is not white space decides. After «Hei» in «Hei). Så» that is the
      // bracket, so «Så» keeps its capital.
      sentence_start = c == U'.' || c == U'!' || c == U'?' || c == U':';
      break;
    }
  }
  return out;
}

}  // namespace kvisl::helhet

namespace kvisl {
namespace {

namespace uni = base::unicode;
using Nanos = std::chrono::nanoseconds;
using namespace std::chrono_literals;

constexpr Nanos kLockPoll = 5ms;
// Longer than any dictation could wait: such a deadline is as good as none.
constexpr Nanos kNoLimit = std::chrono::hours(24 * 365);
// The most a chat request is given, so its own deadline stays on the clock's range.
constexpr Nanos kLongestRequest = std::chrono::hours(24);

// deadline - now, held at the ends of the range.
Nanos time_left(base::Instant deadline, base::Instant now) {
  const auto d = deadline.since_origin.count();
  const auto n = now.since_origin.count();
  // The test is arranged so that it cannot overflow itself: with n negative, max + n stays in
  // range, while d - n might not.
  if (n < 0 && d > Nanos::max().count() + n) return Nanos::max();
  if (n > 0 && d < Nanos::min().count() + n) return Nanos::min();
  return Nanos(d - n);
}

base::Instant later_by(base::Instant at, Nanos d) {
  // Held at the latest instant, so a very long wait gives a deadline that is not reached, where
  // the plain sum would overflow.
  if (d > Nanos::zero() && at.since_origin.count() > Nanos::max().count() - d.count()) return base::Instant{Nanos::max()};
  return at + d;
}

double ms_between(base::Instant from, base::Instant to) {
  return std::chrono::duration<double, std::milli>(time_left(to, from)).count();
}

std::uint64_t whole_ms(double ms) { return ms <= 0 ? 0 : static_cast<std::uint64_t>(std::llround(ms)); }

std::uint32_t counter(std::uint64_t n) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX)); }

// The hearing's result by the deadline; none when it timed out or its sender went away.
std::optional<vimse::HearingResult> wait_for_hearing(const base::Receiver<vimse::HearingResult>& hearing,
                                                     base::Instant deadline, const base::Clock& clock) {
  const Nanos left = time_left(deadline, clock.monotonic());
  // Past the deadline a result that has already arrived is still taken. With a usable text the
  // caller then falls back with «sen» instead of «hoering_sen», and the report has the hearing's
  // time.
  if (left <= Nanos::zero()) {
    auto got = hearing.try_recv();
    return got ? std::optional(std::move(*got)) : std::nullopt;
  }
  if (left > kNoLimit) return hearing.recv();
  auto got = hearing.recv_until(clock, deadline);
  return got ? std::optional(std::move(*got)) : std::nullopt;
}

enum class ModelOutcome : std::uint8_t { Answer, Late, Failed };
struct ModelStep {
  ModelOutcome outcome = ModelOutcome::Failed;
  std::string answer;
};

ModelStep ask_model(Sidecar& sidecar, const std::string& text, const std::optional<std::string>& hearing_version,
                    const WordForms& terms, bool keep_spoken_forms, Nanos left, const base::Clock& clock) {
  const std::string prompt = build_helhet_prompt(terms, keep_spoken_forms);
  std::vector<std::string> versions;
  if (hearing_version) versions.push_back(*hearing_version);
  const std::string user = build_helhet_messages(text, versions);
  const std::uint64_t chars = uni::char_count(text);
  // Half a token per character plus 100, and never under 128: a text of 40 characters gets 128
  // tokens, one of 1000 gets 600.
  const std::uint64_t tokens = std::max<std::uint64_t>(chars / 2, 28) + 100;
  const auto max_tokens = static_cast<std::uint32_t>(std::min<std::uint64_t>(tokens, UINT32_MAX));
  const base::Instant model_deadline = later_by(clock.monotonic(), left);

  // Looked up before the lock, so a sidecar that is not ready fails at once instead of spending
  // the time on polling.
  const std::optional<std::uint16_t> port = sidecar_ready_port(sidecar);
  if (!port) return {ModelOutcome::Failed, {}};
  // Polled rather than waited on, so the deadline holds however long another request runs; a
  // lock poisoned by an earlier failure counts as busy.
  std::optional<base::PoisonMutex<Unit>::Guard> held;
  while (true) {
    // The lock is tried at least once even with no time left. A poisoned guard is let go at the
    // end of this test, and polling goes on until the deadline.
    if (auto attempt = sidecar.request_lock.try_lock(); attempt && !attempt->was_poisoned()) {
      held.emplace(std::move(*attempt));
      break;
    }
    if (clock.monotonic() >= model_deadline) return {ModelOutcome::Late, {}};
    clock.sleep_for(kLockPoll);
  }
  const Nanos request_left = time_left(model_deadline, clock.monotonic());
  if (request_left <= Nanos::zero()) return {ModelOutcome::Late, {}};

  base::json::Value kwargs = base::json::Value::object();
  kwargs.set("enable_thinking", false);
  base::json::Value extra = base::json::Value::object();
  extra.set("chat_template_kwargs", std::move(kwargs));
  const std::vector<ChatMessage> messages{{"system", prompt}, {"user", user}};
  auto reply = sidecar_chat(*port, messages, max_tokens, std::min(request_left, kLongestRequest), &extra);
  // The lock covers the chat call only; another request need not wait while the reply is looked
  // at.
  held.reset();
  if (!reply) return {reply.error().is_timeout() ? ModelOutcome::Late : ModelOutcome::Failed, {}};
  // An answer stopped by max_tokens lacks its end, so it counts as failed and does not reach the
  // guards.
  if (reply->finish_reason && *reply->finish_reason == "length") return {ModelOutcome::Failed, {}};
  if (uni::trim(reply->content).empty()) return {ModelOutcome::Failed, {}};
  return {ModelOutcome::Answer, std::move(reply->content)};
}

}  // namespace

WholeTextResult polish_whole_text(Sidecar& sidecar, std::string text,
                                  std::optional<base::Receiver<vimse::HearingResult>> hearing, const WordForms& terms,
                                  bool keep_spoken_forms, base::Instant deadline, const base::Clock& clock) {
  const base::Instant start = clock.monotonic();
  WholeTextResult result;
  HelhetReport& r = result.report;
  // Moves result out, so a call to this must be returned at once. It hands back text, which
  // therefore has to stay unmoved and unchanged through each step below.
  auto fall_back = [&](std::string_view label) {
    r.label = std::string(label);
    result.text = text;
    return std::move(result);
  };
  if (!hearing) return fall_back("ingen_hoering");

  std::optional<vimse::HearingResult> heard = wait_for_hearing(*hearing, deadline, clock);
  r.waited_ms = ms_between(start, clock.monotonic());
  if (!heard) return fall_back("hoering_sen");
  r.hearing_ms = whole_ms(heard->elapsed_ms);
  if (!heard->text) return fall_back("hoering_feil");

  // A hearing that says the same adds nothing, for the model or the guards.
  const std::string& raw_hearing = *heard->text;
  // Only outer white space is ignored; a difference in case or a single comma makes the hearing
  // count as another version.
  const bool differs = uni::trim(raw_hearing) != uni::trim(text);
  std::optional<std::string> hearing_version;
  if (differs) hearing_version = helhet::normalise_hearing_text(raw_hearing);

  const Nanos left = time_left(deadline, clock.monotonic());
  if (left <= Nanos::zero()) return fall_back("sen");

  const base::Instant model_start = clock.monotonic();
  ModelStep model = ask_model(sidecar, text, hearing_version, terms, keep_spoken_forms, left, clock);
  r.model_ms = whole_ms(ms_between(model_start, clock.monotonic()));
  if (model.outcome == ModelOutcome::Late) return fall_back("modell_sen");
  if (model.outcome == ModelOutcome::Failed) return fall_back("modell_feil");

  const base::Instant guard_start = clock.monotonic();
  std::optional<helhet::GuardResult> guarded;
  try {
    const helhet::BuiltTermIndex index = helhet::build_term_index(terms);
    // The guards get the raw hearing, not the normalised one: judge_marks reads its punctuation,
    // which normalise_hearing_text takes out.
    guarded = helhet::guard_model_text(text, model.answer, index.index, index.protected_terms,
                                       raw_hearing, differs,
                                       [&] { return clock.monotonic() > deadline; });
  } catch (...) {
    guarded.reset();
  }
  r.guard_ms = whole_ms(ms_between(guard_start, clock.monotonic()));
  // An empty result does not say why, so the clock tells a late guard from a failed one.
  if (!guarded) return fall_back(clock.monotonic() > deadline ? "sen" : "vakt_feil");
  // The counts are set before the last deadline check, so a text dropped as late still reports
  // them.
  r.sentences_total = counter(guarded->sentences_total);
  r.sentences_kept = counter(guarded->sentences_kept);
  r.salvaged = counter(guarded->salvaged);
  r.heard = counter(guarded->heard);
  r.etter = counter(guarded->etter);
  if (clock.monotonic() > deadline) return fall_back("sen");
  result.text = std::move(guarded->text);
  return result;
}

// The deadline has to be an instant of polish_clock(), since it is compared with that clock's
// readings.
WholeTextResult polish_whole_text(Sidecar& sidecar, std::string text,
                                  std::optional<base::Receiver<vimse::HearingResult>> hearing, const WordForms& terms,
                                  bool keep_spoken_forms, base::Instant deadline) {
  return polish_whole_text(sidecar, std::move(text), std::move(hearing), terms, keep_spoken_forms, deadline,
                           polish_clock());
}

}  // namespace kvisl
