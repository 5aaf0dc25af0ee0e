/*
 * Turns failure codes of system calls into the capture layer's error value. A code is sorted into
 * a kind by a fixed table, its text is looked up from the system, and capture_error_from_hresult
 * joins the two; with_context builds on that result and puts the failing step in front. Win32
 * errors are first brought into HRESULT form, so one path serves both. No state is kept between
 * calls.
 */
#include "host/wasapi/errors.hpp"

#include <fmt/format.h>

#include <array>

#include "base/unicode.hpp"

namespace vimse_capture {
namespace {

// Indexed by the numeric value of CaptureErrorKind, so the order here must match the enumerators:
// Xrun is 11 and picks the underrun text. A new kind needs its text at the same position; a value
// past the end makes at() throw.
constexpr std::array<std::string_view, 14> descriptions{
    "The requested device is temporarily busy. Another application or stream may be using it.",
    "The audio route changed. The stream was automatically rerouted to a different device.",
    "The requested audio device is not available. It may have been disconnected.",
    "The requested audio host is not available. The subsystem or daemon may not be installed or running.",
    "Invalid input or argument.",
    "Permission denied. Grant the required access and retry.",
    "Real-time scheduling was refused for the audio thread. Audio may be subject to increased latency or glitches "
    "under load.",
    "An OS resource limit was reached. Freeing resources and retrying may succeed.",
    "The stream configuration is no longer valid and must be rebuilt.",
    "The requested stream configuration is not supported by the device.",
    "The requested operation is not supported.",
    "A buffer underrun or overrun occurred.",
    "The audio backend returned an unclassified error.",
    "An error occurred.",
};

// The message buffer FormatMessageW writes into, in UTF-16 units.
constexpr std::size_t message_buffer_units = 2048;
// FACILITY_NT_BIT: a status code of the kernel, whose text lives in NTDLL.DLL.
constexpr DWORD nt_status_bit = 0x10000000;

}  // namespace

std::string_view capture_error_description(CaptureErrorKind kind) {
  return descriptions.at(static_cast<std::size_t>(kind));
}

std::string CaptureError::text() const {
  // Only a missing message falls back to the description; a message that is present but empty is
  // returned as it is.
  if (message) return *message;
  return std::string(capture_error_description(kind));
}

CaptureErrorKind capture_error_kind_of(HRESULT code) {
  // Failure codes are negative as HRESULT, so the comparison with the hexadecimal literals is done
  // on the unsigned bits.
  const auto bits = static_cast<std::uint32_t>(code);
  if (bits < 0x88890001 || bits > 0x88890026) return CaptureErrorKind::BackendError;
  switch (bits) {
    case 0x88890001:  // AUDCLNT_E_NOT_INITIALIZED
    case 0x88890002:  // AUDCLNT_E_ALREADY_INITIALIZED
    case 0x88890003:  // AUDCLNT_E_WRONG_ENDPOINT_TYPE
    case 0x88890005:  // AUDCLNT_E_NOT_STOPPED
      return CaptureErrorKind::UnsupportedOperation;
    case 0x88890004:  // AUDCLNT_E_DEVICE_INVALIDATED
    case 0x8889000F:  // AUDCLNT_E_ENDPOINT_CREATE_FAILED
      return CaptureErrorKind::DeviceNotAvailable;
    case 0x88890008:  // AUDCLNT_E_UNSUPPORTED_FORMAT
    case 0x8889000E:  // AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED
    case 0x88890012:
    case 0x88890016:
    case 0x88890019:
    case 0x88890020:
      return CaptureErrorKind::UnsupportedConfig;
    case 0x8889000A:  // AUDCLNT_E_DEVICE_IN_USE
      return CaptureErrorKind::DeviceBusy;
    case 0x88890010:  // AUDCLNT_E_SERVICE_NOT_RUNNING
      return CaptureErrorKind::HostUnavailable;
    case 0x88890026:  // AUDCLNT_E_RESOURCES_INVALIDATED
      return CaptureErrorKind::StreamInvalidated;
    default:
      return CaptureErrorKind::BackendError;
  }
}

std::string system_error_text(HRESULT code) {
  auto h = host::current();
  DWORD flags = host::FORMAT_MESSAGE_FROM_SYSTEM | host::FORMAT_MESSAGE_IGNORE_INSERTS;
  auto module = host::MessageModule::System;
  auto id = static_cast<DWORD>(code);
  // An NT status wrapped as an HRESULT carries this extra bit, which must go before the lookup:
  // 0xD0000022 is looked up as 0xC0000022. When the module is not loaded, the code stays whole and
  // only the system table is asked.
  if ((id & nt_status_bit) != 0 && h->module_loaded("NTDLL.DLL")) {
    id &= ~nt_status_bit;
    flags |= host::FORMAT_MESSAGE_FROM_HMODULE;
    module = host::MessageModule::Ntdll;
  }
  auto units = h->format_message(flags, module, id, 0, message_buffer_units);
  if (!units) return fmt::format("OS Error {} (FormatMessageW() returned error {})", code, units.error());
  auto text = base::unicode::from_utf16(*units);
  if (!text) return fmt::format("OS Error {} (FormatMessageW() returned invalid UTF-16)", code);
  while (!text->empty() &&
         (text->back() == '\t' || text->back() == '\n' || text->back() == '\r' || text->back() == ' '))
    text->pop_back();
  return *text;
}

std::string hresult_text(HRESULT code) { return fmt::format("{} (os error {})", system_error_text(code), code); }

CaptureError capture_error_from_hresult(HRESULT code) {
  return CaptureError{capture_error_kind_of(code), hresult_text(code)};
}

CaptureError with_context(std::string_view context, HRESULT code) {
  CaptureError e = capture_error_from_hresult(code);
  // The text on the right is built from the old message before the assignment replaces it. The
  // kind stays that of the code.
  e.message = fmt::format("{}: {}", context, e.text());
  return e;
}

HRESULT hresult_from_win32(DWORD error) {
  const auto value = static_cast<std::int32_t>(error);
  // A value that already is a failing HRESULT is negative here and passes through unwrapped. Error
  // 5 becomes 0x80070005; only the low 16 bits of a positive code survive.
  if (value <= 0) return value;
  return static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu));
}

}  // namespace vimse_capture
