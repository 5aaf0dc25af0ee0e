#include "kvisl/latency.hpp"

namespace kvisl {

void latency_mark(LatencyMark mark) {}

void latency_mark_piece(std::size_t index, bool start) {}

}  // namespace kvisl
