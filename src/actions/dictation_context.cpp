/*
 * Looks up the services a dictation needs in the application's managed state. The three manager
 * lookups return null when nothing is registered, so callers must check; the take services always
 * have a fallback.
 */
#include "actions/dictation_context.hpp"

#include "application.hpp"
#include "env/resource_dir.hpp"
#include "managers/audio/recording_manager.hpp"
#include "managers/history/history_manager.hpp"
#include "managers/transcription/take.hpp"
#include "managers/transcription/transcription_manager.hpp"
#include "settings/settings_store.hpp"

namespace vimse::actions {

std::shared_ptr<TranscriptionManager> managed_transcription(shell::App& app) {
  // Empty when the type was never registered. Otherwise the shared pointer is copied out, which
  // keeps the manager alive while the caller holds it.
  auto managed = app.try_state<std::shared_ptr<TranscriptionManager>>();
  return managed ? *managed : nullptr;
}

std::shared_ptr<audio::AudioRecordingManager> managed_recording(shell::App& app) {
  auto managed = app.try_state<std::shared_ptr<audio::AudioRecordingManager>>();
  return managed ? *managed : nullptr;
}

std::shared_ptr<history::HistoryManager> managed_history(shell::App& app) {
  auto managed = app.try_state<std::shared_ptr<history::HistoryManager>>();
  return managed ? *managed : nullptr;
}

std::shared_ptr<const TakeServices> dictation_take_services(shell::App& app) {
  // Asked again on each call, so services registered later replace the fallback.
  if (auto managed = app.try_state<std::shared_ptr<TakeServices>>(); managed && *managed) return *managed;
  static const std::shared_ptr<const TakeServices> fallback = std::make_shared<const TakeServices>(
      resources_beside_executable(), [] { return std::optional<::kvisl::TextSettings>(); });
  return fallback;
}

}  // namespace vimse::actions
