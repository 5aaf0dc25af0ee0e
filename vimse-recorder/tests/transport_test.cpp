/*
 * Exercises the path from captured sample blocks to the reader: conversion to float, channel
 * selection, the ring between the two ends, the pause handshake and the failure latch. The Ring
 * fixture feeds CaptureProducer, which writes into the ring and keeps the counters and pause flags
 * in CaptureShared, while the test reads whole frames from the consumer end. Single-threaded tests
 * pin the exact values and counts; the threaded ones then check that order, accounting and the
 * handshake hold when both ends run at once. After a write the reader calls readable() before it
 * reads.
 */
#include "capture/transport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "capture/shared.hpp"
#include "base/thread.hpp"

namespace vimse_recorder {
namespace {

// A capture producer and the reading end of its ring. Capacity counts samples, not frames: 10
// slots hold five stereo frames.
struct Ring {
  explicit Ring(std::size_t capacity, ChannelMode mode, std::uint16_t channels) {
    auto [tx, rx] = base::make_channel<DeviceCommand>();
    device_rx = std::move(rx);
    shared = std::make_shared<CaptureShared>(tx);
    auto [p, c] = make_audio_ring(capacity);
    consumer = std::move(c);
    // The producer takes over the ring's writing end, so it can only be built once the ring
    // exists; the optional allows that inside the constructor's body.
    producer.emplace(mode, std::move(p), shared, channels);
  }

  // T must match `kind`, since the block carries only a raw pointer and the number of samples.
  // That number may include an incomplete frame at the end.
  template <class T>
  void push(SampleKind kind, const std::vector<T>& samples) {
    producer->push_captured_block(CapturedBlock{kind, samples.data(), samples.size()});
  }

  // Empties the ring and returns its samples interleaved. A frame size of 1 lets it take every
  // slot, so a partly written frame would show up in the result.
  std::vector<float> read_all() {
    std::vector<float> out;
    consumer.readable();
    read_whole_frames(consumer, consumer.capacity(), consumer.capacity(), 1,
                      [&](std::span<const float> s) { out.insert(out.end(), s.begin(), s.end()); });
    return out;
  }

