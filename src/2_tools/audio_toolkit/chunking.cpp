/*
 * Turns the detector's frame probabilities into speech spans, the gaps between spans into pauses,
 * and the pauses into positions where buffered audio is cut off and handed out. Both chunkers
 * follow the same path: append samples, score them with feed, choose cuts, remove audio through
 * take_until. Scoring has to stay ahead of cutting, because feed returns an error once audio has
 * left the buffer without a probability. After a detection failure the push and flush methods stop
 * cutting, and the audio simply stays buffered. The functions at the end keep no state: one splits
 * a chunk by its energy, the others join texts.
 */
#include "2_tools/audio_toolkit/chunking.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "1_ground/engine_binding/records.hpp"
#include "base/log.hpp"
#include "base/regex.hpp"
#include "base/unicode.hpp"

namespace vimse::audio_toolkit {

namespace {

constexpr std::string_view kChunkingLogTarget = "vimse_app_lib::audio_toolkit::chunking";
constexpr double kRate = 16000.0;

constexpr float kSpeechOn = 0.5f;
constexpr float kSpeechOff = 0.35f;
constexpr std::uint64_t kSilenceToEnd = 1600;
constexpr std::uint64_t kMinSpan = 4000;
constexpr std::uint64_t kWiden = 480;
// Twice kWiden, so each side of a gap grows by at most 480 samples.
constexpr std::uint64_t kMaxWidenGap = 960;

// Dictation cuts.
constexpr std::uint64_t kDictationMinBuffered = 64000;
constexpr std::uint64_t kCutEarliest = 48000;   // 3 s after the last cut
constexpr std::uint64_t kCutLatest = 192000;    // 12 s
constexpr std::uint64_t kGoodPause = 4800;      // 0.3 s
constexpr std::uint64_t kAudioAfterCut = 16000;  // 1 s
// kCutLatest plus kAudioAfterCut: even a pause centred 12 s after the last cut gets its second of
// following audio before a worse cut is taken.
constexpr std::uint64_t kWaitLive = 208000;     // 13 s while the dictation runs
constexpr std::uint64_t kQuietSearchFrom = 144000;  // 9 s
constexpr std::uint64_t kPieceEdge = 32000;     // 2 s
// Twice kPieceEdge, so cut - kPieceEdge in take_dictation_piece never falls before the piece's own
// first 2 s.
constexpr std::uint64_t kSeamMinPiece = 64000;  // 4 s

// Long-form cuts.
constexpr std::uint64_t kMinChunk = 80000;  // 5 s

// Splitting long chunks.
constexpr std::size_t kSplitLimit = 480000;
constexpr std::size_t kSplitRest = 448000;
constexpr std::size_t kEnergyFrame = 480;
constexpr std::size_t kWindowFrames = 10;
constexpr std::size_t kSplitSearchFrom = 288000;

double seconds(std::uint64_t samples) { return static_cast<double>(samples) / kRate; }

// Positions are unsigned, so a plain difference below zero would wrap to a huge number; this gives
// 0 instead.
std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Rounds up to the first frame starting at or after a position: 144000 with frames of 512 gives
// 282, whose start is 144384. b must not be 0.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

}  // namespace

// ------------------------------------------------------------------------------------------------
// Speech spans

std::vector<SpeechSpan> speech_spans_from_probs(std::span<const float> probs, std::size_t frame_size,
                                                std::uint64_t range_end) {
  std::vector<SpeechSpan> spans;
  bool in_speech = false;
  std::uint64_t start = 0;
  std::optional<std::uint64_t> silence_start;
  // The length is tested before widening. With frames of 512, seven frames of speech (3584
  // samples) are dropped and eight (4096) are kept.
  auto close = [&](std::uint64_t end) {
    end = std::min(end, range_end);
    if (end > start && end - start > kMinSpan) spans.push_back({start, end});
  };
  for (std::size_t i = 0; i < probs.size(); ++i) {
    const float p = probs[i];
    const std::uint64_t frame_start = static_cast<std::uint64_t>(i) * frame_size;
    if (p >= kSpeechOn) {
      if (!in_speech) start = frame_start;
      silence_start.reset();
      in_speech = true;
    } else if (p < kSpeechOff && in_speech) {
      if (!silence_start) silence_start = frame_start;
      // The span ends where the silence began, not where it was recognised. With frames of 512 and
      // silence from frame 10 (sample 5120), frame 13 is only 1536 samples on, so frame 14 closes
      // the span, at 5120.
      if (frame_start - *silence_start >= kSilenceToEnd) {
        close(*silence_start);
        in_speech = false;
        silence_start.reset();
      }
    }
  }
  // Speech that has not ended runs to range_end, even if a short silence has begun.
  // push_long_form_audio relies on this to tell that speech is still going on.
  if (in_speech) close(range_end);

  if (spans.empty()) return spans;
  spans.front().start = sat_sub(spans.front().start, kWiden);
  for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
    // A span closes only after 1600 samples of silence, so neighbours lie further apart than that
    // and a pause survives the widening: a gap of 2560 loses 480 on each side and keeps 1600.
    const std::uint64_t gap = sat_sub(spans[i + 1].start, spans[i].end);
    const std::uint64_t half = std::min(gap, kMaxWidenGap) / 2;
    spans[i].end = std::min(spans[i].end + half, range_end);
    spans[i + 1].start = sat_sub(spans[i + 1].start, half);
  }
  spans.back().end = std::min(spans.back().end + kWiden, range_end);
  return spans;
}

