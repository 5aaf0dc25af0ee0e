/*
 * Sorts a running stream's error into the recorder's error kinds, times the release of the stream,
 * and runs the user's failure handler on a detached thread. The error is moved from step to step,
 * so each thread owns what it reports. Nothing here is kept between calls.
 */
#include "capture/engine.hpp"

#include "base/debug_fmt.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"

namespace vimse_recorder {
namespace {

constexpr std::string_view engine_log_target = "vimse_recorder::capture::engine";

}  // namespace

RecorderError map_stream_error(CaptureBackend& backend, const CaptureShared& shared, const CaptureBackendError& error) {
  // Kinds the switch does not name stay Backend.
  RecorderErrorKind kind = RecorderErrorKind::Backend;
  bool refused = false;
  switch (error.kind) {
    case BackendErrorKind::StreamInvalid:
    case BackendErrorKind::DeviceRerouted: kind = RecorderErrorKind::StreamInvalidated; break;
    case BackendErrorKind::AccessDenied: refused = true; break;
    case BackendErrorKind::NoDevice:
      // A backend that tests the permission at every start has already answered for it.
      refused = !backend.checks_permission_at_start() && backend.check_permission() == MicrophonePermission::Denied;
      if (!refused) kind = RecorderErrorKind::DeviceLost;
      break;
    default: break;
  }
  if (refused) kind = RecorderErrorKind::PermissionDenied;
  RecorderError out = make_recorder_error(shared, kind);
  // The message goes in first, so that describe_access_denied gets an error that already holds it.
  out.detail = error.message;
  if (refused) out = describe_access_denied(std::move(out));
  return out;
}

void release_stream(std::unique_ptr<CaptureStream> stream, const base::Clock& clock) {
  const base::Instant t0 = clock.monotonic();
  // Reset here rather than at the function's end, so that the logged time covers the stream's
  // destructor.
  stream.reset();
  base::log::debug(engine_log_target, "stream released in {}", base::format_duration(clock.monotonic() - t0));
}

void run_notification_thread(FailureHandler& handler, RecorderError error) {
  // An exception that left the thread's body would end the process through std::terminate.
  try {
    handler.on_failure(std::move(error));
  } catch (...) {
    base::log::error(engine_log_target, "the failure handler panicked");
  }
}

void notify_failure(std::unique_ptr<FailureHandler> handler, RecorderError error) {
  if (!handler) return;
  auto spawned = base::spawn_thread(notify_thread_name, 0,
                                    [handler = std::move(handler), error = std::move(error)]() mutable {
                                      run_notification_thread(*handler, std::move(error));
                                      handler.reset();
                                    });
  // The handler was moved into the thread's body, so after a failed spawn it is gone without being
  // called.
  if (!spawned) {
    base::log::error(engine_log_target, "cannot spawn the failure notification thread: {}", spawned.error().message());
    return;
  }
  // Nobody waits for the handler.
  spawned->detach();
}

}  // namespace vimse_recorder
