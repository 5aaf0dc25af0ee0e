#pragma once
// The second hearing of a take: an independent transcription by the small second-hearing model,
// which the whole-text polish weighs against the dictated text. One process-wide slot holds the
// latest take's pending answer.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "2_tools/engine_supervisor/engine.hpp"
#include "2_tools/polish/second_hearing.hpp"
#include "3_managers/transcription/take.hpp"
#include "base/poison.hpp"

namespace vimse {

class TranscriptionManager;

// The chunk length the second hearing cuts the take into (30 s at 16 kHz).
inline constexpr std::uint64_t kHearingChunkTarget = 480'000;

// What the live hearing has of its take so far.
struct LiveHearingWindows {
  std::vector<Transcript> results;
  bool failed = false;
};

// One window of the live hearing on the hearing engine; once a window has failed, later ones are
// dropped undecoded.
void decode_hearing_window(const EngineHandle& engine, std::uint64_t generation, std::vector<float> window,
                           const RunOptions& options, LiveHearingWindows& windows);

// The hearing's text through the text pipeline with the options of the take's application kind;
// unchanged when the pipeline's dictionary cannot be used.
std::string normalize_hearing_text(std::string_view text, const TakeServices& services, AppKind kind);

// The body of "kvisl-hearing-live": decodes each window as the chunker closes it while the take
// records; on Finish flushes, decodes the rest and replies; Stop or a closed feed ends it silently.
void hear_live(EngineHandle engine, base::Receiver<HearingFeed> feed, RunOptions options, VadBackend vad_backend,
               TakeServices services);

// Starts the live hearing of a take beginning now, when the whole-text polish can serve and the
// second-hearing model is loaded: its feed's sender, or none.
std::optional<base::Sender<HearingFeed>> start_live_hearing(const std::shared_ptr<TranscriptionManager>& manager,
                                                            const TakeServices& services);

// Starts the second hearing of one take (16 kHz mono samples) when the whole-text polish can
// serve: the live hearing's answer when one heard the take, else on a "kvisl-hearing" thread when the second-hearing model is loaded, otherwise with an
// empty answer at once and a late load of the model on a "kvisl-hearing-load" thread. Never fails
// its caller. `kind` is the take's application kind, for the live hearing's text.
void load_hearing_model(const std::shared_ptr<TranscriptionManager>& manager, const std::vector<float>& samples,
                        std::chrono::steady_clock::time_point take_start, const TakeServices& services,
                        AppKind kind);

}  // namespace vimse
