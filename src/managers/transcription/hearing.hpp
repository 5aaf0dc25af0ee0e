#pragma once
// The second hearing of a take: an independent transcription by the small second-hearing model,
// which the whole-text polish weighs against the dictated text. One process-wide slot holds the
// latest take's pending answer.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel.hpp"
#include "managers/transcription/take.hpp"
#include "poison.hpp"

namespace vimse {

class TranscriptionManager;

// The chunk length the second hearing cuts the take into (30 s at 16 kHz).
inline constexpr std::uint64_t kHearingChunkTarget = 480'000;

struct PendingSecondHearing {
  // Delivers the second hearing's text once; an empty text when there is none for this take, and
  // a closed channel when it stopped without an answer.
  base::Receiver<std::string> result;
  std::chrono::steady_clock::time_point take_start;
  double audio_seconds = 0;
};

// The slot the polish reads; a new registration replaces the previous one.
base::PoisonMutex<std::optional<PendingSecondHearing>>& pending_second_hearing();

// Starts the second hearing of one take (16 kHz mono samples) when the whole-text polish can
// serve: on a "kvisl-hearing" thread when the second-hearing model is loaded, otherwise with an
// empty answer at once and a late load of the model on a "kvisl-hearing-load" thread. Never fails
// its caller.
void load_hearing_model(const std::shared_ptr<TranscriptionManager>& manager, const std::vector<float>& samples,
                        std::chrono::steady_clock::time_point take_start, const TakeServices& services);

}  // namespace vimse
