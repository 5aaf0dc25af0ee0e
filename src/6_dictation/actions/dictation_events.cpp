/*
 * Builds and sends the events that tell the pages how a dictation ended and that the live pill is
 * working. emit_transcription_complete first closes the timeline record, then passes the wait it
 * returns to transcription_complete_payload, which does no sending and takes the time as an
 * argument.
 */
#include "6_dictation/actions/dictation_events.hpp"

#include "6_dictation/actions/post_process.hpp"
#include "1_ground/bindings/app_events.hpp"
#include "2_tools/latency/latency.hpp"
#include "base/log.hpp"

namespace vimse {

namespace {

::kvisl::TimelineOutcome timeline_outcome(TranscriptionOutcome outcome) {
  switch (outcome) {
    case TranscriptionOutcome::typed: return ::kvisl::TimelineOutcome::Typed;
    case TranscriptionOutcome::empty: return ::kvisl::TimelineOutcome::Empty;
    case TranscriptionOutcome::silent: return ::kvisl::TimelineOutcome::Silent;
    // Leaves the switch for the return below, which also catches a value outside the enumerators.
    case TranscriptionOutcome::failed: break;
  }
  return ::kvisl::TimelineOutcome::Failed;
}

}  // namespace

TranscriptionCompleteEvent transcription_complete_payload(TranscriptionOutcome outcome, std::uint64_t samples,
                                                          base::Instant stop_moment, base::Instant now,
                                                          std::optional<double> timeline_wait,
                                                          std::optional<std::pair<std::string, std::string>> texts) {
  TranscriptionCompleteEvent e;
  e.outcome = outcome;
  // Samples count at 16000 a second: 40000 samples give 2.5 seconds.
  e.audio_seconds = static_cast<double>(samples) / 16000.0;
  // The timeline's wait wins even when it is zero. Otherwise a stop at 10.0 s and a now of 11.25 s
  // give 1.25, and a now at or before the stop leaves 0, never a negative wait.
  if (timeline_wait) {
    e.wait_seconds = *timeline_wait;
  } else if (now > stop_moment) {
    e.wait_seconds = std::chrono::duration<double>(now - stop_moment).count();
  }
  if (texts) {
    e.raw_text = std::move(texts->first);
    e.text = std::move(texts->second);
  }
  return e;
}

void emit_transcription_complete(shell::App& app, TranscriptionOutcome outcome, std::uint64_t samples,
                                 base::Instant stop_moment, std::uint64_t dictation_id,
                                 std::optional<std::pair<std::string, std::string>> texts) {
  // Runs before the emit, so the record is closed even when sending the event fails.
  const std::optional<double> wait = ::kvisl::latency_finish_record(dictation_id, timeline_outcome(outcome));
  const auto payload = transcription_complete_payload(outcome, samples, stop_moment, base::system_clock().monotonic(),
                                                      wait, std::move(texts));
  // Logs the error alone, because the payload may hold the dictated texts.
  if (auto sent = bindings::emit_event(app, payload); !sent)
    base::log::warn(actions::kActionsTarget, "Failed to emit transcription complete: {}", sent.error());
}

void emit_stream_phase(shell::App& app, bool polishing) {
  StreamPhaseEvent e{StreamPhase::working, polishing ? StreamWorkKind::polishing : StreamWorkKind::transcribing};
  (void)bindings::emit_event(app, e);
}

}  // namespace vimse