  base::Receiver<DeviceCommand> device_rx;
  std::shared_ptr<CaptureShared> shared;
  RingConsumer consumer;
  std::optional<CaptureProducer> producer;
};

constexpr ChannelMode interleaved{ChannelMode::Tag::Interleaved, 0};
constexpr ChannelMode average{ChannelMode::Tag::AverageAll, 0};

TEST(SampleConversion, ScalesEveryKindToFloat) {
  struct Case {
    SampleKind kind;
    std::uint64_t bits;  // the sample's bytes, little end first
    float value;
  };
  // Signed kinds are divided by half their range; unsigned ones first have the midpoint
  // subtracted. U8 255 gives (255 - 128) / 128 = 127/128, and U24 12582912 gives (12582912 -
  // 8388608) / 8388608 = 0.5.
  const Case cases[] = {
      {SampleKind::U8, 128, 0.0f},
      {SampleKind::U8, 0, -1.0f},
      {SampleKind::U8, 255, 127.0f / 128.0f},
      {SampleKind::I8, 0x80, -1.0f},
      {SampleKind::I16, 0x8000, -1.0f},
      {SampleKind::I16, 16384, 0.5f},
      {SampleKind::U16, 65535, 32767.0f / 32768.0f},
      {SampleKind::U16, 32768, 0.0f},
      {SampleKind::U24, 0, -1.0f},
      {SampleKind::U24, 8388608 + 4194304, 0.5f},
      {SampleKind::I24, static_cast<std::uint32_t>(-8388608), -1.0f},
      {SampleKind::I24, 4194304, 0.5f},
      {SampleKind::U32, 0, -1.0f},
      {SampleKind::U32, 0xC0000000u, 0.5f},
      {SampleKind::I32, 0x80000000u, -1.0f},
      {SampleKind::I32, 0x7FFFFFFFu, 1.0f},  // 2^31 - 1 rounds to 2^31 as a float first
      {SampleKind::U64, 0, -1.0f},
      {SampleKind::I64, 0x4000000000000000ull, 0.5f},
  };
  for (const auto& c : cases) {
    // A local copy provides the address to convert from. Narrow kinds read its first bytes, which
    // are the low ones only on a little-endian machine.
    std::uint64_t bits = c.bits;
    EXPECT_EQ(convert_sample(c.kind, &bits), c.value) << sample_kind_name(c.kind) << " " << c.bits;
  }
  float f = -0.25f;
  EXPECT_EQ(convert_sample(SampleKind::F32, &f), -0.25f);
  double d = 0.1;
  EXPECT_EQ(convert_sample(SampleKind::F64, &d), static_cast<float>(0.1));
}

TEST(CapturePush, WritesWholeFramesInTheChannelLayout) {
  {
    // Seven stereo samples: three frames; the odd sample is no frame and is not counted anywhere.
    Ring ring(100, interleaved, 2);
    ring.push(SampleKind::I16, std::vector<std::int16_t>{16384, -16384, 8192, 0, 0, 8192, 32767});
    EXPECT_EQ(ring.read_all(), (std::vector<float>{0.5f, -0.5f, 0.25f, 0.0f, 0.0f, 0.25f}));
    EXPECT_EQ(ring.shared->dropped_frames, 0u);
    EXPECT_EQ(ring.shared->audio_callbacks, 1u);
  }
  {
    Ring ring(100, average, 2);
    // The frames average to (0.5 - 0.25) / 2 = 0.125, to negative zero and to NaN. A sum that
    // began at +0.0 would lose the sign of the second, and 0.0f == -0.0f hides that, hence the
    // signbit check.
    ring.push(SampleKind::F32, std::vector<float>{0.5f, -0.25f, -0.0f, -0.0f, 1.0f, NAN});
    auto out = ring.read_all();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], 0.125f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_TRUE(std::signbit(out[1]));  // a frame of negative zeros stays negative zero
    EXPECT_TRUE(std::isnan(out[2]));
  }
  {
    // Index 2 is the third channel, so each frame of three samples yields its last one.
    Ring ring(100, ChannelMode{ChannelMode::Tag::Single, 2}, 3);
    ring.push(SampleKind::F32, std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
    EXPECT_EQ(ring.read_all(), (std::vector<float>{0.3f, 0.6f}));
  }
  {
    // One device channel is written unchanged whatever the mode.
    Ring ring(100, ChannelMode{ChannelMode::Tag::Single, 0}, 1);
    ring.push(SampleKind::U8, std::vector<std::uint8_t>{0, 128, 192});
    EXPECT_EQ(ring.read_all(), (std::vector<float>{-1.0f, 0.0f, 0.5f}));
  }
}

TEST(CapturePush, DropsTheNewestFramesThatDoNotFit) {
  Ring ring(10, interleaved, 2);
  std::vector<float> block(16);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i);
  ring.push(SampleKind::F32, block);  // 8 frames, room for 5
  EXPECT_EQ(ring.shared->dropped_frames, 3u);
  // What stays is the start of the block, samples 0 to 9; frames already in the ring are not
  // overwritten to make room.
  EXPECT_EQ(ring.read_all(), std::vector<float>(block.begin(), block.begin() + 10));

  ring.push(SampleKind::F32, block);
  ring.push(SampleKind::F32, block);  // a full ring drops the whole block
  EXPECT_EQ(ring.shared->dropped_frames, 3u + 3u + 8u);
  // A block that is dropped whole still counts as a callback.
  EXPECT_EQ(ring.shared->audio_callbacks, 3u);