// ------------------------------------------------------------------------------------------------
// Shared chunker state

void VadChunkerState::append(std::span<const float> samples) {
  // buffer_ holds exactly total_ - base_ samples; append and take_until keep that true, and the
  // index arithmetic in feed depends on it.
  total_ += samples.size();
  buffer_.insert(buffer_.end(), samples.begin(), samples.end());
}

// New probabilities are gathered in a local vector and stored in one step at the end, because
// either detector call may return early through TRY.
base::Result<void, std::string> VadChunkerState::feed(bool flush) {
  if (!detector_) {
    if (!factory_) return base::err(std::string("no voice activity detector is available"));
    std::unique_ptr<ScoringVadDetector> made = TRY(factory_());
    // A detector of zero-sample frames would make no progress; it is never kept.
    if (!made || made->frame_size() == 0) return base::err(std::string("VAD frame size must be non-zero"));
    // Read before the detector is moved away. From here on, frame f stands for the samples from f
    // * frame_size_, counted from the chunker's first sample.
    frame_size_ = made->frame_size();
    detector_ = std::move(made);
  }
  const std::uint64_t n = frame_size_;
  const std::uint64_t scored = static_cast<std::uint64_t>(probabilities_.size()) * n;
  // Without this check scored - base_ would wrap and the span below would point outside the
  // buffer.
  if (scored < base_) return base::err(std::string("audio was cut before it was scored"));

  std::vector<float> fresh;
  std::uint64_t next = scored;
  if (scored < total_) {
    // Rounded down to whole frames: with 1300 unscored samples and frames of 512, 1024 are scored
    // now and 276 wait for the next feed or the flush.
    const std::uint64_t whole = (total_ - scored) / n * n;
    if (whole > 0) {
      std::span<const float> run(buffer_.data() + (scored - base_), static_cast<std::size_t>(whole));
      fresh = TRY(detector_->frame_probabilities(run));
      next += whole;
    }
  }
  if (flush && next < total_) {
    std::vector<float> last(buffer_.begin() + static_cast<std::ptrdiff_t>(next - base_), buffer_.end());
    // Fewer than n samples are left here, so resize only ever adds zeros. The scored position then
    // lies past total_, and samples appended later into that same frame are not scored again, so
    // flush belongs at the end of the audio.
    last.resize(static_cast<std::size_t>(n), 0.0f);
    const auto tail = TRY(detector_->frame_probabilities(last));
    fresh.insert(fresh.end(), tail.begin(), tail.end());
  }
  probabilities_.insert(probabilities_.end(), fresh.begin(), fresh.end());
  return {};
}

// probabilities_ is deliberately left alone: trimming it would shift the frame indices that the
// other methods turn into absolute positions.
std::vector<float> VadChunkerState::take_until(std::uint64_t end) {
  end = std::clamp(end, base_, total_);
  const auto count = static_cast<std::ptrdiff_t>(end - base_);
  std::vector<float> taken(buffer_.begin(), buffer_.begin() + count);
  buffer_.erase(buffer_.begin(), buffer_.begin() + count);
  base_ = end;
  return taken;
}

// If some of these samples were never scored, a later feed returns an error.
std::vector<float> VadChunkerState::take_rest() { return take_until(total_); }

