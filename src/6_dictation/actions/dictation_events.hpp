#pragma once
// The two typed events of a dictation's end: `transcription-complete-event` closes every dictation
// that was not cancelled (outcome, audio length, the user's wait and, for typed text, the texts),
// and `stream-phase-event` turns the live pill from live text to a working spinner.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/clock.hpp"
#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"

namespace shell {
class App;
}

namespace vimse {

enum class TranscriptionOutcome : std::uint8_t { typed, empty, silent, failed };

struct TranscriptionCompleteEvent {
  TranscriptionOutcome outcome = TranscriptionOutcome::typed;
  double audio_seconds = 0;
  double wait_seconds = 0;
  std::string raw_text;  // never logged
  std::string text;      // never logged
  friend bool operator==(const TranscriptionCompleteEvent&, const TranscriptionCompleteEvent&) = default;
};

enum class StreamPhase : std::uint8_t { listening, working };
enum class StreamWorkKind : std::uint8_t { transcribing, polishing };

struct StreamPhaseEvent {
  StreamPhase phase = StreamPhase::listening;
  std::optional<StreamWorkKind> kind;  // only with working
  friend bool operator==(const StreamPhaseEvent&, const StreamPhaseEvent&) = default;
};

// The payload alone: the wait from the timeline when it gives one, else from `stop_moment` to `now`.
TranscriptionCompleteEvent transcription_complete_payload(TranscriptionOutcome outcome, std::uint64_t samples,
                                                          base::Instant stop_moment, base::Instant now,
                                                          std::optional<double> timeline_wait,
                                                          std::optional<std::pair<std::string, std::string>> texts);

// Closes the dictation's timeline record with the outcome and emits the event to every page (the
// managed event sink's, else the windows'); a failed emit is logged at warn.
void emit_transcription_complete(shell::App& app, TranscriptionOutcome outcome, std::uint64_t samples,
                                 base::Instant stop_moment, std::uint64_t dictation_id,
                                 std::optional<std::pair<std::string, std::string>> texts = std::nullopt);

// Phase working, kind polishing or transcribing; a failed emit is ignored.
void emit_stream_phase(shell::App& app, bool polishing);

}  // namespace vimse

template <>
struct base::json::EnumDesc<vimse::TranscriptionOutcome> {
  static constexpr std::string_view name = "TranscriptionOutcome";
  static constexpr std::string_view location = "src/actions:20:1";
  static constexpr std::array variants = {
      variant(vimse::TranscriptionOutcome::typed, "typed"), variant(vimse::TranscriptionOutcome::empty, "empty"),
      variant(vimse::TranscriptionOutcome::silent, "silent"), variant(vimse::TranscriptionOutcome::failed, "failed")};
};

template <>
struct base::json::RecordDesc<vimse::TranscriptionCompleteEvent> {
  using T = vimse::TranscriptionCompleteEvent;
  static constexpr std::string_view name = "TranscriptionCompleteEvent";
  static constexpr std::string_view location = "src/actions:10:1";
  static constexpr auto fields =
      field_list(field("outcome", &T::outcome), field("audio_seconds", &T::audio_seconds),
                      field("wait_seconds", &T::wait_seconds), field("raw_text", &T::raw_text),
                      field("text", &T::text));
};

template <>
struct base::json::EnumDesc<vimse::StreamPhase> {
  static constexpr std::string_view name = "StreamPhase";
  static constexpr std::string_view location = "src/actions:30:1";
  static constexpr std::array variants = {variant(vimse::StreamPhase::listening, "listening"),
                                          variant(vimse::StreamPhase::working, "working")};
  static constexpr std::array docs = {vimse::bindings::member_doc("working", " Finalising or post-processing: show a spinner.")};
};

template <>
struct base::json::EnumDesc<vimse::StreamWorkKind> {
  static constexpr std::string_view name = "StreamWorkKind";
  static constexpr std::string_view location = "src/actions:40:1";
  static constexpr std::array variants = {variant(vimse::StreamWorkKind::transcribing, "transcribing"),
                                          variant(vimse::StreamWorkKind::polishing, "polishing")};
};

template <>
struct base::json::RecordDesc<vimse::StreamPhaseEvent> {
  using T = vimse::StreamPhaseEvent;
  static constexpr std::string_view name = "StreamPhaseEvent";
  static constexpr std::string_view location = "src/actions:50:1";
  static constexpr std::array docs = {vimse::bindings::member_doc("kind", " Present only when `phase` is `working`.")};
  static constexpr auto fields = field_list(field("phase", &T::phase),
                                                 field("kind", &T::kind, Presence::Default, Emit::SkipIfNone));
};
