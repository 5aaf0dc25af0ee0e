/*
 * Gives the dictation code its way into the application: lookups of the managed objects, and the
 * DictationServices that the processing task works through. AppDictationServices forwards each
 * call to the overlay, the cloud and local engines, the text steps, the paste step or the page
 * events. It builds its paste and session-end helpers once, at construction, and looks up the
 * take's services anew for each local transcription. dictation_services prefers a managed
 * implementation and otherwise builds one over the application.
 */
#include "6_dictation/actions/dictation_context.hpp"

#include "6_dictation/actions/coordinator_app.hpp"
#include "6_dictation/actions/dictation_events.hpp"
#include "6_dictation/actions/dictation_services.hpp"
#include "6_dictation/actions/paste_handover.hpp"
#include "6_dictation/actions/post_process.hpp"
#include "4_product/sky/sky.hpp"
#include "4_product/sky_tekst/sky_kort.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "shell/application.hpp"
#include "base/json.hpp"
#include "3_managers/audio/recording_take.hpp"
#include "1_ground/env/resource_dir.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "3_managers/history/history_manager.hpp"
#include "3_managers/transcription/take.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace vimse::actions {

// Returns a shared pointer copy, so the manager stays alive while the caller holds it. The result
// is null both when nothing is managed and when the managed pointer is itself null, so callers
// test it before use, as TranscribeAction::start does.
std::shared_ptr<TranscriptionManager> managed_transcription(shell::App& app) {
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
  if (auto managed = app.try_state<std::shared_ptr<TakeServices>>(); managed && *managed) return *managed;
  // Built on the first call that finds no managed services, then shared by later fallback calls;
  // initialisation of a function's static is thread-safe. The callback returns an empty optional,
  // which means that no text settings are supplied.
  static const std::shared_ptr<const TakeServices> fallback = std::make_shared<const TakeServices>(
      resources_beside_executable(), [] { return std::optional<::kvisl::TextSettings>(); });
  return fallback;
}

// ---- the dictation services over the application

namespace {

class AppDictationServices final : public DictationServices {
 public:
  // The helpers are made from the same application, and this object keeps only a reference to it,
  // so the application must outlive every holder of the shared pointer.
  explicit AppDictationServices(shell::App& app)
      : app_(app), paste_(app_paste_services(app)), session_end_(app_session_end_services(app)) {}

  AppSettings settings() override { return dictation_settings(app_); }

  base::Task<::kvisl::sky::SkyDictation> transcribe_in_cloud(std::shared_ptr<const std::vector<float>> samples,
                                                             AppKind kind) override {
    return ::kvisl::sky::sky_dictation(app_, std::move(samples), kind);
  }
  bool local_model_ready() override { return ::kvisl::sky::local_speech_model_ready(app_); }
  base::Result<TakeTranscript, std::string> transcribe_locally(const std::shared_ptr<TranscriptionManager>& manager,
                                                              std::vector<float> samples, AppKind kind) override {
    // This local shared pointer keeps the services alive until transcribe_take returns, since that
    // call gets them by reference.
    auto services = dictation_take_services(app_);
    return audio::transcribe_take(manager, std::move(samples), *services, kind);
  }
  ::kvisl::sky::MicrophoneConsent microphone_consent() override { return ::kvisl::sky::read_microphone_consent(app_); }

  base::Task<PostProcessResult> process_text(std::string transcript, bool post_process) override {
    return post_process_transcript(app_, std::move(transcript), post_process);
  }

  void paste(PasteHandOver handover) override {
    // Replaces whatever services the caller put in the hand-over. The step shares ownership of
    // them through the moved hand-over.
    handover.services = paste_;
    run_paste_step(std::move(handover));
  }
  std::uint64_t newest_dictation_id() override { return vimse::newest_dictation_id(app_); }

  void end_pill_session() override { overlay::end_overlay_session(app_); }
  void pill_recording_off() override { overlay::set_dictation_recording(app_, false); }
  void show_failure(overlay::FailureKind kind) override { overlay::show_failure_notice(app_, kind); }
  void show_nothing(std::uint64_t samples) override { overlay::show_nothing_notice(app_, samples); }
  void show_processing(bool live_pill) override {
    // The two pills are told in different ways: a live one gets a stream-phase event with phase
    // working and kind polishing, the other an overlay state by name. Passing true here means the
    // kind is polishing even if no post-processing was asked for.
    if (live_pill) emit_stream_phase(app_, true);
    else overlay::post_overlay_state(app_, "processing");
  }
  void show_sky_card(SkyKortReason reason) override { emit_sky_kort(app_, reason, std::nullopt, false); }
  // The line is encoded as a JSON string, so quotes and line breaks in it reach the pages escaped.
  void tell_error(std::string_view line) override { app_.emit("transcription-error", base::json::to_string(std::string(line))); }
  void tell_complete(TranscriptionOutcome outcome, std::uint64_t samples, base::Instant stop_moment,
                     std::uint64_t dictation_id) override {
    // Leaves the texts at their default of none, so an event sent this way carries empty raw_text
    // and text, even when the outcome is typed.
    emit_transcription_complete(app_, outcome, samples, stop_moment, dictation_id);
  }
  void end_session(bool failed) override { finish_transcription_session(*session_end_, failed); }

 private:
  shell::App& app_;
  const std::shared_ptr<PasteServices> paste_;
  const std::shared_ptr<SessionEndServices> session_end_;
};

}  // namespace

std::shared_ptr<DictationServices> app_dictation_services(shell::App& app) {
  return std::make_shared<AppDictationServices>(app);
}

std::shared_ptr<DictationServices> dictation_services(shell::App& app) {
  // A managed null pointer counts as none. Without a managed one, each call makes a new object, so
  // a task should keep the pointer it got rather than compare two results.
  if (auto managed = app.try_state<std::shared_ptr<DictationServices>>(); managed && *managed) return *managed;
  return app_dictation_services(app);
}

}  // namespace vimse::actions
