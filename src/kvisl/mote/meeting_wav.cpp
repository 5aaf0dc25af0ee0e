/*
 * Ends a track's file by taking the writer over: null is accepted, and the writer is destroyed on
 * return even when finalising failed.
 */
#include "kvisl/mote/meeting_wav.hpp"

#include "log.hpp"

namespace kvisl::mote {

void close_meeting_wav(std::unique_ptr<MeetingWavWriter> writer) {
  if (!writer) return;
  if (auto closed = writer->finalize(); !closed)
    base::log::warn("vimse_app_lib::kvisl::mote::opptak", "Meeting: a WAV file could not be closed ({})",
                    closed.error());
}

}  // namespace kvisl::mote
