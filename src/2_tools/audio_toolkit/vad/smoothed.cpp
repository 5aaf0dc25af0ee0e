#include "2_tools/audio_toolkit/vad/smoothed.hpp"

#include <algorithm>

#include "base/log.hpp"

namespace vimse::audio_toolkit {

namespace {

constexpr std::string_view kManagerLogTarget = "vimse_app_lib::managers::audio";

std::size_t frames_in(std::size_t samples, std::size_t frame_size) {
  return std::max<std::size_t>(1, (samples + frame_size - 1) / frame_size);
}

}  // namespace

SmoothedVadFrames smoothed_vad_frames(std::size_t frame_size) {
  const std::size_t prefill = frames_in(7200, frame_size);
  return {prefill, prefill, frames_in(960, frame_size), frames_in(26400, frame_size)};
}

SmoothedVad::SmoothedVad(std::unique_ptr<VadDetector> inner, std::size_t prefill_frames, std::size_t hangover_frames,
                         std::size_t onset_frames)
    : inner_(std::move(inner)),
      prefill_frames_(prefill_frames),
      hangover_frames_(hangover_frames),
      onset_frames_(onset_frames) {}

base::Result<VadFrame, std::string> SmoothedVad::push_frame(std::span<const float> frame) {
  // The oldest entry's storage is reused for the newest frame once the history is full.
  Entry entry;
  if (history_.size() >= prefill_frames_ + 1) {
    entry = std::move(history_.front());
    history_.pop_front();
    entry.emitted = false;
    entry.voiced = false;
  }
  entry.samples.assign(frame.begin(), frame.end());
  history_.push_back(std::move(entry));
  while (history_.size() > prefill_frames_ + 1) history_.pop_front();

  const bool voiced = TRY(inner_->is_voice(frame));
  Entry& newest = history_.back();
  newest.voiced = voiced;

  if (in_speech_) {
    if (voiced) {
      hangover_counter_ = hangover_frames_;
    } else if (hangover_counter_ == 0) {
      in_speech_ = false;
      return VadFrame::noise();
    } else {
      --hangover_counter_;
    }
    newest.emitted = true;
    return VadFrame::speech(frame);
  }

  if (!voiced) {
    onset_counter_ = 0;
    return VadFrame::noise();
  }
  ++onset_counter_;
  if (onset_counter_ < onset_frames_) return VadFrame::noise();

  in_speech_ = true;
  hangover_counter_ = hangover_frames_;
  onset_counter_ = 0;
  output_.clear();
  for (Entry& e : history_) {
    if (e.emitted) continue;
    output_.insert(output_.end(), e.samples.begin(), e.samples.end());
    e.emitted = true;
  }
  return VadFrame::speech(output_);
}

std::optional<VadTailStats> SmoothedVad::tail_stats() const {
  VadTailStats stats;
  for (auto it = history_.rbegin(); it != history_.rend() && !it->emitted; ++it) {
    ++stats.withheld_frames;
    if (it->voiced) ++stats.withheld_voiced;
  }
  stats.onset_counter = onset_counter_;
  stats.hangover_counter = hangover_counter_;
  stats.in_speech = in_speech_;
  return stats;
}

void SmoothedVad::reset() {
  inner_->reset();
  history_.clear();
  output_.clear();
  hangover_counter_ = 0;
  onset_counter_ = 0;
  in_speech_ = false;
}

base::Result<ManagerVad, std::string> create_manager_vad(VadBackend backend, const ResourceResolver& resources) {
  std::unique_ptr<ScoringVadDetector> inner = TRY(create_vad_detector(backend, resources));
  const std::size_t n = inner->frame_size();
  if (n == 0) return base::err(std::string("VAD frame size must be non-zero"));
  const SmoothedVadFrames frames = smoothed_vad_frames(n);
  auto vad = std::make_unique<SmoothedVad>(std::move(inner), frames.prefill_frames, frames.hangover_frames,
                                           frames.onset_frames);
  base::log::info(kManagerLogTarget, "Initialized {} VAD backend ({} samples/frame)", vad_backend_display_name(backend),
                  n);
  return ManagerVad{std::move(vad), frames.prefill_frames, frames.long_span_frames};
}

}  // namespace vimse::audio_toolkit
