/*
 * Chooses which cloud path serves a dictation and supplies the one for a process without an
 * account. sky_dictation, spawn_sky_stream and read_microphone_consent look the path up through
 * sky_path when called, so a path the application manages takes effect on the next call. With none
 * managed they fall back to SignedOutSkyPath, which gives no transcript and merely closes a
 * stream's feed.
 */
#include "kvisl/sky/sky.hpp"

#include "application.hpp"
#include "env/mic_probe.hpp"
#include "log.hpp"
#include "managers/transcription/take.hpp"
#include "managers/transcription/transcription_manager.hpp"

namespace kvisl::sky {

std::string_view consent_debug(MicrophoneConsent consent) {
  switch (consent) {
    case MicrophoneConsent::Granted: return "Granted";
    case MicrophoneConsent::Denied: return "Denied";
    case MicrophoneConsent::NotDetermined: return "NotDetermined";
    case MicrophoneConsent::Unknown: break;
  }
  return "Unknown";
}

base::Task<std::optional<vimse::TakeTranscript>> SignedOutSkyPath::dictate(shell::App&,
                                                                             std::shared_ptr<const std::vector<float>>) {
  co_return std::nullopt;
}

base::JoinHandle<void> SignedOutSkyPath::spawn_stream(SkyStreamStart start) {
  // Without an account the stream never opens: the task closes its feed and ends.
  auto held = std::make_shared<SkyStreamStart>(std::move(start));
  // Copies of the lambda share one start, so the audio receiver lives until the last copy is gone.
  // The app pointer is used when the task runs, so the App must still exist then.
  return base::shared_runtime().spawn([held] {
    if (held->app == nullptr) return;
    if (auto tm = held->app->try_state<std::shared_ptr<vimse::TranscriptionManager>>(); tm && *tm)
      (*tm)->live_slots().close_stream_if_current(held->stream_id);
  });
}

// Answers Granted, Denied or Unknown; NotDetermined never comes from here. An unsupported system
// counts as Unknown whatever its overall_access says.
MicrophoneConsent SignedOutSkyPath::read_microphone_consent() {
  const auto status = vimse::microphone_permission_status();
  if (!status.supported) return MicrophoneConsent::Unknown;
  switch (status.overall_access) {
    case vimse::PermissionAccess::allowed: return MicrophoneConsent::Granted;
    case vimse::PermissionAccess::denied: return MicrophoneConsent::Denied;
    case vimse::PermissionAccess::unknown: break;
  }
  return MicrophoneConsent::Unknown;
}

std::shared_ptr<SkyPath> sky_path(shell::App& app) {
  if (auto managed = app.try_state<std::shared_ptr<SkyPath>>(); managed && *managed) return *managed;
  static const std::shared_ptr<SkyPath> signed_out = std::make_shared<SignedOutSkyPath>();
  return signed_out;
}

base::Task<std::optional<vimse::TakeTranscript>> sky_dictation(shell::App& app, std::shared_ptr<const std::vector<float>> samples) {
  return sky_path(app)->dictate(app, std::move(samples));
}

base::JoinHandle<void> spawn_sky_stream(SkyStreamStart start) {
  shell::App* app = start.app;
  // With no App there is nothing to look a path up in. The temporary path may go at once, because
  // its task holds the start and not the path.
  if (app == nullptr) return SignedOutSkyPath().spawn_stream(std::move(start));
  return sky_path(*app)->spawn_stream(std::move(start));
}

void cancel_sky_stream(SkyStream& stream) {
  stream.task.abort();
  stream.task = {};
}

MicrophoneConsent read_microphone_consent(shell::App& app) { return sky_path(app)->read_microphone_consent(); }

base::PoisonMutex<std::optional<CloudStreamSupport>>& cloud_stream_support() {
  // One slot for the whole process, created on the first call and empty until an answer is stored.
  static base::PoisonMutex<std::optional<CloudStreamSupport>> slot;
  return slot;
}

}  // namespace kvisl::sky