  // A block shorter than one frame is no callback and drops nothing.
  ring.push(SampleKind::F32, std::vector<float>{1.0f});
  EXPECT_EQ(ring.shared->audio_callbacks, 3u);
  EXPECT_EQ(ring.shared->dropped_frames, 14u);
}

TEST(CapturePush, AnAcknowledgedPauseLeavesTheRingAlone) {
  Ring ring(100, average, 1);
  ring.shared->pause_requested = true;
  ring.push(SampleKind::F32, std::vector<float>{0.1f, 0.2f});
  // The callback that sees the request still writes its own frames, then acknowledges.
  EXPECT_TRUE(ring.shared->pause_acknowledged);
  // 200 samples would overflow the ring of 100, so the zero drop count below shows that blocks
  // during a pause are skipped, not counted as lost.
  ring.push(SampleKind::F32, std::vector<float>(200, 0.3f));
  ring.push(SampleKind::F32, std::vector<float>{0.4f});
  EXPECT_EQ(ring.read_all(), (std::vector<float>{0.1f, 0.2f}));
  EXPECT_EQ(ring.shared->dropped_frames, 0u);
  // Callbacks are counted during the pause too, which lets a reader tell that the device is still
  // calling.
  EXPECT_EQ(ring.shared->audio_callbacks, 3u);

  // Both flags have to be cleared to resume, and the next block is then written as usual.
  ring.shared->pause_requested = false;
  ring.shared->pause_acknowledged = false;
  ring.push(SampleKind::F32, std::vector<float>{0.5f});
  EXPECT_EQ(ring.read_all(), (std::vector<float>{0.5f}));
}

TEST(AudioRing, ReadsWholeFramesOnlyAndWraps) {
  auto [producer, consumer] = make_audio_ring(8);
  prefill_audio_ring(producer, consumer);
  EXPECT_EQ(consumer.readable(), 0u);
  EXPECT_EQ(producer.writable(), 8u);

  auto slots = producer.reserve(7);
  ASSERT_TRUE(slots);
  // The pre-fill leaves both positions at the capacity, so the first write starts at slot 0.
  EXPECT_EQ(slots->first.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) slots->first[i] = static_cast<float>(i);
  producer.commit(7);
  // A reservation is all or nothing: asking for two slots with one free gives no slots, not one.
  EXPECT_FALSE(producer.reserve(2));  // only one slot left

  consumer.readable();
  std::vector<float> got;
  auto take = [&](std::span<const float> s) { got.insert(got.end(), s.begin(), s.end()); };
  EXPECT_EQ(read_whole_frames(consumer, 5, 100, 2, take), 4u);  // 5 asked, 7 there, frames of 2
  EXPECT_EQ(got, (std::vector<float>{0, 1, 2, 3}));
  // Three values are left, and the limit of 2 lets one frame through.
  EXPECT_EQ(read_whole_frames(consumer, 100, 2, 2, take), 2u);    // the per-read limit
  EXPECT_EQ(read_whole_frames(consumer, 100, 100, 2, take), 0u);  // one slot is less than a frame

  // This write wraps past the end of the storage.
  auto wrapped = producer.reserve(6);
  ASSERT_TRUE(wrapped);
  // Six values were read, so one slot is still in use and seven are free. Writing resumes at slot
  // 7, the last one, and the other five values go to slots 0 to 4.
  EXPECT_EQ(wrapped->first.size(), 1u);
  EXPECT_EQ(wrapped->second.size(), 5u);
  for (std::size_t i = 0; i < 6; ++i) (i == 0 ? wrapped->first[0] : wrapped->second[i - 1]) = 10.0f + i;
  producer.commit(6);
  // `take` appends, so the earlier values have to go before the comparison.
  got.clear();
  consumer.readable();
  std::size_t pieces = 0;
  EXPECT_EQ(read_whole_frames(consumer, 100, 100, 1,
                              [&](std::span<const float> s) {
                                ++pieces;
                                take(s);
                              }),
            7u);
  // The seven values lie in slots 6, 7 and 0 to 4, so the reader is called with two values and
  // then with five.
  EXPECT_EQ(pieces, 2u);
  EXPECT_EQ(got, (std::vector<float>{6, 10, 11, 12, 13, 14, 15}));
}

TEST(AudioRing, EitherEndMayGoFirst) {
  {
    // Moving an end into the inner block destroys it there. The other end must still be usable, so
    // the storage has to live until both are gone.
    auto [producer, consumer] = make_audio_ring(4);
    { auto gone = std::move(producer); }
    EXPECT_EQ(consumer.readable(), 0u);
  }
  {
    auto [producer, consumer] = make_audio_ring(4);
    { auto gone = std::move(consumer); }
    EXPECT_EQ(producer.writable(), 4u);
  }
}

// The capture callback and the reader on two threads: frames are never torn, arrive in order,
// and every frame is either read or counted as dropped.
TEST(AudioRing, TwoThreadsLoseNothingUncounted) {
  // Below 2^24, so each frame number is exact as a float and neighbouring frames stay distinct.
  constexpr std::uint64_t total_frames = 400'000;
  Ring ring(1000, interleaved, 2);
  std::atomic<bool> done{false};
  auto producer = MUST(base::spawn_thread("test-capture", 0, [&] {
    std::mt19937 rng(7);
    std::vector<float> block;
    std::uint64_t frame = 0;
    while (frame < total_frames) {
      // Between 1 and 300 frames, cut at the end so that the total is met exactly.
      const std::uint64_t n = std::min<std::uint64_t>(1 + rng() % 300, total_frames - frame);
      block.resize(n * 2);
      for (std::uint64_t i = 0; i < n; ++i) {
        // The right channel is the negated left, so a frame put together from two different ones
        // is noticed.
        block[2 * i] = static_cast<float>(frame + i);
        block[2 * i + 1] = -static_cast<float>(frame + i);
      }
      ring.push(SampleKind::F32, block);
      frame += n;
    }
    done = true;
  }));

  std::mt19937 rng(11);
  std::uint64_t read_frames = 0;
  double last = -1;
  bool ordered = true;
  bool whole = true;
  for (;;) {
    // Must be read before the ring. If it were read after an empty read, the producer could write
    // its last block and finish in between, and those frames would be left unread.
    const bool finished = done.load();
    ring.consumer.readable();
    const std::size_t n = read_whole_frames(ring.consumer, 2 + rng() % 500, 400, 2, [&](std::span<const float> s) {
      if (s.size() % 2 != 0) whole = false;
      for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        if (s[i + 1] != -s[i]) whole = false;
        // Gaps are allowed, since dropped frames leave them; only a repeat or a step back is an
        // error.
        if (s[i] <= last) ordered = false;
        last = s[i];
      }
    });
    // The read returns slots, and a stereo frame takes two.
    read_frames += n / 2;
    if (n == 0 && finished) break;
  }
  producer.join();
  EXPECT_TRUE(whole);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(read_frames + ring.shared->dropped_frames.load(), total_frames);
  // Without this, a run that dropped everything would pass.
  EXPECT_GT(read_frames, 0u);
}

