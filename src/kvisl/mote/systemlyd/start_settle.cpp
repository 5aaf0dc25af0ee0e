/*
 * Collects estimates of a stream's start and turns their median into a step of zeros or cut
 * samples.
 */
#include "kvisl/mote/systemlyd/start_settle.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace kvisl::mote {
namespace {

// 16 samples last one millisecond at 16 kHz.
double ms_of(std::int64_t samples) { return static_cast<double>(samples) / 16.0; }

}  // namespace

SettleStep StartSettle::add(std::int64_t estimate, std::int64_t placed) {
  estimates_.push_back(estimate);
  // The new estimate is already in this median: 160 added to 100 and 200 gives 160, so a stream
  // placed at 130 gets 30 zeros.
  const std::int64_t delta = median() - placed;
  SettleStep step;
  // The first block goes where it was heard, however close.
  if (estimates_.size() > 1 && delta < kDeadBand && delta > -kDeadBand) return step;
  if (delta > 0) step.zeros = static_cast<std::uint64_t>(delta);
  else step.cut = static_cast<std::uint64_t>(-delta);
  return step;
}

std::int64_t StartSettle::median() const {
  if (estimates_.empty()) return 0;
  // A copy, because nth_element reorders. An even count gives the upper middle value: 20 for 10
  // and 20.
  std::vector<std::int64_t> sorted = estimates_;
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), middle, sorted.end());
  return *middle;
}

std::string StartSettle::summary() const {
  if (estimates_.empty()) return "no instants";
  const auto [low, high] = std::minmax_element(estimates_.begin(), estimates_.end());
  return fmt::format("{:.1f} ms (instants from {:.1f} to {:.1f} ms, {} blocks)", ms_of(median()), ms_of(*low),
                     ms_of(*high), estimates_.size());
}

}  // namespace kvisl::mote
