#pragma once
// Cutting audio at the pauses voice activity detection finds, so the speech engine gets pieces of
// a few seconds to half a minute that begin and end in silence:
//   - DictationChunker cuts a dictation while it is being recorded, at the first good pause 3 to
//     12 seconds after the last cut;
//   - LongFormChunker cuts long audio into chunks near a target length, choosing pauses by score;
//   - split_long_chunk cuts a chunk longer than 30 s at its quietest moments;
//   - join_piece_texts joins the pieces' transcripts again.
// Audio is mono 16 kHz float; positions are sample indices from the chunker's first sample. The
// chunkers never fail: when detection fails they log it and leave the rest in one piece.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "2_tools/audio_toolkit/vad/detector.hpp"
#include "base/result.hpp"

namespace vimse {
struct Transcript;
}

namespace vimse::audio_toolkit {

// Speech from start (included) to end (excluded).
struct SpeechSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const SpeechSpan&, const SpeechSpan&) = default;
};

// The speech spans of a run of frame probabilities, relative to the run's first frame, none
// reaching beyond range_end: speech starts at 0.5 and ends once the probability has stayed below
// 0.35 for 1600 samples; spans of 4000 samples or less are dropped; survivors are widened.
std::vector<SpeechSpan> speech_spans_from_probs(std::span<const float> probs, std::size_t frame_size,
                                                std::uint64_t range_end);

// The shared state of both chunkers: the audio since the last cut and a probability for every
// frame since the first sample.
class VadChunkerState {
 public:
  explicit VadChunkerState(VadDetectorFactory factory) : factory_(std::move(factory)) {}

  std::uint64_t base() const { return base_; }
  std::uint64_t total() const { return total_; }
  bool failed() const { return failed_; }
  bool has_detector() const { return detector_ != nullptr; }
  std::size_t frame_size() const { return frame_size_; }
  const std::vector<float>& probabilities() const { return probabilities_; }
  // The samples from base() to total().
  const std::vector<float>& buffer() const { return buffer_; }
  // Empties the buffer into the caller's hands, as the last piece, and moves base() to total().
  std::vector<float> take_rest();

 protected:
  void append(std::span<const float> samples);
  // Scores the whole frames not yet scored; with flush also the rest, padded with zeros to a
  // frame. Makes the detector first when there is none. A failed feed appends nothing.
  base::Result<void, std::string> feed(bool flush);
  // Removes the samples up to `end` (clamped to the buffered range) and moves base() there.
  std::vector<float> take_until(std::uint64_t end);
  // Spans of the frames from floor(from / n) up to the limit, in absolute positions.
  std::vector<SpeechSpan> spans_between(std::uint64_t from, std::uint64_t limit) const;

  std::vector<float> buffer_;
  std::vector<float> probabilities_;
  VadDetectorFactory factory_;
  std::unique_ptr<ScoringVadDetector> detector_;
  std::size_t frame_size_ = 0;
  std::uint64_t base_ = 0;
  std::uint64_t total_ = 0;
  bool failed_ = false;
};

// A piece of a dictation. Positions inside it are relative to its start.
struct DictationPiece {
  // The middle of the widest pause at least 2 s from both ends.
  std::optional<std::uint64_t> pause_mid;
  // The centre of the quietest frame; only without pause_mid, for pieces of 4 s or more.
  std::optional<std::uint64_t> fallback_seam;
  std::vector<float> audio;
  // The last samples, at most 2 s, of the previous piece.
  std::vector<float> lead_in;
  std::uint64_t start = 0;
  std::uint64_t speech_samples = 0;
  // The end of the last speech inside the piece, or the piece's length.
  std::uint64_t speech_end = 0;
  std::uint32_t pause_before_ms = 0;
  // Set only by the dictation decoder on pieces it builds itself.
  bool decoder_flag = false;
};

// The last piece taken, kept for the caller.
struct PreviousPiece {
  std::vector<float> audio;
  std::vector<float> lead_in;
  std::uint64_t start = 0;
  std::uint64_t speech_samples = 0;
  std::uint32_t pause_before_ms = 0;
};

struct LiveCut {
  std::uint64_t position = 0;
  std::uint64_t pause_length = 0;
  friend bool operator==(const LiveCut&, const LiveCut&) = default;
};

