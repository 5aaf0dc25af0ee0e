#pragma once
// Polish: the optional last text step of a Norwegian dictation, in which a local language model
// may tidy the normaliser's text within a time budget. Every failure falls back to the text given;
// what went wrong is only logged.
#include <functional>
#include <optional>
#include <string>

#include "builtin_pattern.hpp"
#include "base/channel.hpp"
#include "base/clock.hpp"
#include "2_tools/polish/second_hearing.hpp"
#include "2_tools/text_options/text_options.hpp"

namespace kvisl {

// Code, commands and paths, which polish leaves alone in AI and terminal applications.
extern const kvisl_text::PatternSlot CODE_PATTERN;

// The rules text polished, or `text` unchanged. Blocks for at most the chain's budget plus the
// time to reach the server.
std::string polish_dictation(std::string text, const TextOptions& options);

// Starts the polish server in the background when polish may run; returns at once.
void ensure_polish_server_started();

// The pending second hearing, taken out of its slot; none when it is empty or its lock poisoned.
struct PendingHearing {
  base::Receiver<vimse::HearingResult> receiver;
  base::Instant started;
  double audio_s = 0;
};
std::optional<PendingHearing> take_pending_hearing();

// The current dictation's key-up mark.
std::optional<base::Instant> key_up_mark();
// Tests only: where the key-up mark comes from (empty: the dictation timeline).
void set_key_up_source_for_tests(std::function<std::optional<base::Instant>()> source);
// Tests only: runs inside the piece-wise branch's fault boundary before the chain (to inject a
// fault); empty to run none.
void set_piece_wise_probe_for_tests(std::function<void()> probe);

// The deadlines (saturating at the clock's range).
base::Instant piece_wise_deadline(base::Instant start, std::uint32_t budget_ms, std::optional<base::Instant> key_up);
// Seconds allowed after the base for a hearing of `audio_s` seconds (none: no hearing).
double whole_text_allowance_s(std::optional<double> audio_s);
base::Instant whole_text_deadline(base::Instant branch_start, std::optional<base::Instant> key_up,
                                  std::optional<base::Instant> hearing_started, std::optional<double> audio_s);

}  // namespace kvisl
