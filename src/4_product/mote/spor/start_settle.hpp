#pragma once
// Where a stream's first sample belongs on its meeting track. Each block's capture instant, less
// the audio the stream gave before it, is one estimate of where the stream's first sample sits on
// the track; over the stream's first second, and over the second after audio the sound server
// dropped, the earliest of them is taken.
//
// The earliest: an instant errs late, never early. The sound server's timing replies for a
// monitor leave out what it holds back from the record stream, and those whose hold the capture
// could not measure place the audio late by it (up to the sink's latency); a thread starved while
// it reads them reads late too. The median would keep the typical lateness.
//
// Left out, while any other is there: an estimate that may be early. The server drops on for a
// moment while its full buffer drains after a stop, and a block placed by a reply it made then
// comes early by what it dropped after that; a block read before its instant has it cut to its
// arrival.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvisl::mote {

class StartSettle {
 public:
  // The stream's first second at 16 kHz.
  static constexpr std::uint64_t kWindow = 16'000;
  // A placement within 1 ms of the settled estimate is left as it is, so its small moves do not
  // each add or cut a few samples.
  static constexpr std::int64_t kDeadBand = 16;

  // Whether a block that follows `given` samples of the stream still settles its start.
  static bool settling(std::uint64_t given) { return given < kWindow; }

  // Takes one block's estimate (samples on the track): where the stream's first sample belongs.
  // `written` is what the track holds from the stream so far (silence included), `given` what the
  // stream gave before this block. Gives the silence to put before the block; what the settled
  // estimate asks to cut instead is left out of the next samples through `take_cut`.
  std::uint64_t add(std::int64_t estimate, std::uint64_t written, std::uint64_t given, bool may_be_early = false);
  // How many of the next `n` samples to leave out.
  std::uint64_t take_cut(std::uint64_t n);

  std::size_t count() const { return estimates_.size() + early_.size(); }
  // The estimate the stream is placed by so far.
  std::int64_t settled() const;
  // "12.3 ms (instants from 10.1 to 15.2 ms, 50 blocks)": for the log once the start is settled.
  std::string summary() const;

 private:
  std::vector<std::int64_t> estimates_;
  // The estimates that may be early, apart.
  std::vector<std::int64_t> early_;
  std::uint64_t pending_cut_ = 0;
};

}  // namespace kvisl::mote
