#pragma once
// RecorderError: the one error value of every operation and failure of the recorder, with the
// texts its users show and log.
#include <fmt/core.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend.hpp"
#include "base/log.hpp"

namespace vimse_recorder {

enum class RecorderErrorKind : std::uint8_t {
  DeviceUnavailable = 0,
  DeviceBusy = 1,
  PermissionDenied = 2,
  UnsupportedFormat = 3,
  InvalidChannel = 4,
  OpenTimedOut = 5,
  NoAudio = 6,
  DeviceLost = 7,
  StreamInvalidated = 8,
  Stalled = 9,
  SinkStalled = 10,
  Backend = 11,
  Processing = 12,
  AlreadyRecording = 13,
  NotRecording = 14,
  StopFromSink = 15,
  CloseTimedOut = 16,
};

// The kind's name as reports print it ("Stalled").
std::string_view kind_name(RecorderErrorKind kind);
// The text without a device ("the input device disconnected").
std::string_view kind_text(RecorderErrorKind kind);
// The text after a device prefix ("disconnected"); none for kinds never shown with a device.
std::optional<std::string_view> kind_short_text(RecorderErrorKind kind);
// The level at which the device thread logs a failure of this kind.
base::log::Level kind_log_level(RecorderErrorKind kind);

struct RecorderError {
  std::optional<InputDeviceInfo> device;
  std::optional<std::string> detail;
  // From the stream start to the moment the error was made.
  std::optional<std::chrono::nanoseconds> into_stream;
  RecorderErrorKind kind = RecorderErrorKind::Processing;

  static RecorderError of(RecorderErrorKind kind, std::optional<std::string> detail = std::nullopt) {
    RecorderError e;
    e.kind = kind;
    e.detail = std::move(detail);
    return e;
  }

  std::string text() const;
};

// "microphone access is denied for desktop apps (Settings > ...)": what a refused microphone
// tells the user to switch on.
extern const std::string_view access_denied_text;

// The display text of an error.
std::string recorder_error_text(const RecorderError& error);

// Puts the access-denied explanation in front of the error's detail.
RecorderError describe_access_denied(RecorderError error);

// The seconds-with-one-decimal form used in every recorder message.
std::string seconds_1(std::chrono::nanoseconds d);

}  // namespace vimse_recorder

template <>
struct fmt::formatter<vimse_recorder::RecorderError> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  template <class FormatContext>
  auto format(const vimse_recorder::RecorderError& e, FormatContext& ctx) const {
    return fmt::format_to(ctx.out(), "{}", e.text());
  }
};