std::vector<SpeechSpan> VadChunkerState::spans_between(std::uint64_t from, std::uint64_t limit) const {
  const std::uint64_t n = frame_size_;
  if (n == 0) return {};
  // Rounded down, so the first frame may begin before `from`, and so may a span: from = 1000 with
  // frames of 512 starts at sample 512. Callers that count samples clip to their own range.
  // Detection starts afresh at this frame, without knowing whether speech was already running.
  const std::uint64_t first = from / n;
  const std::uint64_t last = std::min<std::uint64_t>(ceil_div(limit, n), probabilities_.size());
  if (first >= last) return {};
  const std::uint64_t offset = first * n;
  auto spans = speech_spans_from_probs(
      std::span<const float>(probabilities_).subspan(static_cast<std::size_t>(first),
                                                     static_cast<std::size_t>(last - first)),
      static_cast<std::size_t>(n), sat_sub(limit, offset));
  for (auto& s : spans) {
    s.start += offset;
    s.end += offset;
  }
  return spans;
}

// ------------------------------------------------------------------------------------------------
// Dictation

void DictationChunker::log_failure(const std::string& error) {
  // The samples stay in the buffer and later blocks are still appended, so no audio is lost.
  // Nothing here resets failed_.
  base::log::warn(kChunkingLogTarget, "Voice activity detection failed at {:.1f}s; the rest of the dictation is one piece: {}",
                  seconds(total_), error);
  failed_ = true;
}

std::vector<DictationPiece> DictationChunker::take_cuts(bool final) {
  std::vector<DictationPiece> pieces;
  // Taking a piece moves base_, so each round searches from the new cut. Every cut lies at least 3
  // s past base_, which makes the loop end.
  while (auto cut = find_live_cut(total_, final)) {
    pieces.push_back(take_dictation_piece(cut->position, total_, cut->pause_length));
  }
  return pieces;
}

std::vector<DictationPiece> DictationChunker::push_dictation_audio(std::span<const float> samples) {
  append(samples);
  // The earliest cut (48000) plus the audio wanted after it (16000) is 64000, so scoring sooner
  // could not yield a cut. The skipped samples are scored by a later feed.
  if (failed_ || total_ - base_ < kDictationMinBuffered) return {};
  if (auto fed = feed(false); !fed) {
    log_failure(fed.error());
    return {};
  }
  return take_cuts(false);
}

std::vector<DictationPiece> DictationChunker::flush_dictation() {
  // A dictation under 4 s that never needed a detector ends without creating one.
  if (failed_ || (!detector_ && total_ - base_ < kDictationMinBuffered)) return {};
  if (auto fed = feed(true); !fed) {
    log_failure(fed.error());
    return {};
  }
  return take_cuts(true);
}

// Tries four choices in order: the first good pause, then, once waiting has gone on too long, the
// longest pause of any length, the quietest frame, and last a plain cut at 12 s. Returning nothing
// means waiting for more audio.
std::optional<LiveCut> DictationChunker::find_live_cut(std::uint64_t end, bool final) const {
  const std::uint64_t b = base_;
  const std::uint64_t n = frame_size_;
  if (n == 0) return std::nullopt;
  const auto spans = spans_between(b, end);

  std::vector<LiveCut> kept;  // position = the pause's middle
  auto consider = [&](std::uint64_t from, std::uint64_t to) {
    const std::uint64_t mid = (from + to) / 2;
    if (mid >= b + kCutEarliest && mid <= b + kCutLatest && mid < end) kept.push_back({mid, to - from});
  };
  // Only gaps between two spans count; silence before the first span is not offered as a cut.
  for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
    if (spans[i + 1].start > spans[i].end) consider(spans[i].end, spans[i + 1].start);
  }
  // While recording, the silence at the end may still be growing, so its middle and length are not
  // settled. At the end of the dictation they are.
  if (final && !spans.empty() && end > spans.back().end) consider(spans.back().end, end);

  for (const LiveCut& p : kept) {
    // The earliest good pause wins, not the longest. With b = 0, a pause from 60000 to 66000 has
    // its middle at 63000 and is taken once end reaches 79000.
    if (p.pause_length >= kGoodPause && p.position + kAudioAfterCut <= end) return p;
  }
  if (end - b <= (final ? kCutLatest : kWaitLive)) return std::nullopt;
  if (!kept.empty()) {
    const LiveCut* best = &kept.front();
    for (const LiveCut& p : kept) {
      // Strictly greater, so of equally long pauses the earlier one is kept.
      if (p.pause_length > best->pause_length) best = &p;
    }
    return *best;
  }

  // Continuous speech: the quietest frame between 9 and 12 s after the last cut.
  const std::uint64_t lo = ceil_div(b + kQuietSearchFrom, n);
  // Limited to frames that have a probability. With b = 0 and frames of 512, frames 282 to 374 are
  // searched.
  const std::uint64_t hi = std::min<std::uint64_t>((b + kCutLatest) / n, probabilities_.size());
  std::optional<std::uint64_t> quietest;
  for (std::uint64_t f = lo; f < hi; ++f) {
    const float p = probabilities_[static_cast<std::size_t>(f)];
    // Frames that count as speech are never chosen here. Among equal probabilities the later frame
    // wins, which makes the piece longer.
    if (p < kSpeechOn && (!quietest || p <= probabilities_[static_cast<std::size_t>(*quietest)])) quietest = f;
  }
  // A pause length of 0 records that this cut fell in no measured pause; it becomes the next
  // piece's pause_before_ms.
  if (quietest) return LiveCut{*quietest * n + n / 2, 0};
  return LiveCut{b + kCutLatest, 0};
}

