#pragma once
// The built-in detector: 256-sample frames at 16 kHz, judged by WebRTC's voice activity detector,
// which listens in 10 ms steps. A frame's probability is the share of voiced steps among those
// that end inside it (every frame ends one or two), and a frame is speech from 0.5 up.
#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "2_tools/audio_toolkit/vad/detector.hpp"
#include "base/result.hpp"

namespace vimse::audio_toolkit {

class EarshotVad final : public ScoringVadDetector {
 public:
  static constexpr std::size_t kFrameSize = 256;
  static constexpr float kThreshold = 0.5f;

  // The probability of one frame (exactly kFrameSize finite samples in [-1, 1]); advances the
  // predictor's state. Exposed so the threshold rule can be tested on its own.
  class Predictor {
   public:
    virtual ~Predictor() = default;
    virtual base::Result<float, std::string> predict(std::span<const float, kFrameSize> frame) = 0;
    virtual void reset() = 0;
  };

  EarshotVad();
  // With another predictor, for tests of the frame handling.
  explicit EarshotVad(std::unique_ptr<Predictor> predictor);
  ~EarshotVad() override;

  base::Result<VadFrame, std::string> push_frame(std::span<const float> frame) override;
  std::size_t frame_size() const override { return kFrameSize; }
  void reset() override;
  base::Result<std::vector<float>, std::string> frame_probabilities(std::span<const float> samples) override;

 private:
  // Predicts on the frame, or on a clamped copy when a sample lies outside [-1, 1].
  base::Result<float, std::string> predict_clamped(std::span<const float, kFrameSize> frame);

  std::unique_ptr<Predictor> predictor_;
  std::array<float, kFrameSize> scratch_{};
};

// The WebRTC predictor behind EarshotVad.
std::unique_ptr<EarshotVad::Predictor> make_webrtc_predictor();

}  // namespace vimse::audio_toolkit
