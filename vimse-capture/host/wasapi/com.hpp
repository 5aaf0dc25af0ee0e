#pragma once
// COM on the calling thread: every entry point of the capture layer that reaches the device
// system makes sure of it first, once per thread.
#include "host/wasapi/errors.hpp"
#include "base/result.hpp"

namespace vimse_capture {

// Initialises a single-threaded apartment on the calling thread the first time; a thread that
// already lives in another apartment (RPC_E_CHANGED_MODE) counts as initialised. The thread
// undoes only an initialisation of its own, when it ends. Any other result fails with "Failed to
// initialize COM: {}" and is tried again at the next call.
base::Result<void, CaptureError> ensure_com_apartment();

}  // namespace vimse_capture
