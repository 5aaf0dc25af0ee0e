#pragma once
// The local transcription of a background job: the whole recording of one history entry is cut
// into 40 s windows at pauses, each window into pieces of at most about 30 s, each piece decoded
// by the dictation engine; the piece texts of a window make a paragraph, each paragraph passes the
// text stage a dictation passes (local_text_stage), and the paragraphs are joined with blank lines. The job gives way to dictation: it
// waits while the user records and decodes a piece again when its run was cancelled from outside.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "2_tools/audio_toolkit/vad/vad.hpp"
#include "base/clock.hpp"
#include "1_ground/env/app_kind.hpp"
#include "1_ground/product_settings/text_settings.hpp"
#include "1_ground/engine_binding/records.hpp"
#include "2_tools/engine_supervisor/engine.hpp"
#include "base/result.hpp"

namespace vimse {

class TranscriptionManager;
struct PreparedRun;

namespace transcription_job {

// Samples handed to the chunker at a time (60 s), and its window length (40 s).
inline constexpr std::size_t kJobPushSamples = 960'000;
inline constexpr std::uint64_t kJobWindowSamples = 640'000;

struct LocalJobHooks {
  // A new whole percentage of the job (never repeated, never lower).
  std::function<void(std::uint8_t percent)> report_running;
  // The tray's dictation-recording flag; none: nobody dictates.
  std::function<bool()> dictating;
  // The 200 ms waits while a dictation records; null: the system clock.
  const base::Clock* clock = nullptr;
  // Where the voice activity model lies.
  vimse::ResourceResolver resources;
  // The stored text settings, as a dictation reads them; none, or none read: the built-in ones.
  std::function<std::optional<kvisl::TextSettings>()> text_settings;
  // The application the text was dictated into, which the text stage shapes it for.
  AppKind kind = AppKind::Annet;
  // One piece's decode; none: the dictation engine with the generation current at the call.
  std::function<base::Result<Transcript, DecodeStopped>(std::vector<float> piece, const PreparedRun& run)> decode_piece;
};

struct LocalJobOutcome {
  enum class End : std::uint8_t { Text, Failed, Cancelled };
  End end = End::Text;
  std::string text;  // the transcript (Text) or the error (Failed)
};

// The piece texts of one window: trimmed, empty ones skipped, one space between two unless a
// side is written without spaces.
std::string join_window_pieces(std::span<const std::string> texts);

LocalJobOutcome transcribe_job_locally(const std::shared_ptr<TranscriptionManager>& manager,
                                       const std::atomic<bool>& cancel, std::span<const float> samples,
                                       const LocalJobHooks& hooks);

}  // namespace transcription_job
}  // namespace vimse
