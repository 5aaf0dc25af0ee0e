/*
 * Turns a stream of samples into speech scores and segments, with all state held in the session. A
 * feed cuts its samples into whole frames, scores each one, and lets the score open or close a
 * segment; a remainder shorter than a frame waits for the next feed. Frames must be handled in
 * time order, because a score depends on the one before it and on the recent levels.
 */
#include "engine/vad.hpp"

#include <algorithm>
#include <cmath>

namespace transcribe::engine {

namespace {

float score_frame(const Model& m, transcribe_vad_session& s, const float* x, std::int32_t n) {
  double sum = 0;
  for (std::int32_t k = 0; k < n; ++k) sum += static_cast<double>(x[k]) * x[k];
  const double rms = std::sqrt(sum / n);
  const double db = rms > 1e-10 ? 20.0 * std::log10(rms) : -200.0;
  // The current level joins the window before the minimum is taken, so the deque is never empty
  // there, even with a configured frame count of zero.
  s.recent_db.push_back(db);
  while (s.recent_db.size() > static_cast<std::size_t>(std::max(m.vad_floor_frames, 1))) s.recent_db.pop_front();
  const double floor = *std::min_element(s.recent_db.begin(), s.recent_db.end());
  const double centre = std::max<double>(m.vad_center_db, std::min<double>(floor + m.vad_floor_margin_db,
                                                                            m.vad_floor_ceiling_db));
  const double p = 1.0 / (1.0 + std::exp(-(db - centre) / m.vad_slope_db));
  // With a decay of 0.5, a frame after a score of 0.8 gets at least 0.4, however quiet it is.
  return std::max(static_cast<float>(p), s.previous * m.vad_decay);
}

void note_frame(transcribe_vad_session& s, float p, std::int64_t frame_start, std::int64_t frame_end) {
  if (p > s.threshold && !s.in_speech) {
    s.in_speech = true;
    s.speech_start = frame_start;
  } else if (p <= s.threshold && s.in_speech) {
    // The segment ends where the first frame at or below the threshold begins, so that frame is
    // not part of it.
    s.in_speech = false;
    s.segments.emplace_back(s.speech_start, frame_start);
  }
  s.processed = frame_end;
}

}  // namespace

transcribe_status vad_feed(transcribe_vad_session& s, const float* samples, std::int32_t n) {
  const Model& m = *s.model;
  if (n < 0 || (n > 0 && !samples) || m.vad_frame_size <= 0) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const auto frame = static_cast<std::size_t>(m.vad_frame_size);
  s.probs.clear();
  std::int32_t used = 0;
  if (!s.partial.empty()) {
    const std::size_t take = std::min(frame - s.partial.size(), static_cast<std::size_t>(n));
    s.partial.insert(s.partial.end(), samples, samples + take);
    used = static_cast<std::int32_t>(take);
    // Returning here keeps the gathered samples: the assign at the end of the function would
    // replace them.
    if (s.partial.size() < frame) return TRANSCRIBE_OK;
    s.previous = score_frame(m, s, s.partial.data(), m.vad_frame_size);
    s.probs.push_back(s.previous);
    note_frame(s, s.previous, s.processed, s.processed + m.vad_frame_size);
    s.partial.clear();
  }
  // For example, with frames of 512, 100 samples waiting and 1000 fed, 412 complete the first
  // frame, 512 make a second and 76 are kept.
  while (n - used >= m.vad_frame_size) {
    s.previous = score_frame(m, s, samples + used, m.vad_frame_size);
    s.probs.push_back(s.previous);
    note_frame(s, s.previous, s.processed, s.processed + m.vad_frame_size);
    used += m.vad_frame_size;
  }
  s.partial.assign(samples + used, samples + n);
  return TRANSCRIBE_OK;
}

// The model and the threshold stay, so the session can take a new stream that starts at position
// 0.
void vad_reset(transcribe_vad_session& s) {
  s.partial.clear();
  s.previous = 0;
  s.recent_db.clear();
  s.probs.clear();
  s.segments.clear();
  s.in_speech = false;
  s.speech_start = 0;
  s.processed = 0;
}

std::vector<std::pair<std::int64_t, std::int64_t>> vad_segments(const transcribe_vad_session& s) {
  auto out = s.segments;
  if (s.in_speech) out.emplace_back(s.speech_start, s.processed);
  return out;
}

}  // namespace transcribe::engine