// Spans are computed up to limit rather than `to`, so speech that runs across `to` is judged at
// its full length. Stopping at `to` could leave a stub of 4000 samples or less, which would be
// dropped and not counted.
std::uint64_t DictationChunker::speech_samples_in_range(std::uint64_t from, std::uint64_t to,
                                                        std::uint64_t limit) const {
  std::uint64_t sum = 0;
  for (const SpeechSpan& s : spans_between(from, limit)) {
    const std::uint64_t a = std::max(s.start, from);
    const std::uint64_t z = std::min(s.end, to);
    if (z > a) sum += z - a;
  }
  return sum;
}

std::optional<std::uint64_t> DictationChunker::widest_pause_in_range(std::uint64_t from, std::uint64_t to,
                                                                     std::uint64_t limit) const {
  const auto spans = spans_between(from, limit);
  std::optional<std::uint64_t> best_mid;
  std::uint64_t best_gap = 0;
  for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
    const std::uint64_t prev_end = spans[i].end;
    const std::uint64_t next_start = spans[i + 1].start;
    // Only pauses lying wholly inside the range pass, so the middle is between `from` and `to` and
    // the subtractions below cannot wrap.
    if (prev_end < from || next_start > to || next_start <= prev_end) continue;
    const std::uint64_t mid = (prev_end + next_start) / 2;
    if (mid - from < kPieceEdge || to - mid < kPieceEdge) continue;
    const std::uint64_t gap = next_start - prev_end;
    if (!best_mid || gap > best_gap) {
      best_mid = mid;
      best_gap = gap;
    }
  }
  if (!best_mid) return std::nullopt;
  return *best_mid - from;
}

std::optional<std::uint64_t> DictationChunker::speech_end_in_range(std::uint64_t from, std::uint64_t to,
                                                                   std::uint64_t limit) const {
  const auto spans = spans_between(from, limit);
  // Walks backwards to the last span that begins before `to`, and clips its end when the speech
  // runs on beyond the cut.
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    if (it->start < to) return sat_sub(std::min(it->end, to), from);
  }
  return std::nullopt;
}

