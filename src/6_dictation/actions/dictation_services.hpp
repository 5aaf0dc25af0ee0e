#pragma once
// What a dictation's processing task uses beyond the take itself (the recording, transcription
// and history managers it is handed): the settings, the engine, the text steps, paste and the
// pill's notices with the pages' events. The task sees the application only through this; the
// start-up manages the one that runs on the application (app_dictation_services, in
// dictation_context.cpp beside the other reaches into the application), and tests hand in their own.
// Its declarations name the types they pass and return; their definitions are the implementers'.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"

namespace base {
template <class T>
class Task;
}  // namespace base

namespace shell {
class App;
}

namespace kvisl::sky {
struct SkyDictation;
enum class MicrophoneConsent : std::uint8_t;
}  // namespace kvisl::sky

namespace vimse {
struct AppSettings;
class TranscriptionManager;
struct TakeTranscript;
enum class AppKind : std::uint8_t;
enum class SkyKortReason : std::uint8_t;
enum class TranscriptionOutcome : std::uint8_t;
namespace overlay {
enum class FailureKind : std::uint8_t;
}
namespace actions {
struct PasteHandOver;
struct PostProcessResult;
}  // namespace actions
}  // namespace vimse

namespace vimse::actions {

class DictationServices {
 public:
  virtual ~DictationServices() = default;

  // The settings as they are now.
  virtual AppSettings settings() = 0;

  // ---- the engine: the cloud path first, else the local engine
  // Without a transcript the cloud hands the take back to the local engine, with the reason of the
  // card it raised when no local model can write instead. Both shape the text for the application
  // of `kind`, the one the stop found.
  virtual base::Task<::kvisl::sky::SkyDictation> transcribe_in_cloud(std::shared_ptr<const std::vector<float>> samples,
                                                                     AppKind kind) = 0;
  virtual bool local_model_ready() = 0;
  // Blocks; the task runs it on the blocking pool.
  virtual base::Result<TakeTranscript, std::string> transcribe_locally(const std::shared_ptr<TranscriptionManager>& manager,
                                                                      std::vector<float> samples, AppKind kind) = 0;
  virtual ::kvisl::sky::MicrophoneConsent microphone_consent() = 0;

  // ---- the text steps after the transcript (post-processing when asked)
  virtual base::Task<PostProcessResult> process_text(std::string transcript, bool post_process) = 0;

  // ---- paste: the body of the thread "paste"
  virtual void paste(PasteHandOver handover) = 0;
  // The newest dictation's id; the paste hands on the one it began under.
  virtual std::uint64_t newest_dictation_id() = 0;

  // ---- the pill's notices and the pages' events
  virtual void end_pill_session() = 0;
  virtual void pill_recording_off() = 0;
  virtual void show_failure(overlay::FailureKind kind) = 0;
  virtual void show_nothing(std::uint64_t samples) = 0;
  // The live pill's working spinner, else the pill's "processing".
  virtual void show_processing(bool live_pill) = 0;
  virtual void show_sky_card(SkyKortReason reason) = 0;
  // The user's line for a failed transcription, to the pages.
  virtual void tell_error(std::string_view line) = 0;
  virtual void tell_complete(TranscriptionOutcome outcome, std::uint64_t samples, base::Instant stop_moment,
                             std::uint64_t dictation_id) = 0;
  // The session's end however the task ended; `failed` when it is unwinding from an exception.
  virtual void end_session(bool failed) = 0;
};

// The services over the application's own pieces. The application outlives the task's work (it
// waits for the application's work to end).
std::shared_ptr<DictationServices> app_dictation_services(shell::App& app);

// The managed std::shared_ptr<DictationServices>, else the application's own.
std::shared_ptr<DictationServices> dictation_services(shell::App& app);

}  // namespace vimse::actions
