/*
 * Decides whether a dictation is polished and by which of two chains, and gives back the text it
 * received whenever a step on the way fails. polish_dictation checks the settings and then the
 * text, and hands over to the piece-wise or the whole-text branch. Both branches need a resolved
 * model and a sidecar that is ready at that moment, and both run their chain inside run_chain,
 * which turns exceptions into an empty result. Deadlines are fixed before the chain starts and
 * count from the key-up mark where one is known. The test hooks share one mutex and are copied out
 * before they are called.
 */
#include "2_tools/polish/polish.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <new>

#include "2_tools/dict_store/active.hpp"
#include "2_tools/dict_store/dictionary_terms.hpp"
#include "2_tools/latency/latency.hpp"
#include "2_tools/polish/helhet/prompt.hpp"
#include "2_tools/polish/helhet/whole_text.hpp"
#include "2_tools/polish/piece_wise.hpp"
#include "2_tools/polish/second_hearing.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"
#include "2_tools/polish/state/state.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"

namespace kvisl {

// With (?x) the layout whitespace is not part of the pattern. A flag needs whitespace or the start
// before its hyphen, so "ls -l" matches but "e-post" does not. The command words match only at the
// ^ anchor with whitespace after them, in any casing, so that "make" or "find" inside a sentence
// does not count as code.
const kvisl_text::PatternSlot CODE_PATTERN("polish.code", R"((?x)
    [`{}]
  | :: | => | && | \|\| | \$\(
  | (?:^|\s)--?[a-z]
  | (?:^|\s)(?:~|\.\.?)/
  | \b[\w-]+\.(?:rs|ts|tsx|js|jsx|py|sh|json|toml|ya?ml|md|html|css|sql)\b
  | ^\s*(?i:git|cd|ls|npm|npx|bun|cargo|brew|sudo|pip|python3?|curl|gh|vercel|kv|mkdir|rm|mv|cp|cat|echo|touch|chmod|ssh|scp|docker|kubectl|make|node|yarn|pnpm|uv|export|grep|find)\s
)");

namespace {

using Nanos = std::chrono::nanoseconds;
using namespace std::chrono_literals;

constexpr Nanos kKeyUpAllowance = 1470ms;

// The hooks that tests set.
std::mutex g_test_hooks_mutex;
std::function<std::optional<base::Instant>()> g_key_up_source;  // under g_test_hooks_mutex
std::function<void()> g_piece_wise_probe;                             // under g_test_hooks_mutex

// a + d, held at the ends of the clock's range.
base::Instant saturating_add(base::Instant a, Nanos d) {
  const auto max = Nanos::max().count(), min = Nanos::min().count();
  const auto x = a.since_origin.count(), y = d.count();
  // The test is written as a subtraction because a sum that overflows a signed integer is already
  // undefined by the time it could be compared.
  if (y > 0 && x > max - y) return base::Instant{Nanos::max()};
  if (y < 0 && x < min - y) return base::Instant{Nanos::min()};
  return base::Instant{a.since_origin + d};
}

Nanos seconds_to_nanos(double s) {
  const double ns = s * 1e9;
  // The negated comparison also catches NaN, which then gives the maximum. The bound lies just
  // below the largest 64-bit value, so the cast that follows stays in range.
  if (!(ns < 9.2e18)) return Nanos::max();
  return Nanos(static_cast<std::int64_t>(ns));
}

// Why a text is not for polish, or none when it is.
std::optional<std::string_view> unsuitable(const std::string& text, const TextOptions& options) {
  if (options.level == TextLevel::L1 || options.level == TextLevel::L2) return "level below Ryddet";
  if (options.skriftform == Skriftform::Nynorsk) return "nynorsk";
  if (base::unicode::trim(text).empty()) return "empty";
  if (options.layout_kind == LayoutKind::NoLayout && CODE_PATTERN.get().is_match(text)) return "looks like code";
  return std::nullopt;
}

// Taking the hearing empties the slot, and the result is destroyed at once. Without this, a
// dictation that is not polished would leave its hearing for a later one to pick up.
void drop_pending_hearing() { (void)take_pending_hearing(); }

// Runs one chain and marks its end on the timeline. Any fault in the chain, memory exhaustion
// included, must cost the polish, not the dictation: it comes back as none, logged, and the caller
// keeps the rules text.
template <class Chain>
auto run_chain(Chain&& chain) -> std::optional<decltype(chain())> {
  std::optional<decltype(chain())> result;
  try {
    result = chain();
  } catch (...) {
    result.reset();
  }
  // Placed after the catch so that the timeline gets its mark whether the chain succeeded or
  // threw.
  latency_mark(Mark::PolishDone);
  if (!result) base::log::warn(kFinpussTarget, "finpuss: panicked; rules text");
  return result;
}

std::string piece_wise_branch(std::string text, const PolishSettings& settings) {
  const base::Clock& clock = polish_clock();
  // Read before the model is resolved and the server started, so that this setup counts against
  // the budget.
  const base::Instant start = clock.monotonic();
  auto config = resolve_finpuss_models(selects_stykkevis(read_polish_settings()));
  if (!config) {
    base::log::info(kFinpussTarget, "finpuss: no model or server, rules text");
    return text;
  }
  std::shared_ptr<Sidecar> sidecar = polish_sidecar();
  start_model_server_thread(sidecar, *config);
  // The branch does not wait for a server that is still starting: this text goes out unpolished,
  // and a later one can find the server ready.
  if (sidecar_status(*sidecar) != Phase::ready) {
    base::log::info(kFinpussTarget, "finpuss: server not warm yet, rules text");
    return text;
  }
  PieceOptions options;
  options.piece_limit = 60s;
  options.deadline = piece_wise_deadline(start, settings.budget_ms, key_up_mark());
  options.target_words = 30;
  options.salvage_punctuation = true;
  options.carry_nbsp = true;
  options.trailing_period_rule = true;
  const std::vector<std::string> terms = dictionary_terms_snapshot();

  std::optional<PieceWiseResult> result = run_chain([&] {
    std::function<void()> probe;
    {
      std::lock_guard lock(g_test_hooks_mutex);
      // Copied under the lock and called after its release, so a probe that sets the hooks itself
      // does not deadlock on this mutex.
      probe = g_piece_wise_probe;
    }
    if (probe) probe();
    return polish_piece_wise(*sidecar, text, terms, options, clock);
  });
  // The chain only read text through a view, so it is still whole here and can be returned.
  if (!result) return text;
  if (base::log::level_enabled(base::log::Level::Info) && base::log::wanted(base::log::Level::Info, kFinpussTarget)) {
    // Indexed by the value of PieceOutcome, so the size and the order in the log line must follow
    // that enum; a sixth outcome would write past the end.
    std::array<std::size_t, 5> counts{};
    for (PieceOutcome o : result->outcomes) ++counts[static_cast<std::size_t>(o)];
    const double ms = std::chrono::duration<double, std::milli>(clock.monotonic() - start).count();
    base::log::info(kFinpussTarget, "finpuss: {} pieces, accepted {}, punct {}, rules {}, error {}, late {}, {:.0f} ms",
                    result->pieces, counts[0], counts[1], counts[2], counts[3], counts[4], ms);
  }
  return std::move(result->text);
}

std::string whole_text_branch(std::string text, const TextOptions& options) {
  const base::Clock& clock = polish_clock();
  const base::Instant branch_start = clock.monotonic();
  // Taken before any early return, so the slot is emptied even when there is no model or the
  // server is not ready.
  std::optional<PendingHearing> hearing = take_pending_hearing();
  const std::optional<base::Instant> key_up = key_up_mark();
  // The same order of choice as in whole_text_deadline, so the report counts from the moment the
  // deadline was counted from.
  const base::Instant base_time = key_up ? *key_up : hearing ? hearing->started : branch_start;
  const base::Instant deadline =
      whole_text_deadline(branch_start, key_up, hearing ? std::optional(hearing->started) : std::nullopt,
                          hearing ? std::optional(hearing->audio_s) : std::nullopt);
  HelhetReport empty;
  auto config = resolve_finpuss_models(false);
  if (!config) {
    empty.label = "ingen_modell";
    log_helhet_report(text, base_time, empty);
    return text;
  }
  std::shared_ptr<Sidecar> sidecar = polish_sidecar();
  start_model_server_thread(sidecar, *config);
  if (sidecar_status(*sidecar) != Phase::ready) {
    empty.label = "server_ikke_klar";
    log_helhet_report(text, base_time, empty);
    return text;
  }
  std::optional<base::Receiver<vimse::HearingResult>> receiver;
  // Only the receiver is moved out; the start and length of the hearing were read above for the
  // deadline.
  if (hearing) receiver = std::move(hearing->receiver);
  // The word forms as term groups, and the spoken bokmål forms kept when the user speaks them.
  std::optional<WholeTextResult> result = run_chain([&] {
    return polish_whole_text(*sidecar, text, std::move(receiver), dictionary_term_groups(),
                             options.bokmalsform == Bokmalsform::SomDuSnakker, deadline);
  });
  if (!result) return text;
  log_helhet_report(text, base_time, result->report);
  return std::move(result->text);
}

}  // namespace

// The earlier of two limits. With a start at 1000 ms, a budget of 3000 ms and key-up at 500 ms,
// they are 4000 and 1970, so 1970 holds. The result may already lie in the past; the chain then
// marks its pieces late.
base::Instant piece_wise_deadline(base::Instant start, std::uint32_t budget_ms, std::optional<base::Instant> key_up) {
  base::Instant deadline = saturating_add(start, std::chrono::milliseconds(budget_ms));
  if (key_up) deadline = std::min(deadline, saturating_add(*key_up, kKeyUpAllowance));
  return deadline;
}

// Flat at 3.97 s up to 20 s of audio, then rising by 2.0 until 60 s and by a further 6.03 until
// 150 s. So 40 s gives 4.97, 60 s gives 5.97, and 150 s or more gives 12.0. A missing or
// non-finite length gets the flat value.
double whole_text_allowance_s(std::optional<double> audio_s) {
  if (!audio_s || !std::isfinite(*audio_s)) return 3.97;
  const double a = *audio_s;
  return 3.97 + 2.0 * std::clamp((a - 20.0) / 40.0, 0.0, 1.0) + 6.03 * std::clamp((a - 60.0) / 90.0, 0.0, 1.0);
}

base::Instant whole_text_deadline(base::Instant branch_start, std::optional<base::Instant> key_up,
                                  std::optional<base::Instant> hearing_started, std::optional<double> audio_s) {
  const base::Instant base_time = key_up ? *key_up : hearing_started ? *hearing_started : branch_start;
  // The audio length counts only together with a hearing start; without one the flat allowance
  // applies.
  return saturating_add(base_time, seconds_to_nanos(whole_text_allowance_s(hearing_started ? audio_s : std::nullopt)));
}

std::optional<PendingHearing> take_pending_hearing() {
  auto& slot = vimse::pending_second_hearing();
  if (slot.is_poisoned()) return std::nullopt;
  auto held = slot.lock();
  if (!*held) return std::nullopt;
  vimse::PendingSecondHearing taken = std::move(**held);
  // Cleared under the same lock as the move, so a hearing is handed out only once.
  held->reset();
  // Carries over the bare count since the epoch, so started can be compared with other instants
  // only while both clocks share an origin.
  return PendingHearing{std::move(taken.result), base::Instant{taken.take_start.time_since_epoch()},
                        taken.audio_seconds};
}

std::optional<base::Instant> key_up_mark() {
  std::function<std::optional<base::Instant>()> source;
  {
    std::lock_guard lock(g_test_hooks_mutex);
    source = g_key_up_source;
  }
  if (source) return source();
  return latency_current_key_up();
}

void set_key_up_source_for_tests(std::function<std::optional<base::Instant>()> source) {
  std::lock_guard lock(g_test_hooks_mutex);
  g_key_up_source = std::move(source);
}

void set_piece_wise_probe_for_tests(std::function<void()> probe) {
  std::lock_guard lock(g_test_hooks_mutex);
  g_piece_wise_probe = std::move(probe);
}

std::string polish_dictation(std::string text, const TextOptions& options) {
  const PolishSettings settings = read_polish_settings();
  polish_off_reason(settings);
  // A closed gate also stops a server left from earlier, so switching polish off takes effect at
  // the next dictation.
  if (!polish_gate(settings)) {
    drop_pending_hearing();
    std::shared_ptr<Sidecar> sidecar = polish_sidecar();
    if (sidecar_status(*sidecar) != Phase::stopped) stop_sidecar(*sidecar);
    return text;
  }
  if (auto reason = unsuitable(text, options)) {
    drop_pending_hearing();
    base::log::info(kFinpussTarget, "finpuss: not for this text ({})", *reason);
    return text;
  }
  if (settings.chain == Chain::Helhet) return whole_text_branch(std::move(text), options);
  return piece_wise_branch(std::move(text), settings);
}

void ensure_polish_server_started() {
  const PolishSettings settings = read_polish_settings();
  const PolishFacts facts = polish_facts();
  if (!facts.server_program) return;
  if (settings.enabled == false) return;
  // False has already returned, so this covers only the unset choice, where known memory below the
  // limit prevents the start. An explicit true skips the memory test, and an unknown memory size
  // does not block.
  if (!settings.enabled && facts.memory_gib && *facts.memory_gib < kPolishMemoryGib) return;
  auto config = resolve_finpuss_models(selects_stykkevis(settings));
  if (!config) return;
  start_model_server_thread(polish_sidecar(), *config);
}

}  // namespace kvisl
