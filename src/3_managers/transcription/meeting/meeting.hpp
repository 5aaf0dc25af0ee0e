#pragma once
// Meeting transcription: the two tracks of a recorded meeting mixed into one signal, cut into
// windows at pauses, each window decoded by the meeting model in engines of its own (and by its
// punctuation partner, whose marks are merged in), the whole passed through the text pipeline.
// Runs to completion on the caller's thread and gives way to dictation: while the user dictates,
// the running decode is cancelled and the window decoded again afterwards.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "2_tools/audio_toolkit/vad/vad.hpp"
#include "base/clock.hpp"
#include "2_tools/engine_supervisor/engine.hpp"
#include "1_ground/product_settings/text_settings.hpp"
#include "3_managers/transcription/meeting/meeting_audio.hpp"

namespace vimse {
struct AppSettings;
}
namespace vimse::model {
class ModelManager;
}

namespace vimse::meeting {

inline constexpr std::string_view kMeetingModel = "nb-whisper-medium-verbatim-q5_0";
inline constexpr std::string_view kMeetingFallbackModel = "nb-whisper-medium-q5_0";

// The caller's side of a running transcription. dictation_active and keep_going are asked from
// two threads and must be cheap.
class MeetingProgress {
 public:
  virtual ~MeetingProgress() = default;
  virtual bool dictation_active() = 0;
  virtual bool keep_going() = 0;
  virtual void report_progress(double done_seconds, double total_seconds) = 0;
};

struct MeetingSpan {
  double start_seconds = 0;
  double end_seconds = 0;
  std::uint32_t words = 0;
  friend bool operator==(const MeetingSpan&, const MeetingSpan&) = default;
};

struct MeetingTranscript {
  std::string text;
  std::string model_id;
  std::vector<MeetingSpan> spans;
  std::uint32_t window_count = 0;
  double audio_seconds = 0;
  double elapsed_seconds = 0;
  std::uint32_t retries = 0;  // meeting-model decodes cancelled for a dictation and run again
};

struct MeetingOutcome {
  enum class Kind : std::uint8_t { Finished, Stopped, Failed };
  Kind kind = Kind::Finished;
  MeetingTranscript transcript;  // when finished
  std::string error;             // when failed
};

// What a meeting transcription uses of the application.
struct MeetingServices {
  std::function<AppSettings()> read_settings;
  std::shared_ptr<model::ModelManager> models;
  // Where the voice activity model lies.
  vimse::ResourceResolver resources;
  // How the meeting's own engines start their workers.
  EngineThreadOptions engines;
  // The stored text settings; none: no application state (the pipeline's defaults).
  std::function<std::optional<::kvisl::TextSettings>()> text_settings;
  // The GPU-forced-off flag; none: the process's own.
  std::function<bool()> gpu_forced_off;
  // The clock of the waits for a dictation and of the watcher's polls; none: the system's.
  const base::Clock* clock = nullptr;
};

// KVISL_MOTE_MODELL or the verbatim model when it (and its partner, if it has one) is on disk,
// else the plain medium model when on disk, else none.
std::optional<std::string> meeting_transcription_model(model::ModelManager& models);

MeetingOutcome transcribe_meeting(const MeetingServices& services, MeetingAudioReader& reader,
                                  std::uint64_t total_samples, MeetingProgress& progress);

// The text pipeline's stages over the whole transcript (no spoken punctuation commands).
std::string normalize_meeting_text(std::string_view text, const std::optional<::kvisl::TextSettings>& settings);

// Empty when the whole text is a silence phrase; else without the trailing sentences that are
// silence phrases (while more than one sentence remains).
std::string strip_silence_phrases(std::string_view text);

// The watcher's body: while a decode runs and a dictation is active, cancels the engines' runs.
struct MeetingFlags {
  std::atomic<bool> busy{false};
  std::atomic<bool> done{false};
  // Counts the runs begun, so that the watcher waits for the end of the run it cancelled and not
  // through the next one, should that begin before it looks again.
  std::atomic<std::uint64_t> runs{0};
};
void run_meeting_watcher(const std::shared_ptr<MeetingFlags>& flags, MeetingProgress& progress,
                         const EngineHandle& main, const EngineHandle* partner,
                         const base::Clock& clock = base::system_clock());

}  // namespace vimse::meeting
