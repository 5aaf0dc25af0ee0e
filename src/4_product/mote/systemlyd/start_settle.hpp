#pragma once
// Where a stream's first sample belongs on its meeting track. Each block's capture instant, less
// the audio the stream gave before it, is one estimate of where the stream's first sample sits on
// the track; over the stream's first second the median of them is taken. One reading made late (a
// thread starved between the latency reading and the clock, a stale timing reply) or early (a
// device's first instants) moves the median little, where a track placed by its first reading, or
// by its latest, moves by all of that reading's error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvisl::mote {

class StartSettle {
 public:
  // The stream's first second at 16 kHz.
  static constexpr std::uint64_t kWindow = 16'000;
  // A placement within 1 ms of the median is left as it is, so the median's small moves do not
  // each add or cut a few samples.
  static constexpr std::int64_t kDeadBand = 16;

  // Whether a block that follows `given` samples of the stream still settles its start.
  static bool settling(std::uint64_t given) { return given < kWindow; }

  // Takes one block's estimate (samples on the track): where the stream's first sample belongs.
  // `written` is what the track holds from the stream so far (silence included), `given` what the
  // stream gave before this block. Gives the silence to put before the block; what the median
  // asks to cut instead is left out of the next samples through `take_cut`.
  std::uint64_t add(std::int64_t estimate, std::uint64_t written, std::uint64_t given);
  // How many of the next `n` samples to leave out.
  std::uint64_t take_cut(std::uint64_t n);

  std::size_t count() const { return estimates_.size(); }
  std::int64_t median() const;
  // "12.3 ms (instants from 10.1 to 15.2 ms, 50 blocks)": for the log once the start is settled.
  std::string summary() const;

 private:
  std::vector<std::int64_t> estimates_;
  std::uint64_t pending_cut_ = 0;
};

}  // namespace kvisl::mote
