/*
 * Turns the library's numeric statuses into EngineError records and converts texts that cross the
 * C boundary in either direction. status_error combines status_text and kind_for_status into a
 * message, and fmt_transcribe_error adds the kind's prefix only when the error is shown. Failures
 * found before a library call, such as a zero byte or too large a count, get their records from
 * small builders here.
 */
#include "1_ground/engine_binding/engine_error.hpp"

#include <fmt/core.h>

#include "transcribe.h"
#include "base/unicode.hpp"

namespace vimse {

// Each prefix carries its own colon and space, because the message is appended directly.
std::string_view engine_error_prefix(EngineErrorKind kind) {
  switch (kind) {
    case EngineErrorKind::InvalidArgument: return "invalid argument: ";
    case EngineErrorKind::NotImplemented: return "not implemented by this model: ";
    case EngineErrorKind::ModelNotFound: return "model file not found: ";
    case EngineErrorKind::ModelLoadFailed: return "model load failed: ";
    case EngineErrorKind::OutOfMemory: return "out of memory: ";
    case EngineErrorKind::Backend: return "backend error: ";
    case EngineErrorKind::Unsupported: return "unsupported request: ";
    case EngineErrorKind::AbiMismatch: return "ABI struct-size mismatch: ";
    case EngineErrorKind::InputTooLong: return "input too long: ";
    case EngineErrorKind::Aborted: return "operation aborted: ";
    case EngineErrorKind::Truncated: return "output truncated before end-of-stream: ";
    case EngineErrorKind::Repeating: return "output began repeating before end-of-stream: ";
    case EngineErrorKind::UnsupportedRole: return "unsupported role: ";
    case EngineErrorKind::InputTooShort: return "input too short: ";
    case EngineErrorKind::VersionMismatch: return "native library version mismatch: ";
    case EngineErrorKind::InteriorNul: return "string contains an interior NUL byte: ";
    case EngineErrorKind::ModelBusy: return "model busy: ";
    case EngineErrorKind::Other: return "";
  }
  // Reached only by a value outside the enum. The switch has no default, which lets compilers warn
  // about a kind that was not handled.
  return "";
}

std::string EngineError::text() const { return fmt_transcribe_error(*this); }

// A refused feed reads "invalid argument: sample count 2147483648 exceeds i32::MAX". Messages must
// therefore be stored without the prefix, or it would appear twice.
std::string fmt_transcribe_error(const EngineError& error) {
  return std::string(engine_error_prefix(error.kind)) + error.message;
}

std::string status_text(std::uint32_t status) {
  const char* text = transcribe_status_string(status);
  if (!text) return fmt::format("status {}", status);
  return lib_text(text);
}

// Null is tested first, since reading it as a C string would be undefined.
std::string lib_text(const char* text) { return text ? base::unicode::from_utf8_lossy(text) : std::string(); }

std::optional<std::string> optional_text(const char* text) {
  if (!text || !*text) return std::nullopt;
  return lib_text(text);
}

// Status numbers and kind numbers differ (status 14 is AbiMismatch, which is kind 7), so a status
// must not be cast to a kind. Several statuses share a kind; status_error keeps the number in its
// message to tell them apart. Meant for failures: 0 would give Other.
EngineErrorKind kind_for_status(std::uint32_t status) {
  switch (status) {
    case 1:
    case 9: return EngineErrorKind::InvalidArgument;
    case 2: return EngineErrorKind::NotImplemented;
    case 3: return EngineErrorKind::ModelNotFound;
    case 4:
    case 5:
    case 6: return EngineErrorKind::ModelLoadFailed;
    case 7: return EngineErrorKind::OutOfMemory;
    case 8: return EngineErrorKind::Backend;
    case 10:
    case 11:
    case 12:
    case 15:
    case 16: return EngineErrorKind::Unsupported;
    case 13: return EngineErrorKind::Aborted;
    case 14: return EngineErrorKind::AbiMismatch;
    case 17: return EngineErrorKind::InputTooLong;
    case 18: return EngineErrorKind::Truncated;
    case 19: return EngineErrorKind::Repeating;
    case 20: return EngineErrorKind::UnsupportedRole;
    case 21: return EngineErrorKind::InputTooShort;
    default: return EngineErrorKind::Other;
  }
}

// For status 99 with context "session init" and no library text, the message is "session init:
// status 99 (status 99)".
EngineError status_error(std::uint32_t status, std::string_view context) {
  const std::string t = status_text(status);
  EngineError e;
  e.kind = kind_for_status(status);
  e.message = context.empty() ? fmt::format("{} (status {})", t, status)
                              : fmt::format("{}: {} (status {})", context, t, status);
  // For these three kinds partial is present but still empty. No session is at hand here to read
  // output from, so filling it is left to the caller.
  if (e.kind == EngineErrorKind::Aborted || e.kind == EngineErrorKind::Truncated ||
      e.kind == EngineErrorKind::Repeating)
    e.partial = Transcript{};
  return e;
}

EngineError interior_nul_error(std::size_t position) {
  return {EngineErrorKind::InteriorNul, fmt::format("nul byte found in provided data at position: {}", position), {}};
}

EngineError count_exceeds_i32(std::string_view what, std::uint64_t count) {
  return {EngineErrorKind::InvalidArgument, fmt::format("{} {} exceeds i32::MAX", what, count), {}};
}

EngineError model_busy_error(std::string message) { return {EngineErrorKind::ModelBusy, std::move(message), {}}; }

base::Result<std::string, EngineError> checked_c_text(std::string_view text) {
  // The view knows its length, so a zero byte inside is found, where C code would silently stop
  // reading. The position counts bytes from 0: a text of "ab", a zero byte and "c" reports 2.
  if (auto pos = text.find('\0'); pos != std::string_view::npos) return base::err(interior_nul_error(pos));
  return std::string(text);
}

}  // namespace vimse
