#pragma once
// Errors of the speech engine library: its status codes turned into kinds with readable texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "1_ground/engine_binding/records.hpp"
#include "base/result.hpp"

namespace vimse {

enum class EngineErrorKind : std::uint8_t {
  InvalidArgument = 0,
  NotImplemented = 1,
  ModelNotFound = 2,
  ModelLoadFailed = 3,
  OutOfMemory = 4,
  Backend = 5,
  Unsupported = 6,
  AbiMismatch = 7,
  InputTooLong = 8,
  Aborted = 9,
  Truncated = 10,
  Repeating = 11,
  UnsupportedRole = 12,
  InputTooShort = 13,
  VersionMismatch = 14,
  InteriorNul = 15,
  ModelBusy = 16,
  Other = 17,
};

struct EngineError {
  EngineErrorKind kind = EngineErrorKind::Other;
  std::string message;
  // What the library produced before it stopped (Aborted, Truncated and Repeating only).
  std::optional<Transcript> partial;

  // The kind's prefix followed by the message (fmt_transcribe_error).
  std::string text() const;
};

// "invalid argument: ", ..., and "" for Other.
std::string_view engine_error_prefix(EngineErrorKind kind);
std::string fmt_transcribe_error(const EngineError& error);

// The library's text for a status, or "status N" when it has none.
std::string status_text(std::uint32_t status);
// "{context}: {text} (status {code})", or without the context when it is empty.
EngineError status_error(std::uint32_t status, std::string_view context);
EngineErrorKind kind_for_status(std::uint32_t status);

// Kind 15: "nul byte found in provided data at position: {position}".
EngineError interior_nul_error(std::size_t position);
// Kind 0: "{what} {count} exceeds i32::MAX".
EngineError count_exceeds_i32(std::string_view what, std::uint64_t count);
// Kind 16 with the message given.
EngineError model_busy_error(std::string message);

// Texts from the library: up to the zero byte, invalid UTF-8 replaced by U+FFFD; null reads as
// the empty text, or as absent (with the empty text) through optional_text.
std::string lib_text(const char* text);
std::optional<std::string> optional_text(const char* text);

// A text to hand to the library: refused when it holds a zero byte.
base::Result<std::string, EngineError> checked_c_text(std::string_view text);

}  // namespace vimse
