#pragma once
// The VAD family: each frame is scored by its energy through a logistic curve around a level that
// follows the noise: the model's centre level, or a margin above the quietest recent frame when
// the background is louder than that (hiss, hum, an offset). A score falls off gradually after
// speech, so the short silences inside speech do not split it. The falling score and the recent
// frame levels are the state a session carries from feed to feed.
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core.hpp"

struct transcribe_vad_session {
  std::shared_ptr<transcribe::engine::Model> model;
  float threshold = 0.5f;
  std::vector<float> partial;  // the start of a frame the next feed completes
  float previous = 0;
  std::deque<double> recent_db;  // the levels of the last frames, for the noise floor
  std::vector<float> probs;    // of the last feed
  std::vector<std::pair<std::int64_t, std::int64_t>> segments;  // speech, in samples
  bool in_speech = false;
  std::int64_t speech_start = 0;
  std::int64_t processed = 0;
};

namespace transcribe::engine {

transcribe_status vad_feed(transcribe_vad_session& s, const float* samples, std::int32_t n);
void vad_reset(transcribe_vad_session& s);
// The segments so far, the one still open counted up to the processed position.
std::vector<std::pair<std::int64_t, std::int64_t>> vad_segments(const transcribe_vad_session& s);

}  // namespace transcribe::engine
