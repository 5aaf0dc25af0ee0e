/*
 * Turns the estimates of where a stream's first sample belongs into silence or cuts. Each add
 * weighs the earliest or middle estimate so far against the current placement and returns zeros at
 * once. A cut waits in pending_cut_ until take_cut spends it, possibly over several blocks.
 */
#include "4_product/mote/systemlyd/start_settle.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace kvisl::mote {
namespace {

double ms_of(std::int64_t samples) { return static_cast<double>(samples) / 16.0; }

}  // namespace

std::uint64_t StartSettle::add(std::int64_t estimate, std::uint64_t written, std::uint64_t given) {
  estimates_.push_back(estimate);
  // Where the stream's first sample sits now: negative when its front is cut.
  const std::int64_t placed = static_cast<std::int64_t>(written) - static_cast<std::int64_t>(given) -
                              static_cast<std::int64_t>(pending_cut_);
  const std::int64_t delta = settled() - placed;
  // The first block goes where it was heard, however close.
  if (estimates_.size() > 1 && delta < kDeadBand && delta > -kDeadBand) return 0;
  if (delta < 0) {
    // An estimate of -480 on an empty track leaves 480 pending. After take_cut(320), the next add
    // finds placed at 0 - 320 - 160 = -480, so the same cut is not requested twice.
    pending_cut_ += static_cast<std::uint64_t>(-delta);
    return 0;
  }
  // Silence first takes back a cut still to come.
  const auto zeros = static_cast<std::uint64_t>(delta);
  // With 80 pending and 200 wanted, the cut is cancelled and 120 zeros are returned.
  const std::uint64_t uncut = std::min(zeros, pending_cut_);
  pending_cut_ -= uncut;
  return zeros - uncut;
}

std::uint64_t StartSettle::take_cut(std::uint64_t n) {
  const std::uint64_t cut = std::min(n, pending_cut_);
  pending_cut_ -= cut;
  return cut;
}

std::int64_t StartSettle::settled() const {
  if (estimates_.empty()) return 0;
  if (by_ == By::earliest) return *std::min_element(estimates_.begin(), estimates_.end());
  // nth_element reorders its input, hence the copy; an even count yields the upper middle value.
  std::vector<std::int64_t> sorted = estimates_;
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), middle, sorted.end());
  return *middle;
}

std::string StartSettle::summary() const {
  if (estimates_.empty()) return "no instants";
  const auto [low, high] = std::minmax_element(estimates_.begin(), estimates_.end());
  return fmt::format("{:.1f} ms (instants from {:.1f} to {:.1f} ms, {} blocks)", ms_of(settled()), ms_of(*low),
                     ms_of(*high), estimates_.size());
}

}  // namespace kvisl::mote
