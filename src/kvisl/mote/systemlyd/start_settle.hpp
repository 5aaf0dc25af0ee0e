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

// How one block is moved to where the settled start puts the stream.
struct SettleStep {
  std::uint64_t zeros = 0;  // silence before the block
  std::uint64_t cut = 0;    // samples left out from the block's front (and the next blocks')
};

class StartSettle {
 public:
  // The stream's first second at 16 kHz.
  static constexpr std::uint64_t kWindow = 16'000;
  // A placement within 1 ms of the median is left as it is, so the median's small moves do not
  // each add or cut a few samples.
  static constexpr std::int64_t kDeadBand = 16;

  // Whether a block that follows `given` samples of the stream still settles its start.
  static bool settling(std::uint64_t given) { return given < kWindow; }

  // Takes one estimate (samples on the track) and gives the step that moves the stream from where
  // its first sample sits now (`placed`, negative when its front was cut) to the median.
  SettleStep add(std::int64_t estimate, std::int64_t placed);

  std::size_t count() const { return estimates_.size(); }
  std::int64_t median() const;
  // "12.3 ms (instants from 10.1 to 15.2 ms, 50 blocks)": for the log once the start is settled.
  std::string summary() const;

 private:
  std::vector<std::int64_t> estimates_;
};

}  // namespace kvisl::mote