// The pause handshake on two threads: once the acknowledgement is seen, the ring holds all the
// producer will write, however long it keeps calling back.
TEST(AudioRing, PauseHandshakeAcrossThreads) {
  Ring ring(4000, average, 1);
  std::atomic<bool> stop{false};
  auto producer = MUST(base::spawn_thread("test-capture", 0, [&] {
    std::vector<float> block(64, 0.5f);
    while (!stop) ring.push(SampleKind::F32, block);
  }));
  // Reads until nothing comes back and returns the number of samples taken.
  auto drain = [&] {
    std::size_t n = 0;
    ring.consumer.readable();
    while (std::size_t k = read_whole_frames(ring.consumer, 4000, 4000, 1, [](std::span<const float>) {})) n += k;
    return n;
  };
  for (int round = 0; round < 20; ++round) {
    drain();
    // Cleared before the request is made, or an old acknowledgement would end the wait below at
    // once.
    ring.shared->pause_acknowledged = false;
    ring.shared->pause_requested = true;
    while (!ring.shared->pause_acknowledged) drain();
    // The acknowledging callback writes its own frames first, so some may still be in the ring.
    drain();
    // Waits for 50 more callbacks, so the empty ring below is seen while the producer is
    // demonstrably still being called.
    const std::uint64_t callbacks = ring.shared->audio_callbacks;
    while (ring.shared->audio_callbacks < callbacks + 50) std::this_thread::yield();
    EXPECT_EQ(ring.consumer.readable(), 0u) << "round " << round;
    // The request goes first: with the acknowledgement cleared while the request still stood, a
    // callback in between would acknowledge again.
    ring.shared->pause_requested = false;
    ring.shared->pause_acknowledged = false;
    const std::uint64_t resumed = ring.shared->audio_callbacks;
    while (ring.shared->audio_callbacks < resumed + 5) std::this_thread::yield();
    EXPECT_GT(drain(), 0u);
  }
  // The thread uses locals by reference, so it has to be stopped and joined before they go out of
  // scope.
  stop = true;
  producer.join();
}

TEST(FailureLatch, KeepsTheFirstFailureAndWakesTheDeviceThreadOnce) {
  auto [tx, rx] = base::make_channel<DeviceCommand>();
  CaptureShared shared(tx);
  // Sized up front, so each thread writes its own element and the vector never reallocates under
  // them.
  std::vector<RecorderError> seen(8);
  std::vector<base::Thread> threads;
  // Holds the threads back until all eight exist, to make their calls overlap.
  std::atomic<bool> go{false};
  for (int i = 0; i < 8; ++i) {
    // `i` is captured by value because the loop changes it while the threads run.
    threads.push_back(MUST(base::spawn_thread("latch", 0, [&, i] {
      while (!go) std::this_thread::yield();
      seen[i] = latch_capture_failure(shared, RecorderError::of(RecorderErrorKind::DeviceLost, std::to_string(i)));
    })));
  }
  go = true;
  for (auto& t : threads) t.join();
  // Which thread wins is open, but each caller must get the winner's failure back, not its own.
  for (const auto& e : seen) EXPECT_EQ(e.detail, shared.failure.get()->detail);
  // Eight failures, one message: the second receive must find the channel empty.
  ASSERT_TRUE(rx.try_recv().has_value());
  EXPECT_FALSE(rx.try_recv().has_value());
}

}  // namespace
}  // namespace vimse_recorder
