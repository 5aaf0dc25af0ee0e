#pragma once
// What a caller asks of a recorder at open, and the deadlines every wait of the recorder keeps.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "backend.hpp"
#include "base/clock.hpp"
#include "recorder_error.hpp"
#include "base/result.hpp"

namespace vimse_recorder {

// Which device channels become the delivered audio.
struct ChannelSelection {
  enum class Tag : std::uint16_t { All = 0, Average = 1, Single = 2 };
  Tag tag = Tag::Average;
  // The device channel for Single, numbered from 0.
  std::uint16_t index = 0;

  static ChannelSelection all() { return {Tag::All, 0}; }
  static ChannelSelection average() { return {Tag::Average, 0}; }
  static ChannelSelection single(std::uint16_t index) { return {Tag::Single, index}; }
  friend bool operator==(const ChannelSelection&, const ChannelSelection&) = default;
};

struct RecorderConfig {
  // Frames per chunk handed to the sink; none means 10 ms at the delivery rate.
  std::optional<std::size_t> frames_per_chunk;
  // An InputDeviceInfo id; none means the system's default input device.
  std::optional<std::string> device;
  // The rate handed to the sink; none means the device's own rate (no resampling).
  std::optional<std::uint32_t> sample_rate;
  ChannelSelection channel;
  // Start and stop also run and pause the platform stream.
  bool pause_when_idle = false;
};

inline constexpr std::uint32_t min_sample_rate = 1000;
inline constexpr std::uint32_t max_sample_rate = 768000;

// Refuses an impossible delivered rate or an empty chunk before any thread exists; the checks that
// need the device come when the stream starts.
base::Result<void, RecorderError> validate_recorder_config(const RecorderConfig& config);

struct RecorderTimings {
  using Duration = std::chrono::nanoseconds;
  Duration open_deadline = std::chrono::seconds(10);
  Duration release_deadline = std::chrono::seconds(5);
  Duration delivery_exit_deadline = std::chrono::seconds(1);
  Duration no_audio_bound = std::chrono::seconds(10);
  Duration suspend_bound = std::chrono::seconds(5);
  Duration progress_bound = std::chrono::seconds(10);
  Duration pause_ack_bound = std::chrono::seconds(2);
  // Must exceed pause_ack_bound, so that a stop outlasts the pause handshake it waits for.
  Duration stop_deadline = std::chrono::seconds(5);
  Duration poll_interval = std::chrono::milliseconds(50);
};

// The instant `wait` after `now`. A wait too long for the clock to count (a caller's "never") ends
// at a far instant no wait outlives, instead of overflowing into the past; a negative one ends at
// once.
base::Instant deadline_after(base::Instant now, RecorderTimings::Duration wait);

// What the device thread reports after a successful open.
struct StreamInfo {
  InputDeviceInfo device;
  std::uint32_t device_rate = 0;
  std::uint16_t device_channels = 0;
  std::uint32_t delivery_rate = 0;
  std::uint16_t delivery_channels = 0;
  std::size_t frames_per_chunk = 0;
};

}  // namespace vimse_recorder
