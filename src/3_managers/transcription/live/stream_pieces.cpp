#include "3_managers/transcription/live/stream_pieces.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "3_managers/transcription/log_target.hpp"

namespace vimse {

namespace {

// The thresholds of the speech spans: speech from 0.5, silence below 0.35.
constexpr float kSpeech = 0.5f;
constexpr float kQuiet = 0.35f;

}  // namespace

void StreamPieceBounds::score(std::span<const float> block) {
  if (failed_) return;
  if (!detector_) {
    auto made = factory_();
    if (!made) {
      base::log::warn(kTranscriptionLogTarget, "The live stream's pieces end at {} s only: {}",
                      kStreamPieceLongest / 16000, made.error());
      failed_ = true;
      return;
    }
    detector_ = std::move(*made);
  }
  pending_.insert(pending_.end(), block.begin(), block.end());
  const std::size_t frame = detector_->frame_size();
  const std::size_t whole = pending_.size() / frame * frame;
  if (whole == 0) return;
  auto probabilities = detector_->frame_probabilities(std::span<const float>(pending_.data(), whole));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
  if (!probabilities) {
    base::log::warn(kTranscriptionLogTarget, "The live stream's pieces end at {} s only: {}",
                    kStreamPieceLongest / 16000, probabilities.error());
    failed_ = true;
    return;
  }
  for (const float p : *probabilities) {
    if (p >= kSpeech) quiet_ = 0;
    else if (p < kQuiet) quiet_ += frame;
    last_frame_quiet_ = p < kSpeech;
  }
}

bool StreamPieceBounds::push(std::span<const float> block, std::uint64_t settled) {
  length_ += block.size();
  score(block);
  const std::uint64_t open = length_ - std::min(settled, length_);
  // Only audio that ends quiet is cut: the samples still short of a frame are not judged, so a
  // cut waits for a block that ends on a frame.
  const bool at_frame_end = pending_.empty();
  const bool ends = open >= kStreamPieceLongest ||
                    (!failed_ && at_frame_end && open >= kStreamPieceAtPause && quiet_ >= kStreamPiecePause) ||
                    (!failed_ && at_frame_end && open >= kStreamPieceAtQuiet && last_frame_quiet_);
  if (!ends) return false;
  length_ = 0;
  quiet_ = 0;
  last_frame_quiet_ = false;
  return true;
}

}  // namespace vimse
