#pragma once
// Pieces of the dictation start that are decided apart from the start itself.
#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "recorder_error.hpp"
#include "1_ground/settings/settings.hpp"

namespace vimse::actions {

inline constexpr std::string_view kRecordingErrorEvent = "recording-error";

struct RecordingErrorPayload {
  std::string error_type;  // "microphone_permission_denied", "no_input_device" or "unknown"
  std::string detail;      // the user's text in the interface language
};

// The payload for a failed start; `recorder_kind` is the recorder failure's kind when the failure
// was the recorder's.
RecordingErrorPayload recording_error_payload(const AppSettings& settings,
                                              std::optional<vimse_recorder::RecorderErrorKind> recorder_kind);

// The recorder kind behind a microphone open's error text (the open reports only the text), for
// the two kinds the pages tell apart; none otherwise.
std::optional<vimse_recorder::RecorderErrorKind> open_failure_kind(std::string_view error_text);

// How a take is recorded and decoded while it records: the voice-activity mode of its sink
// (0 off, 1 short hangover, 2 long), whether the live worker starts, and whether the take is live.
struct TakeStreamPlan {
  std::uint8_t vad_mode = 0;
  bool start_stream = false;
  bool live = false;
  friend bool operator==(const TakeStreamPlan&, const TakeStreamPlan&) = default;
};
// `streaming_model`: none when the selected model is not in the registry.
TakeStreamPlan plan_take_stream(std::optional<bool> streaming_model, bool cloud_take, bool vad_enabled,
                                bool long_form_chunking);

// A new cloud stream is opened unless the server refused streaming less than 1800 s before `now`.
bool cloud_stream_wanted(base::Instant now);

}  // namespace vimse::actions

template <>
struct base::json::RecordDesc<vimse::actions::RecordingErrorPayload> {
  using T = vimse::actions::RecordingErrorPayload;
  static constexpr std::string_view name = "RecordingErrorPayload";
  static constexpr std::string_view location = "src/actions:60:1";
  static constexpr auto fields = field_list(field("error_type", &T::error_type), field("detail", &T::detail));
};
