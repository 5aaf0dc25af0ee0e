#pragma once
// The speech engine library's voice activity detection on the bundled model: one VAD session per
// detector, fed in time order; a frame is speech when its probability is above 0.3.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "2_tools/audio_toolkit/vad/detector.hpp"
#include "1_ground/engine_binding/binding.hpp"
#include "base/result.hpp"

namespace vimse::audio_toolkit {

class SileroVad final : public ScoringVadDetector {
 public:
  static constexpr float kThreshold = 0.3f;

  // Starts the CPU backend (once per process), loads the model and opens a session. Every failure
  // reads "Failed to create SileroVad: {}" around the step's own message.
  static base::Result<std::unique_ptr<SileroVad>, std::string> create(const std::filesystem::path& model_path);

  ~SileroVad() override;
  SileroVad(const SileroVad&) = delete;
  SileroVad& operator=(const SileroVad&) = delete;

  base::Result<VadFrame, std::string> push_frame(std::span<const float> frame) override;
  std::size_t frame_size() const override { return frame_size_; }
  void reset() override;
  base::Result<std::vector<float>, std::string> frame_probabilities(std::span<const float> samples) override;

 private:
  SileroVad(std::shared_ptr<TranscribeModel> model, transcribe_vad_session* session, std::size_t frame_size)
      : model_(std::move(model)), session_(session), frame_size_(frame_size) {}

  std::shared_ptr<TranscribeModel> model_;
  transcribe_vad_session* session_;
  std::size_t frame_size_;
};

// The session's checks on a VAD model's reported format, kept apart for their own tests:
// "unsupported VAD model: {} Hz, {} samples per frame" unless 16000 Hz and a positive frame size.
base::Result<std::size_t, std::string> check_vad_model_format(std::int32_t sample_rate, std::int32_t frame_size);

}  // namespace vimse::audio_toolkit
