/*
 * Carries captured samples from the platform callback to the delivery thread through a lock-free
 * ring, converting them to float on the way in. The producer reserves slots, fills them and
 * commits; the consumer looks at what is readable, peeks and releases. Each end keeps its own
 * position privately and publishes it with a release store that the other end loads with acquire,
 * which orders the sample data between the threads. The packet handler builds on this and reports
 * anchors, losses and pause acknowledgements through the shared state, in an order the reader
 * relies on.
 */
#include "capture/transport.hpp"

#include <algorithm>
#include <cstring>

#include "base/thread.hpp"

namespace vimse_recorder {
namespace detail {

struct RingStorage {
  // The floats are left uninitialised here; prefill_audio_ring gives them their first values.
  explicit RingStorage(std::size_t cap) : capacity(cap), slots(new float[cap]) {}
  // Each position in its own cache line, so that the two sides do not share one.
  alignas(64) std::atomic<std::size_t> write{0};
  alignas(64) std::atomic<std::size_t> read{0};
  alignas(64) std::atomic<std::uint8_t> released{0};
  const std::size_t capacity;
  const std::unique_ptr<float[]> slots;
};

}  // namespace detail

namespace {

constexpr std::uint8_t released_bit = 0x80;

// A moved-from or default end holds null and has nothing to release. The fetch returns the old
// bits: the first end sees 0 and leaves, the second sees 0x80 and deletes. The acquire-release
// order makes the first end's last accesses happen before the delete.
void release_end(detail::RingStorage* ring) {
  if (ring == nullptr) return;
  // The second end to go frees the storage.
  if (ring->released.fetch_or(released_bit, std::memory_order_acq_rel) & released_bit) delete ring;
}

// Slots in use between two positions that count modulo twice the capacity.
std::size_t used_slots(std::size_t write, std::size_t read, std::size_t capacity) {
  // With capacity 4, positions run from 0 to 7. Write 4 and read 0 is a full ring of 4, equal
  // positions are an empty one, and write 1 with read 6 gives 1 + 8 - 6 = 3.
  return write >= read ? write - read : write + 2 * capacity - read;
}

// One subtraction is enough because `slots` never exceeds the capacity when callers keep to what
// they were offered: with capacity 4, position 6 plus 3 is 9 and becomes 1.
std::size_t advance(std::size_t position, std::size_t slots, std::size_t capacity) {
  position += slots;
  if (position >= 2 * capacity) position -= 2 * capacity;
  return position;
}

// Maps a position to real storage and splits the run at the end. With capacity 4, position 7 and 3
// slots, the start is 3, so the first run has 1 slot and the second has 2 from the base.
template <class T>
RingSlices<T> slices_at(T* base, std::size_t position, std::size_t slots, std::size_t capacity) {
  std::size_t start = position >= capacity ? position - capacity : position;
  std::size_t first = std::min(slots, capacity - start);
  return {std::span<T>(base + start, first), std::span<T>(base, slots - first)};
}

}  // namespace

RingProducer& RingProducer::operator=(RingProducer&& o) noexcept {
  if (this != &o) {
    // The end held so far must be released before the pointer is overwritten, or its storage would
    // never be freed.
    release_end(ring_);
    ring_ = std::exchange(o.ring_, nullptr);
    write_ = o.write_;
  }
  return *this;
}

RingProducer::~RingProducer() { release_end(ring_); }

std::size_t RingProducer::capacity() const { return ring_->capacity; }

// The acquire load ensures the consumer has finished reading the slots counted as free. The answer
// can only be too low, since the consumer may free more meanwhile but never takes any back.
std::size_t RingProducer::writable() const {
  std::size_t read = ring_->read.load(std::memory_order_acquire);
  return ring_->capacity - used_slots(write_, read, ring_->capacity);
}

// Moves nothing: a second call without a commit offers the same slots again.
base::Result<RingSlices<float>, TooFewSlots> RingProducer::reserve(std::size_t slots) {
  if (slots > writable()) return base::err(TooFewSlots{slots});
  return slices_at(ring_->slots.get(), write_, slots, ring_->capacity);
}

// Does not check `slots`, so the caller must not pass more than it reserved. The release store
// comes after the samples are written and makes them visible together with the new position.
void RingProducer::commit(std::size_t slots) {
  write_ = advance(write_, slots, ring_->capacity);
  ring_->write.store(write_, std::memory_order_release);
}

RingConsumer& RingConsumer::operator=(RingConsumer&& o) noexcept {
  if (this != &o) {
    release_end(ring_);
    ring_ = std::exchange(o.ring_, nullptr);
    read_ = o.read_;
    seen_write_ = o.seen_write_;
  }
  return *this;
}

RingConsumer::~RingConsumer() { release_end(ring_); }

std::size_t RingConsumer::capacity() const { return ring_->capacity; }

// The only place that refreshes the write position seen; peek and seen_readable work from that
// snapshot, so their answers agree until the next call.
std::size_t RingConsumer::readable() {
  seen_write_ = ring_->write.load(std::memory_order_acquire);
  return seen_readable();
}

std::size_t RingConsumer::seen_readable() const { return used_slots(seen_write_, read_, ring_->capacity); }

base::Result<RingSlices<const float>, TooFewSlots> RingConsumer::peek(std::size_t slots) const {
  if (slots > seen_readable()) return base::err(TooFewSlots{slots});
  return slices_at<const float>(ring_->slots.get(), read_, slots, ring_->capacity);
}

// Once the position is stored the producer may overwrite these slots, so spans from peek must not
// be used afterwards.
void RingConsumer::release(std::size_t slots) {
  read_ = advance(read_, slots, ring_->capacity);
  ring_->read.store(read_, std::memory_order_release);
}

// A capacity of 0 becomes 1, so the storage and the wrap arithmetic are never empty.
std::pair<RingProducer, RingConsumer> make_audio_ring(std::size_t capacity) {
  auto* ring = new detail::RingStorage(std::max<std::size_t>(capacity, 1));
  // Two ends, two releases: the storage is freed by whichever goes last.
  return {RingProducer(ring), RingConsumer(ring)};
}

// Touching the memory here keeps first-use page faults out of the capture callback. It needs a new
// ring whose ends are both still in the caller's hands.
void prefill_audio_ring(RingProducer& producer, RingConsumer& consumer) {
  const std::size_t capacity = producer.capacity();
  auto slots = producer.reserve(capacity);
  if (!slots) base::panic("a new audio ring does not offer its whole capacity for writing");
  std::fill(slots->first.begin(), slots->first.end(), 0.0f);
  std::fill(slots->second.begin(), slots->second.end(), 0.0f);
  producer.commit(capacity);
  // readable() has to run first, because peek only knows the write position that call loaded.
  if (consumer.readable() != capacity || !consumer.peek(capacity))
    base::panic("a pre-filled audio ring does not offer its whole capacity for reading");
  // Both positions now equal the capacity, not 0, which counts as empty all the same.
  consumer.release(capacity);
}

namespace {

// Unsigned kinds are re-centred by flipping their top bit; every value becomes a float first and is
// then scaled by a power of two (so multiplying by the reciprocal is exact).
template <SampleKind K>
struct Sample;
template <>
struct Sample<SampleKind::U8> {
  using T = std::uint8_t;
  // 128 becomes 0.0, 0 becomes -1.0 and 255 becomes 127/128, so the range is -1 up to just under
  // 1.
  static float f(T x) { return static_cast<float>(static_cast<std::int8_t>(x ^ 0x80u)) * (1.0f / 128.0f); }
};
template <>
struct Sample<SampleKind::I8> {
  using T = std::int8_t;
  static float f(T x) { return static_cast<float>(x) * (1.0f / 128.0f); }
};
template <>
struct Sample<SampleKind::U16> {
  using T = std::uint16_t;
  static float f(T x) { return static_cast<float>(static_cast<std::int16_t>(x ^ 0x8000u)) * (1.0f / 32768.0f); }
};
template <>
struct Sample<SampleKind::I16> {
  using T = std::int16_t;
  static float f(T x) { return static_cast<float>(x) * (1.0f / 32768.0f); }
};
template <>
struct Sample<SampleKind::U24> {
  using T = std::uint32_t;
  // The top byte is masked off, then the midpoint is subtracted: 0x800000 gives 0.0 and 0 gives
  // -1.0.
  static float f(T x) {
    return static_cast<float>(static_cast<std::int32_t>(x & 0xFFFFFFu) - 0x800000) * (1.0f / 8388608.0f);
  }
};
template <>
struct Sample<SampleKind::I24> {
  using T = std::int32_t;
  // Uses all 32 bits, so the value must arrive already sign-extended.
  static float f(T x) { return static_cast<float>(x) * (1.0f / 8388608.0f); }
};
template <>
struct Sample<SampleKind::U32> {
  using T = std::uint32_t;
  static float f(T x) {
    return static_cast<float>(static_cast<std::int32_t>(x ^ 0x80000000u)) * (1.0f / 2147483648.0f);
  }
};
template <>
struct Sample<SampleKind::I32> {
  using T = std::int32_t;
  // A float holds 24 significant bits, so large values round: 2147483647 becomes 2147483648 and
  // yields exactly 1.0.
  static float f(T x) { return static_cast<float>(x) * (1.0f / 2147483648.0f); }
};
template <>
struct Sample<SampleKind::U64> {
  using T = std::uint64_t;
  static float f(T x) {
    return static_cast<float>(static_cast<std::int64_t>(x ^ 0x8000000000000000ull)) * (1.0f / 9223372036854775808.0f);
  }
};
template <>
struct Sample<SampleKind::I64> {
  using T = std::int64_t;
  static float f(T x) { return static_cast<float>(x) * (1.0f / 9223372036854775808.0f); }
};
template <>
struct Sample<SampleKind::F32> {
  using T = float;
  // Passed through unclamped, so values beyond ±1 reach the ring.
  static float f(T x) { return x; }
};
template <>
struct Sample<SampleKind::F64> {
  using T = double;
  static float f(T x) { return static_cast<float>(x); }
};

// Copy keeps every sample, Average and Pick write one slot per frame. Copy also serves a
// one-channel device in each mode.
enum class Layout { Copy, Average, Pick };

// Fills `dst` with `frames` frames from `src` (starting at frame `first`) in one tight loop per
// kind and layout.
template <SampleKind K, Layout L>
void fill_frames(const typename Sample<K>::T* src, std::size_t channels, std::size_t index, std::size_t first,
                 std::span<float> dst) {
  using S = Sample<K>;
  if constexpr (L == Layout::Copy) {
    const auto* p = src + first * channels;
    // Here `dst` counts samples, while in the other two layouts each slot is a whole frame.
    for (std::size_t i = 0; i < dst.size(); ++i) dst[i] = S::f(p[i]);
  } else if constexpr (L == Layout::Average) {
    const float divisor = static_cast<float>(channels);
    const auto* p = src + first * channels;
    for (std::size_t f = 0; f < dst.size(); ++f, p += channels) {
      float sum = -0.0f;  // the identity of float addition, so a frame of -0.0 stays -0.0
      for (std::size_t c = 0; c < channels; ++c) sum += S::f(p[c]);
      dst[f] = sum / divisor;
    }
  } else {
    const auto* p = src + first * channels + index;
    for (std::size_t f = 0; f < dst.size(); ++f, p += channels) dst[f] = S::f(*p);
  }
}

template <SampleKind K, Layout L>
void write_block(const void* samples, std::size_t channels, std::size_t index, std::size_t slots_per_frame,
                 const RingSlices<float>& dst) {
  const auto* src = static_cast<const typename Sample<K>::T*>(samples);
  fill_frames<K, L>(src, channels, index, 0, dst.first);
  // The second run resumes at the frame after the first: 6 slots at 2 per frame means frame 3.
  // This needs the wrap to fall between frames, so the capacity must be a multiple of the slots
  // per frame; otherwise the division rounds down and the channels shift.
  if (!dst.second.empty()) fill_frames<K, L>(src, channels, index, dst.first.size() / slots_per_frame, dst.second);
}

template <SampleKind K>
void write_block_of_kind(Layout layout, const void* samples, std::size_t channels, std::size_t index,
                         std::size_t slots_per_frame, const RingSlices<float>& dst) {
  switch (layout) {
    case Layout::Copy: return write_block<K, Layout::Copy>(samples, channels, index, slots_per_frame, dst);
    case Layout::Average: return write_block<K, Layout::Average>(samples, channels, index, slots_per_frame, dst);
    case Layout::Pick: return write_block<K, Layout::Pick>(samples, channels, index, slots_per_frame, dst);
  }
}

void write_converted(SampleKind kind, Layout layout, const void* samples, std::size_t channels, std::size_t index,
                     std::size_t slots_per_frame, const RingSlices<float>& dst) {
  switch (kind) {
// A kind missing from this list would write nothing, yet the caller would still commit the slots.
#define KV_KIND(k) \
  case SampleKind::k: return write_block_of_kind<SampleKind::k>(layout, samples, channels, index, slots_per_frame, dst);
    KV_KIND(U8)
    KV_KIND(I8)
    KV_KIND(U16)
    KV_KIND(I16)
    KV_KIND(U24)
    KV_KIND(I24)
    KV_KIND(U32)
    KV_KIND(I32)
    KV_KIND(U64)
    KV_KIND(I64)
    KV_KIND(F32)
    KV_KIND(F64)
#undef KV_KIND
  }
}

}  // namespace

// Runs the same code as a real packet, as one frame of one channel with an empty second run.
float convert_sample(SampleKind kind, const void* sample) {
  float out = 0.0f;
  RingSlices<float> dst{std::span<float>(&out, 1), {}};
  write_converted(kind, Layout::Copy, sample, 1, 0, 1, dst);
  return out;
}

// The minimum of 1 channel keeps the frame division in push_captured_block from dividing by zero.
// `slots_per_frame_` reads the corrected member, so it must stay declared after
// `device_channels_`.
CaptureProducer::CaptureProducer(ChannelMode mode, RingProducer ring, std::shared_ptr<CaptureShared> shared,
                                 std::uint16_t device_channels, std::uint32_t device_rate)
    : mode_(mode),
      ring_(std::move(ring)),
      shared_(std::move(shared)),
      device_channels_(std::max<std::uint16_t>(device_channels, 1)),
      device_rate_(device_rate),
      slots_per_frame_(mode.tag == ChannelMode::Tag::Interleaved ? device_channels_ : 1) {}

void CaptureProducer::push_captured_block(const CapturedBlock& block) {
  const std::size_t channels = device_channels_;
  const std::size_t frames = block.count / channels;  // a trailing partial frame is ignored
  // Counted before the pause test, so the watchdog still sees callbacks arriving during a pause. A
  // packet shorter than one frame does not count.
  if (block.count >= channels) shared_->audio_callbacks.fetch_add(1, std::memory_order_relaxed);
  // Both flags are needed: with only the request set, this packet is still written and then
  // acknowledged at the end.
  if (shared_->pause_requested.load() && shared_->pause_acknowledged.load()) return;

  // Rounded down to whole frames: 7 free slots at 2 per frame fit 3.
  const std::size_t fit = ring_.writable() / slots_per_frame_;
  const std::size_t written = std::min(frames, fit);
  const std::uint64_t at = shared_->ring_frames_written.load(std::memory_order_relaxed);
  // A loss goes out before the frames after it, so the reader meets it at its place.
  if (written > 0 && open_loss_) (void)publish_loss();
  // Goes out before the commit, so the anchor is not later than the frames it describes.
  if (block.captured && written > 0) publish_capture_anchor(*shared_, CaptureAnchor{at, *block.captured, block.may_be_early});
  if (written > 0) {
    // Cannot fail: only this producer adds data, and it asks for no more than it was just offered.
    auto dst = ring_.reserve(written * slots_per_frame_);
    Layout layout = Layout::Copy;
    if (channels > 1) {
      if (mode_.tag == ChannelMode::Tag::AverageAll) layout = Layout::Average;
      if (mode_.tag == ChannelMode::Tag::Single) layout = Layout::Pick;
    }
    write_converted(block.kind, layout, block.samples, channels, mode_.index, slots_per_frame_, *dst);
    ring_.commit(written * slots_per_frame_);
    shared_->ring_frames_written.store(at + written, std::memory_order_relaxed);
    // Uses `frames`, not `written`, because dropped frames were heard too: 480 frames at 48000 Hz
    // add 10,000,000 ns.
    if (block.captured && device_rate_ > 0)
      shared_->heard_until_ns.store(
          block.captured->since_origin.count() +
          static_cast<std::int64_t>(frames) * 1'000'000'000 / static_cast<std::int64_t>(device_rate_));
  }
  // The newest frames of the block are the ones lost, right after what was written.
  if (frames > fit) {
    // With 10 frames and room for 6, 4 are lost and placed at `at` + 6.
    const std::uint64_t lost = frames - written;
    shared_->dropped_frames.fetch_add(lost, std::memory_order_relaxed);
    const std::uint64_t where = at + written;
    // While the ring stays full nothing is written, so the place does not move and the loss just
    // grows. A different place means an earlier attempt found the queue full, so it is tried once
    // more.
    if (open_loss_ && open_loss_->frame != where) (void)publish_loss();
    // With the queue full, a loss joins the one before it: placed early rather than not at all.
    if (open_loss_)
      open_loss_->frames += lost;
    else
      open_loss_ = RingLoss{where, lost};
  }
  // After this block's frames are published: every later callback writes nothing until the delivery
  // thread clears both flags.
  if (shared_->pause_requested.load()) {
    // Sent before the acknowledgement, so a delivery thread that sees the flag can also see the
    // loss.
    if (open_loss_) (void)publish_loss();
    shared_->pause_acknowledged.store(true);
  }
}

// Needs `open_loss_` to hold a value. The counters run on without wrapping to the slot count, so
// their difference is the number queued: 10 written and 7 read leaves 3.
bool CaptureProducer::publish_loss() {
  const std::uint64_t written = shared_->losses_written.load(std::memory_order_relaxed);
  if (written - shared_->losses_read.load(std::memory_order_acquire) >= CaptureShared::kLossSlots) return false;
  shared_->losses[written % CaptureShared::kLossSlots] = *open_loss_;
  // Stored after the slot is filled, so a reader that sees the new count finds the entry complete.
  shared_->losses_written.store(written + 1, std::memory_order_release);
  open_loss_.reset();
  return true;
}

}  // namespace vimse_recorder