DictationPiece DictationChunker::take_dictation_piece(std::uint64_t cut, std::uint64_t end,
                                                      std::uint64_t pause_length) {
  const std::uint64_t b = base_;
  cut = std::clamp(cut, b, total_);
  const std::uint64_t n = frame_size_;
  DictationPiece piece;
  // All questions about the piece use the old base b, and its audio is removed only afterwards.
  // `end` is normally later than `cut`, so speech near the cut is judged with what follows it.
  piece.speech_samples = speech_samples_in_range(b, cut, end);
  piece.speech_end = speech_end_in_range(b, cut, end).value_or(cut - b);
  piece.pause_mid = widest_pause_in_range(b, cut, end);

  if (!piece.pause_mid && n > 0 && cut >= b + kSeamMinPiece) {
    const std::uint64_t lo = ceil_div(b + kPieceEdge, n);
    // Frames are kept 2 s from both ends. In a piece of exactly 4 s the range can be empty: with b
    // = 0 and frames of 512, lo is 63 and hi is 62, so no seam is set.
    const std::uint64_t hi = std::min<std::uint64_t>((cut - kPieceEdge) / n, probabilities_.size());
    const std::uint64_t middle = (b + cut) / 2;
    auto distance = [&](std::uint64_t centre) { return centre > middle ? centre - middle : middle - centre; };
    std::optional<std::uint64_t> best;
    for (std::uint64_t f = lo; f < hi; ++f) {
      if (!best) {
        best = f;
        continue;
      }
      const float p = probabilities_[static_cast<std::size_t>(f)];
      const float q = probabilities_[static_cast<std::size_t>(*best)];
      // Equal probabilities are settled by the distance of the frame's centre from the middle of
      // the piece, giving more even halves.
      if (p < q || (p == q && distance(f * n + n / 2) < distance(*best * n + n / 2))) best = f;
    }
    if (best) piece.fallback_seam = *best * n + n / 2 - b;
  }

  // Must come before previous_ is overwritten below, or the lead-in would be taken from this piece
  // itself. The first piece has none.
  if (previous_) {
    const auto& prev = previous_->audio;
    const std::size_t keep = std::min<std::size_t>(kPieceEdge, prev.size());
    piece.lead_in.assign(prev.end() - static_cast<std::ptrdiff_t>(keep), prev.end());
  }
  piece.audio = take_until(cut);
  base::log::debug(kChunkingLogTarget, "Dictation piece: {:.1f}-{:.1f}s ({:.1f}s of speech)", seconds(b), seconds(cut),
                   seconds(piece.speech_samples));
  piece.start = b;
  piece.pause_before_ms = pause_before_ms_;
  piece.decoder_flag = false;

  // Stores copies, because the piece itself goes to the caller.
  previous_ = PreviousPiece{piece.audio, piece.lead_in, b, piece.speech_samples, pause_before_ms_};
  // The pause at this cut comes before the next piece, so it is set only after this piece received
  // the older value. Multiplying first keeps whole milliseconds: 4800 samples give 300.
  pause_before_ms_ = static_cast<std::uint32_t>(pause_length * 1000 / 16000);
  ++pieces_taken_;
  return piece;
}

// ------------------------------------------------------------------------------------------------
// Long form

std::vector<Pause> pauses_between_spans(std::span<const SpeechSpan> spans, std::uint64_t end) {
  // Silence before the first span and after the last counts too. A span from 16000 to 48000 with
  // end 64000 gives pauses centred at 8000 and 56000, each 1.0 s long.
  std::vector<Pause> pauses;
  std::uint64_t cursor = 0;
  auto add = [&](std::uint64_t start) {
    if (start > cursor) pauses.push_back({(cursor + start) / 2, static_cast<double>(start - cursor) / kRate});
  };
  for (const SpeechSpan& s : spans) {
    add(s.start);
    cursor = std::max(cursor, s.end);
  }
  add(end);
  return pauses;
}

std::vector<std::uint64_t> choose_cut_points(std::span<const Pause> pauses, std::uint64_t total, std::uint64_t base,
                                             std::uint64_t target) {
  std::vector<std::uint64_t> cuts;
  // A forced step of 0 would never advance and the loop below would not end.
  if (target == 0) return cuts;
  const double ideal = std::min(static_cast<double>(target) / kRate, 30.0);
  std::uint64_t pos = base;
  std::size_t index = 0;
  while (total > pos && total - pos > target) {
    while (index < pauses.size() && pauses[index].mid < pos + kMinChunk) ++index;
    if (index == pauses.size() || pauses[index].mid > pos + target) {
      // No pause lies between 5 s and target after pos, so the cut is forced. With a target of
      // 480000, 600000 remaining samples are cut after 480000; 500000 are halved, since a full
      // step would leave only 20000.
      pos += total - pos >= target + kMinChunk ? target : (total - pos) / 2;
      cuts.push_back(pos);
      continue;
    }
    const Pause* best_leaving = nullptr;  // with at least 5 s after it
    double best_leaving_score = 0;
    const Pause* best_any = nullptr;
    double best_any_score = 0;
    for (std::size_t j = index; j < pauses.size() && pauses[j].mid <= pos + target; ++j) {
      const Pause& p = pauses[j];
      const double d = static_cast<double>(p.mid - pos) / kRate;
      const double penalty = d > ideal ? (d - ideal) * 0.1 : (ideal - d) * 0.05;
      // Length counts up to one second, less 0.05 for each second short of the ideal or 0.1 for
      // each second beyond it. With an ideal of 30 s, a pause of 0.8 s at 26 s scores 0.6 and
      // beats one of 0.3 s at 30 s. Going beyond the ideal is possible only with targets over 30
      // s.
      const double score = std::min(p.length, 1.0) - penalty;
      if (!best_any || score > best_any_score) {
        best_any = &p;
        best_any_score = score;
      }
      if (total - p.mid >= kMinChunk && (!best_leaving || score > best_leaving_score)) {
        best_leaving = &p;
        best_leaving_score = score;
      }
    }
    // A pause leaving 5 s after it is preferred even when another scores higher. best_any is
    // always set here, because the pause at index already passed the range test above.
    pos = (best_leaving ? best_leaving : best_any)->mid;
    cuts.push_back(pos);
  }
  return cuts;
}

