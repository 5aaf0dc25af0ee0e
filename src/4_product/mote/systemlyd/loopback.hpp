#pragma once
// The meeting's system-audio capture, the thread `kvisl-mote-loopback`: a loopback stream on each
// of the system's default output endpoints (the console default and, when it differs, the
// communications default), each turned into 16 kHz mono, kept aligned with the wall clock by zero
// fill, mixed into one signal and sent in blocks on the system track's sample channel. The guard
// holds the handle, restarts it and stops it.
//
// Each block is placed by the instant its first sample was captured, not by when it arrived: a
// stream that is only late (the process starved of the processor, or stopped) brings its backlog
// with the instants it was heard at. The fill that keeps a silent stream in time is therefore
// provisional while a stream runs: it is held back until the stream has been silent for a while,
// counted in the time the capture itself ran, so that a stopped process, which sees neither the
// time pass nor its backlog arrive, never takes its own stop for silence. Late audio that arrives
// before then takes the fill's place. Zeros stay only where the instants prove that audio was
// lost, and that loss is logged with its length.
//
// A system sleep leaves no step to skip: the monotonic clock every instant is read on stops while
// the machine sleeps, so the track simply goes on after it. A step in the instants is a stopped or
// starved process, whose audio the sound server kept.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "4_product/mote/spor/start_settle.hpp"
#include "loopback/loopback_host.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"
#include "base/thread.hpp"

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
  // Where the track begins; else when the capture starts. Every capture of a meeting shares it
  // with the microphone track.
  std::optional<base::Instant> origin;
  // The samples sent to the track so far, by every capture of it and the guard's silence. A
  // capture goes on from there and adds what it sends, so that one started again mid-meeting
  // lands on the track where its instants put it against the origin. Empty: a count of its own.
  std::shared_ptr<std::atomic<std::uint64_t>> sent;
  // The samples the streams of every capture of the track gave, as each block reaches the mixer,
  // fill not counted: the guard judges a stall by it, as the track's length grows by fill while a
  // stream gets nothing.
  std::shared_ptr<std::atomic<std::uint64_t>> delivered = std::make_shared<std::atomic<std::uint64_t>>(0);
};

struct Unit {};

struct LoopbackHandle {
  base::Sender<Unit> stop;
  std::shared_ptr<std::atomic<bool>> ended;
  base::Thread thread;
};

struct LoopbackSource {
  // Samples committed to the queue (and so to the track), zero fill included.
  std::uint64_t emitted = 0;
  // A stream feeds it; a source without one gets its fill at once.
  bool live = false;
  // The last committed samples were audio, so a gap after them is audio lost.
  bool audio_last = false;
  // A block was placed already.
  bool placed = false;
  // Samples the stream gave since its start, or since the last step of its instants (after any
  // heard before the start).
  std::uint64_t given = 0;
  // Steps of its instants after its own audio: audio lost, each settled again.
  std::uint32_t steps = 0;
  StartSettle settle;
  // How long the stream has given nothing, in the time the capture ran (see kProvisionalHold).
  base::Nanos quiet{0};
  // Cut from the blocks placed since the last fill, where the fill held their time: all of it
  // audio lost from 50 ms.
  std::uint64_t cut_after_fill = 0;
  // Audio lost since the last flush, which logs it.
  std::uint64_t lost = 0;
  std::deque<float> queue;
};

struct LoopbackMixer {
  SampleSender samples;
  // The track's count of samples sent, which every send adds to; none: not counted.
  std::shared_ptr<std::atomic<std::uint64_t>> sent;
  std::vector<LoopbackSource> sources;
  base::Instant start;
  // The previous flush; none before the first.
  std::optional<base::Instant> last_flush;
};
using SharedMixer = base::PoisonMutex<LoopbackMixer>;

struct Downmixer {
  std::uint64_t channels = 1;
  double ratio = 1.0;
  double frames = 0.0;
  double sum = 0.0;
  std::uint32_t count = 0;
  std::uint32_t sample_rate = 0;
  // Where the next block's first frame follows on; none before the first block.
  std::optional<base::Instant> next;

