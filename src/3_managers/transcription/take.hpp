#pragma once
// The transcription of one finished take: how it is decoded (in pieces, in chunks cut at pauses,
// or in one run), which language the text is in, the drop of a take that holds only a silence
// phrase, and the text stage that makes the pasted text.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "2_tools/audio_toolkit/vad/vad.hpp"
#include "1_ground/engine_binding/records.hpp"
#include "1_ground/product_settings/text_settings.hpp"
#include "2_tools/text_options/text_options.hpp"
#include "3_managers/transcription/dictation/piece_boundary.hpp"
#include "3_managers/transcription/language_evidence.hpp"
#include "3_managers/transcription/live_stream_slots.hpp"
#include "3_managers/transcription/run_options.hpp"
#include "pipeline.hpp"
#include "base/result.hpp"
#include "1_ground/settings/settings.hpp"

namespace vimse {

class TranscriptionManager;

// The application kind a take records when none was taken.
inline constexpr std::uint8_t kNoAppKind = 255;

struct TakeTranscript {
  std::string raw_text;
  std::string text;
  std::vector<PieceBoundary> boundaries;  // only for a piece-decoded dictation
  std::optional<std::string> language;
  // The text steps' counters, which go into the history with the dictation; none when no step
  // counted (a cloud take of several pieces, or the cloud's light pass).
  std::optional<kvisl_text::PipelineCounts> counts;
  std::uint8_t app_kind = kNoAppKind;
};

// What the take's path needs of the application beyond the manager: where the resources lie (the
// voice activity model among them) and the stored text settings. Both are required: a take
// without a resolver would decode without voice activity and nobody would know, so an empty one
// is refused here, at construction (std::invalid_argument), as the wiring fault it is.
class TakeServices {
 public:
  // The stored text settings; none while they cannot be read yet (the product layer has not
  // started), when the built-in defaults apply.
  using TextSettingsReader = std::function<std::optional<kvisl::TextSettings>()>;

  TakeServices(vimse::ResourceResolver resources, TextSettingsReader text_settings);

  const vimse::ResourceResolver& resources() const { return resources_; }
  std::optional<kvisl::TextSettings> text_settings() const { return text_settings_(); }

 private:
  vimse::ResourceResolver resources_;
  TextSettingsReader text_settings_;
};

// What a run of the loaded model needs: its record, the settings, the model's id and the options.
struct PreparedRun {
  LoadedInfo loaded;
  AppSettings settings;
  std::string model_id;
  RunRequest request;
};

// Waits out a background load, then takes the main engine's model; fails with "Model is not
// loaded for transcription." when there is none.
base::Result<PreparedRun, std::string> prepare_run(TranscriptionManager& manager);

// How a take is decoded.
enum class DecodePath : std::uint8_t { Pieces, OneRun, Chunked };
// Pieces for a product model that does not stream; one run for a streaming model, one that decodes
// long audio itself, or when long_form_chunking is off; chunks otherwise.
DecodePath choose_decode_path(const LoadedInfo& loaded, std::string_view model_id, const AppSettings& settings);

// Whether the model is one of the product's own.
bool is_product_model(std::string_view model_id);

// Turns the take's samples (16 kHz mono) into the text to paste. `started` is when the take's
// processing began, for the speed log. Fails with "Model is not loaded for transcription.", the
// cancellation text, or the engine binding's name followed by " transcription failed: " and the
// failure. The dictated text never reaches the log. With `live`, the take was decoded while it
// recorded and only the language and the text stage remain. `kind` is the application the text
// goes into, which the text stage shapes it for.
base::Result<TakeTranscript, std::string> transcribe_audio(const std::shared_ptr<TranscriptionManager>& manager,
                                                           std::chrono::steady_clock::time_point started,
                                                           std::vector<float> samples,
                                                           const TakeServices& services, AppKind kind,
                                                           std::optional<LiveDictationResult> live = std::nullopt);

// The text a local transcript becomes, on every road that writes one (a dictation, and a retry of
// a history entry, paragraph by paragraph): none for a text that is only a silence phrase;
// otherwise the Norwegian text stage when the selected language is Norwegian (empty, "auto", "no",
// "nb" or "nn" before its first "-" or "_"), else the transcript cleanup. `evidence` may be
// settled by the cleanup; `counts` as for norwegian_text_stage.
std::optional<std::string> local_text_stage(const std::string& raw, const std::vector<PieceBoundary>& boundaries,
                                            const PreparedRun& run, LanguageEvidence& evidence,
                                            const kvisl::TextSettings& text_settings, AppKind kind,
                                            std::optional<kvisl_text::PipelineCounts>* counts = nullptr);

// The normaliser's switches for the text options of one application kind (the take's text stage
// and the second hearing's text share them).
kvisl_text::PipelineOptions pipeline_options(const kvisl::TextOptions& options);

// The Norwegian text stage of a take: the normaliser with the kind's options and the word list,
// the polish, then the text settings' last step. `counts`, when given, gets the normaliser's
// counters (left as it is when the normaliser did not run).
std::string norwegian_text_stage(const std::string& raw, const std::vector<PieceBoundary>& boundaries,
                                 const kvisl::TextSettings& text_settings, AppKind kind,
                                 std::optional<kvisl_text::PipelineCounts>* counts = nullptr);

}  // namespace vimse