LongFormChunker::LongFormChunker(std::uint64_t target, VadDetectorFactory factory)
    : VadChunkerState(std::move(factory)), target_(std::max<std::uint64_t>(target, 1)) {}

void LongFormChunker::log_failure(const std::string& error) {
  base::log::warn(kChunkingLogTarget, "Voice activity detection failed at {:.1f}s; decoding the rest in one piece: {}",
                  seconds(total_), error);
  failed_ = true;
}

std::vector<std::uint64_t> LongFormChunker::cut_points() const {
  // Spans are computed again from sample 0, so positions are absolute; choose_cut_points skips the
  // pauses that lie before base_.
  const auto spans = speech_spans_from_probs(probabilities_, frame_size_, total_);
  return choose_cut_points(pauses_between_spans(spans, total_), total_, base_, target_);
}

std::vector<std::vector<float>> LongFormChunker::push_long_form_audio(std::span<const float> samples) {
  append(samples);
  // Waits for 5 s more than the target: with a target of 480000, cutting starts only above 560000
  // buffered samples.
  if (failed_ || total_ - base_ <= target_ + kMinChunk) return {};
  if (auto fed = feed(false); !fed) {
    log_failure(fed.error());
    return {};
  }
  // A pause still growing at the end is judged later, once speech runs again.
  const auto spans = speech_spans_from_probs(probabilities_, frame_size_, total_);
  // An ended span, even widened, stops short of total_, so equality means speech is running at the
  // end. Audio without speech is therefore not cut here but in chunk_audio_by_vad.
  if (spans.empty() || spans.back().end != total_) return {};
  std::vector<std::vector<float>> chunks;
  for (std::uint64_t cut : choose_cut_points(pauses_between_spans(spans, total_), total_, base_, target_)) {
    // Checked again before each cut, as the last cuts were chosen with little audio after them;
    // they are dropped and chosen anew when more has arrived.
    if (total_ - base_ <= target_ + kMinChunk) break;
    chunks.push_back(take_long_form_chunk(cut));
  }
  return chunks;
}

std::vector<std::vector<float>> LongFormChunker::chunk_audio_by_vad() {
  std::vector<std::vector<float>> chunks;
  // Audio no longer than the target needs no cut, so it is not scored at all.
  if (!failed_ && total_ - base_ > target_) {
    if (auto fed = feed(true); !fed) {
      log_failure(fed.error());
    } else {
      for (std::uint64_t cut : cut_points()) chunks.push_back(take_long_form_chunk(cut));
    }
  }
  // Also covers a failed detection, where everything buffered becomes one chunk. With no audio
  // left the result gains no empty chunk.
  if (total_ > base_) chunks.push_back(take_rest());
  return chunks;
}

std::vector<float> LongFormChunker::take_long_form_chunk(std::uint64_t end) {
  end = std::clamp(end, base_, total_);
  base::log::debug(kChunkingLogTarget, "Long-form chunk: {:.1f}-{:.1f}s", seconds(base_), seconds(end));
  return take_until(end);
}

// ------------------------------------------------------------------------------------------------
// Splitting and joining

