#pragma once
// The capture layer's errors as the recorder's backend errors: fourteen kinds folded into nine, a
// refused microphone or a missing device recognised from the text as well, and an explanation for
// the Windows audio codes that users meet.
#include <optional>
#include <string>
#include <string_view>

#include "backend.hpp"
#include "host/wasapi/errors.hpp"

namespace vimse_capture {

// The code at the end of a message, "... (os error -2004287484)"; none unless the number is a
// plain signed 32-bit decimal.
std::optional<HRESULT> parse_os_error_code(std::string_view message);

// Corrects the kind from the message and adds the explanation of a known code.
vimse_recorder::CaptureBackendError refine_backend_error(vimse_recorder::BackendErrorKind kind, std::string message);

// An error of a running stream or of the listing.
vimse_recorder::CaptureBackendError to_backend_error(const CaptureError& error);

// A failed step of the backend: "{message}: {error's text}" with the error's kind, refined.
vimse_recorder::CaptureBackendError wrap_capture_error(std::string_view message, const CaptureError& error);

}  // namespace vimse_capture
