#pragma once
// A meeting track's WAV file as the recording threads see it: blocks of float samples written as
// 16-bit PCM, and a close that finalises the header. The writer itself belongs to the meeting
// recording; it refuses every block after its first failure.
#include <memory>
#include <span>
#include <string>

#include "result.hpp"

namespace kvisl::mote {

class MeetingWavWriter {
 public:
  virtual ~MeetingWavWriter() = default;
  // False on a write or seek failure, and at once for every block after one.
  virtual bool write(std::span<const float> samples) = 0;
  // Rewrites the header's sizes and closes the file.
  virtual base::Result<void, std::string> finalize() = 0;
};

// Finalises and closes the file; a failure is logged, never returned.
void close_meeting_wav(std::unique_ptr<MeetingWavWriter> writer);

}  // namespace kvisl::mote
