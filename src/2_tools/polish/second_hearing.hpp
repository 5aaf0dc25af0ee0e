#pragma once
// What the whole-text polish takes from the second hearing of a take (3_managers/transcription/
// hearing.hpp): its result, and the process-wide slot that holds the latest take's pending answer.
#include <chrono>
#include <optional>
#include <string>

#include "base/channel.hpp"
#include "base/poison.hpp"

namespace vimse {

// The second hearing's transcript of a take: no text when a window failed (and, on the live
// path, when no window was decoded); the milliseconds it took (from key-up on the live path).
struct HearingResult {
  std::optional<std::string> text;
  double elapsed_ms = 0;
};

struct PendingSecondHearing {
  // Delivers the second hearing's result once: an empty text when there is none for this take, no
  // text when the live hearing failed or decoded nothing, and a closed channel when it stopped
  // without an answer.
  base::Receiver<HearingResult> result;
  std::chrono::steady_clock::time_point take_start;
  double audio_seconds = 0;
};

// The slot the polish reads; a new registration replaces the previous one.
base::PoisonMutex<std::optional<PendingSecondHearing>>& pending_second_hearing();

}  // namespace vimse
