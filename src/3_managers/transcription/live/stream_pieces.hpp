#pragma once
// Where a live stream's piece ends. An engine that decodes whole pieces works, at every revision,
// on all the audio its stream has not settled, so a take it never settles (speech without the
// pauses it commits at) would cost the square of its length. Once a stream holds much unsettled
// audio, the live worker ends it at a pause and begins the next piece's stream, so each revision
// works on the open piece only and the work grows with the take's length. An engine that settles
// as it goes (one that streams natively) keeps its unsettled audio short and its one stream.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "2_tools/audio_toolkit/vad/detector.hpp"

namespace vimse {

// With 10 s unsettled a piece ends in a pause of 0.3 s; with 20 s in any frame that is not speech
// (below the speech threshold, as between two words); with 30 s wherever it is.
inline constexpr std::uint64_t kStreamPieceAtPause = 160'000;
inline constexpr std::uint64_t kStreamPieceAtQuiet = 320'000;
inline constexpr std::uint64_t kStreamPieceLongest = 480'000;
inline constexpr std::uint64_t kStreamPiecePause = 4'800;

class StreamPieceBounds {
 public:
  explicit StreamPieceBounds(audio_toolkit::VadDetectorFactory factory) : factory_(std::move(factory)) {}

  // Takes the block just fed to the stream, with the samples of the piece the engine has settled
  // so far; true when the piece ends with it. A detector that cannot be made or fails leaves only
  // the longest bound.
  bool push(std::span<const float> block, std::uint64_t settled);

  // The samples of the open piece.
  std::uint64_t length() const { return length_; }

 private:
  void score(std::span<const float> block);

  audio_toolkit::VadDetectorFactory factory_;
  std::unique_ptr<audio_toolkit::ScoringVadDetector> detector_;
  bool failed_ = false;
  std::vector<float> pending_;   // samples short of a whole frame
  std::uint64_t length_ = 0;     // since the piece began
  std::uint64_t quiet_ = 0;      // the quiet samples at the end of the audio scored so far
  bool last_frame_quiet_ = false;  // the last frame scored is not speech
};

}  // namespace vimse
