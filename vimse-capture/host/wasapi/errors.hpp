#pragma once
// CaptureError: the one failure value of the capture layer, a kind and an optional message; how a
// failed system call (an HRESULT, or a Win32 error turned into one) becomes one; and how a step
// wraps a failure in its own context.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.hpp"
#include "base/result.hpp"

namespace vimse_capture {

using host::DWORD;
using host::HRESULT;

enum class CaptureErrorKind : std::uint8_t {
  DeviceBusy = 0,
  DeviceChanged = 1,
  DeviceNotAvailable = 2,
  HostUnavailable = 3,
  InvalidInput = 4,
  PermissionDenied = 5,
  RealtimeDenied = 6,
  ResourceExhausted = 7,
  StreamInvalidated = 8,
  UnsupportedConfig = 9,
  UnsupportedOperation = 10,
  Xrun = 11,
  BackendError = 12,
  Other = 13,
};

// The display text of an error of this kind that has no message.
std::string_view capture_error_description(CaptureErrorKind kind);

struct CaptureError {
  CaptureErrorKind kind = CaptureErrorKind::Other;
  std::optional<std::string> message;

  static CaptureError of(CaptureErrorKind kind, std::optional<std::string> message = std::nullopt) {
    return CaptureError{kind, std::move(message)};
  }
  // The message, or the kind's description.
  std::string text() const;

  friend bool operator==(const CaptureError&, const CaptureError&) = default;
};

// The kind of a failure code: the audio client's own codes by table, every other code BackendError.
CaptureErrorKind capture_error_kind_of(HRESULT code);

// The system's text for a code (trailing white space removed), or one of the two texts that say
// the message lookup failed: "OS Error {} (FormatMessageW() returned error {})" and
// "OS Error {} (FormatMessageW() returned invalid UTF-16)".
std::string system_error_text(HRESULT code);

// "{system text} (os error {code})", the code in signed decimal.
std::string hresult_text(HRESULT code);

// The error of a failed call. A call that reported success without giving its object uses the
// code 0: BackendError, its text ending in " (os error 0)".
CaptureError capture_error_from_hresult(HRESULT code);

// The error of a failed call as a step reports it: "{context}: {text}", the kind the code's.
CaptureError with_context(std::string_view context, HRESULT code);

// Success (any code >= 0) gives nothing to report.
inline base::Result<void, CaptureError> check_hresult(std::string_view context, HRESULT code) {
  if (host::succeeded(code)) return {};
  return base::err(with_context(context, code));
}

template <class T>
base::Result<T, CaptureError> with_context(std::string_view context, base::Result<T, HRESULT> result) {
  if (!result) return base::err(with_context(context, result.error()));
  return std::move(*result);
}

// A Win32 error code as an HRESULT: 0 and below stay, positive values become 0x8007xxxx.
HRESULT hresult_from_win32(DWORD error);

}  // namespace vimse_capture
