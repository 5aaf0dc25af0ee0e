/*
 * Turns errors of the capture layer into backend errors whose kind comes first from the layer's
 * own kind and is then corrected from the message text. to_backend_error gives overruns and
 * refused real-time scheduling a fixed text; the other errors, and those with a step's name in
 * front, pass through refine_backend_error. That function reads an OS error code off the end of
 * the message, adjusts the kind and adds a readable explanation for a known code. Nothing is kept
 * between calls.
 */
#include "backend/backend_errors.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "base/ascii.hpp"

namespace vimse_capture {
namespace {

using vimse_recorder::BackendErrorKind;
using vimse_recorder::CaptureBackendError;

// The code is held as unsigned bits, the form in which refine_backend_error compares and prints
// it.
struct KnownCode {
  std::uint32_t code;
  std::string_view name;
  std::string_view explanation;
};

// An entry here only adds text. A code that should also change the kind needs its own test in
// refine_backend_error, as 0x80070490 and 0x88890010 have.
constexpr std::array<KnownCode, 5> known_codes{{
    {0x88890004, "AUDCLNT_E_DEVICE_INVALIDATED", "the device was removed or disabled"},
    {0x8889000A, "AUDCLNT_E_DEVICE_IN_USE", "another application has exclusive use of the device"},
    {0x88890010, "AUDCLNT_E_SERVICE_NOT_RUNNING", "the Windows Audio service is not running"},
    {0x88890026, "AUDCLNT_E_RESOURCES_INVALIDATED", "the stream's resources were invalidated"},
    {0x80070490, "ERROR_NOT_FOUND", "the audio endpoint is gone (the Windows Audio service restarted?)"},
}};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The layer's kinds as the backend's; the fixed texts of the two kinds whose message is final.
BackendErrorKind backend_kind_of(CaptureErrorKind kind) {
  switch (kind) {
    case CaptureErrorKind::DeviceBusy:
      return BackendErrorKind::DeviceInUse;
    case CaptureErrorKind::DeviceChanged:
      return BackendErrorKind::DeviceRerouted;
    case CaptureErrorKind::DeviceNotAvailable:
      return BackendErrorKind::NoDevice;
    case CaptureErrorKind::PermissionDenied:
      return BackendErrorKind::AccessDenied;
    case CaptureErrorKind::StreamInvalidated:
      return BackendErrorKind::StreamInvalid;
    case CaptureErrorKind::UnsupportedConfig:
      return BackendErrorKind::ConfigNotSupported;
    case CaptureErrorKind::Xrun:
      return BackendErrorKind::BufferXrun;
    case CaptureErrorKind::RealtimeDenied:
      return BackendErrorKind::RealtimeRefused;
    // Kinds without a case, ResourceExhausted among them, end up here. PlatformError is also the
    // one kind that a code alone can later turn into StreamInvalid.
    default:
      return BackendErrorKind::PlatformError;
  }
}

}  // namespace

std::optional<HRESULT> parse_os_error_code(std::string_view message) {
  // The last marker counts and the message must end with ')', so a code quoted in the middle of a
  // longer text is not taken.
  constexpr std::string_view marker = "(os error ";
  const auto at = message.rfind(marker);
  if (at == std::string_view::npos || !message.ends_with(')')) return std::nullopt;
  const std::size_t begin = at + marker.size();
  if (begin >= message.size()) return std::nullopt;  // the ')' belongs to the marker's own text
  std::string_view number = message.substr(begin, message.size() - 1 - begin);
  bool negative = false;
  if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  // Digits only after the one sign: from_chars on an unsigned type takes no sign of its own.
  std::uint64_t magnitude = 0;
  const char* end = number.data() + number.size();
  const auto [stop, ec] = std::from_chars(number.data(), end, magnitude);
  // A magnitude of 2^31 passes here because -2147483648 is a valid value; the range check below
  // then turns away +2147483648.
  if (number.empty() || ec != std::errc() || stop != end || magnitude > std::uint64_t{1} << 31) return std::nullopt;
  const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  // The same 32 bits, read as unsigned, give the usual hex form: -2004287484 is 0x88890004.
  return static_cast<HRESULT>(value);
}

CaptureBackendError refine_backend_error(BackendErrorKind kind, std::string message) {
  const auto code = parse_os_error_code(message);
  // The order matters: a denial found in the text overrides whatever kind came in, a missing
  // device is tried next, and the code is consulted only while the kind is still the general
  // PlatformError.
  if (kind != BackendErrorKind::AccessDenied) {
    const std::string lower = base::ascii_lower(message);
    if (contains(lower, "access is denied") || contains(lower, "permission denied") || contains(lower, "0x80070005") ||
        contains(lower, "os error -2147024891")) {
      kind = BackendErrorKind::AccessDenied;
    } else if (contains(lower, "no input device found") ||
               (contains(lower, "failed to fetch preferred config") && contains(lower, "coreaudio"))) {
      kind = BackendErrorKind::NoDevice;
    } else if (kind == BackendErrorKind::PlatformError && code &&
               (static_cast<std::uint32_t>(*code) == 0x80070490 || static_cast<std::uint32_t>(*code) == 0x88890010)) {
      kind = BackendErrorKind::StreamInvalid;
    }
  }
  // Uses the code parsed before the message was changed. Text appended after the code stops it
  // from parsing again, so refining a message twice does not explain it twice.
  if (code) {
    const auto bits = static_cast<std::uint32_t>(*code);
    const auto known =
        std::find_if(known_codes.begin(), known_codes.end(), [&](const auto& k) { return k.code == bits; });
    if (known != known_codes.end()) {
      const std::string explanation = fmt::format("{} ({}, 0x{:08X})", known->explanation, known->name, known->code);
      // Case matters here: "OS Error " is the start of the system's description, not the "(os
      // error " marker. When the lookup failed, everything from there on is replaced, a closing
      // "(os error ...)" included.
      const auto os_error = message.find("OS Error ");
      // The lookup's own failure text says nothing; the explanation takes its place.
      if (os_error != std::string::npos && contains(message, "FormatMessageW()"))
        message = message.substr(0, os_error) + explanation;
      else
        message = fmt::format("{}: {}", message, explanation);
    }
  }
  return CaptureBackendError{std::move(message), kind};
}

CaptureBackendError to_backend_error(const CaptureError& error) {
  switch (error.kind) {
    case CaptureErrorKind::Xrun:
      return CaptureBackendError{"A buffer overrun or underrun occurred", BackendErrorKind::BufferXrun};
    case CaptureErrorKind::RealtimeDenied:
      return CaptureBackendError{"Real-time scheduling was refused for the audio thread",
                                 BackendErrorKind::RealtimeRefused};
    default:
      return refine_backend_error(backend_kind_of(error.kind), error.text());
  }
}

// The step's name becomes part of the text that refine_backend_error searches, so rewording it can
// change the resulting kind: "Failed to fetch preferred config" is one of the phrases tested
// there.
CaptureBackendError wrap_capture_error(std::string_view message, const CaptureError& error) {
  return refine_backend_error(backend_kind_of(error.kind), fmt::format("{}: {}", message, error.text()));
}

}  // namespace vimse_capture
