/*
 * Accepts the dictation timeline's calls and records nothing, so there is never a current
 * dictation to take out.
 */
#include "kvisl/latency.hpp"

namespace kvisl {

void latency_mark(LatencyMark mark) {}

void latency_mark_piece(std::size_t index, bool start) {}

void latency_mark_for(std::uint64_t, LatencyMark) {}

std::optional<std::uint64_t> take_current_dictation_id() { return std::nullopt; }

void latency_finish_record(std::uint64_t, LatencyOutcome) {}

}  // namespace kvisl
