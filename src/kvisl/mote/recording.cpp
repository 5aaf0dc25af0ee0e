/*
 * Keeps the process's one slot for the meeting being recorded, and lets one caller at a time empty
 * it and become the owner of its capture.
 */
#include "kvisl/mote/recording.hpp"

#include "kvisl/mote/capture/setup.hpp"

namespace kvisl::mote {

// The special members are defined out of line because destroying the unique_ptr needs
// MeetingCapture to be a complete type.
RecordingMeeting::RecordingMeeting() = default;
RecordingMeeting::RecordingMeeting(std::unique_ptr<MeetingCapture> c, MoteMeta m) : capture(std::move(c)), meta(std::move(m)) {}
RecordingMeeting::RecordingMeeting(RecordingMeeting&&) noexcept = default;
RecordingMeeting& RecordingMeeting::operator=(RecordingMeeting&&) noexcept = default;
RecordingMeeting::~RecordingMeeting() = default;

base::PoisonMutex<std::optional<RecordingMeeting>>& recording_meeting() {
  // Never destroyed: a capture must not end in a static destructor after its threads' owners.
  static auto* slot = new base::PoisonMutex<std::optional<RecordingMeeting>>;
  return *slot;
}

std::optional<RecordingMeeting> take_recording_meeting() {
  auto slot = recording_meeting().lock();
  std::optional<RecordingMeeting> taken = std::move(*slot);
  // Moving from an optional leaves it engaged, so without the reset the slot would still look
  // occupied.
  slot->reset();
  return taken;
}

}  // namespace kvisl::mote