  Downmixer() = default;
  Downmixer(std::uint16_t channel_count, std::uint32_t sample_rate);
};

// Whole frames only; at most one output sample per input frame; the state carries over.
std::vector<float> downmix_block(Downmixer& downmixer, std::span<const float> interleaved);

// The same for a block whose first frame was captured at `capture`. Where it does not follow on
// from the last, by 50 ms or more either way (the server dropped audio between, or the stream
// stopped), the frames still being averaged belong to the audio before the break: they are left
// out, as their sample would open what follows it (a beep's loud middle in the silence after a
// drop).
std::vector<float> downmix_block_at(Downmixer& downmixer, std::span<const float> interleaved, base::Instant capture);

// Fill is held back this long after a running stream's last block. The hold counts the flushes'
// steps, each at most kLongestStep: a longer step is a process that did not run, whose stream
// could not deliver either; and none while the stream's server holds it.
inline constexpr base::Nanos kProvisionalHold = std::chrono::seconds(3);
inline constexpr base::Nanos kLongestStep = std::chrono::milliseconds(200);

// Where a block goes in its source's timeline.
struct BlockPlace {
  // Zeros before it: the time between the last committed sample and its capture.
  std::uint64_t zeros = 0;
  // Samples cut from its front: time already committed as fill before it arrived.
  std::uint64_t dropped = 0;
};

// The samples due by `end` (since the mixer's start).
std::uint64_t due_by(base::Nanos end);

// Places a block of `n` samples whose first sample was captured at `capture` (since the mixer's
// start). In the stream's first second its start settles (StartSettle): the block goes where the
// earliest of its instants so far puts the stream. Later, after the stream's own audio: a gap of 801
// samples (50 ms) or more is audio lost, an overlap of as much is cut, and the stretch from there
// settles as a start does; closer the block follows on, the instants' jitter being no gap. A block
// whose instant `may_be_early` does not settle while others do. After fill it goes exactly
// where its instant says: zeros up to it, or its front cut where fill already holds that time
// (audio lost, once the cuts since the fill come to 50 ms).
// The source's counts move past it.
BlockPlace place_block(LoopbackSource& source, base::Nanos capture, std::uint64_t n, bool may_be_early = false);

// The samples every source has queued, summed; clamped only when more than one source mixes.
SampleBlock mix_sources(std::vector<LoopbackSource>& sources);

// A block of source `index` whose first sample was captured at `capture`, arriving at `now`:
// placed, queued, mixed and sent.
void push_loopback_block(LoopbackMixer& mixer, std::size_t index, std::span<const float> block, base::Instant capture,
                         base::Instant now, bool may_be_early = false);

// The 100 ms flush: every source's fill due by half a second behind `now`, committed for a source
// without a running stream or one silent for kProvisionalHold, else held back. The hold counts no
// time in which the `server_holds` the streams (stopped, it hands on what it kept when it runs).
void flush_loopback(LoopbackMixer& mixer, base::Instant now, bool server_holds = false);

// The stop's final block: every source filled up to `now`, then to the longest queue.
SampleBlock final_loopback_block(LoopbackMixer& mixer, base::Instant now);

// Silence on the track up to `now` on its timeline, for time in which no capture runs: the
// zeros from the track's count to the samples due since the origin. Without an origin and a
// count there is no timeline to go by, and nothing is sent.
void send_silence_up_to(const LoopbackEnv& env, const SampleSender& samples, base::Instant now);

// Starts the capture and waits (at most 5 s) for its report: the handle or a code.
base::Result<LoopbackHandle, std::int32_t> start_loopback(SampleSender samples, const LoopbackEnv& env);

// Ends the capture; its final block is on the channel when this returns.
void stop_loopback(LoopbackHandle handle);

}  // namespace kvisl::mote::systemlyd
