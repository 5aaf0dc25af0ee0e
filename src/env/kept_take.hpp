#pragma once
// The newest dictation take, kept in memory with the history id of its row so that a failed
// dictation can be tried again. One process-wide slot behind its own lock.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/poison.hpp"

namespace vimse::actions {

struct KeptTake {
  std::vector<std::int16_t> samples;
  std::int64_t history_id = 0;
};

base::PoisonMutex<std::optional<KeptTake>>& last_dictation_audio();

}  // namespace vimse::actions
