#pragma once
// The voice activity detector interface: frames of 16 kHz mono float samples in, a verdict (or, for
// a scoring detector, a speech probability per frame) out. Errors are texts, built in layers with
// the outermost context first.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace vimse::audio_toolkit {

// One frame's verdict. A Speech run stays valid until the detector's next call.
struct VadFrame {
  enum class Kind : std::uint8_t { Noise, Speech };
  Kind kind = Kind::Noise;
  std::span<const float> samples;

  static VadFrame noise() { return {}; }
  static VadFrame speech(std::span<const float> run) { return {Kind::Speech, run}; }
  bool is_speech() const { return kind == Kind::Speech; }
};

// The frames a smoothing detector holds back: the newest ones not yet delivered as speech.
struct VadTailStats {
  std::size_t withheld_frames = 0;
  std::size_t withheld_voiced = 0;
  std::size_t onset_counter = 0;
  std::size_t hangover_counter = 0;
  bool in_speech = false;
  friend bool operator==(const VadTailStats&, const VadTailStats&) = default;
};

class VadDetector {
 public:
  virtual ~VadDetector() = default;

  virtual base::Result<VadFrame, std::string> push_frame(std::span<const float> frame) = 0;
  // Samples per frame; at least 1.
  virtual std::size_t frame_size() const = 0;
  // True when push_frame reports Speech for the frame.
  virtual base::Result<bool, std::string> is_voice(std::span<const float> frame) {
    auto verdict = TRY(push_frame(frame));
    return verdict.is_speech();
  }
  // Only a smoothing detector has a hangover; the raw backends ignore it.
  virtual void set_hangover_frames(std::size_t frames) {}
  // Only a smoothing detector withholds frames; the raw backends report none.
  virtual std::optional<VadTailStats> tail_stats() const { return std::nullopt; }
  // Forgets the state carried from earlier frames.
  virtual void reset() = 0;
};

class ScoringVadDetector : public VadDetector {
 public:
  // The speech probability of each frame of a run that holds whole frames, in order.
  virtual base::Result<std::vector<float>, std::string> frame_probabilities(std::span<const float> samples) = 0;
};

// Makes a new detector when a chunker first needs one.
using VadDetectorFactory = std::function<base::Result<std::unique_ptr<ScoringVadDetector>, std::string>()>;

}  // namespace vimse::audio_toolkit
