#pragma once
// The meeting's system-audio capture, the thread `kvisl-mote-loopback`: a loopback stream on each
// of the system's default output endpoints (the console default and, when it differs, the
// communications default), each turned into 16 kHz mono, kept aligned with the wall clock by zero
// fill, mixed into one signal and sent in blocks on the system track's sample channel. The guard
// holds the handle, restarts it and stops it.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "channel.hpp"
#include "clock.hpp"
#include "loopback/loopback_host.hpp"
#include "poison.hpp"
#include "result.hpp"
#include "thread.hpp"

namespace kvisl::mote::systemlyd {

inline constexpr const char* loopback_thread_name = "kvisl-mote-loopback";
inline constexpr std::string_view log_target = "vimse_app_lib::kvisl::mote::systemlyd";

// Mono float samples at 16 kHz, nominally within [-1, 1].
using SampleBlock = std::vector<float>;
using SampleSender = base::Sender<SampleBlock>;

// The start report's codes.
inline constexpr std::int32_t no_default_output = -3;
inline constexpr std::int32_t no_format = -4;
inline constexpr std::int32_t format_not_handled = -5;
inline constexpr std::int32_t did_not_open = -6;
inline constexpr std::int32_t did_not_start = -7;
inline constexpr std::int32_t thread_refused = -8;
inline constexpr std::int32_t no_report = -9;

// Where the capture runs: the audio library's host and the clock every wait and time reads.
struct LoopbackEnv {
  std::shared_ptr<vimse_capture::loopback::LoopbackHost> host;
  const base::Clock* clock = &base::system_clock();
  // Tests only: runs under the mixer's lock with every delivered block (a throw poisons it).
  std::function<void()> inside_mixer_lock;
};

struct Unit {};

struct LoopbackHandle {
  base::Sender<Unit> stop;
  std::shared_ptr<std::atomic<bool>> ended;
  base::Thread thread;
};

struct LoopbackSource {
  std::uint64_t emitted = 0;
  base::Nanos last_end{0};
  base::Nanos skipped{0};
  std::deque<float> queue;
};

struct LoopbackMixer {
  SampleSender samples;
  std::vector<LoopbackSource> sources;
  base::Instant start;
};
using SharedMixer = base::PoisonMutex<LoopbackMixer>;

struct Downmixer {
  std::uint64_t channels = 1;
  double ratio = 1.0;
  double frames = 0.0;
  double sum = 0.0;
  std::uint32_t count = 0;

  Downmixer() = default;
  Downmixer(std::uint16_t channel_count, std::uint32_t sample_rate);
};

// Whole frames only; at most one output sample per input frame; the state carries over.
std::vector<float> downmix_block(Downmixer& downmixer, std::span<const float> interleaved);

// The zeros that bring the source to its due count at `end` after `n` new samples (none under
// 801); gaps over 5 s are skipped, not filled.
std::uint64_t align_source(LoopbackSource& source, base::Nanos end, std::uint64_t n);

// The samples every source has queued, summed; clamped only when more than one source mixes.
SampleBlock mix_sources(std::vector<LoopbackSource>& sources);

// A block of source `index` delivered `latency` after capture, at `now`: aligned, queued, mixed
// and sent.
void push_loopback_block(LoopbackMixer& mixer, std::size_t index, std::span<const float> block, base::Nanos latency,
                         base::Instant now);

// The 100 ms flush: every source filled with zeros to half a second behind `now`.
void flush_loopback(LoopbackMixer& mixer, base::Instant now);

// The stop's final block: every source filled up to `now`, then to the longest queue.
SampleBlock final_loopback_block(LoopbackMixer& mixer, base::Instant now);

// Starts the capture and waits (at most 5 s) for its report: the handle or a code.
base::Result<LoopbackHandle, std::int32_t> start_loopback(SampleSender samples, const LoopbackEnv& env);

// Ends the capture; its final block is on the channel when this returns.
void stop_loopback(LoopbackHandle handle);

}  // namespace kvisl::mote::systemlyd
