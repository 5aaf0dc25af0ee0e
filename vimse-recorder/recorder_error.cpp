/*
 * Turns a RecorderError into the words users see and the level it is logged at. A constexpr table
 * holds the wording by kind, and the kind lookups all read it through row(). recorder_error_text
 * then joins that wording with whatever device, stream time and detail the error carries. Nothing
 * here changes after start-up, so the calls need no order and no locking.
 */
#include "recorder_error.hpp"

#include <array>

namespace vimse_recorder {
namespace {

struct KindRow {
  std::string_view name;
  std::string_view text;
  std::string_view short_text;  // empty: never shown after a device prefix
  base::log::Level level;
};

using base::log::Level;

// Indexed by RecorderErrorKind.
constexpr std::array<KindRow, 17> kinds{{
    {"DeviceUnavailable", "no input device is available", "is not available", Level::Error},
    {"DeviceBusy", "the input device is in use by another application", "is in use by another application",
     Level::Error},
    {"PermissionDenied", "microphone access was denied", "access was denied", Level::Warn},
    {"UnsupportedFormat", "the requested format is not supported", "cannot deliver the requested format", Level::Error},
    {"InvalidChannel", "the requested channel does not exist", "has no such channel", Level::Error},
    {"OpenTimedOut", "the input device did not finish opening in time", "did not finish opening in time", Level::Error},
    {"NoAudio", "the input device never delivered audio", "never delivered audio", Level::Warn},
    {"DeviceLost", "the input device disconnected", "disconnected", Level::Warn},
    {"StreamInvalidated", "the input stream was invalidated", "stream was invalidated", Level::Warn},
    {"Stalled", "the input device stopped delivering audio", "stopped delivering audio", Level::Warn},
    {"SinkStalled", "the sink stopped returning", "", Level::Error},
    {"Backend", "the audio backend reported an error", "reported an error", Level::Warn},
    {"Processing", "audio processing failed (a bug in vimse-recorder)", "", Level::Error},
    {"AlreadyRecording", "a recording is already active", "", Level::Error},
    {"NotRecording", "there is no recording to stop", "", Level::Error},
    {"StopFromSink", "stop cannot be called from inside the sink", "", Level::Error},
    {"CloseTimedOut", "the input device did not finish closing in time", "did not finish closing in time",
     Level::Error},
}};

// The enumerator's number is the index, so the rows must stay in the enum's order: Stalled = 9
// reads the tenth row. Rows swapped by mistake would still compile and give the wrong text, while
// a value past 16 makes at() throw std::out_of_range.
const KindRow& row(RecorderErrorKind kind) { return kinds.at(static_cast<std::size_t>(kind)); }

}  // namespace

std::string_view kind_name(RecorderErrorKind kind) { return row(kind).name; }
std::string_view kind_text(RecorderErrorKind kind) { return row(kind).text; }
std::optional<std::string_view> kind_short_text(RecorderErrorKind kind) {
  const auto& r = row(kind);
  if (r.short_text.empty()) return std::nullopt;
  return r.short_text;
}
base::log::Level kind_log_level(RecorderErrorKind kind) { return row(kind).level; }

const std::string_view access_denied_text =
    "microphone access is denied for desktop apps (Settings > Privacy & security > Microphone: "
    "\"Microphone access\", \"Let apps access your microphone\", and \"Let desktop apps access your "
    "microphone\" must all be on)";

// Rounds instead of cutting off: 2,960 ms gives "3.0" and 40 ms gives "0.0".
std::string seconds_1(std::chrono::nanoseconds d) {
  return fmt::format("{:.1f}", std::chrono::duration<double>(d).count());
}

// With all parts set, a Stalled error of device Mic on host H, 12.34 s in, with detail "x", reads
// "Mic (H) stopped delivering audio 12.3 s into the stream: x". Each missing part drops out
// together with its separator.
std::string recorder_error_text(const RecorderError& error) {
  std::string out;
  auto short_text = kind_short_text(error.kind);
  // The kinds without a short text never name the device.
  if (error.device && short_text) {
    out = fmt::format("{} ({}) {}", error.device->name, error.device->host, *short_text);
  } else {
    out = std::string(kind_text(error.kind));
  }
  if (error.into_stream) out += fmt::format(" {} s into the stream", seconds_1(*error.into_stream));
  if (error.detail) {
    out += ": ";
    out += *error.detail;
  }
  return out;
}

std::string RecorderError::text() const { return recorder_error_text(*this); }

// Works on its own copy and leaves the kind as it was. An existing detail is kept after the
// explanation and a colon, so a second call would put the explanation there twice.
RecorderError describe_access_denied(RecorderError error) {
  if (!error.detail) {
    error.detail = std::string(access_denied_text);
  } else {
    error.detail = fmt::format("{}: {}", access_denied_text, *error.detail);
  }
  return error;
}

}  // namespace vimse_recorder