std::vector<std::vector<float>> split_long_chunk(std::vector<float> chunk) {
  std::vector<std::vector<float>> pieces;
  const std::size_t length = chunk.size();
  if (length <= kSplitLimit) {
    pieces.push_back(std::move(chunk));
    return pieces;
  }
  const std::size_t frames = length / kEnergyFrame;
  // sums[k] is the energy of the first k frames, so the energy of any window is one subtraction
  // instead of a fresh sum over 4800 samples. Samples after the last whole frame are not measured.
  std::vector<double> sums(frames + 1, 0.0);
  for (std::size_t k = 0; k < frames; ++k) {
    double e = 0;
    for (std::size_t i = 0; i < kEnergyFrame; ++i) {
      const double x = chunk[k * kEnergyFrame + i];
      e += x * x;
    }
    sums[k + 1] = sums[k] + e;
  }
  auto window = [&](std::size_t w) { return sums[std::min(w + kWindowFrames, frames)] - sums[std::min(w, frames)]; };

  std::vector<std::size_t> cuts;
  std::size_t e = 0;
  while (length - e > kSplitRest) {
    const std::size_t g = (e + kSplitSearchFrom) / kEnergyFrame;
    // The whole window has to fit before the 28 s mark. For e = 0, g is 600 and h is 923, so cuts
    // fall between samples 290400 and 445440.
    const std::size_t h = sat_sub((e + kSplitRest) / kEnergyFrame, kWindowFrames);
    std::size_t best = g;
    for (std::size_t w = g; w <= std::max(g, h); ++w) {
      // Strictly less, so the earliest of equally quiet windows wins; in uniform silence that is
      // the 18 s end of the search.
      if (window(w) < window(best)) best = w;
    }
    const std::size_t middle = std::min(best * kEnergyFrame + kWindowFrames * kEnergyFrame / 2, length - 1);
    // Keeps every cut beyond the previous one, so no piece is empty and the loop ends.
    const std::size_t cut = middle > e ? middle : e + 1;
    cuts.push_back(cut);
    e = cut;
  }

  // The first piece keeps the chunk's own storage.
  std::size_t from = cuts.front();
  std::vector<std::vector<float>> rest;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const std::size_t to = i + 1 < cuts.size() ? cuts[i + 1] : length;
    rest.emplace_back(chunk.begin() + static_cast<std::ptrdiff_t>(from), chunk.begin() + static_cast<std::ptrdiff_t>(to));
    from = to;
  }
  // Only now may the chunk shrink, since the loop above copied the later pieces out of its tail.
  chunk.resize(cuts.front());
  pieces.push_back(std::move(chunk));
  for (auto& r : rest) pieces.push_back(std::move(r));
  return pieces;
}

namespace {

bool is_cjk_or_thai(std::string_view character) {
  // Static, so the pattern is compiled once, on the first call, and not for every join.
  static const base::Regex pattern = base::Regex::must(
      R"([\p{Han}\p{Hiragana}\p{Katakana}\p{Bopomofo}\p{Thai}\p{Lao}\p{Khmer}\p{Myanmar}\x{3000}-\x{303f}\x{ff00}-\x{ffef}])");
  return pattern.is_match(character);
}

std::string_view first_char(std::string_view text) {
  std::size_t pos = 0;
  base::unicode::next_char(text, pos);
  return text.substr(0, pos);
}

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the byte that begins the character: for
// E3 81 82 it stops at E3. The text must not be empty, or size() - 1 wraps.
std::string_view last_char(std::string_view text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return text.substr(start);
}

}  // namespace

std::string join_piece_texts(std::span<const std::string> texts) {
  std::string joined;
  for (const std::string& raw : texts) {
    const std::string_view text = base::unicode::trim(raw);
    if (text.empty()) continue;
    // One such character on either side of the joint is enough to leave the space out: "Hello" and
    // "world" get one, "今日" and "OK" do not.
    if (!joined.empty() && !is_cjk_or_thai(last_char(joined)) && !is_cjk_or_thai(first_char(text))) joined += ' ';
    joined += text;
  }
  return joined;
}

JoinedTranscript join_chunk_transcripts(std::span<const Transcript> transcripts) {
  JoinedTranscript joined;
  if (transcripts.empty()) return joined;
  const auto& first = transcripts.front().language;
  // When the first transcript reports no language the result has none, even if later ones do.
  if (first && std::all_of(transcripts.begin(), transcripts.end(),
                           [&](const Transcript& t) { return t.language == first; })) {
    joined.language = first;
  }
  // Returned before join_piece_texts, which would trim the text.
  if (transcripts.size() == 1) {
    joined.text = transcripts.front().text;
    return joined;
  }
  std::vector<std::string> texts;
  texts.reserve(transcripts.size());
  for (const Transcript& t : transcripts) texts.push_back(t.text);
  joined.text = join_piece_texts(texts);
  return joined;
}

}  // namespace vimse::audio_toolkit