class DictationChunker : public VadChunkerState {
 public:
  using VadChunkerState::VadChunkerState;

  // Appends the block and gives the pieces that can be cut now.
  std::vector<DictationPiece> push_dictation_audio(std::span<const float> samples);
  // The end of the dictation: a final scoring with flush, then every cut still to be made. The
  // rest (take_rest) is the last piece, which the caller builds.
  std::vector<DictationPiece> flush_dictation();

  base::Result<void, std::string> feed_vad_frames(bool flush) { return feed(flush); }
  std::optional<LiveCut> find_live_cut(std::uint64_t end, bool final) const;
  DictationPiece take_dictation_piece(std::uint64_t cut, std::uint64_t end, std::uint64_t pause_length);

  // Questions about (from, to), judged with the spans computed up to limit (>= to). They need
  // the detector's frame size, so only after a feed has made it.
  std::uint64_t speech_samples_in_range(std::uint64_t from, std::uint64_t to, std::uint64_t limit) const;
  std::optional<std::uint64_t> widest_pause_in_range(std::uint64_t from, std::uint64_t to, std::uint64_t limit) const;
  std::optional<std::uint64_t> speech_end_in_range(std::uint64_t from, std::uint64_t to, std::uint64_t limit) const;

  const std::optional<PreviousPiece>& previous_piece() const { return previous_; }
  std::uint32_t pause_before_ms() const { return pause_before_ms_; }
  std::size_t pieces_taken() const { return pieces_taken_; }

 private:
  void log_failure(const std::string& error);
  std::vector<DictationPiece> take_cuts(bool final);

  std::optional<PreviousPiece> previous_;
  std::uint32_t pause_before_ms_ = 0;
  std::size_t pieces_taken_ = 0;
};

// A pause: its middle and its length in seconds.
struct Pause {
  std::uint64_t mid = 0;
  double length = 0;
  friend bool operator==(const Pause&, const Pause&) = default;
};

// The silences between, before and after the spans, up to `end`.
std::vector<Pause> pauses_between_spans(std::span<const SpeechSpan> spans, std::uint64_t end);
// Cut positions from `base`, each chunk at least 5 s and at most `target` samples long (but for
// forced halves), preferring long pauses near min(target, 30 s).
std::vector<std::uint64_t> choose_cut_points(std::span<const Pause> pauses, std::uint64_t total, std::uint64_t base,
                                             std::uint64_t target);

class LongFormChunker : public VadChunkerState {
 public:
  // target: the wanted chunk length in samples (positive).
  LongFormChunker(std::uint64_t target, VadDetectorFactory factory);

  std::uint64_t target() const { return target_; }
  // Appends the block and gives the chunks that can be cut now.
  std::vector<std::vector<float>> push_long_form_audio(std::span<const float> samples);
  // Ends the chunker: every remaining chunk, the last one reaching total().
  std::vector<std::vector<float>> chunk_audio_by_vad();

  base::Result<void, std::string> feed_vad_frames_long(bool flush) { return feed(flush); }
  std::vector<float> take_long_form_chunk(std::uint64_t end);

 private:
  void log_failure(const std::string& error);
  std::vector<std::uint64_t> cut_points() const;

  std::uint64_t target_;
};

// The long-audio chunker of chunked transcription and the second hearing.
using LongAudioChunker = LongFormChunker;

// The chunk itself when it holds at most 480000 samples, else pieces that each end 18 to 28 s
// after they begin (the last at most 448000 samples), cut at the quietest 300 ms.
std::vector<std::vector<float>> split_long_chunk(std::vector<float> chunk);

// Trims each text, skips the empty ones and joins the rest with one space, except next to a
// character of a script written without spaces (Han, kana, Bopomofo, Thai, Lao, Khmer, Myanmar,
// CJK punctuation, full-width forms).
std::string join_piece_texts(std::span<const std::string> texts);

// The chunk transcripts' texts joined (one text unchanged), and their language when every chunk
// reports the same one.
struct JoinedTranscript {
  std::string text;
  std::optional<std::string> language;
};
JoinedTranscript join_chunk_transcripts(std::span<const Transcript> transcripts);

}  // namespace vimse::audio_toolkit
