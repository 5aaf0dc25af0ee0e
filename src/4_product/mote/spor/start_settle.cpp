/*
 * Keeps every block's estimate and corrects the track when the settled one moves away from where
 * the stream now sits. A move later is answered with silence from add; a move earlier becomes a
 * debt in pending_cut_, which take_cut pays off from the samples that follow. The debt counts in
 * the placement at once, so the same correction is not asked for twice.
 */
#include "4_product/mote/spor/start_settle.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace kvisl::mote {
namespace {

double ms_of(std::int64_t samples) { return static_cast<double>(samples) / 16.0; }

}  // namespace

std::uint64_t StartSettle::add(std::int64_t estimate, std::uint64_t written, std::uint64_t given, bool may_be_early) {
  (may_be_early ? early_ : estimates_).push_back(estimate);
  // Where the stream's first sample sits now: negative when its front is cut.
  const std::int64_t placed = static_cast<std::int64_t>(written) - static_cast<std::int64_t>(given) -
                              static_cast<std::int64_t>(pending_cut_);
  // With 480 settled, 640 written and 160 given, the stream sits at 480; a new estimate of 400
  // makes delta -80, so 80 samples are to be cut.
  const std::int64_t delta = settled() - placed;
  // The first block goes where it was heard, however close.
  if (count() > 1 && delta < kDeadBand && delta > -kDeadBand) return 0;
  if (delta < 0) {
    pending_cut_ += static_cast<std::uint64_t>(-delta);
    return 0;
  }
  // Silence first takes back a cut still to come.
  const auto zeros = static_cast<std::uint64_t>(delta);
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
  // The first estimate that is not early replaces all the early ones, so the settled value can
  // also rise.
  const std::vector<std::int64_t>& from = estimates_.empty() ? early_ : estimates_;
  if (from.empty()) return 0;
  return *std::min_element(from.begin(), from.end());
}

std::string StartSettle::summary() const {
  const std::vector<std::int64_t>& from = estimates_.empty() ? early_ : estimates_;
  if (from.empty()) return "no instants";
  const auto [low, high] = std::minmax_element(from.begin(), from.end());
  std::string text = fmt::format("{:.1f} ms (instants from {:.1f} to {:.1f} ms, {} blocks", ms_of(settled()),
                                 ms_of(*low), ms_of(*high), from.size());
  if (!estimates_.empty() && !early_.empty()) text += fmt::format(", {} that may be early left out", early_.size());
  return text + ")";
}

}  // namespace kvisl::mote
