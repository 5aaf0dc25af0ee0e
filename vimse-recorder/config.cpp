#include "config.hpp"

#include <fmt/core.h>

namespace vimse_recorder {

base::Result<void, RecorderError> validate_recorder_config(const RecorderConfig& config) {
  if (config.sample_rate && (*config.sample_rate < min_sample_rate || *config.sample_rate > max_sample_rate)) {
    return base::err(RecorderError::of(
        RecorderErrorKind::UnsupportedFormat,
        fmt::format("sample_rate {} Hz is outside {}..={} Hz", *config.sample_rate, min_sample_rate, max_sample_rate)));
  }
  if (config.frames_per_chunk && *config.frames_per_chunk == 0) {
    return base::err(RecorderError::of(RecorderErrorKind::UnsupportedFormat, "frames_per_chunk must be at least 1"));
  }
  return {};
}

base::Instant deadline_after(base::Instant now, RecorderTimings::Duration wait) {
  // About 146 years from the clock's origin: no wait outlives it, and a waiter that adds the time
  // left to another clock's reading still cannot overflow.
  constexpr base::Instant never{base::Nanos::max() / 2};
  if (wait <= RecorderTimings::Duration::zero()) return now;
  if (now >= never || wait >= never - now) return never;
  return now + wait;
}

}  // namespace vimse_recorder
