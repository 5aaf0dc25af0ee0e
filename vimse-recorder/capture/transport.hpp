#pragma once
// The audio ring: a lock-free single-producer, single-consumer ring of float slots between the
// platform's capture callback (producer) and the delivery thread (consumer), and the capture
// callback itself, which converts each packet into the ring's channel layout.
//
// Both positions count slots modulo twice the capacity, so that a full ring and an empty one
// differ. Each end sets the same release bit when it goes; the end that finds it already set frees
// the storage. The producer side never allocates, locks, logs or makes a system call.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "backend.hpp"
#include "capture/shared.hpp"
#include "base/result.hpp"
#include "base/thread.hpp"

namespace vimse_recorder {

// Asking the ring for more slots than it offers: an internal fault of the caller.
struct TooFewSlots {
  std::size_t requested = 0;
};

// A run of slots that may wrap around the end of the storage.
template <class T>
struct RingSlices {
  std::span<T> first;
  std::span<T> second;
  std::size_t size() const { return first.size() + second.size(); }
};

namespace detail {
struct RingStorage;
}

class RingProducer {
 public:
  RingProducer() = default;
  RingProducer(RingProducer&& o) noexcept : ring_(std::exchange(o.ring_, nullptr)), write_(o.write_) {}
  RingProducer& operator=(RingProducer&& o) noexcept;
  RingProducer(const RingProducer&) = delete;
  ~RingProducer();

  std::size_t capacity() const;
  // Free slots, as of the consumer's last published position.
  std::size_t writable() const;
  // Slots at the write position to fill; nothing is visible to the consumer until commit.
  base::Result<RingSlices<float>, TooFewSlots> reserve(std::size_t slots);
  // Publishes `slots` reserved slots in one step.
  void commit(std::size_t slots);

 private:
  friend std::pair<RingProducer, class RingConsumer> make_audio_ring(std::size_t capacity);
  explicit RingProducer(detail::RingStorage* ring) : ring_(ring) {}
  detail::RingStorage* ring_ = nullptr;
  std::size_t write_ = 0;
};

class RingConsumer {
 public:
  RingConsumer() = default;
  RingConsumer(RingConsumer&& o) noexcept
      : ring_(std::exchange(o.ring_, nullptr)), read_(o.read_), seen_write_(o.seen_write_) {}
  RingConsumer& operator=(RingConsumer&& o) noexcept;
  RingConsumer(const RingConsumer&) = delete;
  ~RingConsumer();

  std::size_t capacity() const;
  // Loads the producer's write position and returns the readable slots.
  std::size_t readable();
  // Readable slots as of the last readable() call.
  std::size_t seen_readable() const;
  base::Result<RingSlices<const float>, TooFewSlots> peek(std::size_t slots) const;
  // Gives `slots` peeked slots back to the producer.
  void release(std::size_t slots);

 private:
  friend std::pair<RingProducer, RingConsumer> make_audio_ring(std::size_t capacity);
  explicit RingConsumer(detail::RingStorage* ring) : ring_(ring) {}
  detail::RingStorage* ring_ = nullptr;
  std::size_t read_ = 0;
  std::size_t seen_write_ = 0;
};

// The consumer's read: n = min(requested, limit, the slots readable at the last look) cut to whole
// frames of `frame_slots`, handed to `take` as one or two contiguous runs in order, then released.
// Returns n (0 when less than a frame is readable).
template <class Take>
std::size_t read_whole_frames(RingConsumer& consumer, std::size_t requested, std::size_t limit, std::size_t frame_slots,
                              Take&& take) {
  std::size_t n = std::min(std::min(requested, limit), consumer.seen_readable());
  n -= n % frame_slots;
  if (n == 0) return 0;
  auto slices = consumer.peek(n);
  // Only what was just seen is asked for; anything else is a fault of the ring.
  if (!slices) base::panic("the audio ring offered fewer slots than it showed");
  take(std::span<const float>(slices->first));
  if (!slices->second.empty()) take(std::span<const float>(slices->second));
  consumer.release(n);
  return n;
}

// A ring of `capacity` slots (at least 1), split into its two ends.
std::pair<RingProducer, RingConsumer> make_audio_ring(std::size_t capacity);

// Writes 0.0 into every slot once and reads it all back, so that the stream starts on an empty ring
// whose memory has been touched; a ring that does not offer its whole capacity is an internal fault.
void prefill_audio_ring(RingProducer& producer, RingConsumer& consumer);

// The ring's channel layout.
struct ChannelMode {
  enum class Tag : std::uint8_t { Interleaved, AverageAll, Single };
  Tag tag = Tag::AverageAll;
  std::uint16_t index = 0;
  friend bool operator==(const ChannelMode&, const ChannelMode&) = default;
};

// The capture callback's state: everything the platform's data callback needs, moved into it.
class CaptureProducer {
 public:
  // `device_rate` tells how long a block lasts, for where the heard audio ends (0: not told).
  CaptureProducer(ChannelMode mode, RingProducer ring, std::shared_ptr<CaptureShared> shared,
                  std::uint16_t device_channels, std::uint32_t device_rate = 0);

  // Converts one packet into the ring: as many whole frames as fit are written and published, the
  // rest counted as dropped; a pause request is acknowledged after the packet's own frames.
  void push_captured_block(const CapturedBlock& block);
  void operator()(const CapturedBlock& block) { push_captured_block(block); }

  std::size_t slots_per_frame() const { return slots_per_frame_; }

 private:
  // Hands the loss still growing to the delivery thread; false while its queue is full.
  bool publish_loss();

  ChannelMode mode_;
  RingProducer ring_;
  std::shared_ptr<CaptureShared> shared_;
  std::uint16_t device_channels_;
  std::uint32_t device_rate_;
  std::size_t slots_per_frame_;
  // The loss that later packets may still add to, while the ring stays full: published once
  // frames follow it, or the pause is acknowledged.
  std::optional<RingLoss> open_loss_;
};

// The float value of one device sample, as the capture callback converts it.
float convert_sample(SampleKind kind, const void* sample);

}  // namespace vimse_recorder
