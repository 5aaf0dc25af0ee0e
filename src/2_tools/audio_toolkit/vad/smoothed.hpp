#pragma once
// Turns a raw detector's frame-by-frame verdicts into speech runs: speech starts after a few voiced
// frames in a row and brings the frames heard just before it along, and it carries on through
// short pauses. Every sample reaches the consumer at most once.
#include <cstddef>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "2_tools/audio_toolkit/vad/detector.hpp"
#include "2_tools/audio_toolkit/vad/vad.hpp"
#include "base/result.hpp"
#include "1_ground/settings/settings_enums.hpp"

namespace vimse::audio_toolkit {

// The counts for a detector of n samples per frame (n >= 1), each rounded up and at least 1.
struct SmoothedVadFrames {
  std::size_t prefill_frames = 0;    // 450 ms
  std::size_t hangover_frames = 0;   // the same at creation
  std::size_t onset_frames = 0;      // 60 ms
  std::size_t long_span_frames = 0;  // 1650 ms, for the take's own use
  friend bool operator==(const SmoothedVadFrames&, const SmoothedVadFrames&) = default;
};
SmoothedVadFrames smoothed_vad_frames(std::size_t frame_size);

class SmoothedVad final : public VadDetector {
 public:
  SmoothedVad(std::unique_ptr<VadDetector> inner, std::size_t prefill_frames, std::size_t hangover_frames,
              std::size_t onset_frames);

  base::Result<VadFrame, std::string> push_frame(std::span<const float> frame) override;
  std::size_t frame_size() const override { return inner_->frame_size(); }
  void set_hangover_frames(std::size_t frames) override { hangover_frames_ = frames; }
  std::optional<VadTailStats> tail_stats() const override;
  void reset() override;

 private:
  struct Entry {
    std::vector<float> samples;
    bool emitted = false;
    bool voiced = false;
  };

  std::unique_ptr<VadDetector> inner_;
  std::deque<Entry> history_;
  std::vector<float> output_;
  std::size_t prefill_frames_;
  std::size_t hangover_frames_;
  std::size_t onset_frames_;
  std::size_t hangover_counter_ = 0;
  std::size_t onset_counter_ = 0;
  bool in_speech_ = false;
};

struct ManagerVad {
  std::unique_ptr<SmoothedVad> vad;
  std::size_t prefill_frames = 0;
  std::size_t long_span_frames = 0;
};

// The recording manager's detector for a backend: the raw detector wrapped in SmoothedVad, with
// the counts the take needs. Logs "Initialized {} VAD backend ({} samples/frame)".
base::Result<ManagerVad, std::string> create_manager_vad(VadBackend backend, const ResourceResolver& resources);

}  // namespace vimse::audio_toolkit
