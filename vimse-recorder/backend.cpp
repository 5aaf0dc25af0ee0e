/*
 * Maps backend enum values to fixed names and sample sizes, with no state, so calls need no lock
 * and the returned views stay valid.
 */
#include "backend.hpp"

#include <array>

namespace vimse_recorder {

std::string_view permission_name(MicrophonePermission permission) {
  switch (permission) {
    case MicrophonePermission::Granted: return "Granted";
    case MicrophonePermission::Denied: return "Denied";
    case MicrophonePermission::NotDetermined: return "NotDetermined";
    case MicrophonePermission::Unknown: return "Unknown";
  }
  // Reached only when the value matches no enumerator, such as a cast integer.
  return "Unknown";
}

std::string_view backend_error_kind_name(BackendErrorKind kind) {
  // Indexed by the enum's numeric value, so the order must follow the declaration: StreamInvalid
  // is 4 and picks the fifth name. A kind without an entry makes at() throw std::out_of_range.
  static constexpr std::array<std::string_view, 9> names{"NoDevice",           "DeviceInUse",     "AccessDenied",
                                                         "ConfigNotSupported", "StreamInvalid",   "DeviceRerouted",
                                                         "BufferXrun",         "RealtimeRefused", "PlatformError"};
  return names.at(static_cast<std::size_t>(kind));
}

std::string_view sample_kind_name(SampleKind kind) {
  static constexpr std::array<std::string_view, 12> names{"U8",  "I8",  "U16", "I16", "U24", "I24",
                                                          "U32", "I32", "U64", "I64", "F32", "F64"};
  return names.at(static_cast<std::size_t>(kind));
}

std::size_t sample_bytes(SampleKind kind) {
  switch (kind) {
    case SampleKind::U8:
    case SampleKind::I8: return 1;
    case SampleKind::U16:
    case SampleKind::I16: return 2;
    // Sized by their 32-bit container, not their 24 significant bits: 960 I24 samples take 3840
    // bytes.
    case SampleKind::U24:
    case SampleKind::I24:
    case SampleKind::U32:
    case SampleKind::I32:
    case SampleKind::F32: return 4;
    case SampleKind::U64:
    case SampleKind::I64:
    case SampleKind::F64: return 8;
  }
  return 4;
}

}  // namespace vimse_recorder
