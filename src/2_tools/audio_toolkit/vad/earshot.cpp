#include "2_tools/audio_toolkit/vad/earshot.hpp"

#include <fmt/core.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace vimse::audio_toolkit {

namespace {

constexpr std::size_t kStep = 160;  // the detector's 10 ms at 16 kHz
// A fresh detector has not yet learnt the background and calls its first ~70 ms of any noise
// speech; its verdicts count only after this many steps.
constexpr std::size_t kWarmUpSteps = 8;

class WebRtcPredictor final : public EarshotVad::Predictor {
 public:
  WebRtcPredictor() { start(); }

  base::Result<float, std::string> predict(std::span<const float, EarshotVad::kFrameSize> frame) override {
    std::size_t steps = 0, voiced = 0;
    std::size_t at = 0;
    while (at < frame.size()) {
      const std::size_t take = std::min(kStep - pending_len_, frame.size() - at);
      std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(at), take, pending_.begin() + pending_len_);
      pending_len_ += take;
      at += take;
      if (pending_len_ < kStep) break;
      pending_len_ = 0;
      const float* src[1] = {pending_.data()};
      float* dst[1] = {processed_.data()};
      if (const int status = apm_->ProcessStream(src, config_, config_, dst); status != 0) {
        return base::err(fmt::format("Earshot VAD prediction failed (error {})", status));
      }
      const bool voice = apm_->voice_detection()->stream_has_voice();
      ++steps;
      if (steps_seen_ < kWarmUpSteps) {
        ++steps_seen_;
      } else if (voice) {
        ++voiced;
      }
    }
    // 256 samples always complete at least one 160-sample step.
    return steps == 0 ? 0.0f : static_cast<float>(voiced) / static_cast<float>(steps);
  }

  void reset() override { start(); }

 private:
  void start() {
    apm_.reset(webrtc::AudioProcessing::Create());
    if (!apm_) throw std::bad_alloc();
    apm_->voice_detection()->Enable(true);
    // The least eager setting: at the default one, quiet white noise counts as voice.
    apm_->voice_detection()->set_likelihood(webrtc::VoiceDetection::kVeryLowLikelihood);
    pending_len_ = 0;
    steps_seen_ = 0;
  }

  std::unique_ptr<webrtc::AudioProcessing> apm_;
  webrtc::StreamConfig config_{16000, 1, false};
  std::array<float, kStep> pending_{};
  std::array<float, kStep> processed_{};
  std::size_t pending_len_ = 0;
  std::size_t steps_seen_ = 0;
};

bool all_finite(std::span<const float> samples) {
  return std::all_of(samples.begin(), samples.end(), [](float x) { return std::isfinite(x); });
}

constexpr const char* kNonFinite = "Earshot VAD input contained a non-finite sample";

}  // namespace

std::unique_ptr<EarshotVad::Predictor> make_webrtc_predictor() { return std::make_unique<WebRtcPredictor>(); }

EarshotVad::EarshotVad() : EarshotVad(make_webrtc_predictor()) {}
EarshotVad::EarshotVad(std::unique_ptr<Predictor> predictor) : predictor_(std::move(predictor)) {}
EarshotVad::~EarshotVad() = default;

base::Result<float, std::string> EarshotVad::predict_clamped(std::span<const float, kFrameSize> frame) {
  const bool in_range = std::all_of(frame.begin(), frame.end(), [](float x) { return x >= -1.0f && x <= 1.0f; });
  if (in_range) return predictor_->predict(frame);
  std::transform(frame.begin(), frame.end(), scratch_.begin(), [](float x) { return std::clamp(x, -1.0f, 1.0f); });
  return predictor_->predict(std::span<const float, kFrameSize>(scratch_));
}

base::Result<VadFrame, std::string> EarshotVad::push_frame(std::span<const float> frame) {
  if (frame.size() != kFrameSize) return base::err(fmt::format("expected {} samples, got {}", kFrameSize, frame.size()));
  if (!all_finite(frame)) return base::err(std::string(kNonFinite));
  const float p = TRY(predict_clamped(frame.first<kFrameSize>()));
  return p >= kThreshold ? VadFrame::speech(frame) : VadFrame::noise();
}

base::Result<std::vector<float>, std::string> EarshotVad::frame_probabilities(std::span<const float> samples) {
  if (samples.size() % kFrameSize != 0) {
    return base::err(fmt::format("expected whole {}-sample frames, got {} samples", kFrameSize, samples.size()));
  }
  // Checked before any frame is predicted, so a refused run leaves the state as it was.
  if (!all_finite(samples)) return base::err(std::string(kNonFinite));
  std::vector<float> probs;
  probs.reserve(samples.size() / kFrameSize);
  for (std::size_t at = 0; at < samples.size(); at += kFrameSize) {
    probs.push_back(TRY(predict_clamped(samples.subspan(at).first<kFrameSize>())));
  }
  return probs;
}

void EarshotVad::reset() { predictor_->reset(); }

}  // namespace vimse::audio_toolkit
